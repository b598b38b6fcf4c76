// The scheduled tasks in a headless root: the dialog's form added through its fields and keys,
// refusals kept under it, the commands' answers and what they hand the saver, and the ticker
// starting due schedules once the engine is there, against the engine double over loopback.

#include <app/model/testing.hpp>
#include <app/schedules/list.hpp>
#include <app/schedules/test_clock.hpp>
#include <app/schedules/testing.hpp>
#include <app/shell/pump.hpp>
#include <app/shell/window_testing.hpp>
#include <app/widgets/text_field.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/json.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using core_testing::await;
using core_testing::run;
using core_testing::WindowFixture;
using model::Command;
using qvx_api::testing::Double;
using schedule::Schedule;

struct Room : WindowFixture {
    Room()
    {
        set([](Root& r) { model::Testing::active_project(r.model()) = "/home/jo/p"; });
        frame();
    }
    // Every list the saver was handed since the last call.
    std::vector<std::vector<Schedule>> saves()
    {
        std::vector<std::vector<Schedule>> out;
        while (auto l = schedules_saved->try_recv())
            out.push_back(std::move(*l));
        return out;
    }
    bool shows(std::string_view text)
    {
        auto texts = h.window().scene_text();
        return std::any_of(texts.begin(), texts.end(), [&](auto const& t) { return t.text == text; });
    }
};

constexpr char const* when_placeholder = "When: 2026-12-04T09:00, or cron 0 9 * * 1-5";
constexpr char const* prompt_placeholder = "Prompt to run";

TEST(SchedulesRoom, TheFormAddsThroughItsKeysAndEmptiesItself)
{
    Room d;
    d.run(Command::OpenSchedules {});
    ASSERT_TRUE(d.r().overlays().is_open(Overlay::schedules));
    ASSERT_TRUE(d.r().schedules.has_form());
    auto when = d.element("schedule-when");
    auto prompt = d.element("schedule-prompt");
    ASSERT_TRUE(when && prompt);
    // As tall as the other dialogs' rows (the probe fills the box inside its 1-pixel edge), the
    // placeholders clear of the edges.
    EXPECT_EQ(when->bounds[3], 30);
    EXPECT_EQ(prompt->bounds[3], 30);
    EXPECT_TRUE(d.shows(when_placeholder));
    EXPECT_TRUE(d.shows(prompt_placeholder));
    EXPECT_TRUE(d.with([](Root& r, ui::Window& w, RootCx& cx) {
        return r.schedules.focus_target(cx)->is_focused(w);
    })) << "the time field takes the focus as the dialog opens";

    // Refused: the message under the form, both texts kept.
    d.h.type_text("2020-01-01T09:00");
    d.h.click(d.centre("schedule-prompt"));
    d.frame();
    d.h.type_text("Check the build");
    d.key("enter");
    EXPECT_EQ(schedules::Testing::error_text(d.r().schedules), "2020-01-01T09:00 has already passed");
    EXPECT_TRUE(d.r().schedules.list().empty());
    EXPECT_TRUE(d.saves().empty());
    EXPECT_TRUE(d.shows("2020-01-01T09:00 has already passed"));
    EXPECT_TRUE(d.shows("2020-01-01T09:00"));
    EXPECT_TRUE(d.shows("Check the build"));

    // Opening again keeps the form and its texts and clears the message.
    d.run(Command::OpenSchedules {});
    EXPECT_EQ(schedules::Testing::error_text(d.r().schedules), std::nullopt);
    EXPECT_TRUE(d.shows("Check the build"));

    d.h.click(d.centre("schedule-when"));
    d.frame();
    d.key("ctrl-a");
    d.h.type_text("0 9 * * 1-5");
    d.key("enter");
    ASSERT_EQ(d.r().schedules.list().size(), 1u);
    auto const made = d.r().schedules.list()[0];
    EXPECT_EQ(made.at, "0 9 * * 1-5");
    EXPECT_EQ(made.prompt, "Check the build");
    EXPECT_EQ(made.project, "/home/jo/p");
    EXPECT_EQ(schedules::Testing::error_text(d.r().schedules), std::nullopt);
    auto saves = d.saves();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], d.r().schedules.list());
    // Both fields emptied, and the new row drawn with its title.
    d.frame();
    EXPECT_TRUE(d.shows(when_placeholder));
    EXPECT_TRUE(d.shows(prompt_placeholder));
    EXPECT_TRUE(d.shows("Check the build"));
    EXPECT_FALSE(d.shows("0 9 * * 1-5"));

    // Escape in a field closes the dialog with its fields.
    d.h.click(d.centre("schedule-prompt"));
    d.frame();
    d.key("escape");
    EXPECT_FALSE(d.r().overlays().is_open(Overlay::schedules));
    EXPECT_FALSE(d.r().schedules.has_form());
}

TEST(SchedulesRoom, CommandsAnswerAndHandTheSaverTheList)
{
    Room d;
    EXPECT_EQ(
        run(d, "create_schedule", R"({"at":"  0 9 * * 1-5 ","prompt":" Morning report "})").substr(0, 23),
        R"({"ok":true,"id":"sched-)");
    ASSERT_EQ(d.r().schedules.list().size(), 1u);
    auto id = d.r().schedules.list()[0].id;
    EXPECT_EQ(d.r().schedules.list()[0].at, "0 9 * * 1-5");
    EXPECT_EQ(d.r().schedules.list()[0].prompt, "Morning report");
    EXPECT_EQ(d.saves().size(), 1u);

    // Refused while the dialog is closed: the message waits for it, and opening clears it.
    EXPECT_EQ(run(d, "create_schedule", R"({"at":"0 0 31 2 *","prompt":"never"})"),
        R"({"ok":false,"error":"the cron line \"0 0 31 2 *\" never runs"})");
    EXPECT_EQ(schedules::Testing::error_text(d.r().schedules), "the cron line \"0 0 31 2 *\" never runs");
    EXPECT_TRUE(d.saves().empty());
    d.run(Command::OpenSchedules {});
    EXPECT_EQ(schedules::Testing::error_text(d.r().schedules), std::nullopt);

    EXPECT_EQ(run(d, "delete_schedule", R"({"id":")" + id + R"("})"), R"({"ok":true})");
    EXPECT_TRUE(d.r().schedules.list().empty());
    EXPECT_EQ(d.saves(), std::vector<std::vector<Schedule>> { {} });
    EXPECT_EQ(run(d, "delete_schedule", R"({"id":")" + id + R"("})"),
        R"({"ok":false,"error":"no such schedule: )" + id + R"("})");
    EXPECT_TRUE(d.saves().empty());
}

// The room's part of the snapshot: every schedule with each field, an absent run as null.
TEST(SchedulesRoom, WritesItsListIntoTheSnapshot)
{
    Room d;
    base::json::Object o;
    d.set([&](Root& r) {
        schedules::Testing::list(r.schedules) = { { "sch_1", "cron 0 9 * * 1-5", "Morning report",
            "/home/me/p", std::nullopt, "2026-12-16T09:00:00Z" } };
        r.schedules.write_snapshot(o);
    });
    EXPECT_EQ(base::json::write(o.at("schedules")),
        R"([{"id":"sch_1","at":"cron 0 9 * * 1-5","prompt":"Morning report","project":"/home/me/p",)"
        R"("lastRun":null,"nextRun":"2026-12-16T09:00:00Z"}])");
}

// A start with 200 cron schedules whose next runs the file lost (rare lines among them) shows the
// list at once: their runs are found on a worker and come back as a message, which puts them on
// the schedules still there and without one and hands the saver the list once; a run found in the
// past by then falls due once at the next tick.
TEST(SchedulesRoom, LostNextRunsAreFoundOffTheWindowsThreadAndComeBackAsAMessage)
{
    schedules_testing::InZone berlin("Europe/Berlin");
    Room d;
    auto const now = schedules_testing::utc(2026, 12, 16, 12);
    char const* lines[] = { "0 0 29 2 0", "0 0 29 2 *", "0 9 * * 1-5", "*/5 * * * *", "0 0 31 2 *" };
    std::vector<Schedule> list;
    for (int i = 0; i < 200; ++i)
        list.push_back({ "sched-" + std::to_string(i), lines[i % 5], "p" + std::to_string(i), "/home/jo/p",
            std::nullopt, std::nullopt });
    // A one-off that ran, and a repeat whose run was kept: neither is looked for.
    list.push_back({ "ran", "2026-12-10T17:30", "r", "", "2026-12-10T16:30:00Z", std::nullopt });
    list.push_back({ "kept", "0 9 * * *", "k", "", std::nullopt, "2027-01-04T08:00:00Z" });
    d.with([&](Root& r, ui::Window&, RootCx&) { r.schedules.start(r, list, now); });
    // Back at once, nothing found on this thread: the rows are not scheduled, none falls due.
    EXPECT_EQ(d.r().schedules.list(), list);
    EXPECT_EQ(
        schedules::schedule_status(d.r().schedules.list()[0]), "Not scheduled \u00b7 repeats (0 0 29 2 0)");
    EXPECT_TRUE(
        d.with([&](Root& r, ui::Window&, RootCx&) { return r.schedules.take_due(r, now + 3600); }).empty());
    // One deleted meanwhile stays deleted.
    d.set([&](Root& r) {
        std::erase_if(schedules::Testing::list(r.schedules), [](auto const& s) { return s.id == "sched-2"; });
    });
    EXPECT_TRUE(d.saves().empty());

    ASSERT_TRUE(await(d, "RunsFound"));
    auto const& got = d.r().schedules.list();
    ASSERT_EQ(got.size(), 201u);
    std::map<std::string, std::optional<std::string>> want {
        { "0 0 29 2 0", "2027-02-06T23:00:00Z" }, // the first Sunday of February, midnight in Berlin
        { "0 0 29 2 *", "2028-02-28T23:00:00Z" }, // the next leap day
        { "0 9 * * 1-5", "2026-12-17T08:00:00Z" }, { "*/5 * * * *", "2026-12-16T12:05:00Z" },
        { "0 0 31 2 *", std::nullopt }, // never: still not scheduled
    };
    for (auto const& s : got) {
        if (s.id == "ran" || s.id == "kept")
            continue;
        EXPECT_EQ(s.next_run, want.at(s.at)) << s.id << " " << s.at;
        EXPECT_EQ(s.last_run, std::nullopt);
    }
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](auto const& s) { return s.id == "sched-2"; }), 0);
    EXPECT_EQ(got[199].next_run, std::nullopt);
    EXPECT_EQ(got[200].next_run, "2027-01-04T08:00:00Z");
    auto saves = d.saves();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], got);

    // The every-five-minutes ones, found for a moment already past, fall due once.
    auto later = now + 3600;
    auto due = d.with([&](Root& r, ui::Window&, RootCx&) { return r.schedules.take_due(r, later); });
    EXPECT_EQ(due.size(), 40u);
    EXPECT_TRUE(
        d.with([&](Root& r, ui::Window&, RootCx&) { return r.schedules.take_due(r, later); }).empty());
    (void)d.saves();
    // The same runs again (a late copy) change nothing.
    d.handle(Msg::RunsFound { schedule::find_lost_runs(list, now, schedule::Zone::local()) });
    EXPECT_TRUE(d.saves().empty());
    for (auto const& s : d.r().schedules.list()) {
        if (s.at == "*/5 * * * *") {
            EXPECT_EQ(s.next_run, "2026-12-16T13:05:00Z") << s.id;
        }
    }
}

// Two schedules due at one tick: nothing before the engine is there, then both, in list order,
// each in a new session titled after its prompt, in its project when that is open and else in the
// active one; the saver is handed one list.
TEST(ScheduleTicker, DueSchedulesWaitForTheEngineThenStartInOrder)
{
    Double engine(R"({"routes": [
        {"method": "POST", "path": "/session", "body": {"id":"ses_new","title":"t","directory":"/p","time":{"created":1,"updated":2}}},
        {"method": "GET", "path": "/session", "body": []},
        {"method": "GET", "path": "/session/ses_new/message", "body": []},
        {"method": "POST", "path": "/session/ses_new/prompt_async", "status": 204, "raw": ""},
        {"method": "GET", "path": "/permission", "body": []},
        {"method": "GET", "path": "/question", "body": []}
    ]})");
    Room d;
    std::int64_t now = 1'800'000'000;
    d.set([&](Root& r) {
        model::Testing::projects(r.model())
            = { model::Project { "/home/jo/p" }, model::Project { "/home/jo/q" } };
        schedules::Testing::list(r.schedules) = {
            { "s1", "2027-01-15T08:00Z", "First one", "/home/jo/q", std::nullopt,
                schedule::format_utc(now - 10) },
            { "s2", "0 9 * * *", "Second one", "/gone", std::nullopt, schedule::format_utc(now - 86400 * 3) },
            { "s3", "0 9 * * *", "Not yet", "/home/jo/q", std::nullopt, schedule::format_utc(now + 60) },
        };
    });
    auto tick
        = [&] { d.with([&](Root& r, ui::Window& w, RootCx& cx) { start_due_schedules(r, now, w, cx); }); };
    tick();
    EXPECT_TRUE(d.saves().empty());
    EXPECT_EQ(d.r().schedules.list()[0].last_run, std::nullopt);

    d.set([&](Root& r) { r.set_client(*engine.client); });
    tick();
    auto saves = d.saves();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0][0].last_run, schedule::format_utc(now));
    EXPECT_EQ(saves[0][0].next_run, std::nullopt);
    EXPECT_EQ(saves[0][1].last_run, schedule::format_utc(now));
    EXPECT_NE(saves[0][1].next_run, std::nullopt);
    EXPECT_EQ(saves[0][2].last_run, std::nullopt);
    ASSERT_TRUE(await(d, "SchedulePrompt"));
    ASSERT_TRUE(await(d, "SchedulePrompt"));
    std::vector<std::pair<std::string, std::string>> made;
    for (auto const& r : engine.requests()) {
        auto const& o = r.as_object();
        if (o.at("path").as_string() == "/session" && o.at("method").as_string() == "POST")
            made.emplace_back(std::string(o.at("query").as_object().at("directory").as_string()),
                std::string(
                    test_support::json(o.at("body").as_string()).as_object().at("title").as_string()));
    }
    // Each session is made on a worker of its own, so the engine may see them in either order.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made,
        (std::vector<std::pair<std::string, std::string>> {
            { "/home/jo/p", "Second one" }, { "/home/jo/q", "First one" } }));
    // Both prompts sent, each into its session.
    auto prompts = [&] {
        std::size_t n = 0;
        for (auto const& r : engine.requests())
            n += r.as_object().at("path").as_string() == "/session/ses_new/prompt_async";
        return n;
    };
    for (int i = 0; i < 400 && prompts() < 2; ++i)
        core_testing::settle(d);
    EXPECT_EQ(prompts(), 2u);
    // Neither is due again at the same time.
    tick();
    EXPECT_TRUE(d.saves().empty());
}

}
