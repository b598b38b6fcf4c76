#pragma once

// What the root keeps for the changes pane and the file pane: the git bookkeeping with the commit
// message field, the review comment being typed, and the file pane's loaded state.

#include <app/changes/git.hpp>
#include <app/core/editing.hpp>
#include <app/core/msg.hpp>

#include <ui/list.hpp>
#include <ui/media.hpp>
#include <ui/scroll.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace markdown {
struct Block;
}

namespace diff {
struct DiffFile;
}

namespace git {

// The root's git requests: numbered in order, the folder of the last one, the commit or push in flight.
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

namespace file_pane {

using Lines = decltype(FileText::lines);

// A page as the pane shows it: its encoded bytes, made once and shared by every frame and the
// lightbox, and its natural size (0 when not known).
struct ShownPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<ui::ImageBytes const> picture;
};
std::vector<ShownPage> shown_pages(std::vector<media::Page> pages);

// The pictures of a media file: loading, its pages, or why it cannot be shown.
struct MediaLoading { };
using Media = std::variant<MediaLoading, std::vector<ShownPage>, std::string>;

struct Preview {
    std::string path;
    std::uint64_t load = 0; // the load it was parsed from
    std::shared_ptr<std::vector<markdown::Block> const> blocks;
};

struct State {
    // The open file's full path, fixed when it opened: a later change of folder moves nothing.
    std::string full;
    // None while loading; the highlighted lines, or why the file is not shown.
    std::optional<std::expected<Lines, std::string>> lines;
    std::optional<Media> media;
    // Raised on every applied load, so that a same-length edit is parsed again.
    std::uint64_t loads = 0;
    std::optional<Preview> preview;
    ui::ListState source { 0 };
};

}
