// The settings panel and the providers dialog of velquin-desktop under Xvfb against the engine
// double, pressed with xdotool as a user presses them: Ctrl+, opens the panel, each tab shows, the
// theme and font size change the window at once and stay after a restart, a model and a permission
// mode are chosen, the keyboard alone walks and presses the panel; then keys are given to providers:
// one stored (the models read again), one refused, one the engine answers false for, and none of
// them found anywhere the program lets text out.

#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::bounds_of;
using test_support::click;
using test_support::Desktop;
using test_support::DesktopOptions;
using test_support::label_of;
using test_support::listed;
using test_support::overlay_open;
using test_support::press_keys;
using test_support::type_text;
using test_support::until;

struct SettingsTest : test_support::XvfbTest { };

std::string file_text(fs::path const& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The settings file in the configuration folder, wherever the program keeps it below it.
std::string settings_file(fs::path const& config)
{
    std::error_code ec;
    for (auto const& e : fs::recursive_directory_iterator(config, ec))
        if (e.path().filename() == "settings.json")
            return file_text(e.path());
    return {};
}

double drawn_width(Desktop& app, std::string_view id)
{
    auto b = bounds_of(app, id);
    return b ? (*b)[2] : -1;
}

bool tab_is(Desktop& app, std::string_view slug)
{
    return app.window_text("/settingsTab") == slug;
}

TEST_F(SettingsTest, ThePanelChangesTheWindowAndItsChoicesLastAndReachTheEngine)
{
    test_support::TempDir config;
    DesktopOptions options { VELQUIN_DESKTOP, true, "skip", config.path(), {} };
    {
        Desktop app(options);
        ASSERT_GE(app.sock, 0) << app.log();
        ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
        app.action("new_session");
        ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();

        ASSERT_TRUE(press_keys(app, "ctrl+comma"));
        ASSERT_TRUE(until([&] { return overlay_open(app, "settings"); })) << app.log();
        ASSERT_TRUE(tab_is(app, "general"));

        // Each tab shows its page.
        struct Page {
            std::string slug, shows;
        };
        std::vector<Page> const pages {
            { "account", "settings-providers" },
            { "models", "settings-model-acme/acme-large" },
            { "permissions", "settings-mode-auto" },
            { "mcp", "settings-mcp" },
            { "plugins", "settings-plugins" },
            { "status", "" },
            { "shortcuts", "" },
            { "about", "" },
            { "general", "settings-theme-Dark" },
        };
        for (auto const& p : pages) {
            SCOPED_TRACE(p.slug);
            ASSERT_TRUE(click(app, "settings-tab-" + p.slug));
            EXPECT_TRUE(
                until([&] { return tab_is(app, p.slug) && (p.shows.empty() || listed(app, p.shows)); }, 10s));
        }

        // The theme and the font size, seen in the window at once.
        ASSERT_TRUE(click(app, "settings-theme-Dark"));
        EXPECT_TRUE(until([&] { return app.text_at("/settings/theme") == "dark"; }, 10s));
        auto before = drawn_width(app, "settings-theme-Dark");
        ASSERT_TRUE(click(app, "settings-font-L"));
        EXPECT_TRUE(until([&] { return app.at("/settings/fontSize") == Value(16); }, 10s))
            << base::json::write(app.at("/settings"));
        EXPECT_TRUE(until([&] { return drawn_width(app, "settings-theme-Dark") > before; }, 10s))
            << "the chip grew with the type";

        // A model and a permission mode for the session.
        ASSERT_TRUE(click(app, "settings-tab-models"));
        ASSERT_TRUE(click(app, "settings-model-acme/acme-large"));
        EXPECT_TRUE(until([&] { return app.text_at("/settings/model") == "acme/acme-large"; }, 10s))
            << base::json::write(app.at("/settings"));
        ASSERT_TRUE(click(app, "settings-tab-permissions"));
        ASSERT_TRUE(click(app, "settings-mode-plan"));
        EXPECT_TRUE(until([&] { return app.text_at("/settings/permissionMode") == "plan"; }, 10s));
        // The engine took it: a refusal would have put the mode back.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(app.text_at("/settings/permissionMode"), "plan") << app.log();

        // The keyboard alone: Tab to the Status tab, Enter on it.
        for (int i = 0; i < 40 && app.text_at("/focus/id") != "settings-tab-status"; ++i) {
            ASSERT_TRUE(press_keys(app, "Tab"));
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(app.text_at("/focus/id"), "settings-tab-status");
        ASSERT_TRUE(press_keys(app, "Return"));
        EXPECT_TRUE(until([&] { return tab_is(app, "status"); }, 10s));

        ASSERT_TRUE(press_keys(app, "Escape"));
        EXPECT_TRUE(until([&] { return !overlay_open(app, "settings"); }, 10s));
        EXPECT_TRUE(until(
            [&] {
                auto text = settings_file(config.path());
                return text.find("\"fontSize\": 16") != std::string::npos
                    && text.find("\"theme\": \"dark\"") != std::string::npos;
            },
            10s))
            << settings_file(config.path());
    }
    Desktop again(options);
    ASSERT_GE(again.sock, 0) << again.log();
    EXPECT_EQ(again.text_at("/settings/theme"), "dark");
    EXPECT_EQ(again.at("/settings/fontSize"), Value(16));
}

TEST_F(SettingsTest, KeysGoToTheEngineOnceAndNowhereElse)
{
    test_support::TempDir config;
    Desktop app(DesktopOptions { VELQUIN_DESKTOP, true, "skip", config.path(), {} });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_TRUE(until([&] {
        return app.at("/providers").is_array() && app.at("/providers").as_array().size() == 3;
    })) << base::json::write(app.at("/providers"));

    // From the panel's Account tab to the dialog.
    ASSERT_TRUE(press_keys(app, "ctrl+comma"));
    ASSERT_TRUE(until([&] { return overlay_open(app, "settings"); }));
    ASSERT_TRUE(click(app, "settings-tab-account"));
    ASSERT_TRUE(click(app, "settings-providers"));
    ASSERT_TRUE(until([&] { return overlay_open(app, "providers") && !overlay_open(app, "settings"); }));
    ASSERT_TRUE(until([&] { return listed(app, "provider-connect-globex"); }));

    std::string const stored = "sk-e2e-4242", refused = "bad-e2e-777", unsaved = "unsaved-e2e-888";
    auto status = [&] { return label_of(app, "providers-status"); };

    ASSERT_TRUE(click(app, "provider-connect-globex"));
    ASSERT_TRUE(until([&] { return app.text_at("/focus/id") == "provider-key-globex"; }))
        << app.text_at("/focus/id");
    ASSERT_TRUE(type_text(app, stored));
    ASSERT_TRUE(press_keys(app, "Return"));
    EXPECT_TRUE(until([&] { return status() == "Globex connected"; }, 10s)) << status();
    EXPECT_EQ(label_of(app, "provider-globex"), "Globex, connected");
    EXPECT_TRUE(until(
        [&] {
            return base::json::write(app.at("/settings/models")).find("globex/globex-mini")
                != std::string::npos;
        },
        10s))
        << "the models are read again";

    ASSERT_TRUE(click(app, "provider-connect-initech"));
    ASSERT_TRUE(until([&] { return app.text_at("/focus/id") == "provider-key-initech"; }));
    ASSERT_TRUE(type_text(app, refused));
    ASSERT_TRUE(press_keys(app, "Return"));
    EXPECT_TRUE(until([&] { return status().starts_with("Could not save the key: "); }, 10s)) << status();
    EXPECT_NE(status().find("Initech refused the key"), std::string::npos) << status();

    // Another try in the field that kept its text: the engine answers false.
    ASSERT_TRUE(press_keys(app, "ctrl+a BackSpace"));
    ASSERT_TRUE(type_text(app, unsaved));
    ASSERT_TRUE(click(app, "provider-save-initech"));
    EXPECT_TRUE(
        until([&] { return status() == "Could not save the key: the engine did not store the key"; }, 10s))
        << status();
    EXPECT_EQ(label_of(app, "provider-initech"), "Initech, not connected");

    // Escape leaves the key entry, Escape again the dialog.
    ASSERT_TRUE(press_keys(app, "Escape"));
    EXPECT_TRUE(until([&] { return !listed(app, "provider-key-initech"); }, 10s));
    ASSERT_TRUE(press_keys(app, "Escape"));
    EXPECT_TRUE(until([&] { return !overlay_open(app, "providers"); }, 10s));

    // None of the keys anywhere the program lets text out.
    std::string out = base::json::write(app.state()) + base::json::write(app.elements())
        + base::json::write(app.window_at(""))
        + base::json::write(app.ask(R"({"cmd":"elements","all":true})")) + app.log()
        + settings_file(config.path());
    for (auto const& key : { stored, refused, unsaved })
        EXPECT_EQ(out.find(key), std::string::npos) << key;
}

}
