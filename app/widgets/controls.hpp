#pragma once

// The kit of styled builders every pane shares: square icon buttons, pills and rows, popover
// panels, key caps, small and text buttons, the on/off switch, the trash can and tooltips. Each returns a box
// for the caller to fill.

#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>
#include <ui/style.hpp>
#include <ui/tooltip.hpp>

#include <optional>
#include <string>
#include <vector>

namespace controls {

using theme::Colors;
using theme::SidebarTones;
using theme::Theme;

std::vector<ui::BoxShadow> pop_shadow();
std::vector<ui::BoxShadow> large_shadow();
// Clips both axes, one line of text ending in "…".
ui::Div ellipsized(ui::Div element);

// Square icon buttons: centred content, pointing hand, a background only on hover.
ui::Div icon_button(std::string id, Colors const& c);
ui::Div icon_button_sized(std::string id, Colors const& c, float size = 28);
ui::Div pane_icon_button(std::string id, icons::Icon icon, Colors const& c, float icon_size);
ui::Div sidebar_button(std::string id, SidebarTones const& t);
ui::Div toolbar_button(std::string id, Colors const& c);

// Rows and pills.
ui::Div composer_pill(std::string id, bool active, Theme const& t);
ui::Div menu_row(std::string id, bool selected, Theme const& t);
ui::Div nav_row(std::string id, ui::AnyElement icon, std::string label, bool dark, float font_size);
ui::Div sidebar_menu_item(std::string id, std::optional<ui::AnyElement> icon, std::string label,
    float font_size, SidebarTones const& t);

// Panels.
ui::Div popover_panel(std::string id, Colors const& c);
ui::Div sidebar_menu(std::string id, SidebarTones const& t);

// Small labels.
ui::Div kbd(std::string keystroke, Theme const& t);
ui::Div small_button(std::string id, std::string label, Colors const& c);
// A 24-pixel text button, plain and bordered, or filled in the danger colour.
ui::Div text_button(std::string id, std::string label, bool destructive, Colors const& c);

// A 30 by 18 on/off switch, its knob at the right on the accent colour while on.
ui::Div switch_(bool on, Colors const& c);
// A trash can drawn from boxes, in the colour given.
ui::Div trash_icon(ui::Hsla color);

// A tooltip for an element's tooltip hook; the view keeps the text and colours it was made with.
ui::TooltipBuilder tooltip(std::string text, Colors const& c);

// A 26-pixel copy button: the copy glyph, or a check mark while `copied` (its text is the one
// last copied and is not empty). The click runs `on_copy`.
ui::Div copy_button(
    std::string id, bool copied, Colors const& c, std::function<void(ui::Window&, ui::App&)> on_copy);

}
