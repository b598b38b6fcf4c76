/*
 * Checks the choice of engine, the home, the configuration and environment, and real starts
 * against a double. The first three tests hand their inputs over as arguments and work in
 * temporary folders; the last sets environment variables through a guard and calls start() itself.
 * Steps within a test build on the files, modes or variables left by the steps before, so they
 * cannot be reordered freely.
 */
#include <app/settings/engine_start.hpp>

#include <tests/support/env_guard.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

void touch(fs::path const& p)
{
    fs::create_directories(p.parent_path());
    // choose looks at the file's type and not at its content, so a stub without the execute bit
    // will do.
    std::ofstream(p) << "#!/bin/sh\n";
}

TEST(EngineStart, ChoosesTheEngineInItsOrder)
{
    TempDir dir;
    auto exe = dir.path() / "opt" / "bin" / "app";
    auto bin_x64 = dir.path() / "opt/bin/cli/linux-x64/velquin";
    auto res_x64 = dir.path() / "opt/Resources/cli/linux-x64/velquin";
    auto res_base = dir.path() / "opt/Resources/cli/linux-x64-baseline/velquin";
    EXPECT_EQ(engine::resource_dirs(exe),
        (std::vector<fs::path> { dir.path() / "opt/bin", dir.path() / "opt/Resources" }));
    EXPECT_TRUE(engine::resource_dirs("app").empty());

    auto check = [&](std::optional<std::string> cli, bool avx2, engine::Source source,
                     std::optional<fs::path> path) {
        auto got = engine::choose(cli, exe, avx2);
        EXPECT_EQ(got.source, source);
        EXPECT_EQ(got.path, path);
    };
    // No file has been made yet, so the search ends without a path.
    check(std::nullopt, true, engine::Source::installed, std::nullopt);
    // The blanks stay and the missing file does not matter: the override is neither trimmed nor
    // checked.
    check(std::string(" my engine "), true, engine::Source::env, fs::path(" my engine "));
    touch(res_base);
    // An empty override is passed over. With AVX2 the linux-x64 places are tried first, found
    // empty, and the baseline build is taken.
    check(std::string(""), true, engine::Source::bundled, res_base);
    touch(res_x64);
    check(std::nullopt, true, engine::Source::bundled, res_x64);
    // Both builds are there now, but without AVX2 the linux-x64 one is not even tried.
    check(std::nullopt, false, engine::Source::bundled, res_base);
    fs::create_directories(bin_x64); // a folder is no engine
    // The search steps over the folder and goes on to "Resources" for the same platform.
    check(std::nullopt, true, engine::Source::bundled, res_x64);
    // The folder has to go first, as the file made next takes its name.
    fs::remove(bin_x64);
    touch(bin_x64);
    // Within one platform the executable's own folder comes before "Resources".
    check(std::nullopt, true, engine::Source::bundled, bin_x64);
    fs::remove(res_base);
    fs::remove(res_x64);
    fs::remove(bin_x64);
    touch(dir.path() / "opt/bin/cli/linux-x64/velquin");
    // The one build left needs AVX2, so a processor without it gets no bundled engine.
    check(std::nullopt, false, engine::Source::installed, std::nullopt);
    EXPECT_EQ(engine::choose(std::nullopt, std::nullopt, true).source, engine::Source::installed);
}

TEST(EngineStart, FindsTheHomeAndMakesTheDefaultOnePrivate)
{
    TempDir dir;
    auto cwd = fs::current_path();
    // Relative homes resolve against the current folder, so "rel" has a known answer below. The
    // setting is process-wide and is put back at the end, since the last test finds the double by
    // a relative path.
    fs::current_path(dir.path());
    using engine::Source;
    EXPECT_EQ(engine::home_for(Source::env, std::string("  /h  "), dir.path()), fs::path("/h"));
    EXPECT_EQ(engine::home_for(Source::env, std::string("rel"), dir.path()), dir.path() / "rel");
    // A blank value falls back to the default, and the default home is for a bundled engine.
    EXPECT_EQ(engine::home_for(Source::env, std::string("   "), dir.path()), std::nullopt);
    EXPECT_EQ(engine::home_for(Source::installed, std::nullopt, dir.path()), std::nullopt);
    // None of the calls above may have made the default home as a side effect.
    EXPECT_FALSE(fs::exists(dir.path() / "engine"));
    EXPECT_EQ(engine::home_for(Source::bundled, std::nullopt, std::nullopt), std::nullopt);

    auto config = dir.path() / "config";
    // "config" does not exist yet either, so this also covers making the parent.
    EXPECT_EQ(engine::home_for(Source::bundled, std::string(" "), config), config / "engine");
    struct stat st { };
    ASSERT_EQ(::stat((config / "engine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod((config / "engine").c_str(), 0750);
    // The second call finds the home present and must leave the 0750 set by hand.
    engine::home_for(Source::bundled, std::nullopt, config);
    ASSERT_EQ(::stat((config / "engine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    fs::current_path(cwd);
}

TEST(EngineStart, PassesTheConfigurationAndTheEnvironment)
{
    EXPECT_EQ(engine::config_text(nullptr), "{}");
    EXPECT_EQ(engine::config_text(""), "");
    EXPECT_EQ(engine::config_text("{\"a\":1}"), "{\"a\":1}");
    // The byte 0xff cannot occur in UTF-8, so the fallback is used.
    EXPECT_EQ(engine::config_text("\xff"), "{}");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(engine::extra_environment(nullptr), (Pairs { { "VELQUIN_DISABLE_CONTEXT_ENGINE", "1" } }));
    EXPECT_EQ(engine::extra_environment(""), Pairs {});
}

TEST(EngineStart, StartsTheEngineOrSaysWhyNot)
{
    TempDir dir;
    test_support::EnvGuard env;
    // The user's own folders are kept out of the test: home, configuration and data all point into
    // the temporary folder.
    env.set("HOME", dir.path().string());
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
    env.set("VELQUIN_HOME", std::nullopt);
    env.set("QVX_SERVER_CONFIG", std::nullopt);
    env.set("XDG_DATA_HOME", (dir.path() / "data").string());

    env.set("QVX_CLI_BIN", fs::absolute("tools/engine-double/engine-double").string());
    auto started = engine::start();
    ASSERT_TRUE(started.has_value()) << started.error().error.text();
    EXPECT_EQ(started->engine.source, engine::Source::env);
    EXPECT_EQ(started->engine.path, fs::absolute("tools/engine-double/engine-double").string());
    EXPECT_EQ(started->engine.home, std::nullopt);
    // With no engine home, the store is looked for under XDG_DATA_HOME.
    EXPECT_EQ(started->store_folder, dir.path() / "data" / "velquin" / "storage");
    EXPECT_TRUE(started->client.health().has_value());
    // The double is stopped here so that it does not run on beside the later starts.
    started->server.server.server.stop_now(std::chrono::seconds(3));

    env.set("QVX_SERVER_CONFIG", "");
    auto bad_config = engine::start();
    ASSERT_FALSE(bad_config.has_value());
    EXPECT_TRUE(bad_config.error().error.text().starts_with("the server config is not JSON"))
        << bad_config.error().error.text();
    // Cleared again, or the starts below would fail on the configuration and not on the missing
    // program.
    env.set("QVX_SERVER_CONFIG", std::nullopt);

    // Nothing set, nothing bundled beside the test binary, nothing installed.
    env.set("QVX_CLI_BIN", "");
    // Keeps a CLI installed on the test machine from being found.
    env.set("PATH", "/nonexistent");
    auto none = engine::start();
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().error.text().starts_with(
        "This copy of the app has no velquin engine built in, and no velquin CLI is installed. "
        "Install the app from a release package, or install the CLI. ("))
        << none.error().error.text();
    EXPECT_EQ(none.error().engine.source, engine::Source::installed);
    EXPECT_EQ(none.error().engine.path, std::nullopt);

    // A path that names nothing keeps the launcher's own words.
    env.set("QVX_CLI_BIN", (dir.path() / "missing").string());
    auto missing = engine::start();
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(missing.error().error.text().starts_with("This copy")) << missing.error().error.text();
    // The failure names the path that was tried, because the choice had one.
    EXPECT_EQ(missing.error().engine.path, (dir.path() / "missing").string());
}

}
