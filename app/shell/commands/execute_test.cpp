// The executor against the engine double over loopback: commands run in a headless root,
// their worker jobs call the double, and their messages are applied as the pump does.

#include <app/core/jobs.hpp>
#include <app/model/testing.hpp>
#include <app/model/transcript.hpp>
#include <app/shell/testing.hpp>
#include <app/widgets/text_field.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/json.hpp>
#include <tests/support/messages.hpp>
#include <tests/support/temp_dir.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using core_testing::await;
using core_testing::RootFixture;
using core_testing::run;
using core_testing::settle;
using model::Command;
using qvx_api::testing::Double;

using test_support::json;

bool saw(std::vector<std::string> const& seen, std::string_view name)
{
    return std::find(seen.begin(), seen.end(), name) != seen.end();
}

constexpr std::string_view session_json
    = R"({"id":"ses_1","title":"New session","directory":"/p","time":{"created":1,"updated":2}})";

// The extra routes are spliced in ahead of the standard ones, so a non-empty argument has to end
// with a comma. Tests use this to replace an answer, for example a 500 for prompt_async, and so
// count on the earlier of two routes with the same method and path winning.
std::string scenario(std::string_view extra_routes = "")
{
    std::string const session(session_json);
    // One session text serves three answers: POST and PATCH return the bare object, while GET
    // wraps it in an array as a list of one.
    return R"({"routes": [)" + std::string(extra_routes) + R"(
        {"method": "POST", "path": "/session", "body": )"
        + session + R"(},
        {"method": "GET", "path": "/session", "body": [)"
        + session + R"(]},
        {"method": "GET", "path": "/session/ses_1/message", "body": []},
        {"method": "PATCH", "path": "/session/ses_1", "body": )"
        + session + R"(},
        {"method": "POST", "path": "/session/ses_1/prompt_async", "status": 204, "raw": ""},
        {"method": "POST", "path": "/session/ses_1/abort", "body": true},
        {"method": "GET", "path": "/permission", "body": []},
        {"method": "GET", "path": "/question", "body": []},
        {"method": "GET", "path": "/session/ses_1/todo", "body": []}
    ]})";
}

// The project path is the directory that session_json and titled() use, so their sessions belong
// to the active project. Tests declare the double before the fixture, so it is destroyed after the
// root that talks to it.
void connect(RootFixture& f, Double& d)
{
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::Testing::projects(r.model()) = { model::Project { "/p" } };
        model::Testing::active_project(r.model()) = "/p";
    });
}

// A session made through the command: made, selected, listed.
void start_session(RootFixture& f)
{
    EXPECT_EQ(run(f, "new_session"), R"({"ok":true})");
    EXPECT_TRUE(await(f, "SessionMade"));
    // The job selects the session, then lists the sessions.
    EXPECT_TRUE(await(f, "Sessions"));
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(f.r().model().active_session_id(), "ses_1");
}

TEST(Execute, SessionStartRenameAndPromptAgainstTheEngine)
{
    Double d(scenario());
    RootFixture f;
    connect(f, d);
    start_session(f);

    EXPECT_EQ(run(f, "rename_session", R"({"id":"ses_1","title":" Renamed "})"), R"({"ok":true})");
    EXPECT_TRUE(await(f, "Renamed"));

    // Nothing has been typed or attached yet, so this refusal comes straight from the command,
    // without a request.
    EXPECT_EQ(run(f, "send"), R"({"ok":false,"error":"composer is empty"})");
    EXPECT_EQ(run(f, "set_composer", R"({"text":"hello"})"), R"({"ok":true})");
    EXPECT_EQ(run(f, "send"), R"({"ok":true})");
    // The text is gone as soon as the command returns, before any answer has been applied.
    EXPECT_EQ(f.r().model().composer().text, "");
    // An absence can be judged only after the outstanding messages are drained, which is why this
    // goes through settle and not await.
    EXPECT_FALSE(saw(settle(f), "PromptRefused")) << "nothing comes back from a prompt the engine took";

    // Neither the accepted prompt nor its 204 marks a turn as running here. A test that needs one
    // sets busy_since by hand.
    EXPECT_EQ(run(f, "stop"), R"({"ok":false,"error":"no running turn"})");
    EXPECT_EQ(run(f, "rename_session", R"({"id":"ses_9","title":"x"})"),
        R"({"ok":false,"error":"no such session: ses_9"})");
}

TEST(Execute, ARefusedEventStreamLeavesTheEngineFailedAndStopSaysSo)
{
    Double d(scenario());
    RootFixture f;
    connect(f, d);
    // A client the engine does not know is refused its stream.
    f.set([&](Root& r) {
        // Replaces the client from connect with one for the same address and a wrong token, so the
        // failure is a refusal by a live engine and not a lost connection. The draft is there to
        // show at the end that the failure leaves it alone.
        r.set_client(qvx_api::Client(d.url(), "not the token"));
        model::Testing::composer(r.model()).text = "a draft";
    });
    // Cards waiting on it: a permission and a question.
    qvx_api::PermissionRequest asked;
    asked.id = "per_1", asked.session_id = "ses_1", asked.permission = "edit";
    f.set([&](Root& r) { r.model().set_permissions({ asked }); });
    qvx_api::QuestionRequest question;
    question.id = "que_1", question.session_id = "ses_1";
    f.set([&](Root& r) { r.model().set_questions({ question }); });
    // The requests must be in the model before the stream is opened, or the checks that they were
    // cleared would pass without proving anything.
    f.with([](Root& r, ui::Window&, RootCx&) { r.watch_events(); });
    ASSERT_TRUE(await(f, "ServerFailed"));
    EXPECT_TRUE(f.r().model().permissions().empty()) << "a dead engine's requests can never be answered";
    EXPECT_TRUE(f.r().model().questions().empty());
    auto const& server = f.r().model().server();
    EXPECT_EQ(server.status, model::ServerStatus::error);
    EXPECT_TRUE(server.error && server.error->starts_with("The engine refused its event stream: "))
        << server.error.value_or("");
    EXPECT_FALSE(f.r().client()) << "nothing more is asked of it";
    // The error is pasted into the expected JSON as it stands, so the comparison holds as long as
    // the message has no character that JSON would escape.
    EXPECT_EQ(
        run(f, "stop"), R"({"ok":false,"error":"the engine is not running: )" + *server.error + R"("})");
    EXPECT_EQ(f.r().model().composer().text, "a draft");
}

TEST(Execute, RefusedPromptComesBackIntoTheComposer)
{
    // The extra route takes the place of the 204 for the same path, so starting the session works
    // and the prompt alone fails.
    Double d(scenario(R"({"method": "POST", "path": "/session/ses_1/prompt_async", "status": 500,
        "body": {"name": "UnknownError", "data": {"message": "the model is away"}}},)"));
    RootFixture f;
    connect(f, d);
    start_session(f);
    run(f, "set_composer", R"({"text":"lost?"})");
    // The command still says ok: it hands the prompt on and returns, and the refusal arrives
    // afterwards as a message of its own.
    EXPECT_EQ(run(f, "send"), R"({"ok":true})");
    EXPECT_EQ(f.r().model().composer().text, "");
    EXPECT_TRUE(await(f, "PromptRefused"));
    // Applying PromptRefused restores the text that sending took out.
    EXPECT_EQ(f.r().model().composer().text, "lost?");
    // Asserted, not expected, because the next line dereferences the toast.
    ASSERT_TRUE(f.r().toast);
    EXPECT_TRUE(f.r().toast->starts_with("Could not send the prompt: ")) << *f.r().toast;
}

// With its worktree ("Yes", "With worktree") or without it ("Keep it"): the record comes back.
TEST(Execute, RefusedDeleteKeepsTheWorktree)
{
    // The first arguments leave removeWorktree out and the second set it to false. Both must end
    // the same way when the engine refuses, and each pass gets a fresh double and root.
    for (auto const* args : { R"({"id":"ses_1"})", R"({"id":"ses_1","removeWorktree":false})" }) {
        SCOPED_TRACE(args);
        Double d(scenario(R"({"method": "DELETE", "path": "/session/ses_1", "status": 500,
            "body": {"name": "UnknownError", "data": {"message": "busy"}}},)"));
        RootFixture f;
        connect(f, d);
        start_session(f);
        settings::SavedWorktree tree { "/p", "/p-tree", "b1" };
        f.set([&](Root& r) { r.model().record_worktree("ses_1", tree); });
        EXPECT_EQ(run(f, "delete_session", args), R"({"ok":true})");
        // The record leaves the model with the command itself, ahead of the engine's answer. That
        // is why a refusal has something to put back.
        EXPECT_FALSE(f.r().model().worktrees().contains("ses_1"));
        EXPECT_TRUE(await(f, "Deleted"));
        // The restored record travels as a WorktreeMade message following Deleted, so the map is
        // complete only once both have been applied.
        EXPECT_TRUE(await(f, "WorktreeMade"));
        ASSERT_TRUE(f.r().model().worktrees().contains("ses_1"));
        // Compares the whole record, so the repository, the tree's path and the branch must all
        // have survived the round trip.
        EXPECT_EQ(f.r().model().worktrees().at("ses_1"), tree);
    }
}

// A turn that would not stop: nothing is rewound or sent, and the abort's refusal is said.
TEST(Execute, SendNowEndsAtAFailedAbort)
{
    Double d(scenario(R"({"method": "POST", "path": "/session/ses_1/abort", "status": 500,
        "body": {"name": "UnknownError", "data": {"message": "still busy"}}},)"));
    RootFixture f;
    connect(f, d);
    start_session(f);
    // Calls the job directly, without the command in front of it; its messages still go through
    // the root's own channel, so await and the toast work as usual.
    ASSERT_TRUE(
        jobs::send_now(*d.client, "ses_1", "msg_2", "now", {}, std::nullopt, std::nullopt, *f.r().tx()));
    ASSERT_TRUE(await(f, "RetryFailed"));
    ASSERT_TRUE(f.r().toast);
    EXPECT_TRUE(f.r().toast->starts_with("Could not send now: ")) << *f.r().toast;
    EXPECT_NE(f.r().toast->find("still busy"), std::string::npos) << *f.r().toast;
    // Read after RetryFailed, when the job has already reported its outcome. The two paths are
    // those of the steps that would follow a successful abort: the rewind and the new prompt.
    for (auto const& request : d.requests()) {
        auto path = std::string(request.as_object().at("path").as_string());
        EXPECT_NE(path, "/session/ses_1/revert");
        EXPECT_NE(path, "/session/ses_1/prompt_async");
    }
}

TEST(Execute, AStopIsAnsweredWithWhatTheEngineSaidOrThatItDidNotAnswer)
{
    struct Case {
        char const* name;
        std::string route; // the abort's answer
        std::string reply; // the beginning of the waiting caller's answer
        std::string toast; // a part of the window's toast; empty: none
    };
    // The three rows are an engine that agrees, one that refuses and one that is too slow. In the
    // last, the delay must outlast the wait for an abort, so that the caller hears of a timeout
    // and not of the late success.
    std::vector<Case> const cases = {
        { "stopped", R"({"method": "POST", "path": "/session/ses_1/abort", "body": true},)", R"({"ok":true})",
            "" },
        { "refused",
            R"({"method": "POST", "path": "/session/ses_1/abort", "status": 500,
                "body": {"name": "UnknownError", "data": {"message": "still busy"}}},)",
            R"({"ok":false,"error":"Could not stop the turn: )", "still busy" },
        { "never answered",
            R"({"method": "POST", "path": "/session/ses_1/abort", "delay": 9, "body": true},)",
            R"({"ok":false,"error":"Could not stop the turn: )", "did not answer in time" },
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        Double d(scenario(k.route));
        RootFixture f;
        connect(f, d);
        start_session(f);
        // Marks the turn as running by hand. It is called again before the second stop, because a
        // stop that succeeded has cleared the mark and the next would be refused with "no running
        // turn".
        auto busy = [&] { f.set([](Root& r) { model::Testing::busy_since(r.model())["ses_1"] = 1.0; }); };

        // A caller that waits is told the engine's answer, within the automation's ten seconds.
        busy();
        auto [reply, answer] = reply_channel();
        auto start = std::chrono::steady_clock::now();
        // Goes in as an automation message with a reply channel, the path on which the caller
        // hears the engine's answer and not just that the stop was sent.
        f.handle(Msg::Automation { reply, Command::parse("stop", {}) });
        ASSERT_TRUE(await(f, "Stopped"));
        // The bound sits below the ten seconds the automation waits, which leaves it time to pass
        // the answer on. The slow row is the one that puts it to the test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        auto said = answer.recv_for(1s);
        ASSERT_TRUE(said);
        EXPECT_TRUE(base::json::write(*said).starts_with(k.reply)) << base::json::write(*said);
        // The toast column doubles as the verdict: it is empty in the "stopped" row, so the
        // session must no longer be running there, and filled in the other two, where the turn
        // must still count as running.
        EXPECT_EQ(f.r().model().is_running("ses_1"), !k.toast.empty())
            << "stopped only when the engine says so";

        // From the window, a Stop that did not happen is shown.
        busy();
        // Without a caller waiting, the command answers ok at once in all three rows, and a
        // failure can show itself only in the toast.
        EXPECT_EQ(run(f, "stop"), R"({"ok":true})");
        ASSERT_TRUE(await(f, "Stopped"));
        if (k.toast.empty()) {
            EXPECT_FALSE(f.r().toast) << f.r().toast.value_or("");
        } else {
            ASSERT_TRUE(f.r().toast);
            EXPECT_TRUE(f.r().toast->starts_with("Could not stop the turn: ")) << *f.r().toast;
            EXPECT_NE(f.r().toast->find(k.toast), std::string::npos) << *f.r().toast;
        }
    }
}

TEST(Execute, AcceptedDeleteRemovesTheWorktreeAndItsBranch)
{
    Double d(scenario(R"({"method": "DELETE", "path": "/session/ses_1", "body": true},)"));
    test_support::TempDir dir;
    auto repo = dir.path() / "repo";
    auto tree = dir.path() / "tree";
    // Runs git inside the repository and returns the shell's status, 0 for success. Output is
    // discarded, since some calls are expected to fail. The paths are put in single quotes and so
    // must not contain one.
    auto git = [&](std::string const& args) {
        return std::system(("git -C '" + repo.native() + "' " + args + " >/dev/null 2>&1").c_str());
    };
    std::filesystem::create_directories(repo);
    ASSERT_EQ(git("init -q -b main"), 0);
    // The new branch needs a commit to start from, and an empty one is enough. The identity is
    // given on the command line so that the test does not depend on the machine's git settings.
    ASSERT_EQ(git("-c user.name=t -c user.email=t@t commit -q --allow-empty -m one"), 0);
    ASSERT_EQ(git("worktree add -q -b side '" + tree.native() + "'"), 0);
    RootFixture f;
    connect(f, d);
    start_session(f);
    f.set([&](Root& r) {
        // The record names the real directories and branch made above; it is what tells the delete
        // which tree and branch to remove.
        r.model().record_worktree("ses_1", settings::SavedWorktree { repo.native(), tree.native(), "side" });
    });
    // removeWorktree is left out, and the tree and its branch are still expected to go: removal is
    // what happens unless the arguments say otherwise.
    EXPECT_EQ(run(f, "delete_session", R"({"id":"ses_1"})"), R"({"ok":true})");
    EXPECT_TRUE(await(f, "Deleted"));
    // No message is awaited for the end of the clean-up, so the disk is polled: up to 300 rounds
    // of 10 ms, about 3 seconds plus the time git takes. The loop goes on while either the tree or
    // the branch is still there.
    for (int i = 0; i < 300 && (std::filesystem::exists(tree) || git("rev-parse -q --verify side") == 0); ++i)
        std::this_thread::sleep_for(10ms);
    // The loop also ends when its rounds run out, so both conditions are checked again.
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_NE(git("rev-parse -q --verify side"), 0) << "the branch is deleted too";
    EXPECT_FALSE(saw(settle(f), "CommandFailed")) << "nothing failed";
}

TEST(Execute, PermissionAndQuestionReplies)
{
    Double d(scenario(R"({"method": "POST", "path": "/permission/per_1/reply", "body": true},
        {"method": "POST", "path": "/question/que_1/reply", "body": true},)"));
    RootFixture f;
    connect(f, d);
    start_session(f);
    // Without a pending request both kinds of reply are refused on the spot, before the engine is
    // asked.
    EXPECT_EQ(
        run(f, "permission_reply", R"({"reply":"once"})"), R"({"ok":false,"error":"no pending permission"})");
    EXPECT_EQ(run(f, "question_reject"), R"({"ok":false,"error":"no pending question"})");

    qvx_api::PermissionRequest p;
    p.id = "per_1";
    p.session_id = "ses_1";
    p.permission = "edit";
    f.set([&](Root& r) {
        r.model().set_permissions({ p });
        // Setting the list alone is not enough for the commands, which look at pending();
        // sync_active brings the active session's request there.
        r.model().sync_active();
    });
    // The request is for "edit" and not "browser". The refusal must leave it open, because the
    // next line answers the same request.
    EXPECT_EQ(run(f, "permission_allow_all_sites"),
        R"({"ok":false,"error":"the open request is not a browser site question"})");
    EXPECT_EQ(run(f, "permission_reply", R"({"reply":"always"})"), R"({"ok":true})");
    // Synchronised again to show that the answered request is gone from the list too, and does not
    // come back into pending().
    f.set([](Root& r) { r.model().sync_active(); });
    EXPECT_FALSE(f.r().model().pending().permission);

    qvx_api::QuestionRequest q;
    q.id = "que_1";
    q.session_id = "ses_1";
    f.set([&](Root& r) {
        r.model().set_questions({ q });
        r.model().sync_active();
    });
    EXPECT_EQ(run(f, "question_reply", R"({"answers":[["Yes"]]})"), R"({"ok":true})");
    // A reply that the engine refuses would arrive as ReplyFailed; success is silent, so its
    // absence is looked for after everything has settled.
    EXPECT_FALSE(saw(settle(f), "ReplyFailed")) << "a reply the engine took posts nothing";
}

TEST(Execute, ModeWithoutSessionIsKeptForTheNextOne)
{
    RootFixture f;
    // No client has been connected, so this can succeed only by keeping the mode in the model.
    EXPECT_EQ(run(f, "set_permission_mode", R"({"mode":"plan"})"), R"({"ok":true})");
    EXPECT_EQ(f.r().model().mode(), qvx_api::PermissionMode::plan);
    // With a session active the same command has to reach the engine, and without a client it is
    // refused.
    f.set([](Root& r) { model::Testing::active_session_id(r.model()) = "ses_1"; });
    EXPECT_EQ(
        run(f, "set_permission_mode", R"({"mode":"auto"})"), R"({"ok":false,"error":"server not ready"})");
}

TEST(Execute, VerdictsAndFeaturesStillToComeAnswerErrors)
{
    RootFixture f;
    struct Case {
        std::string_view name;
        std::string_view args;
        std::string_view answer;
    };
    // The rows run in order against one root, so earlier ones set the scene for later ones: the
    // second git_push is refused because the first is still running. "Send" with a capital shows
    // that names are matched by case.
    Case const cases[] = {
        { "Send", "{}", R"({"ok":false,"error":"unsupported action: Send"})" },
        { "rewind", "{}", R"({"ok":false,"error":"rewind needs a messageId"})" },
        // Held until the engine, starting, is ready.
        { "new_session", "{}", R"({"ok":true})" },
        { "send", "{}", R"({"ok":false,"error":"server not ready"})" },
        // The drawn window lists its controls, so there is always one to take focus.
        { "focus_next", "{}", R"({"ok":true})" },
        { "jump_chapter", R"({"index":0})", R"({"ok":false,"error":"no chapter 0"})" },
        // Kinds only the view's handlers build have no name to parse.
        { "open_chapters", "{}", R"({"ok":false,"error":"unsupported action: open_chapters"})" },
        { "open_browser", R"({"url":"ftp://files"})",
            R"({"ok":false,"error":"only http and https pages can be shown, not ftp:"})" },
        { "terminal_input", "{}", R"({"ok":false,"error":"terminal_input needs a text"})" },
        { "git_push", "{}", R"({"ok":true})" },
        { "git_push", "{}", R"({"ok":false,"error":"a git command is still running"})" },
        { "stop_dictation", "{}", R"({"ok":true})" },
        { "open_palette", "{}", R"({"ok":true})" },
        { "close_settings", "{}", R"({"ok":true})" },
        { "open_pane", R"({"pane":"tasks"})", R"({"ok":true})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(run(f, c.name, c.args), c.answer) << c.name;
    EXPECT_EQ(f.r().model().panes().right, model::Pane::tasks);
    // The second git_push is the last row to be refused, and the commands after it succeed without
    // taking its toast away.
    EXPECT_EQ(f.r().toast, "a git command is still running");
}

// The history popup

qvx_api::Session titled(std::string id, std::string title, double updated)
{
    // The update time is set because the expected order of hits depends on it; fields not named
    // here keep their defaults.
    qvx_api::Session s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.directory = "/p";
    s.time.updated = updated;
    return s;
}

// Joins id and snippet into one string per hit, so that a single comparison checks the hits, their
// order and their text.
std::vector<std::string> hit_ids(RootFixture& f)
{
    std::vector<std::string> ids;
    for (auto const& h : f.r().history.state().results)
        ids.push_back(h.session_id + ": " + h.snippet);
    return ids;
}

void field_event(RootFixture& f, text_field::TextFieldEvent event)
{
    // Ends this helper alone if the popup has no field; the test itself would go on.
    ASSERT_TRUE(f.r().history.field());
    // Held in a local of its own, because the event may close the popup, and history then no
    // longer has a field while the emit is still under way.
    auto field = f.r().history.field()->field;
    field.update(
        f.h.app(), [&](text_field::TextField&, text_field::TextField::Cx& cx) { cx.emit(std::move(event)); });
}

TEST(History, WithoutAServerTheSessionsAndTextsInMemoryAnswerAndTheFieldDrivesIt)
{
    RootFixture f;
    f.set([](Root& r) {
        // The times 10 and 20 make ses_2 the more recent session, which fixes the order in the
        // results below.
        r.model().set_sessions({ titled("ses_1", "Fix the parser", 10), titled("ses_2", "Write docs", 20) });
        model::Testing::active_session_id(r.model()) = "ses_2";
        // Message text is in memory for the active session alone, so ses_1 can be found only by
        // its title. The double space in the text is deliberate: the snippet is expected with a
        // single one.
        model::Testing::transcript(r.model()) = model::messages_of(
            test_support::messages(R"([{"info":{"id":"m1","sessionID":"ses_2","role":"user"},
        "parts":[{"id":"p1","sessionID":"ses_2","messageID":"m1","type":"text","text":"why does  the parser fail"}]}])"));
    });

    EXPECT_EQ(run(f, "search_history", R"({"text":"parser"})"), R"({"ok":true})");
    // A reference to the live state: the later checks through h see each new search without
    // fetching it again.
    auto const& h = f.r().history.state();
    EXPECT_TRUE(h.open);
    // Without a server there is nothing to wait for, so the results are in place when the command
    // returns.
    EXPECT_FALSE(h.loading);
    EXPECT_EQ(h.query, "parser");
    // "parser" hits ses_2 through its message and ses_1 through its title, and the more recent
    // one, 20 against 10, comes first.
    EXPECT_EQ(hit_ids(f),
        (std::vector<std::string> { "ses_2: why does the parser fail", "ses_1: Fix the parser" }));
    ASSERT_TRUE(f.r().history.field());
    auto const& field = f.r().history.field()->field.read(f.h.app());
    EXPECT_EQ(field.text(), "parser");
    EXPECT_EQ(field.placeholder, "Search titles and messages");

    // Every change of the field searches its whole text, also when it is empty.
    field_event(f, { text_field::TextFieldEvent::Changed { "docs" } });
    EXPECT_EQ(h.query, "docs");
    // ses_2 matches by its title this time, so the title stands as the snippet in place of the
    // message text.
    EXPECT_EQ(hit_ids(f), (std::vector<std::string> { "ses_2: Write docs" }));
    field_event(f, { text_field::TextFieldEvent::Changed { "" } });
    // An empty query matches both sessions, and with nothing to quote the snippets are empty.
    EXPECT_EQ(hit_ids(f), (std::vector<std::string> { "ses_2: ", "ses_1: " })) << "recent sessions first";

    // Cancel closes; opening again searches the stored query.
    field_event(f, { text_field::TextFieldEvent::Cancel {} });
    EXPECT_FALSE(h.open);
    EXPECT_FALSE(f.r().history.field());
    // Only the key binding and the palette open it: no name to parse.
    auto opened = f.with([](Root& r, ui::Window& w, RootCx& cx) {
        // Dispatched as a value, since there is no text form to run it by.
        return r.dispatch(Command::OpenHistory {}, Feedback::silent(), w, cx);
    });
    EXPECT_EQ(base::json::write(opened), R"({"ok":true})");
    EXPECT_TRUE(h.open);
    // The stored query is the empty one from before Cancel, which is why both sessions are listed
    // again.
    EXPECT_EQ(h.results.size(), 2u);

    // Submit opens the highlighted hit and closes the popup; with no hits it does nothing.
    field_event(f, { text_field::TextFieldEvent::Changed { "nothing like it" } });
    // The popup must stay open here, since there is no hit that could be selected.
    field_event(f, { text_field::TextFieldEvent::Submit { "nothing like it" } });
    EXPECT_TRUE(h.open);
    field_event(f, { text_field::TextFieldEvent::Changed { "fix" } });
    // The event's own text matches no session, so ending up in ses_1 shows that Submit takes the
    // highlighted hit and does not search again. The lower-case "fix" finding "Fix the parser"
    // shows that case is ignored.
    field_event(f, { text_field::TextFieldEvent::Submit { "ignored" } });
    EXPECT_FALSE(h.open);
    // The active session was ses_2 until now, so this change can come only from the submitted hit.
    EXPECT_EQ(f.r().model().active_session_id(), "ses_1");
}

TEST(History, TheServerSearchReadsSnippetsOfTheFirstTenAndAnswersTheAutomationCaller)
{
    std::string sessions;
    // Builds twelve sessions, two more than the ten whose messages are read. Only ses_2 gets a
    // message route in the double, so reading the others fails and puts the fallback to the title
    // to use.
    for (int i = 1; i <= 12; ++i)
        sessions += std::string(i > 1 ? "," : "") + R"({"id":"ses_)" + std::to_string(i)
            + R"(","title":"Session )" + std::to_string(i)
            + R"(","directory":"/p","time":{"created":1,"updated":)" + std::to_string(i) + "}}";
    Double d(R"({"routes": [
        {"method": "GET", "path": "/session", "body": [)"
        + sessions + R"(]},
        {"method": "GET", "path": "/session/ses_2/message", "body": [{"info":{"id":"m1","sessionID":"ses_2","role":"assistant"},
            "parts":[{"id":"p1","sessionID":"ses_2","messageID":"m1","type":"text","text":"the flaky test was a race"}]}]}
    ]})");
    RootFixture f;
    connect(f, d);
    auto [reply, answer_rx] = reply_channel();
    // The blanks around the word are part of the test: the engine must be asked for "flaky"
    // without them.
    f.handle(Msg::Automation { reply, Command::parse("search_history", json(R"({"text":" flaky "})")) });
    EXPECT_TRUE(f.r().history.state().loading);
    EXPECT_FALSE(answer_rx.try_recv()) << "answered once the hits are in place";
    ASSERT_TRUE(await(f, "HistoryResults"));
    auto answer = answer_rx.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(base::json::write(*answer), R"({"ok":true})");

    auto ids = hit_ids(f);
    // All twelve are listed although ten are read; the limit applies to the snippets and not to
    // the hits.
    ASSERT_EQ(ids.size(), 12u);
    // ses_1 has the oldest update time and still comes first, so the order of the engine's answer
    // is kept here and not sorted by time.
    EXPECT_EQ(ids[0], "ses_1: Session 1") << "a session whose messages cannot be read keeps its title";
    EXPECT_EQ(ids[1], "ses_2: the flaky test was a race");
    EXPECT_EQ(ids[11], "ses_12: Session 12");
    EXPECT_FALSE(f.r().history.state().loading);
    int reads = 0;
    for (auto const& r : d.requests()) {
        auto const& o = r.as_object();
        std::string path(o.at("path").as_string());
        if (path == "/session") {
            EXPECT_EQ(o.at("query").as_object().at("search").as_string(), "flaky");
        }
        if (path.ends_with("/message")) {
            ++reads;
            // ses_11 is the first session past the limit. A read of ses_12 would not be caught
            // here, but it would raise the count checked below.
            EXPECT_NE(path, "/session/ses_11/message");
        }
    }
    EXPECT_EQ(reads, 10);
}

TEST(History, AFailedOrStaleAnswerLeavesTheNewestSearchInCharge)
{
    // The session list always fails in this test, so any hit that appears has to come from the
    // sessions in memory.
    Double d(
        R"({"routes": [{"method": "GET", "path": "/session", "status": 500, "body": {"name":"UnknownError","data":{"message":"index broken"}}}]})");
    RootFixture f;
    connect(f, d);
    f.set([](Root& r) { r.model().set_sessions({ titled("ses_1", "Fix the parser", 10) }); });
    EXPECT_EQ(run(f, "search_history", R"({"text":"parser"})"), R"({"ok":true})");
    // Remembers the first search's number; the next search takes a new one, which makes this one
    // stale.
    auto const stale = f.r().history.state().generation;
    EXPECT_EQ(run(f, "search_history", R"({"text":"fix"})"), R"({"ok":true})");
    // The first search's answer, whatever it holds, changes nothing but is still answered.
    auto [reply, answer_rx] = reply_channel();
    // The hand-made answer carries a hit that is nowhere in the model, so ses_9 would give itself
    // away if a stale answer were let through.
    f.handle(Msg::HistoryResults { std::vector { history::hit("ses_9", "old", "/p", 1, "") }, reply, stale });
    EXPECT_TRUE(answer_rx.try_recv());
    // Still loading, because the second search's own answer has not been applied yet.
    EXPECT_TRUE(f.r().history.state().loading);
    // The server fails: the sessions in memory answer.
    for (int i = 0; i < 2 && f.r().history.state().loading; ++i)
        ASSERT_TRUE(await(f, "HistoryResults"));
    // Two searches were started, so up to two answers can arrive and the first may be the stale
    // one. That is why the loop above awaits at most two messages and stops as soon as loading
    // ends.
    EXPECT_FALSE(f.r().history.state().loading);
    EXPECT_EQ(hit_ids(f), (std::vector<std::string> { "ses_1: Fix the parser" }));
}

}
