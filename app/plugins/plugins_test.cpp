// The plugins and skills: a row's detail line, the loaded list, and the dialog's changes in a
// headless root against the engine double over loopback.

#include <app/model/testing.hpp>
#include <app/plugins/testing.hpp>
#include <app/shell/testing.hpp>

#include <api/double_test_support.hpp>

#include <gtest/gtest.h>

namespace {

using core_testing::await;
using core_testing::RootFixture;
using core_testing::run;
using plugins::PluginRow;
using qvx_api::testing::Double;

// Tests the plugins room at two levels. The first tests call it directly, with lists passed in and
// no engine. The later ones drive a headless root by named commands against an engine double, and
// await the worker's message before reading what it changed. Rows read between a command and its
// message show the immediate edit; rows read after the following "Plugins" message show the
// engine's word. This helper gives the root the double's client and an active project.
void connect_to_double(RootFixture& f, Double& d)
{
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::Testing::projects(r.model()) = { model::Project { "/p" } };
        model::Testing::active_project(r.model()) = "/p";
    });
}

std::vector<std::string> rows(RootFixture& f)
{
    std::vector<std::string> out;
    // The switch state is folded into the text, so one comparison covers names, order and state.
    for (auto const& p : f.r().plugins.rows())
        out.push_back(p.name + (p.enabled ? " on" : " off"));
    return out;
}

// The failing route is marked once, so the first switch is refused and a later one goes through.
// The removal is slowed so that the test can look at the rows before its answer. "help" is not a
// skill and must not turn up among them.
constexpr char const* catalogue = R"({"plugins": [
        {"name": "lint-on-save", "version": "1.4.0", "description": "Runs the linter", "root": "/x/lint", "enabled": true, "components": {}},
        {"name": "review-kit", "root": "/x/review", "enabled": false, "components": {}}],
    "commands": [{"name": "review", "description": "Reviews a change", "skill": true},
        {"name": "deploy", "description": "Ships it", "skill": true}, {"name": "help", "skill": false}],
    "routes": [{"method": "POST", "path": "/plugin/enable", "once": true, "status": 500,
        "body": {"name": "UnknownError", "data": {"message": "plugin is locked"}}}],
    "slow": {"/plugin/remove": 0.2}})";

}

TEST(PluginRows, TheDetailLineJoinsVersionAndDescription)
{
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> description;
        char const* meta;
    };
    // An empty text counts the same as an absent one. The dot appears only between two present
    // parts, and the "v" only with a version.
    Case const cases[] = {
        { "1.2.0", "Adds review tools", "v1.2.0 \u00b7 Adds review tools" },
        { "", "Adds review tools", "Adds review tools" },
        { std::nullopt, "Adds review tools", "Adds review tools" },
        { "0.1", std::nullopt, "v0.1" },
        { "0.1", "", "v0.1" },
        { std::nullopt, std::nullopt, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ((PluginRow { "p", c.version, c.description, true }.meta()), c.meta);
}

TEST(PluginRows, AListWithoutThePluginAwaitingRemovalDropsTheConfirmation)
{
    plugins::Plugins room;
    qvx_api::InstalledPlugin a;
    a.name = "a";
    qvx_api::InstalledPlugin b;
    b.name = "b";
    b.version = "2";
    b.enabled = true;
    // Set before the lists arrive, as when the user has pressed the trash and a reload comes in.
    room.pend_removal("a");
    plugins::Testing::set_installed(room, { a, b });
    // The first list still has "a", so the question stays open; the second lacks it and closes it.
    EXPECT_EQ(room.state().pending_removal, "a");
    EXPECT_TRUE(room.state().loaded);
    plugins::Testing::set_installed(room, { b });
    EXPECT_EQ(room.state().pending_removal, std::nullopt);
    ASSERT_EQ(room.rows().size(), 1u);
    EXPECT_EQ(room.rows()[0], (PluginRow { "b", "2", std::nullopt, true }));
}

TEST(Skills, TheCatalogueSkillsOnceEachWithoutTheirSlashUnderTheFilter)
{
    std::vector<qvx_api::CommandInfo> commands(4);
    // The first two entries are the same skill once the slash is gone, and the first one's
    // description wins. A lone "/" leaves no name and is dropped, and the last entry is not marked
    // as a skill.
    commands[0] = { "/review", "Review", std::nullopt, true, std::nullopt };
    commands[1] = { "review", "again", std::nullopt, true, std::nullopt };
    commands[2] = { "/", "nothing", std::nullopt, true, std::nullopt };
    commands[3] = { "plain", std::nullopt, std::nullopt, false, std::nullopt };
    plugins::Plugins room;
    room.set_skills(commands);
    EXPECT_EQ(room.skills(), (std::vector<plugins::Skill> { { "review", "Review" } }));
    // Matching ignores case, and a query of blanks keeps everything, like an empty one.
    EXPECT_EQ(room.visible_skills("REVIEW").size(), 1u);
    EXPECT_EQ(room.visible_skills("  ").size(), 1u);
    EXPECT_TRUE(room.visible_skills("zzz").empty());
}

TEST(PluginsDouble, ARefusedSwitchComesBackAndARemovalGoesAtOnce)
{
    // Declared before the fixture and so destroyed after it: the double outlives the root that
    // talks to it.
    Double d(catalogue);
    RootFixture f;
    connect_to_double(f, d);
    EXPECT_EQ(run(f, "open_plugins"), R"({"ok":true})");
    EXPECT_TRUE(f.r().overlays().is_open(Overlay::plugins));
    ASSERT_TRUE(f.r().plugins.filter());
    // Opening only starts the load; the rows are there once the worker's answer has been handled.
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit off" }));

    // Refused: shown off at once, then the error and the engine's word again.
    EXPECT_EQ(run(f, "set_plugin_enabled", R"({"name":"lint-on-save","enabled":false})"), R"({"ok":true})");
    // Read before any await, so this is the room's own edit and not the engine's answer.
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save off", "review-kit off" }));
    ASSERT_TRUE(await(f, "PluginChanged"));
    // The room's prefix and the engine's message are checked separately, because the text between
    // them is not fixed here.
    auto const& error = f.r().plugins.state().error;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Could not change the plugin: ")) << *error;
    EXPECT_NE(error->find("plugin is locked"), std::string::npos) << *error;
    // The refusal itself does not restore the row. The reload that changed() starts does, so a
    // second message has to be awaited.
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit off" }));

    // Taken: no error under the list, and the engine's word agrees.
    f.set([](Root& r) { plugins::Testing::dialog(r.plugins).error.reset(); });
    // The refusing route was used up by the first switch, so this one succeeds.
    EXPECT_EQ(run(f, "set_plugin_enabled", R"({"name":"review-kit","enabled":true})"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "PluginChanged"));
    EXPECT_EQ(f.r().plugins.state().error, std::nullopt);
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit on" }));
    EXPECT_EQ(f.r().plugins.state().error, std::nullopt);

    // Stands in for pressing the trash, so that the removal can be seen to clear the waiting
    // confirmation.
    f.set([](Root& r) { r.plugins.pend_removal("lint-on-save"); });
    EXPECT_EQ(run(f, "remove_plugin", R"({"name":"lint-on-save"})"), R"({"ok":true})");
    EXPECT_EQ(rows(f), std::vector<std::string> { "review-kit on" }) << "gone before the answer";
    EXPECT_EQ(f.r().plugins.state().pending_removal, std::nullopt);
    EXPECT_EQ(f.r().plugins.state().error, std::nullopt);
    ASSERT_TRUE(await(f, "PluginChanged"));
    EXPECT_EQ(f.r().plugins.state().error, std::nullopt);
    ASSERT_TRUE(await(f, "Plugins"));
    // After the reload the row is still gone, so the engine removed it too and not just the
    // dialog.
    EXPECT_EQ(rows(f), std::vector<std::string> { "review-kit on" });

    std::vector<std::string> skills;
    for (auto const& s : f.r().plugins.skills())
        skills.push_back(s.name);
    // The skills keep the catalogue's order, and "help" is left out.
    EXPECT_EQ(skills, (std::vector<std::string> { "review", "deploy" }));

    EXPECT_EQ(run(f, "close_plugins"), R"({"ok":true})");
    EXPECT_FALSE(f.r().overlays().is_open(Overlay::plugins));
    // The filter goes with the dialog; the rows and skills are not part of what closing drops.
    EXPECT_FALSE(f.r().plugins.filter());
}

TEST(PluginsDouble, WithoutAnEngineTheChangeShowsAndTheNextLoadBringsTheRowBack)
{
    Double d(catalogue);
    RootFixture f;
    // The row is put in directly because no client is set yet, so nothing could have loaded it.
    f.set([](Root& r) {
        plugins::Testing::rows(r.plugins) = { { "lint-on-save", "1.4.0", std::nullopt, true } };
    });
    EXPECT_EQ(run(f, "remove_plugin", R"({"name":"lint-on-save"})"), R"({"ok":true})");
    // The row is taken out before the client is looked for, which is why it is gone although the
    // command could not reach an engine.
    EXPECT_TRUE(f.r().plugins.rows().empty());
    EXPECT_EQ(f.r().plugins.state().error, "The server is not ready yet.");
    connect_to_double(f, d);
    EXPECT_EQ(run(f, "open_plugins"), R"({"ok":true})");
    EXPECT_EQ(f.r().plugins.state().error, std::nullopt) << "opening clears it";
    ASSERT_TRUE(await(f, "Plugins"));
    // The load replaces the list as a whole, so the engine's second plugin appears beside the one
    // that was removed here.
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit off" }));
}
