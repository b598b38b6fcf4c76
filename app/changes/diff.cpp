/*
 * Turns before/after texts into the per-file line diffs that the changes pane draws. Records can
 * be rebuilt from an agent's messages by `from_tool_calls`, which leaves their line counts at
 * zero; `files` then diffs each record and fills in such counts from the rows. Records that end up
 * with the same relative path become one file. Neither function keeps anything between calls, and
 * JSON of an unexpected shape is skipped instead of reported.
 */
#include <app/changes/diff.hpp>

#include <app/model/folders.hpp>

#include <base/text.hpp>

#include <algorithm>

namespace diff {

namespace {

    // A missing value and one that is not a string both give an empty view. The view points into
    // `v`, so it must not outlive it.
    std::string_view text_at(base::json::Value const& v, std::string_view pointer)
    {
        boost::system::error_code ec;
        auto const* found = v.find_pointer(pointer, ec);
        if (!found || !found->is_string())
            return {};
        return found->get_string();
    }

    // Tells an empty string from an absent one, which `text_at` cannot: an edit whose text before
    // is "" still counts as having one.
    bool has_text(base::json::Value const& v, std::string_view pointer)
    {
        boost::system::error_code ec;
        auto const* found = v.find_pointer(pointer, ec);
        return found && found->is_string();
    }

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
        // Two zeros are taken to mean that the record brought no counts, so they are counted from
        // the rows. If either is non-zero, both are used as given.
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
        // The row list is shared and const, so merging fills a new list and swaps the pointer.
        // Anyone holding the old pointer keeps an unchanged list, and caches keyed by the pointer
        // see a new key.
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
        // The stop message itself is left out. A message without a text id never ends the walk.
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
            // All three texts are needed; with one missing, the tool's own input is used instead.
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
                // A write has no earlier text here, so `before` stays empty.
                after = text_at(state, "/input/content");
            } else {
                continue;
            }
            // Searches from the back to find the latest record of the file. "a" to "b" followed by
            // "b" to "c" becomes "a" to "c"; if the texts do not meet exactly, a second record is
            // added, which `files` later merges by path.
            auto earlier = std::find_if(
                out.rbegin(), out.rend(), [&](qvx_api::FileDiff const& d) { return d.file == file; });
            if (earlier != out.rend() && earlier->after == before)
                earlier->after = std::move(after);
            else
                out.push_back(
                    qvx_api::FileDiff { std::move(file), std::move(before), std::move(after), 0, 0 });
        }
    }
    // Done after the loop because a chain can return to its start: "a" to "b" to "a" changes
    // nothing, but that is known only once the last call is read.
    std::erase_if(out, [](qvx_api::FileDiff const& d) { return d.before == d.after; });
    return out;
}

}
