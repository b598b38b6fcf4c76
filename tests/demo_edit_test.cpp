// The demo's edit, made where it says: against the engine double, "please edit the notes file" and
// Allow once write NOTES.md in the project folder, the Changes pane and the diff show it, a rewind
// undoes it and the rewind bar's Undo makes it again.

#include <base/json/codec.hpp>
#include <base/json/value.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace demo_edit {

namespace fs = std::filesystem;
using test_support::Desktop;
using test_support::until;

int git(fs::path const& folder, std::string const& args)
{
    auto line = "git -C '" + folder.native() + "' -c user.name=Tester -c user.email=tester@example.com "
        + args + " >/dev/null 2>&1";
    return std::system(line.c_str());
}

// What the snapshot shows of it, for a failure's message.
std::string seen(Desktop& app)
{
    return base::json::write(app.at("/transcript")) + "\n" + base::json::write(app.at("/git")) + "\n"
        + base::json::write(app.at("/diff")) + "\n" + app.log();
}

struct DemoEditTest : test_support::XvfbTest { };

TEST_F(DemoEditTest, AnAllowedEditIsMadeInTheProjectShownAsAChangeAndUndoneByARewind)
{
    UI_X11_REQUIRE(ui::testing::missing_programs({ "git" }));
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    auto project = app.dir.path() / "project";
    auto notes = project / "NOTES.md";
    ASSERT_EQ(git(project, "init -q -b main"), 0);
    ASSERT_EQ(git(project, "add README.md"), 0);
    ASSERT_EQ(git(project, "commit -q -m First"), 0);
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    app.action("refresh_git");
    ASSERT_TRUE(until([&] { return app.at("/git/dirty") == base::json::Value(false); })) << seen(app);

    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    app.action("set_composer", R"({"text":"please edit the notes file"})");
    ASSERT_EQ(base::json::write(app.action("send")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.at("/pending/permission").is_object(); })) << seen(app);
    EXPECT_FALSE(fs::exists(notes)) << "written before it was allowed";
    app.action("permission_reply", R"({"reply":"once"})");
    ASSERT_TRUE(until([&] { return app.no_turn_running() && fs::exists(notes); })) << seen(app);
    EXPECT_EQ(test_support::read_file(notes), "# Notes\n");
    EXPECT_NE(
        base::json::write(app.at("/transcript/1/parts/0")).find(R"("status":"completed","title":"NOTES.md")"),
        std::string::npos)
        << seen(app);

    // The Changes pane: the folder has something to commit, and the diff lists the file.
    app.action("refresh_git");
    EXPECT_TRUE(until([&] { return app.at("/git/dirty") == base::json::Value(true); })) << seen(app);
    app.action("open_pane", R"({"pane":"diff"})");
    EXPECT_TRUE(until([&] {
        return base::json::write(app.at("/diff/files")).find("NOTES.md") != std::string::npos;
    })) << seen(app);

    // A rewind to the prompt undoes the edit; its undo makes it again.
    auto user = app.text_at("/transcript/0/id");
    app.action("rewind", R"({"messageId":")" + user + R"("})");
    EXPECT_TRUE(until([&] { return !fs::exists(notes); })) << seen(app);
    // Undo on the rewind's bar, pressed as the user does.
    EXPECT_TRUE(test_support::click(app, "rewind-undo")) << seen(app);
    EXPECT_TRUE(until([&] { return fs::exists(notes); })) << seen(app);
    EXPECT_EQ(test_support::read_file(notes), "# Notes\n");
}

}
