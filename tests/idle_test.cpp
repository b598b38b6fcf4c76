// An idle window sleeps: its UI thread wakes a few times a second at most (the schedules' clock,
// a caret), with GTK down and with GTK up for a page, whose own timers still reach the window.

#include <tests/support/desktop.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using test_support::Desktop;
using test_support::until;

// The UI thread's (the main thread's) context switches so far: every wake-up is one.
long long switches(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    long long n = 0;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
            n += std::stoll(line.substr(line.find(':') + 1));
    return n;
}

// Waits, 30 s at most, for a second in which the UI thread woke at most five times.
bool sleeps(pid_t pid)
{
    for (int i = 0; i < 30; ++i) {
        auto before = switches(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (switches(pid) - before <= 5)
            return true;
    }
    return false;
}

struct IdleTest : test_support::XvfbTest { };

TEST_F(IdleTest, TheWindowSleepsWithGtkDownAndWithAPageOpen)
{
    if (!xvfb)
        return;
    // The page changes its title a while after it loaded, from a timer of its own.
    test_support::RawServer server(test_support::serve_pages({ { "/later",
        "<html><head><title>Early</title></head><body>page"
        "<script>setTimeout(() => document.title = 'Later', 2500)</script></body></html>" } }));
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, "off", std::nullopt,
        { "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
            "LIBGL_ALWAYS_SOFTWARE=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    EXPECT_TRUE(sleeps(app.pid)) << "the home screen kept the UI thread awake";

    app.action("open_browser", R"({"url":")" + server.base_url() + R"(/later"})");
    ASSERT_TRUE(until([&] { return app.text_at("/browser/title") == "Early"; }, std::chrono::seconds(60)))
        << app.log();
    // Nothing is asked of the window while the page's timer runs out.
    EXPECT_TRUE(sleeps(app.pid)) << "a window with GTK up for a page kept the UI thread awake";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(until([&] { return app.text_at("/browser/title") == "Later"; })) << app.log();
}

}
