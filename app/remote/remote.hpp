#pragma once

// The remote control dialog: whether this desktop is paired, the paired devices with their
// revocation, a fresh pairing offer whose token can be copied but is never drawn, and the
// Refresh and pair buttons. The room keeps the pairing state (state.hpp), written by its jobs'
// answers alone, and the focus handle its panel takes.

#include <app/core/services.hpp>
#include <app/remote/state.hpp>

#include <base/json/value.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <cstdint>
#include <filesystem>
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

    // The file that keeps this desktop's device id; none: a new id each run.
    void use_id_file(std::optional<std::filesystem::path> file) { m_id_file = std::move(file); }
    // Reads the paired devices on a worker; without an engine only marks the dialog loading.
    void load(Services&);
    // The dialog opens (the shell has closed what it replaces) and reloads.
    void open(Services&);
    // The dialog closes, its focus going as asked; false when it was not open.
    bool close(Services&, FocusRequest);
    bool is_open() const { return m_state.open; }
    // Whether this desktop is paired, for the rail's switch.
    bool paired() const { return m_state.status == "enrolled"; }
    RemoteState const& state() const { return m_state; }
    // Its commands: pairs this desktop, or revokes a device, on a worker; started, or refused
    // without an engine, the answer coming later as a message.
    base::json::Value run(Services&, model::Command::RemoteEnroll&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::RemoteRevoke&, ui::Window&, RootCx&);
    // A job's answer, on the UI thread; a good pairing or revocation reads the devices again.
    void answered(Services&, RemoteMsg&);

    // The panel's own handle, where the focus goes as the dialog opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The dialog, none while it is closed.
    std::optional<ui::AnyElement> dialog(views::Frame&);
    // Its part of the automation snapshot, "remote"; the token is never in it.
    void write_snapshot(base::json::Object&) const;

private:
    friend struct Testing; // the tests' and the screens' way to set a state directly
    std::optional<std::string> enroll(Services&);
    std::optional<std::string> revoke(Services&, std::string id);

    RemoteState m_state;
    ui::FocusHandle m_focus;
    std::optional<std::filesystem::path> m_id_file;
};

// How long a pairing offer still holds: "expires in 1 minute", "expires in {} minutes",
// "expires in {} hours", or "expired".
std::string expires_label(double expires_at, double now);

// This desktop's device id: the one in the file when it holds a usable one, else a new one saved
// there (0600). Settled once per process, under one lock, so the jobs that need it agree.
std::string device_id_at(std::optional<std::filesystem::path> const& file);
// The same, its first answer kept for the rest of the process.
std::string device_id(std::optional<std::filesystem::path> const& file);
// 16 lower-case hexadecimal digits, different on every call.
std::string random_hex(std::uint64_t index);
// The computer's name: HOSTNAME, else COMPUTERNAME, else /etc/hostname; trimmed, none when blank.
std::optional<std::string> host_name();
// "velquin desktop on {host}", or "velquin desktop" without a name.
std::string device_name(std::optional<std::string> const& host);

}
