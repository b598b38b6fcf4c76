#pragma once

// The remote control dialog: whether this desktop is paired, the paired devices with their
// revocation, a fresh pairing offer whose token can be copied but is never drawn, and the
// Refresh and pair buttons. The pairing state is the view model's (app/model/remote.hpp); the
// dialog keeps the focus handle its panel takes.

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <string>
#include <utility>

namespace views {
struct Frame;
}

namespace remote {

class Remote {
public:
    explicit Remote(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    // The panel's own handle, where the focus goes as the dialog opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The dialog, none while it is closed.
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    ui::FocusHandle m_focus;
};

// How long a pairing offer still holds: "expires in 1 minute", "expires in {} minutes",
// "expires in {} hours", or "expired".
std::string expires_label(double expires_at, double now);

}
