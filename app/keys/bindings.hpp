#pragma once

// The application's key bindings: the default key table's rows in their contexts, and the fixed
// bindings of the overlays, pickers, the composer's suggestions, review comments, the terminal,
// the text field and the conversation's cards.

#include <ui/input/keymap.hpp>

#include <vector>

namespace ui {
class App;
}

namespace keymap {

// Every binding in the order they are added: for one keystroke at one context depth the one
// added later is tried first, which is what orders Escape in the root.
std::vector<ui::KeyBindingSpec> default_bindings();

}

// Installs them into the application's keymap; once, before the window opens.
void bind_keys(ui::App&);
