// The panes' operations in a headless root against the engine double over loopback: memory
// search and forget, the rail's data and compaction, background tasks with a real child, and
// the session list's jobs.

#include <app/keys/bindings.hpp>
#include <app/memory/testing.hpp>
#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>
#include <app/widgets/text_field.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/child.hpp>
#include <tests/support/event.hpp>
#include <tests/support/json.hpp>
#include <tests/support/temp_dir.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using core_testing::await;
using core_testing::RootFixture;
using core_testing::run;
using core_testing::settle;
using model::Command;
using qvx_api::testing::Double;

using test_support::json;

// Drives the window's root without a display, with a scripted HTTP double in the engine's place,
// and checks three things: the answers to commands, the state they leave, and the requests that
// reached the double. A test puts a client and a folder into the root, runs a command by name or
// calls the root directly, then awaits the named message that carries the outcome back. Answers
// that must be late, stale or foreign are handed straight to the message handler instead. State
// that would need a long set-up is written through the model's testing access.
void connect_in_folder(RootFixture& f, Double& d, std::string folder = "/p")
{
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::Testing::projects(r.model()) = { model::Project { folder } };
        model::Testing::active_project(r.model()) = folder;
    });
}

// Publishes once by hand, for the rail's test: the rail begins to load on a publish, not on a
// command.
void publish(RootFixture& f)
{
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.publish(w, cx); });
}

std::string memory_json(RootFixture& f)
{
    // The whole state becomes one string, so a single comparison also catches a field that changed
    // when it should not have. The order of the fields counts.
    base::json::Value v;
    memory_view::json_write(f.r().memory.state(), v);
    return base::json::write(v);
}

// The requests the double saw on one path.
std::vector<base::json::Object> requests_to(Double& d, std::string_view path)
{
    std::vector<base::json::Object> out;
    // The path is compared without its query, and the method is not looked at, so a GET and a POST
    // on one path both match. The order of arrival is kept: index 0 is the earliest request.
    for (auto const& r : d.requests())
        if (r.as_object().at("path").as_string() == path)
            out.push_back(r.as_object());
    return out;
}

// The kind of error a failed start's message carries to the window.
std::optional<base::ErrorKind> kind_told(Msg const& m)
{
    // A failed start reaches the window as one of two messages. Others give no kind, which then
    // fails the comparison with the expected one.
    if (auto const* failed = std::get_if<Msg::CommandFailed>(&m.kind))
        return failed->error.kind();
    if (auto const* aside = std::get_if<Msg::StartUnconfirmed>(&m.kind))
        return aside->error.kind();
    return std::nullopt;
}

}

TEST(Memory, SearchFollowsTheFolderThenTheTypedQueryAndForgetsInTwoSteps)
{
    // A route marked once answers a single request and then gives way to the next that matches.
    // Here the first forget gets the preview's answer and the second the final one.
    Double d(R"({"routes": [
        {"method": "GET", "path": "/memory/search", "body": [
            {"text": "  Uses tabs  ", "occurredAt": "2024-05-17T10:30:00Z"},
            {"text": "   "}, {"nothing": 1}, {"text": "[2024-05-17T10:30:00Z] Second", "occurredAt": 5}]},
        {"method": "POST", "path": "/memory/forget", "once": true, "body": {"memories": ["Uses tabs", "Tabs again"]}},
        {"method": "POST", "path": "/memory/forget", "body": {"memories": ["Uses tabs", "Tabs again", 3]}},
        {"method": "GET", "path": "/memory", "body": {"status": "builtin", "memories": 2, "records": 4, "rules": ["Be brief"]}},
        {"method": "GET", "path": "/config", "body": {}}
    ]})");
    RootFixture f;
    connect_in_folder(f, d, "/work/app");
    EXPECT_EQ(run(f, "open_memory"), R"({"ok":true})");
    // The command returns before the answer comes, so loading is seen set here and cleared only by
    // the awaited message.
    EXPECT_TRUE(f.r().memory.state().loading);
    EXPECT_EQ(f.r().memory.state().query, "app") << "no session: the folder's name";
    ASSERT_TRUE(await(f, "MemoryHits"));
    // A reference to the live state, so the checks further down see later changes without fetching
    // it again.
    auto const& m = f.r().memory.state();
    // Four entries came and two are kept: the blank text and the entry without a text are dropped.
    // The first is also trimmed of its spaces.
    ASSERT_EQ(m.hits.size(), 2u);
    EXPECT_EQ(m.hits[0].text, "Uses tabs");
    // This entry's occurredAt was the number 5, not a string. The hit is kept and its time is left
    // out.
    EXPECT_EQ(m.hits[1].occurred_at, std::nullopt);
    EXPECT_EQ(m.selected, (memory_view::Selected { memory_view::SelectedKind::hit, 0 }));

    EXPECT_EQ(run(f, "memory_search", R"({"query":"  tabs  "})"), R"({"ok":true})");
    EXPECT_TRUE(m.searched);
    ASSERT_TRUE(await(f, "MemoryHits"));
    // The first of the two searches is the one that opening made; the second is the typed one, its
    // query trimmed from "  tabs  " to "tabs".
    auto searches = requests_to(d, "/memory/search");
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(base::json::write(searches[1].at("query")),
        R"({"directory":"/work/app","query":"tabs","limit":"30"})");

    // The first step asks for a dry run, so that the user sees what would go before anything is
    // forgotten.
    f.set([](Root& r) { r.memory.start_forget(r, "Uses tabs"); });
    EXPECT_EQ(memory_json(f),
        R"({"open":true,"query":"tabs","searched":true,"loading":false,"hits":[{"text":"Uses tabs","occurredAt":"2024-05-17T10:30:00Z"},{"text":"[2024-05-17T10:30:00Z] Second","occurredAt":null}],"error":null,"selected":{"kind":"hit","index":0},"forget":{"text":"Uses tabs","preview":null,"busy":true}})");
    ASSERT_TRUE(await(f, "MemoryForgot"));
    // Stops the test when there is no preview, because the next line reads through it.
    ASSERT_TRUE(m.forget && m.forget->preview);
    EXPECT_EQ(*m.forget->preview, (std::vector<std::string> { "Uses tabs", "Tabs again" }));
    EXPECT_FALSE(m.forget->busy);
    f.set([](Root& r) { r.memory.confirm_forget(r); });
    EXPECT_TRUE(m.forget->busy);
    ASSERT_TRUE(await(f, "MemoryForgot"));
    EXPECT_FALSE(m.forget);
    EXPECT_EQ(m.selected, std::nullopt);
    // The final answer listed three entries, but the 3 is not a string, so two are counted.
    EXPECT_EQ(f.r().toast, "Forgot 2 memories");
    EXPECT_TRUE(m.loading) << "searched again with the same query";
    ASSERT_TRUE(await(f, "MemoryHits"));
    auto forgets = requests_to(d, "/memory/forget");
    ASSERT_EQ(forgets.size(), 2u);
    // Both steps send the same query and differ in dryRun alone. The preview therefore describes
    // what the second request acts on.
    EXPECT_EQ(forgets[0].at("body").as_string(), R"({"query":"Uses tabs","dryRun":true})");
    EXPECT_EQ(forgets[1].at("body").as_string(), R"({"query":"Uses tabs","dryRun":false})");

    EXPECT_EQ(run(f, "close_memory"), R"({"ok":true})");
    EXPECT_FALSE(m.open);
}

TEST(Memory, StaleAnswersAndCancelledFlowsChangeNothing)
{
    RootFixture f;
    auto const& m = f.r().memory.state();
    // Sets up a search in flight by hand: generation 2 is the one whose answer the state is
    // waiting for.
    f.set([](Root& r) {
        memory::Testing::state(r.memory).generation = 2;
        memory::Testing::state(r.memory).loading = true;
    });
    // This answer is marked generation 1, and the state is at 2. It is dropped whole, and loading
    // stays set because the newer search is still out.
    f.handle(Msg::MemoryHits { std::vector<memory_view::Hit> { { "old", std::nullopt } }, 1 });
    EXPECT_TRUE(m.loading);
    EXPECT_TRUE(m.hits.empty());
    f.set([](Root& r) {
        // A selection left over from a longer list, at an index that the coming answer will not
        // reach.
        memory::Testing::state(r.memory).selected
            = memory_view::Selected { memory_view::SelectedKind::hit, 5 };
    });
    // Three hits have the indices 0 to 2, so the selected 5 no longer exists and the selection
    // falls back to the first hit.
    f.handle(Msg::MemoryHits { std::vector<memory_view::Hit> { { "a", {} }, { "b", {} }, { "c", {} } }, 2 });
    EXPECT_FALSE(m.loading);
    EXPECT_EQ(m.selected, (memory_view::Selected { memory_view::SelectedKind::hit, 0 }));
    // A failed search of the current generation sets the error but does not touch the hits, so the
    // user keeps the last good list.
    f.handle(
        Msg::MemoryHits { std::unexpected(base::Error(base::ErrorKind::refused, {}, "engine away")), 2 });
    EXPECT_EQ(m.error, "engine away");
    EXPECT_EQ(m.hits.size(), 3u) << "the hits stay";

    f.handle(Msg::MemoryForgot { std::vector<std::string> { "a" }, "a", true });
    EXPECT_FALSE(m.forget) << "no flow: the answer goes nowhere";
    // Opens a flow for "b" with its preview still awaited. The refusal below names the same text,
    // so it belongs to this flow and ends it.
    f.set([](Root& r) {
        memory::Testing::state(r.memory).forget = memory_view::Forget { "b", std::nullopt, true };
    });
    f.handle(Msg::MemoryForgot {
        std::unexpected(base::Error(base::ErrorKind::refused, {}, "refused")), "b", true });
    EXPECT_FALSE(m.forget);
    EXPECT_EQ(m.error, "Could not forget it: refused");
}

TEST(Memory, WithoutAConnectionSearchAndForgetSaySoAndEnd)
{
    RootFixture f;
    auto const& m = f.r().memory.state();
    EXPECT_EQ(run(f, "open_memory"), R"({"ok":true})");
    EXPECT_TRUE(m.open);
    EXPECT_EQ(m.error, "Not connected to the server yet.");
    EXPECT_FALSE(m.loading);
    // With no client the search ends before a generation is taken, so the counter is still at its
    // start.
    EXPECT_EQ(m.generation, 0u);
    f.set([](Root& r) {
        // The search above left this same message. Without clearing it first, the last check would
        // pass even if start_forget had said nothing.
        memory::Testing::state(r.memory).error.reset();
        memory::Testing::state(r.memory).hits = { { "Uses tabs", std::nullopt } };
        r.memory.start_forget(r, "Uses tabs");
    });
    EXPECT_FALSE(m.forget) << "the flow ends instead of checking for ever";
    EXPECT_EQ(m.error, "Not connected to the server yet.");
}

TEST(Rail, LoadsForTheFolderAndKeepsOnlyTheCurrentFolder)
{
    test_support::TempDir dir;
    // The instructions file has to exist on disk, since the rail finds it in the folder itself and
    // not through the engine.
    std::ofstream(dir.path() / "AGENTS.md") << "be kind";
    // The memory route fails on purpose. The load still completes, and the failure shows up as the
    // memory entry's own status beside the good parts.
    Double d(R"({"routes": [
        {"method": "GET", "path": "/config", "body": {"compaction": {"auto": {"compactionThresholdPct": 90}}}},
        {"method": "GET", "path": "/memory", "status": 500, "body": {"data": {"message": "memory is down"}}},
        {"method": "GET", "path": "/mcp", "body": {}}
    ]})");
    RootFixture f;
    connect_in_folder(f, d, dir.path().native());
    // Hidden first, so that the publish has a folder and a client to load with and is held back by
    // the setting alone.
    f.set([](Root& r) { r.set_rail(false); });
    publish(f);
    EXPECT_FALSE(f.r().rail.loading_folder()) << "nothing loads while the rail is hidden";
    f.set([](Root& r) { r.set_rail(true); });
    publish(f);
    ASSERT_EQ(f.r().rail.loading_folder(), dir.path().native());
    ASSERT_TRUE(await(f, "Rail"));
    ASSERT_TRUE(f.r().rail.info());
    auto const& info = *f.r().rail.info();
    EXPECT_EQ(info.auto_, (rail::AutoCompact { rail::AtPercent { 90 } }));
    EXPECT_EQ(info.instructions, "AGENTS.md");
    EXPECT_EQ(info.memory, (rail::MemoryInfo { rail::Status { "unavailable", "memory is down" } }));
    auto requests = requests_to(d, "/config");
    // One request in total: the publish made while the rail was hidden asked the engine for
    // nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(
        base::json::write(requests[0].at("query")), R"({"directory":")" + dir.path().native() + R"("})");

    // An answer for a folder the user has left is dropped.
    rail::RailInfo other;
    other.folder = "/elsewhere";
    f.handle(Msg::Rail { other });
    EXPECT_EQ(f.r().rail.info()->folder, dir.path().native());
    // A reload asked for (the memory changed) drops the answer in flight.
    f.set([](Root& r) { r.rail.reload(); });
    // This answer is for the right folder, so the folder check alone would let it through. The
    // reload is what makes it out of date.
    f.handle(Msg::Rail { info });
    EXPECT_EQ(f.r().rail.loading_folder(), dir.path().native())
        << "the publish after the answer starts a fresh load";
}

TEST(Rail, CompactionRefusalsAndOutcome)
{
    Double d(R"({"routes": [
        {"method": "POST", "path": "/session/ses_1/summarize", "once": true, "body": true},
        {"method": "POST", "path": "/session/ses_1/summarize", "status": 500, "body": {"data": {"message": "too small"}}},
        {"method": "POST", "path": "/session/ses_2/summarize", "delay": 3600, "body": true}
    ]})");
    RootFixture f;
    // The refusals are met one at a time. Each piece of set-up below removes the reason just
    // given, which also pins their order: no session, no model, no connection.
    EXPECT_EQ(run(f, "compact_session"), R"({"ok":false,"error":"no session is open"})");
    model::SessionRow row;
    row.id = "ses_1";
    f.set([&](Root& r) {
        model::Testing::sessions(r.model()).push_back(row);
        model::Testing::active_session_id(r.model()) = "ses_1";
    });
    EXPECT_EQ(run(f, "compact_session"), R"({"ok":false,"error":"there is no model to compact with"})");
    // The model to compact with is taken from the session's messages, so an assistant message
    // naming a provider and a model has to be there.
    qvx_api::MessageInfo answer;
    answer.role = "assistant";
    answer.provider_id = "acme";
    answer.model_id = "acme-large";
    f.set([&](Root& r) { model::Testing::message_infos(r.model())["ses_1"] = { answer }; });
    EXPECT_EQ(run(f, "compact_session"), R"({"ok":false,"error":"not connected to the server"})");
    connect_in_folder(f, d);
    EXPECT_EQ(run(f, "compact_session"), R"({"ok":true})");
    EXPECT_EQ(f.r().rail.compacting(), "ses_1");
    // The mark set by the first request stays until its answer has been handled, so a second one
    // is refused in between.
    EXPECT_EQ(run(f, "compact_session"), R"({"ok":false,"error":"a compaction is already under way"})");
    ASSERT_TRUE(await(f, "Compacted"));
    EXPECT_FALSE(f.r().rail.compacting());
    EXPECT_EQ(f.r().toast, "Session compacted");
    auto sent = requests_to(d, "/session/ses_1/summarize");
    // A single request: neither the refused commands before it nor the repeated one reached the
    // engine.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("body").as_string(), R"({"providerID":"acme","modelID":"acme-large"})");

    // The once route is used up, so this request meets the failing one. The command still says ok,
    // because the failure arrives later and is told by the toast.
    EXPECT_EQ(run(f, "compact_session"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "Compacted"));
    EXPECT_EQ(f.r().toast, "Compacting failed: too small");

    // A running turn blocks compaction even though the model and the connection are in place.
    f.set([&](Root& r) { model::Testing::sessions(r.model())[0].running = true; });
    EXPECT_EQ(
        run(f, "compact_session"), R"({"ok":false,"error":"wait for the turn to finish, then compact"})");

    // Another session's compaction, whose answer does not come while the test runs.
    row.id = "ses_2";
    f.set([&](Root& r) {
        // The running flag was set on the model's own copy, so this row still counts as idle and
        // its compaction can start.
        model::Testing::sessions(r.model()).push_back(row);
        model::Testing::active_session_id(r.model()) = "ses_2";
        model::Testing::message_infos(r.model())["ses_2"] = { answer };
    });
    EXPECT_EQ(run(f, "compact_session"), R"({"ok":true})");
    // Handed in directly as the answer for ses_1 while ses_2 waits on its delayed route. The mark
    // is cleared by an answer for its own session, not by one that merely arrives.
    f.handle(Msg::Compacted { "ses_1", std::nullopt });
    EXPECT_EQ(f.r().rail.compacting(), "ses_2") << "another session's answer leaves the mark";
}

TEST(BackgroundTasks, AShellIsStoppedByItsSignalAndABadPidRefused)
{
    test_support::Child child("/bin/sleep", { "30" });
    // A signal is about to be sent to this pid. On POSIX, 0 and negative values reach whole groups
    // of processes, so a child that failed to start must end the test here.
    ASSERT_GT(child.pid(), 1);
    RootFixture f;
    // The pid goes into the JSON as bare digits, which lets a test give a number too large for a
    // process id.
    auto event = [&](std::string_view id, std::string pid) {
        f.handle(Msg::Event { test_support::event(R"({"type":"task.created","properties":{"id":")"
            + std::string(id) + R"(","command":"sleep 30","status":"running","pid":)" + pid
            + R"(,"sessionID":"ses_1","messageID":"msg_1","partID":"prt_1","startTime":1}})") });
    };
    event("t1", std::to_string(child.pid()));
    // 4294967295 is 2^32 - 1, which turns into -1 in a signed 32-bit pid. A kill of -1 would
    // signal every process the user may signal, so the number must be refused before it is
    // converted.
    event("t2", "4294967295");
    ASSERT_EQ(f.r().model().tasks().size(), 2u);
    EXPECT_EQ(run(f, "stop_task", R"({"id":"t2"})"),
        R"({"ok":false,"error":"could not stop process 4294967295: not a valid process id"})");
    EXPECT_EQ(run(f, "stop_task", R"({"id":"t1"})"), R"({"ok":true})");
    EXPECT_EQ(child.wait(), -1) << "the signal ended it";
    EXPECT_EQ(run(f, "stop_task", R"({"id":"nope"})"), R"({"ok":false,"error":"no task nope"})");
}

TEST(BackgroundTasks, MovingACommandToTheBackground)
{
    Double d(R"({"routes": [
        {"method": "POST", "path": "/session/ses_1/task/t1/background", "status": 500, "body": {"data": {"message": "already done"}}}
    ]})");
    RootFixture f;
    // Three refusals come before a request is made, in this order: the engine lacks the feature,
    // the task is not a running one, there is no connection.
    EXPECT_EQ(run(f, "background_task", R"({"id":"t1"})"),
        R"({"ok":false,"error":"this velquin engine cannot move a running command to the background yet"})");
    f.set([](Root& r) { model::Testing::engine_backgrounds(r.model()) = true; });
    EXPECT_EQ(run(f, "background_task", R"({"id":"t1"})"),
        R"({"ok":false,"error":"no running foreground command t1"})");
    // The task becomes known through an event, as it would from the engine; its running status is
    // what makes it eligible.
    f.handle(Msg::Event { test_support::event(
        R"({"type":"task.updated","properties":{"id":"t1","command":"make","status":"running","sessionID":"ses_1",)"
        R"("messageID":"msg_1","partID":"prt_1","startTime":1}})") });
    EXPECT_EQ(run(f, "background_task", R"({"id":"t1"})"), R"({"ok":false,"error":"server not ready"})");
    connect_in_folder(f, d);
    EXPECT_EQ(run(f, "background_task", R"({"id":"t1"})"), R"({"ok":true})");
    // The ok above means that the request went out. The engine's refusal comes afterwards as a
    // message and is shown in the toast.
    ASSERT_TRUE(await(f, "Backgrounded"));
    EXPECT_EQ(f.r().toast, "Could not move it to the background: already done");
}

TEST(SessionList, AlwaysListedSessionsAreFetchedInPinActiveSplitOrder)
{
    constexpr std::string_view one
        = R"({"id":"ses_1","title":"one","directory":"/p","time":{"created":1,"updated":2}})";
    // The listing has ses_1 alone, and there is no route for ses_gone. One of the three sessions
    // asked for by id therefore fails, and the others must still be listed.
    Double d(std::string(R"({"routes": [
        {"method": "GET", "path": "/session", "body": [)")
        + std::string(one) + R"(]},
        {"method": "GET", "path": "/session/ses_pin", "body": {"id":"ses_pin","title":"pinned","directory":"/p","time":{"created":1,"updated":2}}},
        {"method": "GET", "path": "/session/ses_side", "body": {"id":"ses_side","title":"side","directory":"/p","time":{"created":1,"updated":2}}}
    ]})");
    RootFixture f;
    connect_in_folder(f, d);
    auto const& vm = f.r().model();
    // Three sources of sessions that have to be listed even when the listing leaves them out: a
    // pin, the active session and the split's side session.
    f.set([](Root& r) {
        model::Testing::pinned(r.model()) = { "ses_pin" };
        model::Testing::active_session_id(r.model()) = "ses_gone";
        model::Testing::split(r.model()).side_id = "ses_side";
        r.refresh_sessions();
    });
    ASSERT_TRUE(await(f, "SessionsListed"));
    std::vector<std::string> ids;
    for (auto const& row : vm.sessions())
        ids.push_back(row.id);
    // Sorted because this check is about which rows are there. The order that matters is that of
    // the requests, checked below.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "ses_1", "ses_pin", "ses_side" }));
    std::vector<std::string> fetched;
    for (auto const& r : d.requests()) {
        auto path = std::string(r.as_object().at("path").as_string());
        // The by-id requests only, not the active session's changes that publishing loads.
        if (path.starts_with("/session/") && path.find('/', 9) == std::string::npos)
            fetched.push_back(path);
    }
    // ses_1 is not among them, because the listing already gave its row. ses_gone keeps its place
    // in the order although its fetch fails.
    EXPECT_EQ(
        fetched, (std::vector<std::string> { "/session/ses_pin", "/session/ses_gone", "/session/ses_side" }));
}

TEST(SessionList, AFailedCreationFromTheWindowIsShownAndAFailedListingKeepsTheRows)
{
    Double refused(R"({"routes": [
        {"method": "POST", "path": "/session", "status": 500, "body": {"data": {"message": "disk full"}}}
    ]})");
    RootFixture f;
    connect_in_folder(f, refused);
    // The command is accepted at once. That the session could not be made is learned from the
    // message that follows.
    EXPECT_EQ(run(f, "new_session"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "CommandFailed"));
    EXPECT_EQ(f.r().toast, "cannot create session: disk full");

    // A second engine that makes the session but cannot list them, so the rows must survive
    // without a listing to rebuild them from.
    Double unlisted(R"({"routes": [
        {"method": "POST", "path": "/session", "body": {"id":"ses_new","title":"","directory":"/p","time":{"created":1,"updated":2}}},
        {"method": "GET", "path": "/session", "status": 500, "body": {"data": {"message": "no list"}}},
        {"method": "GET", "path": "/session/ses_new/message", "body": []},
        {"method": "GET", "path": "/permission", "body": []},
        {"method": "GET", "path": "/question", "body": []}
    ]})");
    RootFixture g;
    connect_in_folder(g, unlisted);
    model::SessionRow old;
    old.id = "ses_old";
    old.directory = "/p";
    // The row a failed listing could wipe out, if a failure were treated as an empty list.
    g.set([&](Root& r) { model::Testing::sessions(r.model()).push_back(old); });
    EXPECT_EQ(run(g, "new_session"), R"({"ok":true})");
    ASSERT_TRUE(await(g, "SessionMade"));
    auto seen = settle(g);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Sessions"), 0) << "no listing, no replacement";
    std::vector<std::string> ids;
    for (auto const& row : g.r().model().sessions())
        ids.push_back(row.id);
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), "ses_old") != ids.end());
    // The new row can only have come from the answer to the creation, since this engine's listing
    // fails.
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), "ses_new") != ids.end());
}

// What a failed start is decides what the window does with it: one the engine never answered may
// still be made, so it waits to be confirmed; a refused one, or one with no engine there, is told.
// Either way the toast is the failing step's own text under the steps above it, and the message
// keeps the kind of the request's failure up to it.
TEST(SessionList, AStartTheEngineDidNotAnswerWaitsARefusedOneIsTold)
{
    struct Case {
        char const* name;
        std::string route; // the answer to POST /session; empty: no engine there
        char const* told; // the message the window is sent
        base::ErrorKind kind; // of the error it carries
        std::string toast_begins, toast_ends;
    };
    std::vector<Case> const cases = {
        { "refused",
            R"({"method": "POST", "path": "/session", "status": 500, "body": {"data": {"message": "disk full"}}})",
            "CommandFailed", base::ErrorKind::refused, "cannot create session: disk full", "" },
        { "never answered", R"({"method": "POST", "path": "/session", "delay": 4, "body": {}})",
            "StartUnconfirmed", base::ErrorKind::timed_out,
            "The engine has not confirmed the new session: cannot create session: the server at ",
            "/session?directory=%2Fp did not answer in time" },
        { "no engine", "", "CommandFailed", base::ErrorKind::unreachable,
            "cannot create session: cannot reach the server at http://127.0.0.1:1/session?directory=%2Fp: ",
            "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // For the case without a route the double is still started, but the client set below does
        // not point at it.
        Double d(R"({"routes": [)" + c.route + "]}");
        RootFixture f;
        connect_in_folder(f, d);
        // Replaces the client that connect_in_folder has just set. Either nothing is expected to
        // listen on port 1, or the limit of 1 s runs out well before the route's delay of 4.
        f.set([&](Root& r) {
            r.set_client(c.route.empty() ? qvx_api::Client("http://127.0.0.1:1", "token")
                                         : d.client->with_time_limit(1s));
        });
        EXPECT_EQ(run(f, "new_session"), R"({"ok":true})");
        std::optional<base::ErrorKind> kind;
        // The kind is read from the message as it passes, since the toast keeps the words and not
        // the kind.
        ASSERT_TRUE(await(f, c.told, [&](Msg const& m) { kind = kind_told(m); }));
        EXPECT_EQ(kind, c.kind);
        auto toast = f.r().toast.value_or("");
        // The beginning and the end are compared apart because the double's address in between
        // changes from run to run. An empty expectation matches any toast, so those cases rest on
        // the other end.
        EXPECT_TRUE(toast.starts_with(c.toast_begins)) << toast;
        EXPECT_TRUE(toast.ends_with(c.toast_ends)) << toast;
    }
}

// A scheduled task's session is titled after its prompt, made the active one, then sent the
// prompt; a refusal is told as the scheduled task's.
TEST(SessionList, AScheduledStartTitlesSelectsThenPrompts)
{
    Double d(R"({"routes": [
        {"method": "POST", "path": "/session", "body": {"id":"ses_new","title":"t","directory":"/p","time":{"created":1,"updated":2}}},
        {"method": "GET", "path": "/session", "body": []},
        {"method": "GET", "path": "/session/ses_new/message", "body": []},
        {"method": "POST", "path": "/session/ses_new/prompt_async", "status": 204, "raw": ""},
        {"method": "GET", "path": "/permission", "body": []},
        {"method": "GET", "path": "/question", "body": []}
    ]})");
    RootFixture f;
    connect_in_folder(f, d);
    // A first line too long for a title, then a second line that must be missing from the title
    // and present in the prompt.
    std::string first(100, 'x');
    auto prompt = first + "\nand then the rest";
    auto started = f.with([&](Root& r, ui::Window&, RootCx&) {
        return r.create_session_in("/p", false, Start { Start::Schedule { prompt } }, std::nullopt);
    });
    // Nothing comes back at this point. The start goes on in the background, and its steps arrive
    // as messages.
    EXPECT_FALSE(started.has_value());
    ASSERT_TRUE(await(f, "SchedulePrompt"));
    EXPECT_EQ(f.r().model().active_session_id(), "ses_new") << "active before the prompt is sent";
    auto made = requests_to(d, "/session");
    // The path also matches listings, so the creation is relied on to be the first request. The
    // emptiness check guards the index below.
    ASSERT_FALSE(made.empty());
    auto title = json(made[0].at("body").as_string()).as_object().at("title").as_string();
    // The title is cut from the prompt's first line to 60 characters: 59 of the 100 and an
    // ellipsis.
    EXPECT_EQ(title, std::string(59, 'x') + "\u2026");
    // Sending goes on after the awaited message, so this polls: settle runs the root's pending
    // work, and the sleep gives the loopback request time. The sleeps add up to 5 s at most.
    for (int i = 0; i < 200 && requests_to(d, "/session/ses_new/prompt_async").empty(); ++i) {
        settle(f);
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_FALSE(requests_to(d, "/session/ses_new/prompt_async").empty());
    auto sent = requests_to(d, "/session/ses_new/prompt_async")[0].at("body").as_string();
    // The second line arrives with the prompt, so the shortening touched the title alone.
    EXPECT_NE(std::string_view(sent).find("and then the rest"), std::string_view::npos) << sent;

    Double refused(R"({"routes": [
        {"method": "POST", "path": "/session", "status": 500, "body": {"data": {"message": "disk full"}}}
    ]})");
    RootFixture g;
    connect_in_folder(g, refused);
    // The same refusal as for a session made from the window, but started by a schedule, which
    // puts a sentence of its own before the steps.
    g.with([&](Root& r, ui::Window&, RootCx&) {
        return r.create_session_in("/p", false, Start { Start::Schedule { "nightly" } }, std::nullopt);
    });
    ASSERT_TRUE(await(g, "CommandFailed"));
    EXPECT_EQ(g.r().toast, "A scheduled task could not start a session: cannot create session: disk full");
}

TEST(BackgroundTasks, MessagingASubagentNeedsOneOpenAndShowsARefusal)
{
    Double d(R"({"routes": [
        {"method": "POST", "path": "/session/ses_child/prompt_async", "status": 500, "body": {"data": {"message": "it is done"}}}
    ]})");
    RootFixture f;
    EXPECT_EQ(
        run(f, "message_subagent", R"({"text":"hurry"})"), R"({"ok":false,"error":"no subagent is open"})");
    // A docked side session is what counts as an open subagent; the command needs no more than
    // these two fields.
    f.set([](Root& r) {
        model::Testing::split(r.model()).side_id = "ses_child";
        model::Testing::split(r.model()).docked = true;
    });
    EXPECT_EQ(
        run(f, "message_subagent", R"({"text":"hurry"})"), R"({"ok":false,"error":"server not ready"})");
    connect_in_folder(f, d);
    qvx_api::MessageInfo info;
    info.role = "assistant";
    info.agent = "explore";
    info.provider_id = "acme";
    info.model_id = "acme-large";
    // The prompt to the subagent repeats the agent and the model of its own messages, so it goes
    // on with the ones it had.
    f.set([&](Root& r) { model::Testing::message_infos(r.model())["ses_child"] = { info }; });
    EXPECT_EQ(run(f, "message_subagent", R"({"text":"hurry"})"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "SubagentMessageFailed"));
    EXPECT_EQ(f.r().toast, "Could not message the subagent: it is done");
    auto sent = requests_to(d, "/session/ses_child/prompt_async");
    ASSERT_EQ(sent.size(), 1u);
    auto body = std::string(sent[0].at("body").as_string());
    EXPECT_NE(body.find(R"("agent":"explore")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("modelID":"acme-large")"), std::string::npos) << body;

    // Through the pane's composer: a message the engine takes leaves the field empty.
    bind_keys(f.h.app());
    // The composer's field is there once the tasks pane has been drawn, so the pane is shown,
    // refreshed and drawn before the field is asked for.
    f.set([](Root& r) { r.show_pane(model::Pane::tasks); });
    f.h.window().refresh();
    f.h.draw();
    ASSERT_TRUE(f.r().tasks.subagent_field());
    // Typed text goes to the element with the focus, so the field has to hold it before the
    // keystrokes below.
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        w.focus(r.tasks.subagent_field()->field.read(cx).focus_handle);
    });
    f.h.type_text("  and then stop ");
    ASSERT_TRUE(f.h.keystroke("enter").has_value());
    f.h.run_until_parked();
    EXPECT_EQ(f.r().tasks.subagent_field()->field.read(f.h.app()).text(), "");
    // The refused message above is already in the list, so the second entry is the one waited for.
    // The wait gives up after about 5 s of sleeping.
    for (int i = 0; i < 500 && requests_to(d, "/session/ses_child/prompt_async").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(requests_to(d, "/session/ses_child/prompt_async").size(), 2u);
    auto second = std::string(requests_to(d, "/session/ses_child/prompt_async")[1].at("body").as_string());
    // The spaces typed around the message are trimmed before it is sent.
    EXPECT_NE(second.find(R"("text":"and then stop")"), std::string::npos) << second;
}

TEST(BackgroundTasks, AMessageToASubagentWaitsForTheEventStreamAsEveryPromptDoes)
{
    // No routes are needed: the test looks at whether and when the request goes out, not at how it
    // is answered.
    Double d("{}");
    RootFixture f;
    connect_in_folder(f, d);
    f.set([](Root& r) {
        model::Testing::split(r.model()).side_id = "ses_child";
        model::Testing::split(r.model()).docked = true;
    });
    // The window's event stream is about to be read, and never connects here.
    d.client->expect_events();
    // The ok means that the message was accepted, though it is still held back; the checks below
    // find it marked as sending with no request made.
    EXPECT_EQ(run(f, "message_subagent", R"({"text":"hurry"})"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "Sending"));
    EXPECT_TRUE(f.r().composer.sending());
    EXPECT_TRUE(requests_to(d, "/session/ses_child/prompt_async").empty());

    // The wait is bounded (15 s): then the message goes all the same, and the wait ends.
    auto limit = std::chrono::steady_clock::now() + 40s;
    // Both have to be reached, because the request may be seen before the sending mark is cleared.
    // Stopping at the request alone could fail the last check.
    while (std::chrono::steady_clock::now() < limit
        && (requests_to(d, "/session/ses_child/prompt_async").empty() || f.r().composer.sending())) {
        settle(f);
        std::this_thread::sleep_for(100ms);
    }
    // Exactly one request: the end of the wait sends the held message once and does not repeat it.
    EXPECT_EQ(requests_to(d, "/session/ses_child/prompt_async").size(), 1u);
    EXPECT_FALSE(f.r().composer.sending());
}
