#pragma once

// What the root keeps for the changes pane and the file pane: the git bookkeeping with the commit
// message field, the review comment being typed, and the file pane's loaded state.

#include <app/changes/git.hpp>
#include <app/core/editing.hpp>
#include <app/core/later.hpp>
#include <app/core/msg.hpp>

#include <ui/list.hpp>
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

// The review comment being typed under one diff row.
struct ReviewDraft {
    std::string path;
    std::uint32_t line = 0;
    bool removed = false; // on a removed line, numbered on the old side
    Editing editing;
};

namespace file_pane {

using Lines = decltype(FileText::lines);

// The pictures of a media file: loading, its pages, or why it cannot be shown.
struct MediaLoading { };
using Media = std::variant<MediaLoading, std::vector<media::Page>, std::string>;

struct Preview {
    std::string path;
    std::uint64_t load = 0; // the load it was parsed from
    std::shared_ptr<std::vector<markdown::Block> const> blocks;
};

struct State {
    // None while loading; the highlighted lines, or why the file is not shown.
    std::optional<std::expected<Lines, std::string>> lines;
    std::optional<Media> media;
    // Raised on every applied load, so that a same-length edit is parsed again.
    std::uint64_t loads = 0;
    std::optional<Preview> preview;
    ui::ListState source { 0 };
};

}
