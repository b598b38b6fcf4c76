#pragma once

// What the sidebar's drawing files share: the builders that read the sidebar's state, each handed
// the sidebar and the frame. Only app/sidebar/ includes it.

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>
#include <app/sidebar/sidebar.hpp>
#include <app/widgets/theme.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sidebar {

using views::Frame;

struct Parts {
    // The column's parts (view.cpp).
    static ui::AnyElement header_row(Sidebar&, Frame&, theme::SidebarTones const&);
    static ui::AnyElement open_folder_card(Sidebar&, Frame&, theme::SidebarTones const&);
    static ui::AnyElement nav_block(
        Sidebar&, Frame&, theme::SidebarTones const&, std::optional<std::string> const& focused);
    static ui::AnyElement footer(Sidebar&, Frame&, theme::SidebarTones const&, Around&);
    static ui::AnyElement session_list(Sidebar&, Frame&);
    // Every session row's place in the tab order, in the list's order, whether it is drawn or not;
    // the row the keyboard is on scrolled into view.
    static void place_rows(Sidebar&, Frame&, std::optional<std::string> const& focused);

    // The list's item n: a section header or a session row, padded for the list (rows.cpp).
    static ui::AnyElement sidebar_item(Sidebar&, Frame&, std::size_t index);
    static ui::AnyElement section_header(
        Sidebar&, Frame&, SidebarItem::Header const&, theme::SidebarTones const&);
    static views::Handler menu_action(Sidebar&, MenuEntry const&, model::SessionRow const&);
    static ui::AnyElement row_menu(Sidebar&, Frame&, model::SessionRow const&, theme::SidebarTones const&);
    static ui::AnyElement delete_confirmation(
        Sidebar&, Frame&, model::SessionRow const&, theme::SidebarTones const&);
    static ui::AnyElement rename_row(Sidebar&, Frame&, model::SessionRow const&, theme::SidebarTones const&);
    static ui::AnyElement row_end(Sidebar&, Frame&, std::string const& id, std::string const& status,
        bool shown, bool menu_open, theme::SidebarTones const&);
    static ui::Div session_line(
        Sidebar&, Frame&, double now, model::SessionRow const&, theme::SidebarTones const&);
    static ui::AnyElement session_row(
        Sidebar&, Frame&, double now, model::SessionRow const&, theme::SidebarTones const&);
    // The search card's hits: one entry per visible session that has a row.
    static std::vector<ui::AnyElement> search_hits(Sidebar&, Frame&, theme::SidebarTones const&);

    // Overlays, each its backdrop and its panel, drawn after the rest of the window (overlays.cpp).
    static ui::AnyElement search_header(Sidebar&, Frame&, theme::SidebarTones const&);
    static void search_actions(Sidebar&, Frame&, ui::Div& results, theme::SidebarTones const&);
    static ui::AnyElement search_results(Sidebar&, Frame&, theme::SidebarTones const&);
    static std::vector<ui::AnyElement> search_card(Sidebar&, Frame&, theme::SidebarTones const&);
    static std::vector<ui::AnyElement> more_menu(Sidebar&, Frame&, theme::SidebarTones const&);
    static ui::AnyElement settings_item(
        Sidebar&, Frame&, theme::SidebarTones const&, std::optional<std::string> const& keys);
    static std::vector<ui::AnyElement> footer_menu(Sidebar&, Frame&, theme::SidebarTones const&, Around&);
};

ui::Div icon_el(icons::Icon, ui::Hsla, float size);

// Deferred-draw priority of the search card and the menus, above the window.
inline constexpr int overlay_priority = 10;

}
