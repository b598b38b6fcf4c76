// The plugins and skills: a row's detail line, the loaded list, and the dialog's changes in a
// headless root against the engine double over loopback.

#include <app/model/plugins.hpp>
#include <app/shell/testing.hpp>

#include <api/double_test_support.hpp>

#include <gtest/gtest.h>

namespace {

using core_testing::await;
using core_testing::RootFixture;
using core_testing::run;
using plugins::PluginRow;
using qvx_api::testing::Double;

void connect(RootFixture& f, Double& d)
{
    f.set([&](Root& r) {
        r.client = *d.client;
        r.model.projects = { model::Project { "/p" } };
        r.model.active_project = "/p";
    });
}

std::vector<std::string> rows(RootFixture& f)
{
    std::vector<std::string> out;
    for (auto const& p : f.r().model.plugins)
        out.push_back(p.name + (p.enabled ? " on" : " off"));
    return out;
}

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
    auto vm = model::ViewModel::from_stored({});
    qvx_api::InstalledPlugin a;
    a.name = "a";
    qvx_api::InstalledPlugin b;
    b.name = "b";
    b.version = "2";
    b.enabled = true;
    vm.plugins_dialog.pending_removal = "a";
    vm.set_plugins({ a, b });
    EXPECT_EQ(vm.plugins_dialog.pending_removal, "a");
    EXPECT_TRUE(vm.plugins_dialog.loaded);
    vm.set_plugins({ b });
    EXPECT_EQ(vm.plugins_dialog.pending_removal, std::nullopt);
    ASSERT_EQ(vm.plugins.size(), 1u);
    EXPECT_EQ(vm.plugins[0], (PluginRow { "b", "2", std::nullopt, true }));
}

TEST(PluginsDouble, ARefusedSwitchComesBackAndARemovalGoesAtOnce)
{
    Double d(catalogue);
    RootFixture f;
    connect(f, d);
    EXPECT_EQ(run(f, "open_plugins"), R"({"ok":true})");
    EXPECT_TRUE(f.r().overlays.is_open(Overlay::plugins));
    ASSERT_TRUE(f.r().plugins.filter());
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit off" }));

    // Refused: shown off at once, then the error and the engine's word again.
    EXPECT_EQ(run(f, "set_plugin_enabled", R"({"name":"lint-on-save","enabled":false})"), R"({"ok":true})");
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save off", "review-kit off" }));
    ASSERT_TRUE(await(f, "PluginChanged"));
    auto const& error = f.r().model.plugins_dialog.error;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Could not change the plugin: ")) << *error;
    EXPECT_NE(error->find("plugin is locked"), std::string::npos) << *error;
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit off" }));

    // Taken: no error under the list, and the engine's word agrees.
    f.set([](Root& r) { r.model.plugins_dialog.error.reset(); });
    EXPECT_EQ(run(f, "set_plugin_enabled", R"({"name":"review-kit","enabled":true})"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "PluginChanged"));
    EXPECT_EQ(f.r().model.plugins_dialog.error, std::nullopt);
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit on" }));
    EXPECT_EQ(f.r().model.plugins_dialog.error, std::nullopt);

    f.set([](Root& r) { r.model.plugins_dialog.pending_removal = "lint-on-save"; });
    EXPECT_EQ(run(f, "remove_plugin", R"({"name":"lint-on-save"})"), R"({"ok":true})");
    EXPECT_EQ(rows(f), std::vector<std::string> { "review-kit on" }) << "gone before the answer";
    EXPECT_EQ(f.r().model.plugins_dialog.pending_removal, std::nullopt);
    EXPECT_EQ(f.r().model.plugins_dialog.error, std::nullopt);
    ASSERT_TRUE(await(f, "PluginChanged"));
    EXPECT_EQ(f.r().model.plugins_dialog.error, std::nullopt);
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), std::vector<std::string> { "review-kit on" });

    std::vector<std::string> skills;
    for (auto const& s : f.r().model.skills)
        skills.push_back(s.name);
    EXPECT_EQ(skills, (std::vector<std::string> { "review", "deploy" }));

    EXPECT_EQ(run(f, "close_plugins"), R"({"ok":true})");
    EXPECT_FALSE(f.r().overlays.is_open(Overlay::plugins));
    EXPECT_FALSE(f.r().plugins.filter());
}

TEST(PluginsDouble, WithoutAnEngineTheChangeShowsAndTheNextLoadBringsTheRowBack)
{
    Double d(catalogue);
    RootFixture f;
    f.set([](Root& r) { r.model.plugins = { { "lint-on-save", "1.4.0", std::nullopt, true } }; });
    EXPECT_EQ(run(f, "remove_plugin", R"({"name":"lint-on-save"})"), R"({"ok":true})");
    EXPECT_TRUE(f.r().model.plugins.empty());
    EXPECT_EQ(f.r().model.plugins_dialog.error, "The server is not ready yet.");
    connect(f, d);
    EXPECT_EQ(run(f, "open_plugins"), R"({"ok":true})");
    EXPECT_EQ(f.r().model.plugins_dialog.error, std::nullopt) << "opening clears it";
    ASSERT_TRUE(await(f, "Plugins"));
    EXPECT_EQ(rows(f), (std::vector<std::string> { "lint-on-save on", "review-kit off" }));
}
