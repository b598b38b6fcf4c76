#pragma once

// The changes pane (changed files, their rows, review comments, the git box) and the file pane,
// drawn anew each frame from the view model and the root's few fields of them.

#include <app/frame/pane.hpp>
#include <app/shell/root.hpp>

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <functional>
#include <string>

namespace changes {

// The pane frame and its controls, shared with the other side panes.
using views::listed;
using views::on_root;
using views::pane_header;
using views::registered;
using views::side_pane;
using views::theme_of;

ui::AnyElement diff_pane(Root&, ui::Window&, RootCx&);
// One row of a changed file (a hunk header or a numbered line with its comments and draft).
ui::AnyElement diff_row(Root&, std::size_t file_index, std::size_t row, diff::DiffFile const&, float gutter,
    theme::Theme const&, ui::Window&, RootCx&);
// "N more lines not shown" when the file has rows past those shown.
std::optional<ui::AnyElement> more_rows(diff::DiffFile const&, theme::Theme const&);
std::size_t rows_shown(diff::DiffFile const&);
// Absent until the commit-message field exists.
std::optional<ui::AnyElement> git_box(Root&, theme::Theme const&, ui::Window&, RootCx&);
ui::AnyElement file_pane(Root&, ui::Window&, RootCx&);

// Texts the panes compute, kept apart so that they are tested without drawing.
std::string counted(std::uint64_t n, std::string_view noun); // "1 file", "2 files", "0 comments"
std::pair<std::string, std::string> name_and_folder(std::string_view path);
float gutter_width(diff::DiffFile const&);
std::string push_label(Root const&);
bool push_enabled(Root const&);
bool commit_enabled(Root const&, std::string_view message);
std::string status_label(Root const&);

}
