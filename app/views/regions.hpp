#pragma once

// The regions of the root view's frame and the rows they hold, one builder per region; each
// file of app/views/ builds one of them (see README.md).

#include <app/frame/frame.hpp>
#include <app/model/active_session.hpp>
#include <app/model/choices.hpp>
#include <app/views/rooms.hpp>

#include <app/model/permission_modes.hpp>
#include <app/model/resize.hpp>
#include <app/model/suggest.hpp>
#include <app/widgets/resize.hpp>

#include <optional>
#include <string>
#include <vector>

namespace views {

// The title bar, and the theme switch it hands to the sidebar.
struct TitleBar {
    ui::AnyElement bar;
    ui::AnyElement theme_switch;
};
TitleBar title_bar(Frame&);
ui::Div theme_choice(Frame&, settings::ThemeMode value, settings::ThemeMode current);
ui::Div chapter_row(Frame&, std::size_t index, model::Chapter const&, bool current);
// The chapter the transcript shows now: the last whose message lies at or above the first
// visible row.
std::optional<std::size_t> current_chapter(Frame&);

// The conversation column's slot: the transcript (app/conversation/), or the empty state.
bool shows_empty_state(Rooms const&);
ui::AnyElement empty_state(Frame&);
ui::Div starter_chip(Frame&, std::size_t index);

// The composer block with its toolbar (the pills and menus, the ring) and background pill.
ui::AnyElement composer(Frame&);
ui::AnyElement agent_pill(Frame&);
ui::AnyElement model_pill(Frame&);
ui::AnyElement mode_pill(Frame&);
ui::Div agent_picker_row(Frame&, std::size_t index, model::AgentInfo const&, std::size_t highlighted);
ui::Div mode_menu_row(Frame&, qvx_api::PermissionMode, std::size_t position);
ui::AnyElement context_ring(Frame&);
std::optional<ui::AnyElement> background_pill(Frame&);

// The strips of the main column.
std::optional<ui::AnyElement> toast(Frame&);
// Asks before a link of another scheme opens outside, showing its whole address.
std::optional<ui::AnyElement> link_confirm(Frame&);
std::optional<ui::AnyElement> error_banner(Frame&);
std::optional<ui::AnyElement> rewind_bar(Frame&);

// The split view and the side pane stack to the right of the main column.
std::optional<ui::AnyElement> split_view(Frame&);
std::vector<ui::AnyElement> side_panes(Frame&, bool rail_fits);
// The handle on a side area's edge: dragging it sets the area's width within its limits, and
// letting go stores the layout with the settings (resize_drag.cpp).
ui::AnyElement resize_handle(Frame&, resize::Resizing const&, resize::Side);
// A right-hand pane's content with the handle that drags its width.
ui::AnyElement pane_frame(Frame&, model::Pane, ui::AnyElement content);

// The mode menu's modes are the mode table's.
using model::menu_modes;

}
