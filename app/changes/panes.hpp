#pragma once

// What the changes pane's drawing files share: the pane frame's helpers and the texts the pane
// computes, kept apart so that they are tested without drawing.

#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>
#include <app/model/diff.hpp>

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace changes {

// The pane frame and its controls, shared with the other side panes.
using views::listed;
using views::pane_header;
using views::registered;
using views::side_pane;

// "N more lines not shown" when the file has rows past those shown.
std::optional<ui::AnyElement> more_rows(diff::DiffFile const&, theme::Theme const&);
std::size_t rows_shown(diff::DiffFile const&);

std::string counted(std::uint64_t n, std::string_view noun); // "1 file", "2 files", "0 comments"
std::pair<std::string, std::string> name_and_folder(std::string_view path);
float gutter_width(diff::DiffFile const&);

}
