#pragma once

// The records of the changes pane's state: the git bookkeeping with the commit message field, the
// list's items, and the review comment being typed.

#include <app/changes/git.hpp>
#include <app/core/editing.hpp>
#include <app/core/msg.hpp>

#include <ui/list.hpp>
#include <ui/scroll.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace diff {
struct DiffFile;
}

namespace git {

// The pane's git requests: numbered in order, the folder of the last one, the commit or push in flight.
struct GitUi {
    std::optional<std::string> folder;
    std::optional<Editing> commit_message;
    std::optional<GitOp> running;
    std::uint64_t requested = 0;
    std::uint64_t answered = 0;
};

}

namespace changes {

// One item of the changes pane's virtualised list: the jump list of files, a file's header, one of
// its rows (with the comments made on it), or the count of its rows not shown.
struct DiffItem {
    enum class Kind : std::uint8_t { jump, header, row, more };
    Kind kind = Kind::jump;
    std::size_t file = 0;
    std::size_t row = 0;
    friend bool operator==(DiffItem const&, DiffItem const&) = default;
};

// The list's state and the items it was last given, so that a change replaces only the items that
// differ: the others keep their measured heights, and the scroll stays on the row in view.
struct DiffList {
    ui::ListState state = ui::ListState(0);
    std::vector<DiffItem> items;

    // The width of a file's line numbers, measured once per diff of it (held weakly, so a new diff
    // can never be taken for a freed one at the same address).
    std::vector<std::pair<std::weak_ptr<void const>, float>> gutters;

    void update(std::vector<DiffItem> next);
    std::optional<std::size_t> index_of(DiffItem const&) const;
    float gutter(diff::DiffFile const&);
};

}

// The review comment being typed under one diff row of a session's changes.
struct ReviewDraft {
    std::string session_id;
    std::string path;
    std::uint32_t line = 0;
    bool removed = false; // on a removed line, numbered on the old side
    Editing editing;
};
