// The line diff: the common head and tail kept, the middle by the longest common subsequence,
// then the rows cut into hunks with three rows of context.

#include <app/model/line_diff.hpp>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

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

}

namespace {

    // The rows of two texts in order: the common head and tail as context, the middle diffed.
    std::vector<Edit> edits_of(std::span<std::string_view const> a, std::span<std::string_view const> b)
    {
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
        diff_middle(a.subspan(p, a.size() - p - s), b.subspan(p, b.size() - p - s), edits);
        for (std::size_t i = a.size() - s; i < a.size(); ++i)
            edits.push_back({ RowKind::context, a[i] });
        return edits;
    }

    // Ranges of rows around each change; ranges that overlap or touch merge.
    std::vector<std::pair<std::size_t, std::size_t>> hunk_ranges(std::vector<Edit> const& edits)
    {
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
        return ranges;
    }

    // Each row with its line numbers in the old and the new text, without its text.
    std::vector<Row> numbered(std::vector<Edit> const& edits)
    {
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
        return rows;
    }

}

std::vector<Row> unified(std::string_view old_text, std::string_view new_text)
{
    auto a = split(old_text);
    auto b = split(new_text);
    auto edits = edits_of(a, b);
    auto ranges = hunk_ranges(edits);
    if (ranges.empty())
        return {};
    auto rows = numbered(edits);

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

}
