#pragma once

// The MCP servers dialog: the project's servers as the engine reports them, each with its status
// and a switch that connects or disconnects it. The servers and the dialog's open flag, load and
// error are the view model's (app/model/mcp.hpp); the dialog keeps the focus handle its panel
// takes, and the listing's load.

#include <app/core/services.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <utility>

namespace views {
struct Frame;
}

namespace mcp {

class Mcp {
public:
    explicit Mcp(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    // Loads the servers' listing again: a new folder, the engine's word that a status changed, or
    // the dialog's Refresh.
    void load(Services&);
    // The panel's own handle, where the focus goes as the dialog opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The dialog, none while it is closed.
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    ui::FocusHandle m_focus;
};

}
