#pragma once

// What the panes' drawing files share: the frame of the root view and the builders of the
// sidebar's rows and overlays. Only app/panes/ includes it.

#include <app/frame/frame.hpp>
#include <app/frame/layers.hpp>
#include <app/frame/state.hpp>

#include <app/panes/sidebar_items.hpp>
#include <app/shell/root.hpp>
#include <app/widgets/text_field.hpp>

#include <vector>

namespace panes {

views::Frame frame_of(Root&, ui::Window&, RootCx&);
ui::Div icon_el(icons::Icon, ui::Hsla, float size);

// The list's item n: a section header or a session row, padded for the list.
ui::AnyElement sidebar_item(views::Frame&, std::size_t index);
ui::AnyElement session_list(views::Frame&);

// Overlays: each returns its backdrop and its panel, drawn after the rest of the window.
std::vector<ui::AnyElement> more_menu(views::Frame&, theme::SidebarTones const&);
std::vector<ui::AnyElement> footer_menu(
    views::Frame&, theme::SidebarTones const&, ui::AnyElement theme_switch);
std::vector<ui::AnyElement> search_card(views::Frame&, theme::SidebarTones const&);

// The handle on a side area's edge: dragging it sets the area's width within its limits, and
// letting go stores the layout with the settings.
ui::AnyElement resize_handle(views::Frame&, resize::Resizing const&, resize::Side);

// The deferred-draw priority of the search card and menus (app/frame/layers.hpp).
using views::overlay_priority;

}
