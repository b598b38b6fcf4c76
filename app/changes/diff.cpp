#include <app/changes/diff.hpp>

#include <app/model/folders.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

namespace diff {

namespace {

    // The middle of two files above this many cells is shown as all removed, then all added, so
    // that the table stays under 16 MB of counters.
    constexpr std::uint64_t table_cap = 4'000'000;
    constexpr std::size_t context_rows = 3;

    // Cut at every line feed; the empty piece after a final line feed (or of an empty text) is not a line.
    std::vector<std::string_view> split(std::string_view text)
    {
        std::vector<std::string_view> out;
        std::size_t start = 0;
        while (start <= text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string_view::npos) {
                if (start < text.size())
                    out.push_back(text.substr(start));
                break;
            }
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    struct Edit {
        RowKind kind;
        std::string_view text;
    };

    // The middle, by the longest common subsequence; on a tie the removal comes first.
    void diff_middle(
        std::span<std::string_view const> a, std::span<std::string_view const> b, std::vector<Edit>& out)
    {
        std::size_t n = a.size(), m = b.size();
        std::uint64_t cells = 0;
        bool too_big
            = __builtin_mul_overflow(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(m), &cells)
            || cells > table_cap;
        if (too_big) {
            for (auto line : a)
                out.push_back({ RowKind::removed, line });
            for (auto line : b)
                out.push_back({ RowKind::added, line });
            return;
        }
        std::size_t const w = m + 1;
        std::vector<std::uint32_t> cell((n + 1) * w, 0);
        auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return cell[i * w + j]; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[i] == b[j]) {
                out.push_back({ RowKind::context, a[i] });
                ++i, ++j;
            } else if (i < n && j < m && at(i + 1, j) < at(i, j + 1)) {
                out.push_back({ RowKind::added, b[j++] });
            } else if (i == n) {
                out.push_back({ RowKind::added, b[j++] });
            } else {
                out.push_back({ RowKind::removed, a[i++] });
            }
        }
    }

    std::string header(std::span<Row const> range)
    {
        std::uint64_t old_start = 0, new_start = 0, old_count = 0, new_count = 0;
        bool old_seen = false, new_seen = false;
        for (auto const& row : range) {
            if (row.kind != RowKind::added) {
                ++old_count;
                if (!std::exchange(old_seen, true))
                    old_start = *row.old_line;
            }
            if (row.kind != RowKind::removed) {
                ++new_count;
                if (!std::exchange(new_seen, true))
                    new_start = *row.new_line;
            }
        }
        return "@@ -" + std::to_string(old_start) + "," + std::to_string(old_count) + " +"
            + std::to_string(new_start) + "," + std::to_string(new_count) + " @@";
    }

    std::string_view text_at(base::json::Value const& v, std::string_view pointer)
    {
        boost::system::error_code ec;
        auto const* found = v.find_pointer(pointer, ec);
        if (!found || !found->is_string())
            return {};
        return found->get_string();
    }

    bool has_text(base::json::Value const& v, std::string_view pointer)
    {
        boost::system::error_code ec;
        auto const* found = v.find_pointer(pointer, ec);
        return found && found->is_string();
    }

}

std::vector<Row> unified(std::string_view old_text, std::string_view new_text)
{
    auto a = split(old_text);
    auto b = split(new_text);
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p])
        ++p;
    std::size_t s = 0;
    while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s])
        ++s;

    std::vector<Edit> edits;
    edits.reserve(a.size() + b.size() - p - s);
    for (std::size_t i = 0; i < p; ++i)
        edits.push_back({ RowKind::context, a[i] });
    diff_middle(std::span(a).subspan(p, a.size() - p - s), std::span(b).subspan(p, b.size() - p - s), edits);
    for (std::size_t i = a.size() - s; i < a.size(); ++i)
        edits.push_back({ RowKind::context, a[i] });

    // Ranges of rows around each change; ranges that overlap or touch merge.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t v = 0; v < edits.size(); ++v) {
        if (edits[v].kind == RowKind::context)
            continue;
        std::size_t from = v < context_rows ? 0 : v - context_rows;
        std::size_t to = std::min(edits.size(), v + context_rows + 1);
        if (!ranges.empty() && from <= ranges.back().second)
            ranges.back().second = to;
        else
            ranges.emplace_back(from, to);
    }
    if (ranges.empty())
        return {};

    std::vector<Row> rows;
    rows.reserve(edits.size());
    std::uint32_t old_n = 0, new_n = 0;
    for (auto const& e : edits) {
        Row row;
        row.kind = e.kind;
        if (e.kind != RowKind::added)
            row.old_line = old_n + 1;
        if (e.kind != RowKind::removed)
            row.new_line = new_n + 1;
        old_n += e.kind != RowKind::added;
        new_n += e.kind != RowKind::removed;
        rows.push_back(std::move(row));
    }

    std::vector<Row> out;
    std::size_t shown = 0;
    for (auto [from, to] : ranges)
        shown += to - from + 1;
    out.reserve(shown);
    for (auto [from, to] : ranges) {
        out.push_back(Row {
            RowKind::hunk, std::nullopt, std::nullopt, header(std::span(rows).subspan(from, to - from)) });
        for (std::size_t v = from; v < to; ++v) {
            Row row = rows[v];
            row.text = std::string(edits[v].text);
            out.push_back(std::move(row));
        }
    }
    return out;
}

std::vector<DiffFile> files(std::vector<qvx_api::FileDiff> records, std::string_view folder_bytes)
{
    auto folder = base::text::lossy_utf8(folder_bytes);
    std::vector<DiffFile> out;
    for (auto& record : records) {
        auto path = model::relative_path(record.file, folder);
        auto rows = unified(record.before, record.after);
        std::uint64_t additions = record.additions.value;
        std::uint64_t deletions = record.deletions.value;
        if (additions == 0 && deletions == 0) {
            for (auto const& row : rows) {
                additions += row.kind == RowKind::added;
                deletions += row.kind == RowKind::removed;
            }
        }
        auto same = std::find_if(out.begin(), out.end(), [&](DiffFile const& f) { return f.path == path; });
        if (same == out.end()) {
            out.push_back(DiffFile { std::move(path),
                std::make_shared<std::vector<Row> const>(std::move(rows)), additions, deletions });
            continue;
        }
        auto merged = std::make_shared<std::vector<Row>>(*same->rows);
        merged->insert(
            merged->end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        same->rows = std::move(merged);
        same->additions += additions;
        same->deletions += deletions;
    }
    return out;
}

std::vector<qvx_api::FileDiff> from_tool_calls(
    base::json::Value const& messages, std::optional<std::string_view> stop_id)
{
    std::vector<qvx_api::FileDiff> out;
    if (!messages.is_array())
        return out;
    for (auto const& message : messages.get_array()) {
        if (stop_id && has_text(message, "/info/id") && text_at(message, "/info/id") == *stop_id)
            break;
        auto const* parts = message.is_object() ? message.get_object().if_contains("parts") : nullptr;
        if (!parts || !parts->is_array())
            continue;
        for (auto const& part : parts->get_array()) {
            if (text_at(part, "/type") != "tool" || text_at(part, "/state/status") != "completed")
                continue;
            base::json::Value state = nullptr;
            if (auto const* s = part.is_object() ? part.get_object().if_contains("state") : nullptr)
                state = *s;
            bool filediff = has_text(state, "/metadata/filediff/file")
                && has_text(state, "/metadata/filediff/before")
                && has_text(state, "/metadata/filediff/after");
            std::string file;
            if (has_text(state, "/input/filePath"))
                file = text_at(state, "/input/filePath");
            else if (filediff)
                file = text_at(state, "/metadata/filediff/file");
            else
                continue;
            std::string before, after;
            if (filediff) {
                before = text_at(state, "/metadata/filediff/before");
                after = text_at(state, "/metadata/filediff/after");
            } else if (has_text(part, "/tool") && text_at(part, "/tool") == "edit") {
                before = text_at(state, "/input/oldString");
                after = text_at(state, "/input/newString");
            } else if (has_text(part, "/tool") && text_at(part, "/tool") == "write") {
                after = text_at(state, "/input/content");
            } else {
                continue;
            }
            auto earlier = std::find_if(
                out.rbegin(), out.rend(), [&](qvx_api::FileDiff const& d) { return d.file == file; });
            if (earlier != out.rend() && earlier->after == before)
                earlier->after = std::move(after);
            else
                out.push_back(
                    qvx_api::FileDiff { std::move(file), std::move(before), std::move(after), 0, 0 });
        }
    }
    std::erase_if(out, [](qvx_api::FileDiff const& d) { return d.before == d.after; });
    return out;
}

}
