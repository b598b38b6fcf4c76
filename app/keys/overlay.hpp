#pragma once

// What the keyboard's overlays share: the theme in force, and the focus an overlay takes on the frame
// after it opens and gives back on the frame after it closes.

#include <app/shell/root.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <optional>
#include <string>

namespace keys {

// The installed theme, else the one the settings and the window's appearance give.
theme::Theme look(Root const&, ui::App&);

// Serves an overlay's focus request: focus the target (remembering what had focus unless it is
// the target), or give focus back to what was remembered, else to the root.
void serve_focus(Root&, Overlay, ui::FocusHandle const& target, ui::Window&);

}
