#pragma once

// The MCP servers dialog: the project's servers as the engine reports them, each with its status
// and a switch that connects or disconnects it. The room keeps the servers, the dialog's load,
// error and switch in flight, the servers the user keeps off (saved with the settings) and the
// focus handle its panel takes; it runs the status load and the switches on workers.

#include <app/core/services.hpp>
#include <app/mcp/state.hpp>

#include <base/json/value.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    void forget_switched_off();
    // Its commands: the user's switch, as `switch_`.
    base::json::Value run(Services&, model::Command::McpConnect&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::McpDisconnect&, ui::Window&, RootCx&);

    // The servers as last loaded, and whether an answer came; the servers the user keeps off, as
    // stored with the settings.
    std::vector<McpServer> const& servers() const { return m_state.servers; }
    bool answered() const { return m_dialog.loaded; }
    std::vector<std::string> const& kept_off() const { return m_off; }
    void keep_off(std::vector<std::string> off) { m_off = std::move(off); }
    // Its part of the automation snapshot, "mcp".
    void write_snapshot(base::json::Object&) const;
    // The panel's own handle, where the focus goes as the dialog opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The dialog, none while it is closed.
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    friend struct Testing; // the tests' and the screens' way to set a state directly
    void set_statuses(qvx_api::McpStatusMap const&);

    McpState m_state;
    McpDialog m_dialog;
    std::vector<std::string> m_off;
    ui::FocusHandle m_focus;
};

}
