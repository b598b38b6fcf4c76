#pragma once

// The review of the changes: each session's comments on its changed files, its changed files as
// last loaded and whether they are stale, and the active session's copy of both. The view model's
// operations (review.cpp, active.cpp) write it; a stale mark is the record's own.

#include <app/model/by_session.hpp>
#include <app/model/diff.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct ReviewComment {
    std::string path;
    std::string text; // trimmed
    std::uint32_t line = 0;
    bool removed = false; // on a removed line: `line` counts on the old side
    bool operator==(ReviewComment const&) const = default;
};

struct DiffState {
    std::vector<diff::DiffFile> files;
    std::vector<ReviewComment> comments;
};

class Review {
public:
    // The active session's changed files and comments.
    DiffState const& diff() const { return m_diff; }
    BySession<std::vector<ReviewComment>> const& review_comments() const { return m_review_comments; }
    BySession<std::vector<diff::DiffFile>> const& diffs() const { return m_diffs; }
    // The session's changes are loaded again when it next shows.
    void mark_diff_stale(std::string id);
    bool diff_stale(std::string const& id) const { return m_stale_diffs.contains(id); }

protected:
    // A removed session's comments.
    void forget_review(std::string const& id);

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // whose operations comment, load and copy the active session's

    BySession<std::vector<ReviewComment>> m_review_comments;
    BySession<std::vector<diff::DiffFile>> m_diffs;
    SessionSet m_stale_diffs;
    DiffState m_diff;
};

}
