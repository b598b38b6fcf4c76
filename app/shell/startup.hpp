#pragma once

// The process's start and its run callback, in the order the application comes up.

#include <ui/app.hpp>

#include <app/model/settings.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace startup {

// Whether the intro plays: QVX_DESKTOP_INTRO trimmed and lowered decides when it is a known word,
// else the stored flag and whether automation is on.
bool intro_plays(std::optional<std::string_view> intro_env, bool intro_seen, bool automation);

// The stored projects that are existing folders, not the root, and lie inside neither the
// application's own folder nor the system folder.
std::vector<std::string> kept_projects(std::vector<std::string> const& projects,
    std::optional<std::filesystem::path> const& app_folder,
    std::optional<std::filesystem::path> const& system_folder);

// The project folder: the start folder made canonical, as text; empty when there is none.
std::string project_folder(std::optional<std::filesystem::path> const& app_folder,
    std::optional<std::filesystem::path> const& system_folder);

// Where libdbus looks for a session bus that no address names: the runtime folder's socket, then a
// dbus-launch to run, from its own folder and then along PATH.
struct SessionBusPlaces {
    std::optional<std::filesystem::path> runtime;
    std::string_view path;
    std::filesystem::path launcher_folder = "/usr/bin";
};
// Whether it could find one there: else asking for one can only fail.
bool session_bus_findable(SessionBusPlaces const&);

// The process entry's whole work; returns the exit status.
int main();
// The launch callback: runs once on the UI thread.
void run_app(ui::App&);

}
