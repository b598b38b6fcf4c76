/*
 * Finds sessions by the text held in memory and cuts the passage shown for each match. The local
 * match goes through the session rows, tries a row's loaded texts with the snippet cutter, falls
 * back on its title, then sorts by recency and caps the list. The cutter searches a folded copy of
 * the text but cuts from the unfolded one, which works because folding keeps one character per
 * position. The functions keep no state between calls, so the search worker can use the cutter as
 * well.
 */
#include <app/history/state.hpp>
#include <app/model/session_list.hpp>
#include <app/model/text.hpp>

#include <algorithm>

namespace history {

namespace {

    constexpr std::size_t window = 80;

    // The first character of the character's lower-case form, so that the copy keeps the
    // text's positions.
    char32_t folded(char32_t c)
    {
        // Where lowering gives several characters, as Unicode's full mapping of İ to i and a
        // combining dot does, only the first is kept.
        auto lowered = model::characters(model::lower(model::utf8(std::u32string_view(&c, 1))));
        return lowered.empty() ? c : lowered.front();
    }

    // The text split at runs of white space and joined with single blanks.
    std::u32string normalised(std::string_view text)
    {
        std::u32string out;
        bool gap = false;
        for (char32_t c : model::characters(text)) {
            if (model::is_white_space(c)) {
                // White space before the first character leaves no gap and a gap at the end is
                // never written, so "  a \t b " becomes "a b".
                gap = !out.empty();
                continue;
            }
            if (gap)
                out += U' ';
            gap = false;
            out += c;
        }
        return out;
    }

    void by_recent(std::vector<HistoryHit>& hits)
    {
        // The arguments are swapped to put the latest first; equal times keep the order of the
        // rows. The cut comes after the sort, so it drops the oldest.
        std::stable_sort(hits.begin(), hits.end(),
            [](HistoryHit const& a, HistoryHit const& b) { return model::total_less(b.updated, a.updated); });
        if (hits.size() > HistoryState::most_hits)
            hits.resize(HistoryState::most_hits);
    }

}

std::optional<std::string> snippet_in(std::string_view text, std::string_view query)
{
    // The needle goes through the same per-character folding as the text, so every
    // query finds itself (the full mapping may lengthen a character).
    std::u32string needle;
    for (char32_t c : model::characters(model::trim(query)))
        needle += folded(c);
    if (needle.empty())
        return std::nullopt;
    auto norm = normalised(text);
    std::u32string low;
    low.reserve(norm.size());
    for (char32_t c : norm)
        low += folded(c);
    auto p = low.find(needle);
    if (p == std::u32string::npos)
        return std::nullopt;
    std::size_t m = needle.size();
    std::size_t length = norm.size();
    // A third of the spare room goes before the match: for 6 characters found at 105, room is (80
    // - 6) / 3 = 24, start 81 and end 161.
    std::size_t room = m <= window ? (window - m) / 3 : 0;
    // The inner minimum keeps the unsigned subtraction from wrapping when the match is near the
    // start.
    std::size_t start = p - std::min(p, room);
    // A needle longer than the window is still shown whole, as p + m then wins; the text's length
    // bounds both.
    std::size_t end = std::min(std::max(start + window, p + m), length);
    std::string out;
    if (start > 0)
        out += "…";
    out += model::utf8(std::u32string_view(norm).substr(start, end - start));
    if (end < length)
        out += "…";
    return out;
}

HistoryHit hit(std::string_view session_id, std::string_view title, std::string_view directory,
    double updated, std::string_view snippet)
{
    return { std::string(session_id), std::string(title), std::string(snippet), std::string(directory),
        updated };
}

std::vector<HistoryHit> local_matches(
    std::vector<model::SessionRow> const& rows, Texts const& texts, std::string_view query)
{
    std::vector<HistoryHit> hits;
    auto n = model::lower(model::trim(query));
    for (auto const& row : rows) {
        // A blank query matches each row, with no snippet to show.
        if (n.empty()) {
            hits.push_back(hit(row.id, row.title, row.directory, row.updated, ""));
            continue;
        }
        std::optional<std::string> snippet;
        if (auto found = texts.find(row.id); found != texts.end())
            for (auto const& text : found->second)
                if ((snippet = snippet_in(text, query)))
                    break;
        // Tried after the texts, so a session that matches in both shows its message passage.
        if (!snippet && model::lower(row.title).find(n) != std::string::npos)
            snippet = row.title;
        if (snippet)
            hits.push_back(hit(row.id, row.title, row.directory, row.updated, *snippet));
    }
    by_recent(hits);
    return hits;
}

void json_write(HistoryState const& in, base::json::Value& out)
{
    // The selection, the generation and the flags are left out.
    auto& o = out.emplace_object();
    o.emplace("query", in.query);
    auto& results = o["results"].emplace_array();
    for (auto const& h : in.results)
        results.push_back(base::json::Object {
            { "sessionId", h.session_id }, { "title", h.title }, { "snippet", h.snippet } });
}

}
