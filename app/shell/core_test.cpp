/*
 * Exercises the window's root and the pieces around it: message labels, the pump that feeds
 * messages in, link routing, startup rules, catalogues and the model picker. Most tests build a
 * RootFixture, put the model into a chosen state with set, then deliver a message with handle or
 * start a pump over a channel of their own, let the harness run until it is parked, and read the
 * model, the toast or the drawn frame. State changed through set is not published by itself, and
 * several tests depend on that to tell who published.
 */
#include <app/keys/bindings.hpp>
#include <app/model/testing.hpp>
#include <app/shell/links.hpp>
#include <app/shell/pump.hpp>
#include <app/shell/startup.hpp>
#include <app/shell/testing.hpp>
#include <app/widgets/text_field.hpp>
#include <app/widgets/theme.hpp>

#include <api/double_test_support.hpp>

#include <base/budget.hpp>

#include <tests/support/event.hpp>
#include <tests/support/json.hpp>
#include <tests/support/messages.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using core_testing::RootFixture;

namespace {

using test_support::json;

}

TEST(Msg, LabelsNameTheKindAndTheirDetail)
{
    struct Case {
        Msg msg;
        std::string label;
    };
    std::vector<Case> cases;
    cases.push_back({ Msg::Sessions {}, "Sessions" });
    cases.push_back(
        { Msg::Event { test_support::event(R"({"type":"message.part.updated","properties":{}})") },
            "Event message.part.updated" });
    // The label falls back to a question mark when the detail cannot be read: here the type is a
    // number, and in the next case the message has an id but no method.
    cases.push_back({ Msg::Event { test_support::event(R"({"type":3})") }, "Event ?" });
    cases.push_back({ Msg::Cdp { std::nullopt, json(R"({"id":1})"), 1 }, "Cdp ?" });
    cases.push_back(
        { Msg::Cdp { std::nullopt, json(R"({"method":"Page.navigate"})"), 1 }, "Cdp Page.navigate" });
    cases.push_back({ Msg::FileMedia {}, "FileMedia" });
    cases.push_back({ Msg::PromptRefused {}, "PromptRefused" });
    for (auto const& c : cases)
        EXPECT_EQ(label(c.msg), c.label);
}

TEST(Pump, SlowLineOnlyAboveFiftyMilliseconds)
{
    EXPECT_EQ(slow_line("Sessions", 50.0), std::nullopt);
    EXPECT_EQ(slow_line("Sessions", 12), std::nullopt);
    EXPECT_EQ(slow_line("Sessions", 50.1), "slow: Sessions held the UI thread 50 ms\n");
    EXPECT_EQ(slow_line("Event session.idle", 120.6), "slow: Event session.idle held the UI thread 121 ms\n");
}

namespace {

// A session whose transcript is one empty reply, which the tests' deltas write into.
void one_empty_reply(Root& r)
{
    // The ids ses_1, msg_1 and prt_1 are the ones the tests' events name. A delta finds its text
    // part through them, so they have to change together.
    qvx_api::Session s;
    s.id = "ses_1";
    r.model().set_sessions({ s });
    r.model().switch_session("ses_1");
    r.model().set_transcript(test_support::messages(
        R"([{"info":{"id":"msg_1","role":"assistant"},"parts":[{"id":"prt_1","type":"text","text":""}]}])"));
}

}

// Queued messages are taken in order; a run of server events publishes after its last, so the
// message after the run, and the pump's wait, see what the run changed.
TEST(Pump, ARunOfEventsIsPublishedBeforeWhatFollowsIt)
{
    // Two deltas, a snapshot request and a third delta are queued before the pump runs. The
    // snapshot has to hold the first two, and the third has to leave it stale again.
    RootFixture f;
    f.set([](Root& r) {
        one_empty_reply(r);
        (void)r.take_snapshot_stale();
    });
    // A marker that no serialised model equals. If the snapshot request saw nothing published, the
    // marker would still be there at the end.
    f.snapshot->replace(base::json::Value("marker"));
    auto delta = [] {
        return Msg::Event { test_support::event(
            R"({"type":"message.part.updated","properties":{"part":)"
            R"({"id":"prt_1","messageID":"msg_1","sessionID":"ses_1","type":"text"},"delta":"word "}})") };
    };
    auto [tx, rx] = base::channel<Msg>();
    auto [signal, done] = signal_channel();
    tx.send(delta());
    tx.send(delta());
    tx.send(Msg::Snapshot { signal });
    tx.send(delta());
    {
        // Moving the sender into this inner scope destroys it, so the channel has no sender left
        // when the pump starts, with its messages still queued.
        auto gone = std::move(tx);
    }
    f.h.app().spawn(pump_messages(std::move(rx), f.h.window().handle())).detach();
    f.h.run_until_parked();
    EXPECT_TRUE(done.try_recv());
    EXPECT_NE(f.snapshot->copy(), base::json::Value("marker"));
    auto const* text = f.r().model().transcript().back().parts.back().text();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "word word word ");
    // The flag was cleared in the set-up and again by the snapshot, so it can only be true because
    // the last delta was published too.
    EXPECT_TRUE(f.r().snapshot_stale());
}

// However long the run, each event's share of the stream's budget is back once the pump has
// handled it, and the run is applied whole and in order.
TEST(Pump, ALongRunGivesEveryEventsCreditBack)
{
    // Each event carries one unit taken from the budget, so 3000 are out while the messages wait.
    // They come back only if the pump lets go of every event. The words are the numbers 0 to 2999,
    // so a lost, doubled or swapped delta changes the final text.
    RootFixture f;
    f.set(one_empty_reply);
    base::Budget budget(10000);
    auto [tx, rx] = base::channel<Msg>();
    std::string sent;
    for (int i = 0; i < 3000; ++i) {
        auto word = std::to_string(i) + " ";
        sent += word;
        tx.send(Msg::Event {
            test_support::event(
                R"({"type":"message.part.updated","properties":{"part":)"
                R"({"id":"prt_1","messageID":"msg_1","sessionID":"ses_1","type":"text"},"delta":")"
                + word + R"("}})"),
            budget.take(1) });
    }
    EXPECT_EQ(budget.out(), 3000u);
    {
        auto gone = std::move(tx);
    }
    f.h.app().spawn(pump_messages(std::move(rx), f.h.window().handle())).detach();
    f.h.run_until_parked();
    EXPECT_EQ(budget.out(), 0u);
    auto const* text = f.r().model().transcript().back().parts.back().text();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, sent);
}

// A streamed part after another in a run skips the records the one before it kept, yet still ends the
// retry banner it ends; the kinds that come between two parts are kept whole.
TEST(Pump, APartAfterAnotherStillEndsItsBannerAndWhatCameBetweenIsKept)
{
    // The messages run: part for ses_1, a task, a retry banner for each session, part for ses_2,
    // part for ses_1. The ses_2 part follows another kind and the last ses_1 part follows a part,
    // so both ways of handling a part must end a banner.
    RootFixture f;
    f.set(one_empty_reply);
    auto part = [](std::string const& session) {
        return Msg::Event { test_support::event(R"({"type":"message.part.updated","properties":{"part":)"
                                                R"({"id":"prt_1","messageID":"msg_1","sessionID":")"
            + session + R"(","type":"text"},"delta":"a"}})") };
    };
    auto retry = [](std::string const& session) {
        return Msg::Event { test_support::event(R"({"type":"session.status","properties":{"sessionID":")"
            + session + R"(","status":{"type":"retry","message":"rate limit"}}})") };
    };
    auto [tx, rx] = base::channel<Msg>();
    tx.send(part("ses_1"));
    tx.send(Msg::Event { test_support::event(
        R"({"type":"task.created","properties":{"id":"t1","sessionID":"ses_1","messageID":"msg_1",)"
        R"("partID":"prt_1","command":"sleep 9","status":"running","pid":7,"startTime":1}})") });
    tx.send(retry("ses_1"));
    tx.send(retry("ses_2"));
    // After a kind of its own, then after a part.
    tx.send(part("ses_2"));
    tx.send(part("ses_1"));
    {
        auto gone = std::move(tx);
    }
    f.h.app().spawn(pump_messages(std::move(rx), f.h.window().handle())).detach();
    f.h.run_until_parked();
    auto const& vm = f.r().model();
    EXPECT_TRUE(vm.banners().empty());
    EXPECT_FALSE(vm.banner());
    ASSERT_EQ(vm.tasks().size(), 1u);
    EXPECT_EQ(vm.tasks()[0].id, "t1");
    auto const* text = vm.transcript().back().parts.back().text();
    ASSERT_NE(text, nullptr);
    // Only the two deltas for ses_1 arrive in the shown text. The one for ses_2 names the same
    // message and part ids but belongs to another session.
    EXPECT_EQ(*text, "aa");
}

TEST(Links, RoutesByScheme)
{
    struct Case {
        char const* url;
        LinkRoute route;
    };
    // The scheme match for the built-in browser is by exact case, so HTTPS in capitals goes
    // outside. A leading dash, a control character such as a newline or 0x7f, and an empty text
    // are refused before any scheme counts, even where the rest looks like an ordinary address.
    Case const cases[] = {
        { "https://example.org/a", LinkRoute::browser },
        { "http://localhost:3000", LinkRoute::browser },
        { "HTTPS://example.org", LinkRoute::outside },
        { "mailto:someone@example.org", LinkRoute::outside },
        { "file:///etc/passwd", LinkRoute::confirm },
        { "vscode://open?x", LinkRoute::confirm },
        { "--help", LinkRoute::refuse },
        { "-https://x", LinkRoute::refuse },
        { "https://example.org/\nnext", LinkRoute::refuse },
        { "mailto:a\x7f", LinkRoute::refuse },
        { "", LinkRoute::refuse },
    };
    for (auto const& c : cases)
        EXPECT_EQ(route_link(c.url), c.route) << c.url;
}

namespace {

// Presses the control with this id in the last frame drawn.
bool press(RootFixture& f, std::string const& id)
{
    // An id matches whole or as the last part of a path, so "link-open" also finds
    // "dialog/link-open". The click lands in the middle of the bounds: an origin of 10 and a width
    // of 40 give 30.
    for (auto const& e : f.h.window().elements())
        if (e.id == id || e.id.ends_with("/" + id)) {
            f.h.click({ e.bounds.origin.x + e.bounds.size.width / 2,
                e.bounds.origin.y + e.bounds.size.height / 2 });
            f.h.run_until_parked();
            f.h.draw();
            // Returns straight after the redraw, so that the loop does not go on over the elements
            // of a frame that has been replaced.
            return true;
        }
    return false;
}

bool drawn(RootFixture& f, std::string const& text)
{
    // The whole text has to be equal. An address drawn shortened or split into pieces does not
    // count as drawn.
    for (auto const& t : f.h.window().scene_text())
        if (t.text == text)
            return true;
    return false;
}

}

TEST(Links, AnotherSchemeOpensOnlyOnceConfirmedAndAFailedOpenerIsSaid)
{
    RootFixture f;
    bind_keys(f.h.app());
    std::string const url = "vscode://file/home/dev/a-rather-long-path/src/main.rs?line=3&column=14";
    // A reference to the platform's own list, so it shows what each turn adds. Open has to be the
    // last answer: every turn starts by expecting the list to be empty.
    auto& opened = f.h.platform().m_opened;
    // Cancel, Escape and Open, in turn.
    for (std::string answer : { "link-cancel", "escape", "link-open" }) {
        SCOPED_TRACE(answer);
        f.with([&](Root& r, ui::Window& w, RootCx& cx) { r.open_link(url, w, cx); });
        f.h.draw();
        EXPECT_TRUE(opened.empty()) << "nothing opens before the answer";
        EXPECT_TRUE(drawn(f, url)) << "the whole address is shown";
        if (answer == "escape") {
            ASSERT_TRUE(f.h.keystroke(answer).has_value());
            f.h.run_until_parked();
            f.h.draw();
        } else {
            ASSERT_TRUE(press(f, answer));
        }
        EXPECT_FALSE(f.r().link_to_confirm);
        EXPECT_FALSE(drawn(f, url));
    }
    EXPECT_EQ(opened, std::vector<std::string> { url }) << "only Open opened it";

    // A mailto address is routed outside without a question, so the opener is tried at once and
    // its failure reaches the toast, with the address in front of the reason.
    f.h.platform().m_open_failure = "xdg-open could not start (No such file or directory)";
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.open_link("mailto:ana@example.org", w, cx); });
    f.h.run_until_parked();
    EXPECT_EQ(f.r().toast,
        std::optional<std::string>(
            "Could not open mailto:ana@example.org: xdg-open could not start (No such file or directory)"));
}

TEST(Root, BuiltWithOneBrowserTabAndTheStartFolder)
{
    RootFixture f({}, "/tmp");
    auto& r = f.r();
    // The first tab takes id 0, which makes 1 the next id, and it belongs to no session yet.
    EXPECT_EQ(r.tabs.ids(), std::vector<std::uint64_t> { 0 });
    EXPECT_EQ(r.tabs.active(), 0u);
    EXPECT_EQ(r.tabs.next_id(), 1u);
    EXPECT_EQ(r.tabs.session_of(0), "");
    EXPECT_TRUE(r.snapshot_stale());
    EXPECT_TRUE(r.sidebar.is_open());
    EXPECT_EQ(r.composer.placeholder(), "Describe a task or ask a question");
}

TEST(Root, TheDesktopsDarkSwitchRedrawsTheWindowDark)
{
    RootFixture f;
    f.h.draw();
    // Without a light start the last check would prove nothing about the switch.
    ASSERT_FALSE(f.h.app().global<theme::Theme>().dark);
    f.h.set_appearance(ui::Appearance::Dark);
    f.h.run_until_parked();
    f.h.draw();
    EXPECT_TRUE(f.h.app().global<theme::Theme>().dark);
}

// "first" is shown at 0 s and "second" at 2 s. At 3 s the first toast's own time, 2.5 s, has
// passed, yet the second must still stand; it goes at 4.5 s, which is 2 s plus 2.5 s. A timer left
// over from the first would clear it too early.
TEST(Root, ToastStaysTwoAndAHalfSecondsAfterTheLatest)
{
    RootFixture f;
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.show_toast("first", w, cx); });
    f.h.advance_clock(2s);
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.show_toast("second", w, cx); });
    f.h.advance_clock(1s);
    EXPECT_EQ(f.r().toast, "second");
    f.h.advance_clock(1500ms);
    EXPECT_EQ(f.r().toast, std::nullopt);
}

TEST(Root, UnknownAutomationCommandAnswersItsName)
{
    RootFixture f;
    auto [reply, answer_rx] = reply_channel();
    f.handle(Msg::Automation { reply, model::Command::parse("Frobnicate", {}) });
    auto answer = answer_rx.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(base::json::write(*answer), R"({"ok":false,"error":"unsupported action: Frobnicate"})");
}

TEST(Root, SnapshotIsSerialisedOnlyWhenStale)
{
    RootFixture f;
    auto [signal, done] = signal_channel();
    // A new root starts out stale, so this first request has to serialise the model into an object
    // and clear the flag.
    f.handle(Msg::Snapshot { signal });
    EXPECT_TRUE(done.try_recv());
    auto first = f.snapshot->copy();
    ASSERT_TRUE(first.is_object());
    EXPECT_FALSE(f.r().snapshot_stale());
    // Nothing published in between: the shared value is left as it was.
    f.snapshot->replace(base::json::Value("marker"));
    auto [signal2, done2] = signal_channel();
    f.handle(Msg::Snapshot { signal2 });
    EXPECT_EQ(f.snapshot->copy(), base::json::Value("marker"));
}

TEST(Root, EngineStartAndFailure)
{
    RootFixture f;
    f.handle(Msg::ServerFailed {
        base::Error(base::ErrorKind::not_found, {}, "no engine was found"), model::Engine {} });
    EXPECT_EQ(f.r().model().server().status, model::ServerStatus::error);
    EXPECT_EQ(f.r().model().server().error, "no engine was found");
}

TEST(Root, SessionListingAskedAgainRunsOnceMore)
{
    RootFixture f;
    // The state of a listing under way while another one was asked for. The arriving result has to
    // use up the second flag, which is all that is checked here.
    f.set([](Root& r) {
        r.sessions_loading = true;
        r.sessions_again = true;
    });
    f.handle(Msg::SessionsListed { std::nullopt });
    EXPECT_FALSE(f.r().sessions_again);
}

TEST(Root, AttachmentAskedWithoutSessionIsRefusedOnceOneIsActive)
{
    RootFixture f;
    f.set([](Root& r) { model::Testing::active_session_id(r.model()) = "ses_1"; });
    auto [reply, answer_rx] = reply_channel();
    model::Attachment a;
    a.path = "/tmp/a.txt";
    // The empty last field says the file was asked for when no session was active. As ses_1 is
    // active by now the two differ, so the file is attached nowhere, and both the waiting reply
    // and the toast say why.
    f.handle(Msg::Attached { a, reply, std::nullopt });
    auto answer = answer_rx.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(base::json::write(*answer),
        R"({"ok":false,"error":"the session changed before the file was attached"})");
    EXPECT_EQ(f.r().toast, "the session changed before the file was attached");
    EXPECT_TRUE(f.r().model().composer().attachments.empty());
}

TEST(Root, RefusedPromptComesBackIntoItsComposerOrDraft)
{
    RootFixture f;
    f.set([](Root& r) {
        model::Testing::active_session_id(r.model()) = "ses_1";
        model::Testing::composer(r.model()).text = "typed since";
    });
    f.handle(Msg::PromptRefused { RefusedPrompt {
        "ses_1", "the prompt", {}, base::Error(base::ErrorKind::unreachable, {}, "connection refused") } });
    // The refused prompt is put in front of what was typed in the meantime, on a line of its own,
    // so neither text is lost.
    EXPECT_EQ(f.r().model().composer().text, "the prompt\ntyped since");
    EXPECT_EQ(f.r().toast, "Could not send the prompt: connection refused");

    // ses_2 is not the active session, so its prompt goes to that session's draft and not into the
    // composer on screen.
    f.handle(Msg::PromptRefused {
        RefusedPrompt { "ses_2", "other", {}, base::Error(base::ErrorKind::timed_out, {}, "timeout") } });
    EXPECT_EQ(f.r().model().drafts().at("ses_2"), "other");
}

TEST(Root, ClientForAnEmptyDirectoryUsesTheActiveProject)
{
    RootFixture f;
    auto const& r = f.r();
    f.set([](Root& w) {
        model::Testing::active_project(w.model()) = "/work/project";
        model::SessionRow row;
        row.id = "ses_1";
        model::Testing::sessions(w.model()).push_back(row);
    });
    // A row in the list is not enough for a client: no engine has been reported ready in this
    // test.
    EXPECT_FALSE(r.client_for("ses_1"));
    f.set([](Root& w) { model::Testing::active_session_id(w.model()) = "ses_1"; });
    EXPECT_EQ(r.project_dir(), "/work/project");
    // The worktree of the active session goes before the active project. Once no session is active
    // the project counts again, although the row still has its worktree.
    f.set([](Root& w) { model::Testing::sessions(w.model())[0].worktree = "/work/tree"; });
    EXPECT_EQ(r.project_dir(), "/work/tree");
    f.set([](Root& w) { model::Testing::active_session_id(w.model()).reset(); });
    EXPECT_EQ(r.project_dir(), "/work/project");
}

TEST(Startup, IntroRule)
{
    struct Case {
        std::optional<std::string_view> env;
        bool seen;
        bool automation;
        bool plays;
    };
    // A known word in the variable decides alone, whatever its case or the spaces around it:
    // "Always" plays even when the intro was seen and automation is on. An unknown word, or bytes
    // that are not valid text, count as unset, and then the intro plays only when it was neither
    // seen nor is automation on.
    Case const cases[] = {
        { " Always ", true, true, true },
        { "1", true, false, true },
        { "PLAY", true, false, true },
        { "on", true, false, true },
        { "Skip", false, false, false },
        { "never", false, false, false },
        { "0", false, false, false },
        { "off", false, false, false },
        { "maybe", false, false, true },
        { "maybe", true, false, false },
        { "maybe", false, true, false },
        { std::nullopt, false, true, false },
        { std::nullopt, false, false, true },
        { std::string_view("\xff"), false, false, true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(startup::intro_plays(c.env, c.seen, c.automation), c.plays) << (c.env ? *c.env : "(unset)");
}

TEST(Startup, StoredProjectsThatAreGoneOrTheRootAreDropped)
{
    // Of the four, "/" is the root, the second does not exist, and "/usr/lib" lies below the
    // "/usr" passed as the second argument. The test needs /tmp to exist on the machine.
    auto kept = startup::kept_projects(
        { "/", "/no/such/folder/at/all", "/tmp", "/usr/lib" }, std::filesystem::path("/usr"), std::nullopt);
    EXPECT_EQ(kept, std::vector<std::string> { "/tmp" });
}

// A session bus libdbus could find with no address naming it: a socket in the runtime folder, or a
// dbus-launch that may run, in libdbus's own folder or along PATH, an empty entry the working folder.
TEST(Startup, ASessionBusIsFindableThroughTheRuntimeFolderOrADbusLaunch)
{
    test_support::TempDir dir;
    auto folder = [&](char const* name, bool launcher, std::filesystem::perms mode) {
        auto f = dir.path() / name;
        std::filesystem::create_directories(f);
        // The file is written first and given its mode afterwards. With the mode rw it exists but
        // may not be run, which is what sets "shut" apart from "runs".
        if (launcher) {
            std::ofstream(f / "dbus-launch") << "#!/bin/sh\n";
            std::filesystem::permissions(f / "dbus-launch", mode);
        }
        return f.native();
    };
    auto const x = std::filesystem::perms::owner_all,
               rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::string none = folder("none", false, x), runs = folder("runs", true, x),
                shut = folder("shut", true, rw);
    // An empty ordinary file named bus is enough for the first case to count as findable, so no
    // real socket has to be opened.
    std::ofstream(folder("run", false, x) + "/bus");
    std::string empty_run = folder("empty-run", false, x), own = folder("own", true, x);
    struct Case {
        std::optional<std::string> runtime;
        std::string path;
        std::string launcher_folder;
        bool findable;
    };
    // Each case leaves a single way in or none: the runtime folder, then PATH, then the launcher's
    // own folder. The last one has an empty PATH, so it also needs a working folder without a
    // dbus-launch in it.
    Case const cases[] = {
        { dir.path() / "run", none, none, true },
        { empty_run, none, none, false },
        { std::nullopt, none + ":" + shut, none, false },
        { std::nullopt, none + ":" + runs, none, true },
        { std::nullopt, none, own, true },
        { std::nullopt, "", none, false },
    };
    for (auto const& c : cases) {
        startup::SessionBusPlaces places { c.runtime, c.path, c.launcher_folder };
        EXPECT_EQ(startup::session_bus_findable(places), c.findable) << c.path << " / " << c.launcher_folder;
    }
}

namespace {

// Standard error written to a file for the life of the guard, so that a test can wait for a line.
struct ErrorsToFile {
    test_support::TempDir dir;
    // Members are initialised before the constructor's body runs, so this keeps the real standard
    // error before descriptor 2 is pointed at the file.
    int saved = ::dup(2);
    ErrorsToFile()
    {
        int fd = ::open((dir.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Flushed before the switch, so that text still buffered goes to the old place and not
        // into the file.
        std::fflush(stderr);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~ErrorsToFile()
    {
        // Flushed while descriptor 2 still leads to the file, so that the last lines do not spill
        // onto the restored standard error. The folder goes after this body, once the file is no
        // longer in use.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
    }
    std::string text() const { return test_support::read_file(dir.path() / "stderr"); }
};

// The agents the engine cannot list are said so on standard error, as the other catalogues are.
TEST(Catalogues, AnAgentsListThatFailsIsSaidSo)
{
    qvx_api::testing::Double d(
        R"({"routes":[{"method":"GET","path":"/agent","status":500,"body":{"name":"UnknownError","data":{"message":"agents are down"}}}]})");
    ASSERT_TRUE(d.client);
    RootFixture f;
    ErrorsToFile errors;
    f.handle(Msg::ServerReady { *d.client, {}, std::nullopt });
    std::string seen;
    // The answer comes in real time, so the test polls on the steady clock rather than the
    // harness's: every 50 ms, for at most 10 s, and it stops at the first sight of the line.
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        f.h.run_until_parked();
        seen = errors.text();
        if (seen.find("cannot load the agents: ") != std::string::npos)
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(seen.find("cannot load the agents: "), std::string::npos) << seen;
}

}

namespace {

// A held prompt put back into the composer when its session has started is the composer's text
// like any other: its suggestions follow it (here the session cannot be shown, so it stays).
TEST(StartedSession, AHeldPromptPutBackRecomputesTheSuggestions)
{
    RootFixture f;
    // The session ses_gone is not in the list, so the prompt "/cl" returns to the composer that is
    // on screen. Its suggestions must be worked out from that text, which puts "/clear" first.
    f.handle(Msg::Started { std::nullopt, "ses_gone", model::StartPrompt { "/cl", {} } });
    EXPECT_EQ(f.r().model().composer().text, "/cl");
    auto const& offered = f.r().model().composer().suggestions;
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front().value, "/clear");
}

}

namespace {

// The model search's typing, a search submitted without a match and its cancel each publish:
// what follows from the view model is brought into step (here the composer's placeholder, left
// behind a transcript set unpublished).
TEST(ModelPicker, TheSearchsEventsPublish)
{
    using text_field::TextFieldEvent;
    struct Case {
        char const* what;
        TextFieldEvent event;
        bool open_after;
    };
    Case const cases[] = {
        { "typed", { TextFieldEvent::Changed { "zz" } }, true },
        { "submitted with no match", { TextFieldEvent::Submit { "zz" } }, true },
        { "cancelled", { TextFieldEvent::Cancel {} }, false },
    };
    // Every case gets a fixture of its own, because the cancel closes the picker and a publish in
    // one case would hide a missing one in the next.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        RootFixture f;
        f.with([](Root& r, ui::Window& w, RootCx& cx) {
            r.composer.open_model_picker(r, w, cx);
            r.publish(w, cx);
        });
        // Lets everything that opening the picker has started finish, so that no late publish can
        // be taken for one caused by the event below.
        f.h.run_until_parked();
        ASSERT_TRUE(f.r().composer.model_search());
        // A session and a message are put in without publishing. The placeholder checked next is
        // therefore still the old one, and only the field's event can bring it up to date.
        f.set([](Root& r) {
            model::Testing::active_session_id(r.model()) = "s1";
            model::Testing::transcript(r.model()).push_back(
                { "m1", "user", { model::TextPart { "Look." } }, { "p1" }, 0 });
        });
        EXPECT_EQ(f.r().composer.placeholder(), "Describe a task or ask a question");
        // A copy of the handle, taken out of the picker's search state, because the cancel case
        // empties that state while the event is handled.
        auto field = f.r().composer.model_search()->field;
        field.update(
            f.h.app(), [&](text_field::TextField&, text_field::TextField::Cx& fcx) { fcx.emit(c.event); });
        f.h.run_until_parked();
        EXPECT_EQ(f.r().composer.placeholder(), "Reply to Velquin\u2026");
        EXPECT_EQ(f.r().composer.model_search().has_value(), c.open_after);
    }
}

}
