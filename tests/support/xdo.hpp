#pragma once

// A running velquin-desktop driven as a user drives it, with xdotool under Xvfb: keys, typed text,
// pointer moves and clicks aimed at the controls its automation socket lists.

#include <tests/support/desktop.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace test_support {

// x, y, width and height in the window's pixels.
using Bounds = std::array<double, 4>;

// xdotool's name of a keystroke text of the key table: "ctrl-shift-p" is "ctrl+shift+p".
std::string xdotool_keys(std::string_view keystroke);

// Runs xdotool commands on the program's window, focused first; "$w" names it.
bool xdo(pid_t pid, std::string const& commands);

// Where an element of the last frame lies: a labelled control by its id or by the end of its path
// (a folder's section), else any element of the frame with that id (menu rows and backdrops are not
// labelled controls). Unknown coordinates read as 0.
std::optional<Bounds> bounds_of(Desktop& app, std::string_view id);
bool listed(Desktop& app, std::string_view id);

// The label a labelled control gives, or empty.
std::string label_of(Desktop& app, std::string_view id);

// Whether the overlay of that name is open, and how many are, as the window request says.
bool overlay_open(Desktop& app, std::string_view name);
std::size_t open_overlays(Desktop& app);

bool press_keys(Desktop& app, std::string const& keys); // "ctrl+a Return"
bool type_text(Desktop& app, std::string const& text); // needs no quoting beyond single quotes

bool click_at(Desktop& app, int x, int y);
// Where a control is drawn once it has stopped moving: the same bounds in two frames in a row (a
// list settles its scroll a frame after it measures a new item), or over a quiet moment.
std::optional<Bounds> settled_bounds(
    Desktop& app, std::string_view id, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Clicks the middle of a control once it has settled, waiting up to the limit for it.
bool click(Desktop& app, std::string_view id, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Moves the pointer over a control (a row's menu button shows only under the pointer).
bool hover(Desktop& app, std::string_view id);

}
