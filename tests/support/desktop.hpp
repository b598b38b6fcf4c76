#pragma once

// velquin-desktop started as a program for end-to-end tests: its own configuration and home, the
// engine double as its engine, and, when asked, the automation socket in its folder, through which
// the test sends requests and reads the snapshot and the element list.

#include <tests/support/line_socket.hpp>
#include <tests/support/temp_dir.hpp>

#include <base/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace test_support {

// Polls until done or the limit.
bool until(std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

struct DesktopOptions {
    std::string program; // the built velquin-desktop
    bool automation = true;
    std::optional<std::string> intro; // QVX_DESKTOP_INTRO
    std::optional<std::filesystem::path> config; // XDG_CONFIG_HOME kept across runs; else a fresh one
    std::vector<std::string> env = {}; // "NAME=value", in place of the default of that name
    // Another user to run it as (this process being root); its folder is made that user's.
    std::optional<std::pair<uid_t, gid_t>> user = std::nullopt;
};

// In a child about to exec: its groups dropped, then its group and user set; false where a step failed.
bool become(std::pair<uid_t, gid_t> user);

class Desktop {
public:
    TempDir dir;
    pid_t pid = -1;
    int sock = -1; // the automation socket once connected, else -1

    explicit Desktop(DesktopOptions options);
    // With the automation socket, a fresh configuration and the intro left to its settings.
    explicit Desktop(std::string program)
        : Desktop(DesktopOptions { std::move(program), true, std::nullopt, std::nullopt, {} })
    {
    }
    ~Desktop();
    Desktop(Desktop const&) = delete;
    Desktop& operator=(Desktop const&) = delete;

    std::string log() const;
    // Every thread's stack of the running program, for a failure that looks like a hang (needs gdb).
    std::string stacks() const;
    std::filesystem::path config() const { return m_config; }

    // One request line out, its reply line back; null when the socket failed.
    base::json::Value ask(std::string const& line);
    // The same for a request whose answer may take longer than a read's 10 s.
    base::json::Value ask(std::string const& line, std::chrono::milliseconds wait);
    base::json::Value action(std::string const& name, std::string const& args = "{}");
    base::json::Value state();
    base::json::Value elements();
    // The snapshot value at a JSON pointer, or null.
    base::json::Value at(std::string_view pointer);
    std::string text_at(std::string_view pointer);
    // What the window shows beyond the snapshot ("toast", "overlays", "deleteConfirm", "rename",
    // "focusRing", "settingsTab", "frames"), at a JSON pointer ("" for all of it), or null.
    base::json::Value window_at(std::string_view pointer);
    std::string window_text(std::string_view pointer);
    // Every text of the transcript, in order.
    std::string transcript_text();

    bool exited();
    // The exit status once the program ended within the limit.
    std::optional<int> exit_code(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool engine_ready() { return text_at("/server/status") == "ready"; }
    // The snapshot lists the sessions and none of them has a turn running.
    bool no_turn_running();

private:
    std::optional<int> m_status;
    std::filesystem::path m_config;
    LineSocket m_socket;
};

}
