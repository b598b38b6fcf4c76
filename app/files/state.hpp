#pragma once

// The file pane's loaded state: the open file's full path, its highlighted lines or pictures, the
// count of loads applied, the markdown preview parsed from the last one and the source list.

#include <app/core/msg.hpp>

#include <base/error.hpp>

#include <ui/list.hpp>
#include <ui/media.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace markdown {
struct Block;
}

namespace file_pane {

using Lines = decltype(FileText::lines);

// A page as the pane shows it: its encoded bytes, made once and shared by every frame and the
// lightbox, and its natural size (0 when not known).
struct ShownPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<ui::ImageBytes const> picture;
    std::uint32_t of = 0; // the document's pages, when it has more than are shown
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
    std::optional<base::Expected<Lines>> lines;
    std::optional<Media> media;
    // Raised on every applied load, so that a same-length edit is parsed again.
    std::uint64_t loads = 0;
    std::optional<Preview> preview;
    ui::ListState source { 0 };
};

}
