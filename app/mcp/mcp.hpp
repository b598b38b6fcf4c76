#pragma once

// The MCP servers dialog: the project's servers as the engine reports them, each with its status
// and a switch that connects or disconnects it. The servers, the dialog's load, error, switch in
// flight and the servers kept off are the view model's (app/model/mcp.hpp); the room keeps the
// focus handle its panel takes, and runs the status load and the switches on workers.

#include <app/core/services.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <string>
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

    // Loads the servers' statuses on a worker: the dialog opened, a new folder, the engine's word
    // that a status changed, a catalogue load or the dialog's Refresh. Nothing without an engine.
    void load(Services&);
    // The dialog opens (the shell has closed what it replaces): its error cleared, its focus asked
    // for, the statuses loaded.
    void open(Services&);
    // The user's switch: kept in the list of servers kept off (saved when it changed), then started.
    // The answer is {"ok": true} once started, else the refusal; a waiting caller hears from the job.
    base::json::Value switch_(Services&, std::string name, bool connect, std::optional<Reply>);
    // One switch on a worker, its server marked in flight.
    base::json::Value set_connected(Services&, std::string name, bool connect, std::optional<Reply>);
    // Switches off the next server kept off that still runs, while no switch is in flight.
    void reapply_off(Services&);
    // The jobs' answers, on the UI thread.
    void loaded(Services&, Msg::Mcp&);
    void changed(Services&, Msg::McpChanged&);
    // A catalogue load: the servers kept off may be switched off once more.
    void forget_switched_off(Services&);
    // The panel's own handle, where the focus goes as the dialog opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The dialog, none while it is closed.
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    ui::FocusHandle m_focus;
};

}
