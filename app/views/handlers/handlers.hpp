#pragma once

// The root view's handlers that are not drawn beside one control: the raw listeners of the root
// element, and what the Escape chain and typing read of the window's state.

#include <app/frame/frame.hpp>

namespace views {

// The root element with its raw listeners added after its key actions: the permission-mode
// menu's digits, typing into the composer, and the press that hides the focus ring.
ui::Div root_listeners(ui::Div root, Frame&);

// Whether anything modal takes the keyboard: an overlay, the lightbox, a popover or menu, a
// pending delete, a folder pick, a resize drag, or a pending permission or question.
bool modal_open(Rooms const&);

}
