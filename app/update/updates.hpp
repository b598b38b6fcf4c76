#pragma once

// The updates dialog: the running version, the self-update's state, the next step's button, the
// check button and the offered version's notes. The update's state is the view model's
// (app/model/update_info.hpp); the dialog keeps the focus handle its panel takes.

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <utility>

namespace views {
struct Frame;
}

namespace update {

class Updates {
public:
    explicit Updates(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    // The panel's own handle, where the focus goes as the dialog opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The dialog, drawn while the overlay layer holds it open (the flag is the layer's); Escape,
    // the backdrop and the close button run the close_updates command.
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    ui::FocusHandle m_focus;
};

}
