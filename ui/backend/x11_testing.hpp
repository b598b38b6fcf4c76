#pragma once

// For tests of the real window: an Xvfb the test starts itself, outside programs run while the
// UI loop keeps serving (xclip asks our window for the clipboard), and screenshots.

#include <ui/app.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui::testing {

// A private X server on a free display; DISPLAY points at it while it lives.
class Xvfb {
public:
    static std::expected<Xvfb, std::string> start(int width = 1920, int height = 1080);
    Xvfb(Xvfb&& o) noexcept
        : m_pid(std::exchange(o.m_pid, 0))
        , m_display(std::move(o.m_display))
    {
    }
    ~Xvfb();
    std::string const& display() const { return m_display; }
    // The one server of this process, for a test that starts GTK in it: GTK keeps the display it
    // opened first for the rest of the process, and ends the process once that display's server is
    // gone, so such tests share a server, started at the size the first asks for and ended with the
    // process. DISPLAY points at it again; a size other than its own is refused.
    static std::expected<std::string, std::string> for_process(int width = 1920, int height = 1080);

private:
    Xvfb(int pid, std::string display)
        : m_pid(pid)
        , m_display(std::move(display))
    {
    }
    int m_pid;
    std::string m_display;
};

// An Xvfb of its own with the pointer parked and the SDL platform started on it, or why not: a needed
// program is missing, or the server or SDL did not start.
// `process`: on the process's one server (Xvfb::for_process), for a test that starts GTK. The
// screen's size is the server's, when this starts it.
struct RealDisplay {
    enum class Server : std::uint8_t { own, process };
    std::optional<Xvfb> xvfb;
    std::unique_ptr<Platform> platform;
    std::string skip_reason;
    static RealDisplay start(std::vector<std::string> programs = {}, Server server = Server::own,
        int width = 1920, int height = 1080);
};

// Moves the pointer to the screen's corner, away from anything with a hover style.
void park_pointer();

// How many windows the window holds now, asked on a connection of its own; none once it is gone.
std::optional<std::size_t> child_windows(std::uint64_t window);

// Why a needed program is missing, or nothing.
std::optional<std::string> missing_programs(std::vector<std::string> const& names);

// An outside program started from an argument vector; its standard output is collected.
class Child {
public:
    static std::expected<Child, std::string> spawn(
        std::vector<std::string> const& argv, std::string const& input = {});
    Child(Child&& o) noexcept;
    ~Child();
    // The exit status once it has ended, reading what it printed meanwhile.
    std::optional<int> poll();
    std::string const& output() const { return m_output; }

private:
    Child(int pid, int out)
        : m_pid(pid)
        , m_out(out)
    {
    }
    int m_pid;
    int m_out;
    std::optional<int> m_status;
    std::string m_output;
};

// Runs the app's loop until done() holds or the limit passes; generous limits keep a loaded
// machine from failing a test that is only slow.
bool run_until(
    App& app, std::function<bool()> done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs a program to its end while the app's loop keeps going; its status and output.
std::expected<std::pair<int, std::string>, std::string> run_program(App& app,
    std::vector<std::string> const& argv, std::string const& input = {},
    std::chrono::milliseconds limit = std::chrono::seconds(20));

// The pixels of a window of the display, as 0xRRGGBB rows.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const
    {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};
std::optional<Screenshot> screenshot(std::uint64_t window);

// Fails in CI, skips elsewhere: a test that cannot run says why.
#define UI_X11_REQUIRE(reason)                                                                               \
    do {                                                                                                     \
        if (auto why_ = (reason)) {                                                                          \
            if (char const* ci_ = std::getenv("CI"); ci_ && std::string(ci_) == "true")                      \
                FAIL() << *why_;                                                                             \
            GTEST_SKIP() << *why_;                                                                           \
        }                                                                                                    \
    } while (0)

} // namespace ui::testing
