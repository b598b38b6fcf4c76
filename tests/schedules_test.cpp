// Scheduled prompts in velquin-desktop under Xvfb against the engine double: a schedule added in
// the dialog with the keyboard and the mouse, listed and saved to schedules.json; the program
// started again on the same configuration, the schedule loaded; a schedule due a moment from now
// starting its session, titled after its prompt, and sending it; a deleted one gone from the file;
// a damaged file kept aside as schedules.json.bad, once however many starts find it; a save the
// full disk refuses shown in the window; the folder and its files the user's alone.

#include <app/schedules/file.hpp>
#include <app/schedules/times.hpp>

#include <tests/support/full_disk.hpp>
#include <tests/support/temp_dir.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::click;
using test_support::Desktop;
using test_support::DesktopOptions;
using test_support::listed;
using test_support::read_file;
using test_support::type_text;
using test_support::until;

struct SchedulesTest : test_support::XvfbTest {
    test_support::TempDir config;
    fs::path file() const { return config.path() / "velquin-desktop" / "schedules.json"; }

    // The program on this test's configuration, once its engine is ready.
    void start(std::optional<Desktop>& app)
    {
        app.emplace(DesktopOptions { VELQUIN_DESKTOP, true, "skip", config.path(), {} });
        ASSERT_TRUE(until([&] { return app->engine_ready(); })) << app->log();
    }
    // The schedules as the file holds them; none while it does not read.
    std::optional<std::vector<schedule::Schedule>> stored()
    {
        auto list = schedule::read_schedules(read_file(file()));
        return list ? std::optional(*list) : std::nullopt;
    }
};

TEST_F(SchedulesTest, AddedListedSavedLoadedAgainRunWhenDueAndDeleted)
{
    if (!xvfb)
        return;
    std::string id;
    {
        std::optional<Desktop> app;
        ASSERT_NO_FATAL_FAILURE(start(app));
        ASSERT_TRUE(test_support::press_keys(*app, "ctrl+shift+s"));
        ASSERT_TRUE(until([&] { return listed(*app, "schedule-when"); }))
            << base::json::write(app->elements());
        ASSERT_TRUE(type_text(*app, "0 9 * * 1-5"));
        ASSERT_TRUE(click(*app, "schedule-prompt"));
        ASSERT_TRUE(type_text(*app, "Summarise the failing tests"));
        ASSERT_TRUE(click(*app, "schedule-add"));
        ASSERT_TRUE(until([&] {
            return app->at("/schedules").is_array() && app->at("/schedules").as_array().size() == 1;
        })) << base::json::write(app->at("/schedules"))
            << app->log();
        id = app->text_at("/schedules/0/id");
        EXPECT_EQ(app->text_at("/schedules/0/at"), "0 9 * * 1-5");
        EXPECT_EQ(app->text_at("/schedules/0/prompt"), "Summarise the failing tests");
        EXPECT_TRUE(until([&] { return listed(*app, "schedule-" + id); }));
        ASSERT_TRUE(until([&] {
            auto list = stored();
            return list && list->size() == 1 && (*list)[0].id == id && (*list)[0].next_run;
        })) << read_file(file());
    }

    // Started again on the same configuration: the schedule is there, with its next run.
    std::optional<Desktop> app;
    ASSERT_NO_FATAL_FAILURE(start(app));
    ASSERT_TRUE(app->at("/schedules").is_array());
    ASSERT_EQ(app->at("/schedules").as_array().size(), 1u) << base::json::write(app->at("/schedules"));
    EXPECT_EQ(app->text_at("/schedules/0/id"), id);
    EXPECT_FALSE(app->text_at("/schedules/0/nextRun").empty());

    // Due two seconds from now: the next tick after that starts a session titled after the prompt
    // and sends it there; the one-off then has no next run, and the file says so.
    auto at = schedule::format_utc(std::time(nullptr) + 2);
    auto made = app->action("create_schedule",
        base::json::write(
            Value(base::json::Object { { "at", at }, { "prompt", "Nightly summary\nof the day" } })));
    ASSERT_TRUE(made.is_object() && made.as_object().at("ok").as_bool()) << base::json::write(made);
    std::string due = std::string(made.as_object().at("id").as_string());
    EXPECT_TRUE(until([&] {
        auto rows = app->at("/sessions");
        if (!rows.is_array())
            return false;
        for (auto const& r : rows.as_array())
            if (r.as_object().at("title").as_string() == "Nightly summary")
                return true;
        return false;
    })) << base::json::write(app->at("/sessions"))
        << app->log();
    EXPECT_TRUE(until([&] { return app->transcript_text().find("Nightly summary") != std::string::npos; }))
        << app->transcript_text() << app->log();
    EXPECT_TRUE(until([&] {
        auto list = stored();
        return list && list->size() == 2 && (*list)[1].id == due && (*list)[1].last_run
            && !(*list)[1].next_run;
    })) << read_file(file());

    // Deleted from its row: gone from the list and from the file.
    ASSERT_EQ(base::json::write(app->action("open_schedules")), R"({"ok":true})");
    ASSERT_TRUE(click(*app, "schedule-remove-" + id)) << base::json::write(app->elements());
    EXPECT_TRUE(until([&] {
        auto list = stored();
        return list && list->size() == 1 && (*list)[0].id == due;
    })) << read_file(file());
    EXPECT_FALSE(listed(*app, "schedule-" + id));
}

// 200 cron lines whose next runs the file lost, rare ones among them: the program starts with the
// list, and their runs, found after it, reach the snapshot and the file.
TEST_F(SchedulesTest, LostNextRunsAreFoundAfterTheStartAndSaved)
{
    if (!xvfb)
        return;
    char const* lines[] = { "0 0 29 2 0", "0 0 29 2 *", "0 9 * * 1-5", "0 0 31 2 *" };
    std::vector<schedule::Schedule> list;
    for (int i = 0; i < 200; ++i)
        list.push_back({ "sched-" + std::to_string(i), lines[i % 4], "p", "", std::nullopt, std::nullopt });
    test_support::write_file(file(), schedule::write_schedules(list));
    // Each line's next run from the start, which falls between these two moments.
    auto next = [](std::string const& at, std::time_t from) {
        auto when = schedule::parse_when(at, schedule::Zone::local());
        auto run = std::get<schedule::Cron>(*when).next_after(from, schedule::Zone::local());
        return run ? std::optional(schedule::format_utc(*run)) : std::nullopt;
    };
    auto before = std::time(nullptr);
    std::optional<Desktop> app;
    ASSERT_NO_FATAL_FAILURE(start(app));
    auto after = std::time(nullptr);
    auto found = [&](std::vector<schedule::Schedule> const& got) {
        if (got.size() != list.size())
            return false;
        for (auto const& s : got)
            if (s.next_run != next(s.at, before) && s.next_run != next(s.at, after))
                return false;
        return true;
    };
    auto shown = [&] {
        std::vector<schedule::Schedule> got;
        auto rows = app->at("/schedules");
        if (!rows.is_array())
            return got;
        for (auto const& r : rows.as_array()) {
            auto const& o = r.as_object();
            std::optional<std::string> run;
            if (o.at("nextRun").is_string())
                run = std::string(o.at("nextRun").as_string());
            got.push_back({ std::string(o.at("id").as_string()), std::string(o.at("at").as_string()), "p", "",
                std::nullopt, run });
        }
        return got;
    };
    EXPECT_TRUE(until([&] { return found(shown()); })) << base::json::write(app->at("/schedules"));
    EXPECT_TRUE(until([&] {
        auto saved = stored();
        return saved && found(*saved);
    })) << read_file(file());
}

TEST_F(SchedulesTest, ADamagedFileIsKeptAsideAndTheListStartsEmpty)
{
    if (!xvfb)
        return;
    test_support::write_file(file(), "[{\"id\": \"a\", \"at\": ");
    std::optional<Desktop> app;
    ASSERT_NO_FATAL_FAILURE(start(app));
    EXPECT_EQ(read_file(file().string() + ".bad"), "[{\"id\": \"a\", \"at\": ");
    EXPECT_EQ(base::json::write(app->at("/schedules")), "[]");
    EXPECT_NE(app->log().find("schedules.json.bad"), std::string::npos) << app->log();
    // The first save replaces the damaged file with the list as it then is.
    auto made = app->action("create_schedule", R"({"at": "*/5 * * * *", "prompt": "poll"})");
    ASSERT_TRUE(made.is_object() && made.as_object().at("ok").as_bool()) << base::json::write(made);
    EXPECT_TRUE(until([&] {
        auto list = stored();
        return list && list->size() == 1 && (*list)[0].prompt == "poll";
    })) << read_file(file());
}

// Three starts that each find the same damaged file, none of them changing the list, keep one
// copy of it.
TEST_F(SchedulesTest, ADamagedFileFoundAtThreeStartsIsKeptOnce)
{
    if (!xvfb)
        return;
    std::string const damaged = "[{\"id\": \"a\", \"at\": ";
    test_support::write_file(file(), damaged);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        std::optional<Desktop> app;
        ASSERT_NO_FATAL_FAILURE(start(app));
        EXPECT_NE(app->log().find("kept as " + file().string() + ".bad,"), std::string::npos) << app->log();
    }
    std::vector<std::string> names;
    for (auto const& e : fs::directory_iterator(file().parent_path()))
        if (e.path().filename().string().starts_with("schedules.json"))
            names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "schedules.json", "schedules.json.bad" }));
    EXPECT_EQ(read_file(file().string() + ".bad"), damaged);
    EXPECT_EQ(read_file(file()), damaged) << "nothing was saved over it";
}

// The configuration folder on a full disk (a small tmpfs, filled): a schedule added is answered
// and listed, and the save the disk refused is shown in the window as well as on standard error;
// once there is room, the next change saves the whole list.
TEST_F(SchedulesTest, ASaveTheFullDiskRefusesIsShownAndTheListSavedOnceThereIsRoom)
{
    if (!xvfb)
        return;
    test_support::FullDisk disk(file().parent_path(), 16 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    std::optional<Desktop> app;
    ASSERT_NO_FATAL_FAILURE(start(app));
    ASSERT_TRUE(disk.fill());
    auto made = app->action("create_schedule", R"({"at": "0 9 * * 1-5", "prompt": "the nightly check"})");
    ASSERT_TRUE(made.is_object() && made.as_object().at("ok").as_bool()) << base::json::write(made);
    auto failed = "Could not save the schedules to " + file().string() + ": write " + file().string()
        + ".tmp: No space left on device";
    EXPECT_TRUE(until([&] { return app->window_text("/toast") == failed; }))
        << base::json::write(app->window_at("")) << app->log();
    EXPECT_NE(app->log().find("schedules: cannot save " + file().string() + ": write "), std::string::npos)
        << app->log();
    EXPECT_FALSE(fs::exists(file()));

    disk.make_room();
    made = app->action("create_schedule", R"({"at": "*/5 * * * *", "prompt": "poll"})");
    ASSERT_TRUE(made.is_object() && made.as_object().at("ok").as_bool()) << base::json::write(made);
    EXPECT_TRUE(until([&] {
        auto list = stored();
        return list && list->size() == 2 && (*list)[0].prompt == "the nightly check";
    })) << read_file(file());
}

// The folder holds prompts and project paths: one an older version left open to others is closed
// to them at the start, and the settings and the schedules are written for the user alone.
TEST_F(SchedulesTest, TheFolderAndItsFilesAreTheUsersAlone)
{
    if (!xvfb)
        return;
    auto folder = file().parent_path();
    test_support::write_file(folder / "settings.json", "{}");
    test_support::write_file(file(), "[]");
    for (auto const& [path, mode] :
        { std::pair { folder, 0755 }, { folder / "settings.json", 0644 }, { file(), 0644 } })
        ASSERT_EQ(::chmod(path.c_str(), mode_t(mode)), 0);
    auto mode = [](fs::path const& p) {
        struct stat st { };
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffu;
    };
    std::optional<Desktop> app;
    ASSERT_NO_FATAL_FAILURE(start(app));
    EXPECT_EQ(mode(folder), 0700u);
    auto made = app->action("create_schedule", R"({"at": "*/5 * * * *", "prompt": "poll"})");
    ASSERT_TRUE(made.is_object() && made.as_object().at("ok").as_bool()) << base::json::write(made);
    app->action("set_setting", R"({"key":"frameTiming","value":true})");
    EXPECT_TRUE(until([&] {
        auto list = stored();
        return list && list->size() == 1
            && read_file(folder / "settings.json").find("\"frameTiming\": true") != std::string::npos;
    })) << read_file(folder / "settings.json");
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_EQ(mode(folder / "settings.json"), 0600u);
    EXPECT_EQ(mode(folder), 0700u);
}

}
