#pragma once

// The window's overlay layer: the overlays in the order the frame stacks it, where an opening
// one puts the focus, and which are open. The dialogs themselves are their features'.

#include <app/core/overlays.hpp>
#include <app/core/services.hpp>
#include <app/frame/frame.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <string>
#include <vector>

namespace views {

// Every overlay that is open, in stacking order: a later one paints over an earlier one.
std::vector<ui::AnyElement> overlay_layer(Frame&);
// The open overlay drawn on top of the others, `except` left out.
std::optional<Overlay> top_overlay(Rooms const&, std::optional<Overlay> except = std::nullopt);
// The handle an opening overlay hands the focus to, once it exists; none for the others.
std::optional<ui::FocusHandle> overlay_focus_target(Rooms&, Overlay, RootCx&);
// Whether the overlay is open; whether any is; the names of the open ones as the snapshot lists them.
bool overlay_open(Rooms const&, Overlay);
bool any_overlay_open(Rooms const&);
// Whether an overlay the layer draws over the window (a dialog, the palette, a list) is open.
bool dialog_open(Rooms const&);
std::vector<std::string> open_overlay_names(Rooms const&);
// The memory panel, which app/memory/ draws.
std::optional<ui::AnyElement> memory_overlay(Frame&);

}
