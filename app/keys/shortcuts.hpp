#pragma once

// The keyboard shortcuts overlay: the default key table's groups in the shared dialog frame,
// each row with its label and the caps of its first Linux keystroke. Whether it is open is the
// overlay layer's; the overlay keeps the focus handle its panel takes.

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <utility>

namespace views {
struct Frame;
}

namespace keys {

class Shortcuts {
public:
    explicit Shortcuts(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    // The panel's own handle, where the focus goes as the overlay opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The overlay, drawn while the overlay layer holds it open; Escape, the backdrop and the
    // close button run the close_shortcuts command.
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    ui::FocusHandle m_focus;
};

}
