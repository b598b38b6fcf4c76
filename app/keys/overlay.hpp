#pragma once

// What the keyboard's overlays share: the theme in force, the frame around a panel (a backdrop
// that closes it, a panel that keeps presses to itself), key caps, and the focus an overlay takes
// on the frame after it opens and gives back on the frame after it closes.

#include <app/core/root.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <functional>
#include <optional>
#include <string>

namespace keys {

// The installed theme, else the one the settings and the window's appearance give.
theme::Theme look(Root const&, ui::App&);

// A full-window backdrop "<name>-backdrop" whose left press runs `close`, holding the panel.
ui::Div backdrop(std::string const& name, theme::Theme const&, std::function<void(ui::Window&, ui::App&)> close);
// The panel box: stops left presses, so none reaches the backdrop beneath.
ui::Div panel(std::string id, theme::Theme const&);
// One key cap: at least 22 by 22, padded 6 at the sides, a one-pixel border rounded by 5.
ui::Div key_cap(std::string text, theme::Theme const&);

// Serves an overlay's focus request: focus the target (remembering what had focus unless it is
// the target), or give focus back to what was remembered, else to the root.
void serve_focus(Root&, Overlay, ui::FocusHandle const& target, ui::Window&);

}
