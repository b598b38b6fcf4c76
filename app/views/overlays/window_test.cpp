// The overlays of velquin-desktop under Xvfb, watched through the automation socket: each opens by
// its command (through the socket, or its key where only the window's handlers run it) with the
// focus moving into it, and closes by its command giving the focus back to the control that held
// it.

#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using base::json::Value;
using test_support::Desktop;
using test_support::overlay_open;
using test_support::press_keys;
using test_support::until;

// A command by its name through the socket, or, for a name with "key:" before it, that keystroke.
bool run(Desktop& app, std::string_view how)
{
    if (how.starts_with("key:"))
        return press_keys(app, std::string(how.substr(4)));
    return base::json::write(app.action(std::string(how))) == R"({"ok":true})";
}

struct OverlayWindowTest : test_support::XvfbTest { };

TEST_F(OverlayWindowTest, EachOverlayTakesTheFocusAndGivesItBack)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    // The engine ready first: the screen it replaces takes its controls, and the focus, with it.
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // A control of the window holds the focus before each overlay opens: on a starved machine the
    // engine's later answers can still rebuild the screen under the first one picked, and a control
    // gone takes the focus with it, so each case picks again when nothing holds it.
    auto focus_a_control = [&] {
        return until([&] {
            if (!app.text_at("/focus/id").empty())
                return true;
            app.action("focus_next");
            return !app.text_at("/focus/id").empty();
        });
    };

    struct Case {
        char const* open;
        char const* close;
        char const* overlay;
        char const* focused; // the element that holds the focus while it is open
    };
    // close_palette, open_history and close_history are the window's own: their keys run them.
    constexpr Case cases[] = {
        { "open_palette", "key:Escape", "palette", "palette-search" },
        { "key:ctrl+shift+h", "key:Escape", "history", "history-search" },
        { "open_shortcuts", "close_shortcuts", "shortcuts", "shortcuts" },
        { "key:ctrl+slash", "key:Escape", "shortcuts", "shortcuts" },
        { "open_schedules", "close_schedules", "schedules", "schedule-when" },
        { "open_updates", "key:Escape", "updates", "updates" },
        { "key:ctrl+comma", "key:Escape", "settings", "settings" },
        { "open_settings", "close_settings", "settings", "settings" },
        { "open_providers", "key:Escape", "providers", "providers-search" },
        { "open_providers", "close_providers", "providers", "providers-search" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.overlay) + " by " + c.open);
        ASSERT_TRUE(focus_a_control()) << app.log();
        auto before = app.text_at("/focus/id");
        EXPECT_TRUE(run(app, c.open));
        EXPECT_TRUE(until([&] {
            return overlay_open(app, c.overlay) && app.text_at("/focus/id") == c.focused;
        })) << base::json::write(app.window_at(""))
            << " " << app.text_at("/focus/id");
        EXPECT_TRUE(run(app, c.close));
        EXPECT_TRUE(until([&] {
            return !overlay_open(app, c.overlay) && app.text_at("/focus/id") == before;
        })) << base::json::write(app.window_at(""))
            << " focus: \"" << app.text_at("/focus/id") << "\", before it opened: \"" << before << "\"";
    }

    EXPECT_EQ(base::json::write(app.window_at("/overlays")), "[]");
}

}
