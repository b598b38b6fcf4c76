// Where one part of the window hands the keyboard or the pointer to another, under Xvfb with real
// X events (xdotool) and the focus read from the automation snapshot: the web page and the window
// around it, one dialog opened over another, and the controls of the dialogs the keyboard must
// reach. A table of rows, each a start, the events sent, and the focus or state they must leave.

#include <app/model/keymap.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/temp_dir.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the end-to-end tests share batches, and their helpers' names.
namespace seams {
namespace {

    using namespace std::chrono_literals;
    using base::json::Value;
    using test_support::bounds_of;
    using test_support::Desktop;
    using test_support::overlay_open;
    using test_support::press_keys;
    using test_support::until;

    std::string page(std::string const& title, std::string const& colour)
    {
        return "<html><head><title>" + title + "</title></head><body style='margin:0;background:" + colour
            + ";height:100vh'><input id='field' style='margin:40px'></body></html>";
    }

    std::map<std::string, std::string> const pages = {
        { "/one", page("Page One", "#ff00ff") },
        { "/two", page("Page Two", "#00ffff") },
    };

    std::string focus_of(Desktop& app)
    {
        return app.text_at("/focus/id");
    }

    std::string seen(Desktop& app)
    {
        return "focus \"" + focus_of(app) + "\", overlays " + base::json::write(app.window_at("/overlays"))
            + ", right pane " + app.text_at("/panes/right") + ", page " + app.text_at("/browser/title")
            + (app.exited() ? ", the program has ended: " + app.log() : "");
    }

    // One row: how it starts, the events sent, and what they must leave.
    struct Row {
        std::string name;
        std::function<void(Desktop&)> start;
        std::function<void(Desktop&)> events;
        std::function<bool(Desktop&)> expected;
    };

    // The engine double's catalogue the dialogs show: two MCP servers, two plugins, a paired phone.
    std::string const catalogue = R"({
        "mcp": {"acme-docs": {"status": "connected"}, "globex-search": {"status": "failed", "error": "exited"}},
        "plugins": [
            {"name": "lint-on-save", "version": "1.4.0", "description": "Runs the linter", "root": "/x/lint",
                "enabled": true, "components": {}},
            {"name": "review-kit", "root": "/x/review", "enabled": true, "components": {}}],
        "devices": [{"id": "dev_phone", "name": "Jo's phone", "createdAt": 1000, "lastSeenAt": 2000}]})";

    struct FocusSeams : test_support::XvfbTest {
        test_support::TempDir scenario;
        std::optional<test_support::RawServer> server;
        std::optional<Desktop> app;
        // What a test adds to the program's environment.
        virtual std::vector<std::string> more_env() { return {}; }

        void SetUp() override
        {
            XvfbTest::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;
            server.emplace(test_support::serve_pages(pages));
            std::vector<std::string> env { "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1" };
            for (auto& e : more_env())
                env.push_back(std::move(e));
            app.emplace(test_support::DesktopOptions {
                VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, std::move(env) });
            ASSERT_GE(app->sock, 0) << app->log();
            ASSERT_TRUE(until([&] { return app->engine_ready(); })) << app->log();
        }

        std::string url(std::string const& path) const { return server->base_url() + path; }

        void run(std::vector<Row> const& rows)
        {
            for (auto const& row : rows) {
                SCOPED_TRACE(row.name);
                if (row.start)
                    row.start(*app);
                if (HasFatalFailure())
                    return;
                if (row.events)
                    row.events(*app);
                if (HasFatalFailure())
                    return;
                ASSERT_TRUE(until([&] { return !app->exited() && row.expected(*app); }, 20s)) << seen(*app);
            }
        }
    };

    bool loaded(Desktop& app, std::string const& title)
    {
        return until(
            [&] {
                return app.text_at("/browser/title") == title && app.text_at("/browser/status") == "loaded";
            },
            90s);
    }

    // The browser pane open on a page, no dialog over it, the page's second history entry in front
    // (its first behind it).
    void browser_on(Desktop& app, std::string const& first, std::string const& second)
    {
        for (int i = 0; i < 4 && test_support::open_overlays(app) > 0; ++i) {
            ASSERT_TRUE(press_keys(app, "Escape"));
            until([&] { return test_support::open_overlays(app) == 0; }, 3s);
        }
        ASSERT_EQ(test_support::open_overlays(app), 0u) << seen(app);
        // A session's delete waiting for its confirmation covers the page too.
        if (!app.window_at("/deleteConfirm").is_null()) {
            ASSERT_TRUE(press_keys(app, "Escape"));
            ASSERT_TRUE(until([&] { return app.window_at("/deleteConfirm").is_null(); })) << seen(app);
        }
        if (app.text_at("/panes/right") != "browser") {
            ASSERT_TRUE(test_support::click(app, "browser-toggle"));
            ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "browser"; })) << seen(app);
        }
        if (app.text_at("/browser/title") == "Page Two")
            return;
        app.action("open_browser", R"({"url":")" + first + R"("})");
        ASSERT_TRUE(loaded(app, "Page One")) << seen(app);
        app.action("open_browser", R"({"url":")" + second + R"("})");
        ASSERT_TRUE(loaded(app, "Page Two")) << seen(app);
    }

    // A real press and release inside the page, in its field.
    void click_in_page(Desktop& app)
    {
        auto b = test_support::settled_bounds(app, "browser-page");
        ASSERT_TRUE(b) << seen(app);
        ASSERT_TRUE(test_support::click_at(app, int((*b)[0] + 60), int((*b)[1] + 50)));
        // The page has the press once the window's focus has left its drawn controls.
        std::this_thread::sleep_for(500ms);
    }

    // The X window that holds the keyboard, and the program's main window, as xdotool names them.
    std::string x_command(std::string const& line)
    {
        std::string out;
        if (auto* p = ::popen(line.c_str(), "r")) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, p))
                out = buf;
            ::pclose(p);
        }
        return out;
    }

    bool x_focus_on_window(Desktop& app)
    {
        auto main = x_command(
            "xdotool search --onlyvisible --pid " + std::to_string(app.pid) + " 2>/dev/null | head -n1");
        return !main.empty() && x_command("xdotool getwindowfocus 2>/dev/null") == main;
    }

    // A press and release on a control as the pointer gives it, the keyboard's focus left where it is.
    void press_on(Desktop& app, std::string const& id)
    {
        auto b = test_support::settled_bounds(app, id);
        ASSERT_TRUE(b) << seen(app);
        auto main = x_command(
            "xdotool search --onlyvisible --pid " + std::to_string(app.pid) + " 2>/dev/null | head -n1");
        ASSERT_FALSE(main.empty());
        main.pop_back();
        ASSERT_EQ(std::system(
                      ("xdotool mousemove --window " + main + " " + std::to_string(int((*b)[0] + (*b)[2] / 2))
                          + " " + std::to_string(int((*b)[1] + (*b)[3] / 2)) + " click 1")
                          .c_str()),
            0);
    }

    // The browser on the two pages, then a click in the page: the page has the keyboard.
    std::function<void(Desktop&)> in_the_page(std::string const& one, std::string const& two)
    {
        return [=](Desktop& d) {
            browser_on(d, one, two);
            if (!::testing::Test::HasFatalFailure())
                click_in_page(d);
        };
    }

    // Keys typed where the X keyboard focus is (the page, after a click in it): not through `xdo`,
    // which focuses the main window first.
    std::function<void(Desktop&)> keys_in_page(std::string const& keys)
    {
        return [keys](Desktop& d) {
            ASSERT_FALSE(x_focus_on_window(d)) << "the page does not have the keyboard";
            ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + keys).c_str()), 0);
        };
    }

    // After a click in the page, a shortcut typed there runs as it does from the window; the program
    // stays up through it.
    TEST_F(FocusSeams, AShortcutTypedInThePageRunsAfterTheWindowsUpdate)
    {
        if (HasFatalFailure())
            return;
        auto one = url("/one"), two = url("/two");
        auto from_page = in_the_page(one, two);
        run({
            { "Ctrl+K in the page opens the palette", from_page, keys_in_page("ctrl+k"),
                [](Desktop& d) { return d.at("/palette/open") == Value(true); } },
            { "Ctrl+, in the page opens the settings", from_page, keys_in_page("ctrl+comma"),
                [](Desktop& d) { return overlay_open(d, "settings"); } },
            { "Ctrl+Shift+B in the page closes the browser pane", from_page, keys_in_page("ctrl+shift+b"),
                [](Desktop& d) { return d.text_at("/panes/right") != "browser"; } },
        });
        // Every shortcut of the key table the page hands on, each typed in the page after a click there.
        std::vector<Row> rows;
        for (auto const& key : keymap::DEFAULT_KEYS) {
            if (key.group != keymap::KeyGroup::window)
                continue;
            for (auto keystroke : key.linux_keys)
                if (keystroke.starts_with("ctrl-") || keystroke.starts_with("alt-"))
                    rows.push_back({ std::string(key.action) + " " + std::string(keystroke) + " in the page",
                        from_page, keys_in_page(test_support::xdotool_keys(keystroke)),
                        [](Desktop& d) { return d.engine_ready(); } });
        }
        run(rows);
    }

}
}

namespace seams {
namespace {

    // After a click in the page, the first click elsewhere in the window acts, and the keyboard comes
    // back with it.
    TEST_F(FocusSeams, TheFirstClickAfterThePageActs)
    {
        if (HasFatalFailure())
            return;
        auto one = url("/one"), two = url("/two");
        auto from_page = in_the_page(one, two);
        auto menu_open = [](Desktop& d) { return bounds_of(d, "more-menu").has_value(); };
        run({
            { "Back by the mouse", from_page,
                [](Desktop& d) { ASSERT_TRUE(test_support::click(d, "browser-back")); },
                [](Desktop& d) { return d.text_at("/browser/title") == "Page One"; } },
            { "More opens its menu", from_page,
                [](Desktop& d) { ASSERT_TRUE(test_support::click(d, "more-row")); }, menu_open },
            { "Escape then closes the menu, not the pane", nullptr,
                [](Desktop& d) { ASSERT_TRUE(press_keys(d, "Escape")); },
                [&](Desktop& d) { return !menu_open(d) && d.text_at("/panes/right") == "browser"; } },
            { "The keyboard comes back to the window with a press beside the page", from_page,
                [](Desktop& d) { press_on(d, "composer"); }, x_focus_on_window },
            { "A click in the composer takes the keys there", from_page,
                [](Desktop& d) {
                    ASSERT_TRUE(test_support::click(d, "composer"));
                    ASSERT_TRUE(test_support::type_text(d, "typed here"));
                },
                [](Desktop& d) { return d.text_at("/composer/text") == "typed here"; } },
        });
    }

}
}

namespace seams {
namespace {

    // Keys typed one after another, each once the one before has opened what it opens.
    std::function<void(Desktop&)> keys_opening(std::vector<std::pair<std::string, std::string>> steps)
    {
        return [steps](Desktop& d) {
            for (auto const& [key, opens] : steps) {
                ASSERT_TRUE(press_keys(d, key));
                ASSERT_TRUE(until([&] { return overlay_open(d, opens); }, 10s)) << key << ": " << seen(d);
            }
        };
    }

    std::function<void(Desktop&)> escape()
    {
        return [](Desktop& d) { ASSERT_TRUE(press_keys(d, "Escape")); };
    }

    std::function<bool(Desktop&)> focus_on(std::string id, std::size_t open)
    {
        return [id, open](Desktop& d) { return focus_of(d) == id && test_support::open_overlays(d) == open; };
    }

    // The dialog opened last is on top with the focus; closing it gives the focus to the one below,
    // then back to where it was.
    TEST_F(FocusSeams, TheDialogOpenedLastHoldsTheFocusAndGivesItBack)
    {
        if (HasFatalFailure())
            return;
        auto in_composer = [](Desktop& d) {
            if (focus_of(d) != "composer")
                d.action("focus_composer");
            ASSERT_TRUE(until([&] { return focus_of(d) == "composer"; }, 10s)) << seen(d);
        };
        ASSERT_TRUE(press_keys(*app, "ctrl+n"));
        ASSERT_TRUE(until([&] { return !app->text_at("/activeSessionId").empty(); })) << seen(*app);
        run({
            { "History over MCP", in_composer,
                keys_opening({ { "ctrl+shift+m", "mcp" }, { "ctrl+shift+h", "history" } }),
                focus_on("history-search", 2) },
            { "Escape closes history, MCP has the focus", nullptr, escape(), focus_on("mcp", 1) },
            { "Escape closes MCP, the composer has it back", nullptr, escape(), focus_on("composer", 0) },
            { "The palette over plugins", in_composer,
                keys_opening({ { "ctrl+shift+l", "plugins" }, { "ctrl+k", "palette" } }),
                focus_on("palette-search", 2) },
            { "Escape closes the palette, plugins has the focus", nullptr, escape(),
                focus_on("plugins-filter", 1) },
            { "Escape closes plugins", nullptr, escape(), focus_on("composer", 0) },
            { "The shortcuts over the settings", in_composer,
                keys_opening({ { "ctrl+comma", "settings" }, { "ctrl+slash", "shortcuts" } }),
                focus_on("shortcuts", 2) },
            { "Escape closes the shortcuts, the settings have the focus", nullptr, escape(),
                focus_on("settings", 1) },
            { "Escape closes the settings", nullptr, escape(), focus_on("composer", 0) },
        });
    }

}
}

namespace seams {
namespace {

    std::function<void(Desktop&)> typed(std::vector<std::string> keys)
    {
        return [keys](Desktop& d) {
            for (auto const& k : keys) {
                auto before = focus_of(d);
                ASSERT_TRUE(press_keys(d, k));
                // Each key once the one before has moved the focus (or had its moment).
                until([&] { return focus_of(d) != before; }, 3s);
            }
        };
    }

    std::function<void(Desktop&)> opened(std::string key, std::string name)
    {
        return [key, name](Desktop& d) {
            for (int i = 0; i < 4 && test_support::open_overlays(d) > 0; ++i) {
                ASSERT_TRUE(press_keys(d, "Escape"));
                until([&] { return test_support::open_overlays(d) == 0; }, 3s);
            }
            ASSERT_TRUE(press_keys(d, key));
            ASSERT_TRUE(until([&] { return overlay_open(d, name); }, 10s)) << seen(d);
        };
    }

    std::string at_text(Desktop& d, std::string const& pointer)
    {
        return base::json::write(d.at(pointer));
    }

    // The engine double with the catalogue in place of its demo (no session can be made then).
    struct FocusSeamsCatalogue : FocusSeams {
        std::vector<std::string> more_env() override
        {
            auto path = test_support::write_file(scenario.path() / "scenario.json", catalogue);
            return { "VELQUIN_DOUBLE_SCENARIO=" + path.native() };
        }
    };

    // Every control of the MCP, plugins, remote and schedules dialogs is reached by Tab and pressed by
    // Space or Enter; removing a plugin leaves the keyboard in its dialog.
    TEST_F(FocusSeamsCatalogue, TheDialogsControlsAreReachedAndPressedByKeys)
    {
        if (HasFatalFailure())
            return;
        auto& a = *app;
        ASSERT_TRUE(until([&] { return a.at("/mcp/servers").as_array().size() == 2; })) << at_text(a, "/mcp");
        a.action("create_schedule", R"({"at":"2099-01-01T09:00:00Z","prompt":"the nightly check"})");
        ASSERT_TRUE(until([&] { return a.at("/schedules").as_array().size() == 1; }));
        auto schedule = "schedule-remove-" + a.text_at("/schedules/0/id");
        run({
            { "MCP: Tab walks Refresh and the switches; Space turns one off", opened("ctrl+shift+m", "mcp"),
                typed({ "Tab", "Tab", "space" }),
                [](Desktop& d) {
                    return focus_of(d) == "mcp-toggle-acme-docs"
                        && d.text_at("/mcp/servers/0/status") == "disabled";
                } },
            { "Plugins: Tab walks Refresh, a switch and the trash; Space turns it off",
                opened("ctrl+shift+l", "plugins"), typed({ "Tab", "Tab", "space" }),
                [](Desktop& d) {
                    return focus_of(d) == "plugin-toggle-lint-on-save"
                        && d.at("/plugins/0/enabled") == Value(false);
                } },
            { "Plugins: the trash by Enter asks, its Remove takes the keyboard", nullptr,
                typed({ "Tab", "Return" }),
                [](Desktop& d) { return focus_of(d) == "plugin-remove-lint-on-save"; } },
            { "Remote: Tab reaches Revoke; Enter revokes", opened("ctrl+shift+r", "remote"),
                typed({ "Tab", "Return" }),
                [](Desktop& d) {
                    auto devices = d.at("/remote/devices");
                    if (devices.is_array())
                        for (auto const& v : devices.as_array())
                            if (v.as_object().at("id") == Value("dev_phone"))
                                return !v.as_object().at("revokedAt").is_null();
                    return false;
                } },
            { "Schedules: Tab reaches the row's delete button; Space deletes it",
                opened("ctrl+shift+s", "schedules"), typed({ "Tab", "Tab", "Tab" }),
                [&](Desktop& d) { return focus_of(d) == schedule; } },
            { "", nullptr, typed({ "space" }),
                [](Desktop& d) { return d.at("/schedules").as_array().empty(); } },
            { "The keyboard goes on to the When field; Escape closes the dialog", nullptr,
                [](Desktop& d) {
                    ASSERT_TRUE(until([&] { return focus_of(d) == "schedule-when"; }, 10s)) << seen(d);
                    ASSERT_TRUE(press_keys(d, "Escape"));
                },
                [](Desktop& d) { return test_support::open_overlays(d) == 0; } },
            { "A plugin removed by the mouse leaves the keyboard in the dialog",
                opened("ctrl+shift+l", "plugins"),
                [](Desktop& d) {
                    ASSERT_TRUE(test_support::click(d, "plugin-trash-review-kit"));
                    ASSERT_TRUE(test_support::click(d, "plugin-remove-review-kit"));
                    ASSERT_TRUE(until([&] { return d.at("/plugins").as_array().size() == 1; })) << seen(d);
                },
                [](Desktop& d) { return focus_of(d).starts_with("plugin"); } },
            { "Escape then closes it", nullptr, escape(),
                [](Desktop& d) { return test_support::open_overlays(d) == 0; } },
        });
    }

}
}

namespace seams {
namespace {

    // Tabs until the control holds the focus, within a bound.
    std::function<void(Desktop&)> tab_to(std::string id, int most = 60)
    {
        return [id, most](Desktop& d) {
            for (int i = 0; i < most && focus_of(d) != id; ++i) {
                auto before = focus_of(d);
                ASSERT_TRUE(press_keys(d, "Tab"));
                until([&] { return focus_of(d) != before; }, 3s);
            }
            ASSERT_EQ(focus_of(d), id) << seen(d);
        };
    }

    std::size_t count_at(Desktop& d, std::string const& pointer)
    {
        auto v = d.at(pointer);
        return v.is_array() ? v.as_array().size() : 0;
    }

    // The browser's tabs and the rewind bar's Undo are tab stops, where the order puts them: the tabs
    // after the pane's external link, Undo above the composer.
    TEST_F(FocusSeams, BrowserTabsAndTheRewindUndoAreReachedByTab)
    {
        if (HasFatalFailure())
            return;
        auto one = url("/one"), two = url("/two");
        std::string second;
        run({
            { "Tab after the external link reaches the tabs; Enter selects one",
                [&](Desktop& d) {
                    browser_on(d, one, two);
                    if (::testing::Test::HasFatalFailure())
                        return;
                    d.action("new_browser_tab", R"({"url":")" + one + R"("})");
                    ASSERT_TRUE(until([&] { return count_at(d, "/browserTabs") == 2; })) << seen(d);
                    ASSERT_TRUE(until([&] { return d.at("/browserTabs/1/active") == Value(true); }))
                        << seen(d);
                    second = base::json::write(d.at("/browserTabs/0/id"));
                    ASSERT_TRUE(test_support::click(d, "browser-url"));
                    ASSERT_TRUE(until([&] { return focus_of(d) == "browser-url"; }, 10s)) << seen(d);
                },
                [&](Desktop& d) {
                    tab_to("browser-external", 2)(d);
                    if (::testing::Test::HasFatalFailure())
                        return;
                    tab_to("browser-tab-" + second, 2)(d);
                    if (!::testing::Test::HasFatalFailure()) {
                        ASSERT_TRUE(press_keys(d, "Return"));
                    }
                },
                [](Desktop& d) { return d.at("/browserTabs/0/active") == Value(true); } },
            { "Undo on the rewind bar is reached by Tab and pressed by Enter",
                [&](Desktop& d) {
                    ASSERT_TRUE(press_keys(d, "ctrl+shift+b"));
                    ASSERT_TRUE(until([&] { return d.text_at("/panes/right") != "browser"; })) << seen(d);
                    ASSERT_TRUE(press_keys(d, "ctrl+n"));
                    ASSERT_TRUE(until([&] { return !d.text_at("/activeSessionId").empty(); })) << seen(d);
                    d.action("focus_composer");
                    d.action("set_composer", R"({"text":"look at my notes"})");
                    d.action("send");
                    ASSERT_TRUE(until([&] { return count_at(d, "/transcript") >= 2 && d.no_turn_running(); }))
                        << seen(d);
                    auto user = d.text_at("/transcript/0/id");
                    d.action("rewind", R"({"messageId":")" + user + R"("})");
                    ASSERT_TRUE(until([&] { return count_at(d, "/transcript") == 0; })) << seen(d);
                    ASSERT_TRUE(until([&] { return test_support::listed(d, "rewind-undo"); })) << seen(d);
                },
                [](Desktop& d) {
                    tab_to("rewind-undo")(d);
                    if (!::testing::Test::HasFatalFailure()) {
                        ASSERT_TRUE(press_keys(d, "Return"));
                    }
                },
                [](Desktop& d) { return count_at(d, "/transcript") >= 2; } },
        });
    }

}
}
