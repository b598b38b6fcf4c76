// The MCP servers dialog: the project's servers as the engine reports them, each with its status
// and a switch that connects or disconnects it.

#include <app/mcp/mcp.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/mcp/state.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/style.hpp>

namespace mcp {

namespace {

    using model::Command;
    using views::command;
    using views::Frame;
    using views::labelled;
    using views::on_click;
    namespace dialog = views::dialog;

    // The marker's tone by group: failed, on, waiting on something, off.
    ui::Hsla tone_of(Frame& f, std::string_view status)
    {
        // What is left at the end, such as "disabled" and "unknown", gets the faint tone. A new
        // status would land there too until it is given a group.
        if (status == "failed")
            return f.t.danger;
        if (status == "connected")
            return f.t.success;
        if (status == "pending" || status == "needs_auth" || status == "needs_approval"
            || status == "needs_client_registration")
            return f.t.accent;
        return f.t.text_faint;
    }

    // One server's row: its name over a status line, with the switch beside them. Ids are built
    // from the server's name rather than its index, so they stay with the server when rows move.
    ui::Div server_row(Frame& f, std::size_t index, McpServer const& s, bool in_flight)
    {
        auto id = "mcp-" + s.name;
        bool connected = s.status == "connected";
        auto label = std::string(McpServer::label(s.status));
        ui::Hsla tone = tone_of(f, s.status);
        // The visible line adds the error to the label, as in "Failed · exited". The row's
        // accessible text below uses the label alone.
        auto line = s.error ? label + " \u00b7 " + *s.error : label;
        auto text
            = dialog::row_text(2)
                  .child(ui::div()
                             .truncate()
                             .text_size(f.sz(13))
                             .font_weight(500)
                             .text_color(f.t.text)
                             .child(s.name)
                             .take())
                  .child(
                      ui::div()
                          .flex_row()
                          .items_center()
                          .gap(ui::px(6))
                          .text_size(f.sz(12))
                          .text_color(s.status == "failed" ? f.t.danger : f.t.text_muted)
                          .child(
                              ui::div().flex_none().w(ui::px(6)).h(ui::px(6)).rounded_full().bg(tone).take())
                          .child(ui::div().truncate().child(line).take())
                          .take());

        auto toggle_id = "mcp-toggle-" + s.name;
        // Just "connected" offers a disconnect. Other statuses, "failed" and "pending" included,
        // offer a connect, which also takes the server off the list of those kept off.
        model::Command flip = connected ? Command { Command::McpDisconnect { s.name } }
                                        : Command { Command::McpConnect { s.name } };
        auto toggle = controls::switch_(connected, f.t).id(toggle_id);
        // A switch in flight is dimmed and deaf until its answer.
        if (in_flight)
            toggle.opacity(0.5f);
        else
            toggle.cursor(ui::CursorStyle::PointingHand).on_click(on_click(f.link, command(std::move(flip))));
        // The switch is a tab stop of its own, named after what it will do: "Disconnect files"
        // while connected, else "Connect files".
        auto row = dialog::card_row(f, id, index, std::move(text),
            dialog::tab_stop(std::move(toggle), f, toggle_id, a11y::role::switch_,
                (connected ? "Disconnect " : "Connect ") + s.name));
        return labelled(std::move(row), f, id, std::string(a11y::role::row), s.name + ", " + label);
    }

}

// Built from the room's current records, so a change shows once the dialog is built again. The
// same `spec` and close command go to the panel, header and frame, which keeps name, focus handle
// and closing alike in all three.
std::optional<ui::AnyElement> Mcp::dialog(Frame& f)
{
    auto const& d = m_dialog;
    if (!f.services.overlays().is_open(Overlay::mcp))
        return std::nullopt;
    dialog::Spec spec {
        .name = "mcp", .key_context = "Mcp", .title = "MCP servers", .width = 520, .top = 80, .focus = m_focus
    };
    auto close = command(Command::CloseMcp {});
    auto refresh = dialog::text_button(f, "mcp-refresh", "Refresh", false)
                       .on_click(on_click(f.link, [this](Services& s, ui::Window& w, RootCx& cx) {
                           // An old error must go first, since a good answer does not remove it.
                           // Publishing then shows the cleared error without waiting for the load.
                           m_dialog.error.reset();
                           load(s);
                           s.publish(w, cx);
                       }));
    auto panel = dialog::panel<actions::CloseMcp>(f, spec, close);
    panel.child(dialog::header(
        f, spec, { "The project's MCP servers, as the agent sees them.", 10, true, refresh.take() }, close)
                    .take());
    // Shown above the list, not in its place: after a failed switch or reload the rows last known
    // stay usable.
    if (d.error)
        panel.child(style::error_row(f.t, 12).px_(ui::px(20)).pb(ui::px(6)).child(*d.error).take());
    auto items = dialog::body(spec.name, 440);
    auto const& servers = m_state.servers;
    if (servers.empty()) {
        // No rows can mean two things, and `loaded` tells them apart. It turns true on a failed
        // load as well, so "Loading…" does not stay up beside the error.
        items.child(dialog::empty_card(
            f, d.loaded ? "No MCP servers are configured for this project." : "Loading\u2026")
                        .take());
    } else {
        auto list = dialog::card(f);
        // A single name is held as in flight, so the other rows' switches stay live meanwhile.
        for (std::size_t i = 0; i < servers.size(); ++i)
            list.child(server_row(f, i, servers[i], d.in_flight && *d.in_flight == servers[i].name).take());
        items.child(list.take());
    }
    panel.child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
