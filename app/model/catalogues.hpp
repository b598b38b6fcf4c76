#pragma once

// What the window knows of the engine and of its own catalogues: the engine's state, version and
// whether it offers background shells, the key list, and the branch's status the changes room
// reads. Each field has one writer outside the view model, which holds the passkey of its mutator;
// the key list is made with the view model.

#include <app/model/engine.hpp>
#include <app/model/git.hpp>

#include <base/badge.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Dispatch;
namespace changes {
class Changes;
}

namespace model {

enum class ServerStatus : std::uint8_t { starting, ready, error };

struct Engine {
    engine::Source source = engine::Source::installed;
    std::optional<std::string> path;
    std::optional<std::string> home;
    bool operator==(Engine const&) const = default;
};

struct Server {
    ServerStatus status = ServerStatus::starting;
    std::optional<std::string> error; // why the engine could not start
    std::optional<Engine> engine;
    bool operator==(Server const&) const = default;
};

struct KeyBindingRow {
    std::string action;
    std::string keys; // the first Linux key combination
    bool operator==(KeyBindingRow const&) const = default;
};

class Catalogues {
public:
    // What the engine tells of itself: the message dispatcher alone writes it.
    Server const& server() const { return m_server; }
    Server& server(base::Badge<Dispatch>) { return m_server; }
    std::optional<std::string> const& engine_version() const { return m_engine_version; }
    void set_engine_version(base::Badge<Dispatch>, std::optional<std::string> version)
    {
        m_engine_version = std::move(version);
    }
    std::optional<bool> engine_backgrounds() const { return m_engine_backgrounds; }
    void set_engine_backgrounds(base::Badge<Dispatch>, bool offered) { m_engine_backgrounds = offered; }
    std::vector<KeyBindingRow> const& keybindings() const { return m_keybindings; }
    // The branch's status: the changes room alone writes it.
    std::optional<git::GitState> const& git() const { return m_git; }
    void set_git(base::Badge<changes::Changes>, std::optional<git::GitState> state)
    {
        m_git = std::move(state);
    }

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // which lists the keys as it is made

    Server m_server;
    std::optional<std::string> m_engine_version;
    std::optional<bool> m_engine_backgrounds;
    std::vector<KeyBindingRow> m_keybindings;
    std::optional<git::GitState> m_git;
};

}
