/*
 * Matches entries against a typed query and keeps the palette's list and highlight in step with
 * it. Opening and refreshing both pass the entries through filter, which scores each title, sorts
 * by score and caps the sessions. A lower score is better, and any whole occurrence beats
 * scattered letters.
 */
#include <app/model/text.hpp>
#include <app/palette/state.hpp>

#include <algorithm>

namespace palette {

namespace {

    constexpr std::size_t most_sessions = 8;

    bool is_session_entry(Entry const& e)
    {
        return e.id.size() >= 8 && e.id.starts_with("session:");
    }

}

// Ignores case and outer blanks, and counts characters, not bytes. For "Write docs", "docs" gives
// (0, 6); "wd" matches at 0 and 6, giving (1, 6).
std::optional<Score> score(std::string_view title, std::string_view query)
{
    auto q = model::characters(model::lower(model::trim(query)));
    if (q.empty())
        return Score { 0, 0 };
    auto t = model::characters(model::lower(title));
    if (auto at = t.find(q); at != std::u32string::npos)
        return Score { 0, at };
    // White space inside the query counts for the substring only.
    std::optional<std::size_t> first;
    std::size_t last = 0, from = 0;
    for (char32_t c : q) {
        if (model::is_white_space(c))
            continue;
        auto at = t.find(c, from);
        if (at == std::u32string::npos)
            return std::nullopt;
        if (!first)
            first = at;
        last = at;
        from = at + 1;
    }
    if (!first)
        return Score { 0, 0 };
    return Score { 1, last - *first };
}

std::vector<Entry> filter(std::vector<Entry> entries, std::string_view query)
{
    std::vector<std::pair<Score, Entry>> kept;
    kept.reserve(entries.size());
    for (auto& e : entries)
        if (auto s = score(e.title, query))
            kept.emplace_back(*s, std::move(e));
    // A stable sort, so equal scores keep catalogue order.
    std::stable_sort(
        kept.begin(), kept.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<Entry> out;
    out.reserve(kept.size());
    std::size_t sessions = 0;
    for (auto& [s, e] : kept) {
        // Counted after sorting, so the eight best sessions stay; other entries are never counted.
        if (is_session_entry(e) && ++sessions > most_sessions)
            continue;
        out.push_back(std::move(e));
    }
    return out;
}

void PaletteState::open_with(std::vector<Entry> entries)
{
    open = true;
    query.clear();
    selected = 0;
    items = filter(std::move(entries), "");
}

// A changed query, or a highlighted entry that is gone, puts the highlight on the first row.
void PaletteState::refresh(std::vector<Entry> entries, std::string_view text)
{
    std::optional<std::string> keep;
    if (text == query && selected < items.size())
        keep = items[selected].id;
    query = std::string(text);
    items = filter(std::move(entries), query);
    selected = 0;
    if (keep)
        if (auto it = std::find_if(items.begin(), items.end(), [&](Entry const& e) { return e.id == *keep; });
            it != items.end())
            selected = static_cast<std::size_t>(it - items.begin());
}

void json_write(PaletteState const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("open", in.open);
    o.emplace("query", in.query);
    auto& items = o["items"].emplace_array();
    for (auto const& item : in.items)
        items.push_back(base::json::Object { { "id", item.id }, { "title", item.title } });
}

}
