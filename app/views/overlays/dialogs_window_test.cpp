// The MCP servers, plugins and skills, and remote control dialogs of velquin-desktop under Xvfb
// against the engine double's catalogue: each opened by its shortcut and closed by it again, and
// its controls pressed as a person presses them.

#include <tests/support/temp_dir.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using base::json::Value;
using test_support::click;
using test_support::Desktop;
using test_support::DesktopOptions;
using test_support::label_of;
using test_support::listed;
using test_support::overlay_open;
using test_support::press_keys;
using test_support::read_file;
using test_support::TempDir;
using test_support::type_text;
using test_support::until;
using test_support::write_file;

// Adds nothing to the shared Xvfb fixture but a suite name of its own.
struct DialogsWindowTest : test_support::XvfbTest { };

// The names and ids here reappear in the element ids the tests press, such as "mcp-toggle-files",
// and the order matters too: files is read as server 0, lint-on-save as plugin 0 and review-kit as
// plugin 1. The revoke route answers "once", so only the first revoke is refused.
constexpr char const* scenario = R"({
    "mcp": {"files": {"status": "connected"}, "tracker": {"status": "failed", "error": "TRACKER_TOKEN is not set"}},
    "slow": {"/mcp/files/disconnect": 1.0},
    "plugins": [{"name": "lint-on-save", "version": "1.4.0", "description": "Runs the linter", "root": "/x/lint", "enabled": true, "components": {}},
                {"name": "review-kit", "root": "/x/review", "enabled": true, "components": {}}],
    "commands": [{"name": "review", "description": "Reviews a change", "skill": true},
                 {"name": "deploy", "description": "Ships the build", "skill": true}],
    "devices": [{"id": "dev_phone", "name": "Jo's phone", "createdAt": 1000}],
    "routes": [{"method": "POST", "path": "/remote-bridge/devices/dev_phone/revoke", "once": true, "body": {"revoked": false}}]
})";

// The JSON text of the value at a pointer, for failure messages and for comparing booleans. A
// string would come back with its quotes, so statuses are read with text_at() instead.
std::string text_of(Desktop& app, std::string_view pointer)
{
    return base::json::write(app.at(pointer));
}

}

// Two starts share one config folder: the first switches a server off, the second has to find that
// choice again without a press.
TEST_F(DialogsWindowTest, McpSwitchesAreKeptAcrossARestart)
{
    TempDir keep;
    auto path = write_file(keep.path() / "scenario.json", scenario);
    auto config = keep.path() / "config";
    // The config path is what carries over from one start to the next; the other tests here pass
    // none.
    DesktopOptions options { VELQUIN_DESKTOP, true, std::nullopt, config,
        { "VELQUIN_DOUBLE_SCENARIO=" + path.native() } };
    {
        // The inner scope destroys the first Desktop before the second is made from the same
        // options.
        Desktop app(options);
        ASSERT_GE(app.sock, 0) << app.log();
        ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
        ASSERT_TRUE(press_keys(app, "ctrl+shift+m"));
        ASSERT_TRUE(until([&] { return overlay_open(app, "mcp") && listed(app, "mcp-toggle-files"); }))
            << app.log();
        // The toggle's label names what a press would do, so a connected server reads
        // "Disconnect".
        EXPECT_EQ(label_of(app, "mcp-toggle-files"), "Disconnect files");
        EXPECT_EQ(label_of(app, "mcp-tracker"), "tracker, Failed");
        ASSERT_TRUE(click(app, "mcp-toggle-files"));
        ASSERT_TRUE(until([&] { return app.text_at("/mcp/servers/0/status") == "disabled"; }))
            << text_of(app, "/mcp");
        // The element list follows the snapshot by a frame.
        EXPECT_TRUE(until([&] { return label_of(app, "mcp-toggle-files") == "Connect files"; }))
            << label_of(app, "mcp-toggle-files");
        // The choice has to be on disk before this start ends, or the next one could find nothing
        // to restore. Only the server's quoted name is looked for, not the shape of the setting.
        ASSERT_TRUE(until([&] {
            return read_file(config / "velquin-desktop" / "settings.json").find("\"files\"")
                != std::string::npos;
        }));
        ASSERT_TRUE(press_keys(app, "ctrl+shift+m"));
        ASSERT_TRUE(until([&] { return !overlay_open(app, "mcp"); }));
    }
    // The next start switches the server off again once the engine reports it running.
    Desktop again(options);
    ASSERT_GE(again.sock, 0) << again.log();
    ASSERT_TRUE(until([&] { return again.engine_ready(); })) << again.log();
    ASSERT_EQ(base::json::write(again.action("open_mcp")), R"({"ok":true})");
    // The scenario again gives files as connected and nothing was pressed in this start, so
    // "disabled" can only come from the kept setting.
    ASSERT_TRUE(until([&] { return again.text_at("/mcp/servers/0/status") == "disabled"; }))
        << text_of(again, "/mcp") << again.log();
}

// The steps build on each other: the plugin is switched off and on, the other one removed, and the
// skills then filtered in the same dialog.
TEST_F(DialogsWindowTest, PluginsSwitchedRemovedAndSkillsFiltered)
{
    TempDir keep;
    auto path = write_file(keep.path() / "scenario.json", scenario);
    Desktop app({ VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "VELQUIN_DOUBLE_SCENARIO=" + path.native() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_TRUE(press_keys(app, "ctrl+shift+l"));
    ASSERT_TRUE(until([&] {
        return overlay_open(app, "plugins") && listed(app, "plugin-toggle-lint-on-save");
    })) << app.log();
    EXPECT_EQ(label_of(app, "plugin-lint-on-save"), "lint-on-save");

    ASSERT_TRUE(click(app, "plugin-toggle-lint-on-save"));
    // The value is a JSON boolean, so its text is compared without quotes.
    ASSERT_TRUE(until([&] { return text_of(app, "/plugins/0/enabled") == "false"; }))
        << text_of(app, "/plugins");
    ASSERT_TRUE(click(app, "plugin-toggle-lint-on-save"));
    ASSERT_TRUE(until([&] { return text_of(app, "/plugins/0/enabled") == "true"; }))
        << text_of(app, "/plugins");

    // The trash control does not remove anything yet: it brings up a second control, and the press
    // on that one removes the plugin.
    ASSERT_TRUE(click(app, "plugin-trash-review-kit"));
    ASSERT_TRUE(until([&] { return listed(app, "plugin-remove-review-kit"); }));
    ASSERT_TRUE(click(app, "plugin-remove-review-kit"));
    // The scenario has two plugins, so once review-kit is gone index 1 holds nothing. Both the
    // list on screen and the state have to agree.
    ASSERT_TRUE(until([&] { return !listed(app, "plugin-review-kit") && app.at("/plugins/1").is_null(); }))
        << text_of(app, "/plugins");

    ASSERT_TRUE(until([&] { return listed(app, "skill-review") && listed(app, "skill-deploy"); }));
    ASSERT_TRUE(click(app, "plugins-filter"));
    // Matches only the description "Ships the build", which shows that the filter ignores case and
    // looks beyond the name "deploy".
    ASSERT_TRUE(type_text(app, "SHIPS"));
    ASSERT_TRUE(until([&] { return !listed(app, "skill-review") && listed(app, "skill-deploy"); }));

    // The dialog is closed with the filter still filled in, so the next opening shows whether the
    // text was dropped.
    ASSERT_TRUE(press_keys(app, "Escape"));
    // The shortcut also closes an open dialog, so the test waits for it to be gone before pressing
    // the shortcut again.
    ASSERT_TRUE(until([&] { return !overlay_open(app, "plugins"); }));
    ASSERT_TRUE(press_keys(app, "ctrl+shift+l"));
    ASSERT_TRUE(until([&] { return listed(app, "skill-review"); })) << "a new opening starts unfiltered";
    ASSERT_TRUE(press_keys(app, "ctrl+shift+l"));
    ASSERT_TRUE(until([&] { return !overlay_open(app, "plugins"); }));
}

TEST_F(DialogsWindowTest, ADeviceIsPairedListedAndRevokedAndTheTokenStaysOutOfTheSnapshot)
{
    TempDir keep;
    auto path = write_file(keep.path() / "scenario.json", scenario);
    Desktop app({ VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "VELQUIN_DOUBLE_SCENARIO=" + path.native() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_TRUE(press_keys(app, "ctrl+shift+r"));
    ASSERT_TRUE(until([&] { return overlay_open(app, "remote") && listed(app, "remote-device-dev_phone"); }))
        << app.log();
    // The scenario gives the phone no more than an id, a name and a creation time, which the row
    // reads as never connected.
    EXPECT_EQ(label_of(app, "remote-device-dev_phone"), "Jo's phone, Never connected");
    EXPECT_EQ(label_of(app, "remote-status"), "This desktop is not paired");

    ASSERT_TRUE(click(app, "remote-pair"));
    // Pairing is done once the token can be copied and the button offers to pair again.
    ASSERT_TRUE(until([&] {
        return listed(app, "remote-copy-token") && label_of(app, "remote-pair") == "Pair again";
    })) << text_of(app, "/remote");
    // Copying comes before the searches below, so they also cover what the copy itself might leave
    // in the state, the elements or the log.
    ASSERT_TRUE(click(app, "remote-copy-token"));
    auto state = base::json::write(app.state());
    EXPECT_EQ(state.find("tok-secret"), std::string::npos);
    auto elements = base::json::write(app.elements());
    EXPECT_EQ(elements.find("tok-secret"), std::string::npos);
    EXPECT_EQ(app.log().find("tok-secret"), std::string::npos);

    // The engine first says no, which leaves this desktop paired, then revokes it.
    ASSERT_TRUE(click(app, "remote-revoke-dev_phone"));
    ASSERT_TRUE(until([&] {
        return label_of(app, "remote-revoke-error") == "The server did not revoke dev_phone";
    })) << text_of(app, "/remote");
    // A refused revoke must change nothing but the error: the status and the pair button still
    // read as paired.
    EXPECT_EQ(label_of(app, "remote-status"), "This desktop is paired for remote control");
    EXPECT_EQ(label_of(app, "remote-pair"), "Pair again");
    ASSERT_TRUE(click(app, "remote-revoke-dev_phone"));
    // The one-time refusal is used up, so the same press now succeeds and the row stays listed,
    // marked as revoked.
    ASSERT_TRUE(until([&] { return label_of(app, "remote-device-dev_phone") == "Jo's phone, Revoked"; }))
        << text_of(app, "/remote");
    // The earlier error has to go as well, and it is waited for on its own because it need not
    // vanish in the same frame.
    ASSERT_TRUE(until([&] { return !listed(app, "remote-revoke-error"); })) << text_of(app, "/remote");

    ASSERT_TRUE(press_keys(app, "ctrl+shift+r"));
    ASSERT_TRUE(until([&] { return !overlay_open(app, "remote"); }));
    // Searched once more, since closing the dialog and revoking the device have changed the state
    // since the first search.
    EXPECT_EQ(base::json::write(app.state()).find("tok-secret"), std::string::npos);
}
