#pragma once

// The keyboard focus over the labelled controls, each frame and on focus_next and focus_prev.

#include <app/core/a11y.hpp>
#include <app/core/services.hpp>

#include <base/json/value.hpp>

#include <ui/focus.hpp>

#include <optional>

namespace keys {

// The render calls `frame_start` first (the focus out from behind an open dialog, pruning, then
// the pending focus), `track_focus` after its
// first region (the current control into the snapshot; the composer's field, whose handle the
// registry may not have adopted yet, by its own handle), and ends with `a11y.commit()` as the
// root's last child.
void frame_start(Services&, ui::Window&, bool dialog_open);
void track_focus(Services&, std::optional<ui::FocusHandle> const& composer, ui::Window&);
// The step of focus_next and focus_prev.
base::json::Value move_focus(Services&, a11y::Direction, ui::Window&);

}
