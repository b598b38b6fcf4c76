// The MCP servers' statuses and switches: the jobs that ask the engine, and their answers.

#include <app/mcp/mcp.hpp>

#include <app/core/threads.hpp>
#include <app/model/session_list.hpp>

#include <api/read.hpp>

#include <base/json/codec.hpp>
#include <base/text.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/mcp.hpp>

#include <cstdio>
#include <utility>

namespace mcp {

namespace {

    // Shown as the dialog's error and sent as the caller's refusal, so both read the same.
    constexpr char const* not_ready = "The server is not ready yet.";

    // The switch itself: none when the engine did it, else why not.
    std::optional<base::Error> flip(qvx_api::Client const& c, std::string const& name, bool connect)
    {
        using velquin::api::block_on;
        // Connecting may start a server that takes its time: not bounded like other answers.
        auto unbounded = c.with_time_limit(std::nullopt);
        auto api = unbounded.sdk().client.mcp();
        auto said = qvx_api::read<bool>(
            block_on(unbounded.sdk(), connect ? api.connect(name) : api.disconnect(name)));
        if (!said)
            return std::move(said).error();
        // The call itself succeeded but the engine answered false. That becomes an error too, so
        // callers have one thing to test.
        if (!*said)
            return base::Error(base::ErrorKind::refused,
                base::text::fill("POST /mcp/{}/{}", name, connect ? "connect" : "disconnect"),
                "the server refused it");
        return std::nullopt;
    }

}

void Mcp::load(Services& s)
{
    if (!s.client() || !s.tx())
        return;
    // The job owns copies of the client, bound to the project active now, and of the sender. It
    // never touches the room; the result comes back as a message that `loaded` handles.
    if (!spawn_detached([c = s.client()->with_directory(s.session_list().active_project()),
                            t = *s.tx()]() mutable { t.send(Msg::Mcp { c.mcp_status() }); }))
        std::fprintf(stderr, "cannot load the MCP servers: %s\n", no_thread_text);
}

void Mcp::open(Services& s)
{
    // Cleared here because a successful load leaves the error as it is.
    m_dialog.error.reset();
    s.overlays().open(Overlay::mcp);
    load(s);
}

base::json::Value Mcp::switch_(Services& s, std::string name, bool connect, std::optional<Reply> reply)
{
    // The wish is recorded before the switch is tried, so it outlives a refusal or a missing
    // engine, and `reapply_off` can act on it after a later load.
    if (record_switch(m_off, name, connect))
        s.save();
    return set_connected(s, std::move(name), connect, std::move(reply));
}

// A refusal is both returned and sent to `reply`, since no job will answer later. Once the job has
// started, `changed` answers instead.
base::json::Value Mcp::set_connected(Services& s, std::string name, bool connect, std::optional<Reply> reply)
{
    auto& d = m_dialog;
    if (!s.client() || !s.tx()) {
        d.error = not_ready;
        auto refused = err(not_ready);
        answer(reply, refused);
        return refused;
    }
    // A later switch overwrites this name, even while an earlier one is still running.
    d.in_flight = name;
    // `name` and `reply` are copied into the job, because the failure branch below still needs
    // them.
    auto started = spawn_detached([c = s.client()->with_directory(s.session_list().active_project()),
                                      t = *s.tx(), name, connect, reply]() mutable {
        // The switch runs before the statuses are read, so the rows sent back already reflect it.
        // They are read after a failed switch as well.
        auto error = flip(c, name, connect);
        t.send(
            Msg::McpChanged { c.mcp_status(), std::move(reply), std::move(name), std::move(error), connect });
    });
    if (!started) {
        d.in_flight.reset();
        d.error = base::text::fill(
            "Could not {} {}: {}", connect ? "connect" : "disconnect", name, no_thread_text);
        auto refused = err(*d.error);
        answer(reply, refused);
        return refused;
    }
    return ok();
}

// Handles one server per call. `changed` calls it again after each answer, which walks through the
// list one switch at a time.
void Mcp::reapply_off(Services& s)
{
    auto& d = m_dialog;
    if (d.in_flight)
        return;
    auto next = next_to_switch_off(m_state.servers, m_off, d.switched_off);
    if (!next)
        return;
    // Marked before the attempt, whatever its outcome. Otherwise a server that refuses to stop
    // would be asked again after every answer, without end.
    d.switched_off.insert(*next);
    (void)set_connected(s, std::move(*next), false, std::nullopt);
}

void Mcp::loaded(Services& s, Msg::Mcp& m)
{
    // The old rows stay when a load fails.
    if (!m.result) {
        m_dialog.loaded = true;
        m_dialog.error = base::text::fill("Could not load the MCP servers: {}", m.result.error().text());
        return;
    }
    set_statuses(*m.result);
    reapply_off(s);
}

void Mcp::changed(Services& s, Msg::McpChanged& m)
{
    auto& d = m_dialog;
    // With "a" then "b" started, the answer for "a" must not clear the mark of "b".
    if (d.in_flight && *d.in_flight == m.name)
        d.in_flight.reset();
    if (m.result)
        set_statuses(*m.result);
    else
        std::fprintf(stderr, "cannot reload the MCP servers: %s\n", m.result.error().text().c_str());
    if (m.error) {
        d.error = base::text::fill(
            "Could not {} {}: {}", m.connect ? "connect" : "disconnect", m.name, m.error->text());
        answer(m.reply, err(*d.error));
    } else {
        answer(m.reply, ok());
    }
    // Comes last, as it needs the new rows and the cleared mark.
    reapply_off(s);
}

void Mcp::forget_switched_off()
{
    m_dialog.switched_off.clear();
}

void Mcp::set_statuses(qvx_api::McpStatusMap const& statuses)
{
    m_state.servers = servers_of(statuses);
    m_dialog.loaded = true;
}

// The caller hears {"ok": true} once the switch started; the automation socket waits for the job.
base::json::Value Mcp::run(Services& s, model::Command::McpConnect& c, ui::Window&, RootCx&)
{
    return switch_(s, std::move(c.name), true, std::nullopt);
}

base::json::Value Mcp::run(Services& s, model::Command::McpDisconnect& c, ui::Window&, RootCx&)
{
    return switch_(s, std::move(c.name), false, std::nullopt);
}

void Mcp::write_snapshot(base::json::Object& o) const
{
    o["mcp"] = base::json::to_value(m_state);
}

}
