// The changes of a session and git through the root, as the window runs them: loads against the
// engine double, review comments drafted, refused, edited and sent, a failed send given back, and
// git requests against a real repository with refusals shown in git's words.

#include <app/changes/git.hpp>
#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/json.hpp>
#include <tests/support/temp_dir.hpp>

#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using core_testing::await;
using core_testing::RootFixture;
using model::Command;
using qvx_api::testing::Double;
namespace fs = std::filesystem;

using test_support::json;

// Dispatches the command and publishes within the same root turn, since publishing is what asks
// for follow-up work such as a session's first load. The answer comes back as JSON text, so a test
// can compare it with a literal.
std::string run_published(RootFixture& f, std::string_view name, std::string_view args = "{}")
{
    auto value = f.with([&](Root& r, ui::Window& w, RootCx& cx) {
        auto out = r.dispatch(Command::parse(name, json(args)), Feedback::silent(), w, cx);
        r.publish(w, cx);
        return out;
    });
    return base::json::write(value);
}

// The folder is spliced in unescaped, so it must hold no quote or backslash.
std::string session(std::string_view folder)
{
    return R"({"id":"ses_1","title":"New session","directory":")" + std::string(folder)
        + R"(","time":{"created":1,"updated":2}})";
}

// `extra` is placed ahead of the standard routes and must be empty or end with a comma. Tests that
// repeat a path from the list below, such as a failing prompt_async, rely on the earlier of two
// matching routes being the one answered.
std::string scenario(std::string_view folder, std::string_view extra)
{
    auto s = session(folder);
    return R"({"routes": [)" + std::string(extra) + R"(
        {"method": "POST", "path": "/session", "body": )"
        + s + R"(},
        {"method": "GET", "path": "/session", "body": [)"
        + s + R"(]},
        {"method": "GET", "path": "/session/ses_1/message", "body": []},
        {"method": "POST", "path": "/session/ses_1/prompt_async", "status": 204, "raw": ""},
        {"method": "GET", "path": "/permission", "body": []},
        {"method": "GET", "path": "/question", "body": []},
        {"method": "GET", "path": "/session/ses_1/todo", "body": []}
    ]})";
}

// Takes the root to an active ses_1 in `folder`. The ASSERT at the end leaves only this helper, so
// a test carries on even when the session was not made.
void start(RootFixture& f, Double& d, std::string const& folder)
{
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::Testing::projects(r.model()) = { model::Project { folder } };
        model::Testing::active_project(r.model()) = folder;
    });
    EXPECT_EQ(run_published(f, "new_session"), R"({"ok":true})");
    EXPECT_TRUE(await(f, "SessionMade"));
    EXPECT_TRUE(await(f, "Sessions"));
    ASSERT_EQ(f.r().model().active_session_id(), "ses_1");
}

// Adds each comparison as 0 or 1. Only the path is compared, so requests with different methods on
// one path count together.
std::size_t requests_to(Double const& d, std::string_view path)
{
    std::size_t n = 0;
    for (auto const& r : d.requests())
        n += r.as_object().at("path").as_string() == path;
    return n;
}

// Gives the first prompt's body as the text that was posted, which the caller parses again. An
// empty string means that none has arrived yet, and the polling loop below depends on that.
std::string posted_prompt(Double const& d)
{
    for (auto const& r : d.requests()) {
        auto const& o = r.as_object();
        if (o.at("path").as_string() == "/session/ses_1/prompt_async")
            return std::string(o.at("body").as_string());
    }
    return {};
}

// Answered late enough that the first load is still in flight once the session has started.
constexpr std::string_view one_change
    = R"({"method": "GET", "path": "/session/ses_1/diff", "delay": 0.5, "body": [{"file":"/p/src/a.rs","before":"one\ntwo\nthree\n","after":"one\n2\nthree\n","additions":0,"deletions":0}]},)";

// Needs an open draft, because the optional is dereferenced unchecked.
void type(RootFixture& f, std::string_view text)
{
    f.with([&](Root& r, ui::Window&, RootCx& cx) {
        auto field = r.changes.review_draft()->editing.field;
        text_field::type_into_entity(field, text, cx.app());
    });
}

TEST(Changes, OneLoadAtATimeThenTheReviewTravelsAsOnePrompt)
{
    Double d(scenario("/p", one_change));
    RootFixture f;
    start(f, d, "/p");
    // Publishing after the session started has already asked for its first load.
    EXPECT_TRUE(f.r().changes.diff_loading());
    // Run here for the publish that comes with it: the route's half-second delay keeps the first
    // load in flight, so a second load started now would raise the count below to 2.
    run_published(f, "refresh_git");
    EXPECT_TRUE(await(f, "Diff"));
    EXPECT_EQ(requests_to(d, "/session/ses_1/diff"), 1u) << "publishing during the load started no other";
    EXPECT_EQ(run_published(f, "open_pane", R"({"pane":"diff"})"), R"({"ok":true})");
    EXPECT_TRUE(await(f, "Diff"));
    EXPECT_EQ(requests_to(d, "/session/ses_1/diff"), 2u) << "opening the pane loads the changes again";
    ASSERT_EQ(f.r().model().diff().files.size(), 1u);
    // The engine sent /p/src/a.rs; the model holds the path relative to the session's folder, /p,
    // and comments must name the file that way.
    EXPECT_EQ(model::Testing::diff(f.r().model()).files[0].path, "src/a.rs");
    EXPECT_EQ(model::Testing::diff(f.r().model()).files[0].additions, 1u);

    // A draft on the removed line 2: typed, edited, added.
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.changes.open_review_draft(r, "src/a.rs", 2, true, w, cx);
    });
    type(f, "use a nmae");
    f.with([](Root& r, ui::Window&, RootCx& cx) {
        auto field = r.changes.review_draft()->editing.field;
        field.update(cx.app(),
            [](text_field::TextField& t, text_field::TextField::Cx& c) { t.set_text("use a name", c); });
    });
    // The text is read from the field when the draft is finished, so the edited wording is stored
    // and not what was first typed.
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.changes.finish_review_comment(r, true, w, cx); });
    EXPECT_FALSE(f.r().changes.review_draft());
    ASSERT_EQ(f.r().model().diff().comments.size(), 1u);
    EXPECT_EQ(model::Testing::diff(f.r().model()).comments[0].text, "use a name");
    EXPECT_TRUE(model::Testing::diff(f.r().model()).comments[0].removed);

    // Only spaces: the draft goes and nothing is added.
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.changes.open_review_draft(r, "src/a.rs", 2, false, w, cx);
    });
    type(f, "   ");
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.changes.finish_review_comment(r, true, w, cx); });
    EXPECT_EQ(f.r().model().diff().comments.size(), 1u);
    EXPECT_FALSE(f.r().changes.review_draft());

    // Refused (the file is no longer among the changes): the typed text is kept in its draft.
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        // Opening a draft does not check the path. The refusal comes only when the comment is
        // finished, after the user has typed, which is why the text must survive it.
        r.changes.open_review_draft(r, "gone.rs", 4, false, w, cx);
    });
    type(f, "keep me");
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.changes.finish_review_comment(r, true, w, cx); });
    ASSERT_TRUE(f.r().changes.review_draft());
    EXPECT_EQ(f.r().changes.review_draft()->editing.field.read(f.h.app()).text(), "keep me");
    ASSERT_TRUE(f.r().toast);
    EXPECT_EQ(*f.r().toast, "not a changed file: gone.rs");
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.changes.finish_review_comment(r, false, w, cx); });
    EXPECT_FALSE(f.r().changes.review_draft()) << "cancel drops it";

    // Ctrl+Enter in a typed draft: added and sent in one step.
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.changes.open_review_draft(r, "src/a.rs", 2, false, w, cx);
    });
    type(f, "and here");
    // The draft becomes a second comment before the prompt is built, so both travel together. The
    // list is emptied at once, without waiting for the engine's answer.
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.changes.send_review_key(r, w, cx); });
    EXPECT_TRUE(f.r().model().diff().comments.empty());
    // The request is posted off this thread, so the test polls for it, for at most 200 rounds of
    // 10 ms, about 2 seconds.
    for (int i = 0; i < 200 && posted_prompt(d).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    auto body = json(posted_prompt(d));
    auto text = std::string(body.at("parts").at(0).at("text").as_string());
    EXPECT_EQ(text,
        "Please address these review comments on your changes:\n\n## src/a.rs\n\nsrc/a.rs:2 (removed "
        "line)\n> -two\n"
        "use a name\n\nsrc/a.rs:2\n> +2\nand here");
    // Sending took the comments out of the model, so a repeated send is refused and cannot post
    // them twice.
    EXPECT_EQ(run_published(f, "send_review"), R"({"ok":false,"error":"no review comments"})");
}

// A draft belongs to the session it was opened in: leaving that session, or sending the review,
// drops it, and it is never added to another session.
TEST(Changes, AReviewDraftGoesWithItsSession)
{
    Double d(scenario("/p", one_change));
    RootFixture f;
    start(f, d, "/p");
    EXPECT_TRUE(await(f, "Diff"));
    auto open_draft = [&] {
        f.with([](Root& r, ui::Window& w, RootCx& cx) {
            r.changes.open_review_draft(r, "src/a.rs", 2, false, w, cx);
        });
        type(f, "rename it");
    };
    open_draft();
    ASSERT_TRUE(f.r().changes.review_draft());
    EXPECT_EQ(f.r().changes.review_draft()->session_id, "ses_1");
    // ses_1 is already the active session: choosing a session drops the draft even when the id
    // does not change.
    run_published(f, "select_session", R"({"id":"ses_1"})");
    EXPECT_FALSE(f.r().changes.review_draft()) << "select_session";

    open_draft();
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.folder_picked("/elsewhere", w, cx); });
    EXPECT_FALSE(f.r().model().active_session_id());
    EXPECT_FALSE(f.r().changes.review_draft()) << "a folder that leaves the session";

    // Loads the changes of ses_1 again, so that src/a.rs is a changed file and the missing comment
    // below can be put down to the session alone.
    run_published(f, "select_session", R"({"id":"ses_1"})");
    EXPECT_TRUE(await(f, "Diff"));
    // A draft opened while ses_0 was shown.
    f.set([](Root& r) { model::Testing::active_session_id(r.model()) = "ses_0"; });
    // The id was written straight into the model, so no session switch runs that would drop the
    // draft. It records ses_0 and is still open when ses_1 returns, which leaves
    // finish_review_comment to compare the two.
    open_draft();
    f.set([](Root& r) { model::Testing::active_session_id(r.model()) = "ses_1"; });
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.changes.finish_review_comment(r, true, w, cx); });
    EXPECT_TRUE(f.r().model().diff().comments.empty()) << "typed for ses_0, never added to ses_1";

    // Gives the review something to send, as an empty list is refused with "no review comments".
    EXPECT_EQ(run_published(f, "add_diff_comment", R"({"path":"src/a.rs","line":2,"text":"one"})"),
        R"({"ok":true})");
    open_draft();
    EXPECT_EQ(run_published(f, "send_review"), R"({"ok":true})");
    EXPECT_FALSE(f.r().changes.review_draft()) << "send_review";
}

TEST(Changes, AFailedSendComesBackAsComposerText)
{
    // The 500 route stands before the scenario's own 204 for the same path, which makes the send
    // fail.
    Double d(scenario("/p",
        std::string(one_change)
            + R"({"method": "POST", "path": "/session/ses_1/prompt_async", "status": 500, "body": {"name": "UnknownError", "data": {"message": "the model is away"}}},)"));
    RootFixture f;
    start(f, d, "/p");
    EXPECT_TRUE(await(f, "Diff"));
    EXPECT_EQ(run_published(f, "add_diff_comment", R"({"path":"src/a.rs","line":2,"text":"rename it"})"),
        R"({"ok":true})");
    // The command answers ok once the send has started; the engine's refusal arrives later as a
    // message of its own.
    EXPECT_EQ(run_published(f, "send_review"), R"({"ok":true})");
    EXPECT_TRUE(await(f, "PromptRefused"));
    auto const& composer = f.r().model().composer().text;
    // Sending empties the comment list, so the composer is where the user finds the review's text
    // again.
    EXPECT_TRUE(composer.starts_with("Please address these review comments")) << composer;
    EXPECT_NE(composer.find("rename it"), std::string::npos) << "the comments are in it";
}

TEST(Changes, ChangesRebuiltFromEditCallsStopAtTheRevert)
{
    // An assistant message holding one completed edit call, which replaces "a" with "b" in `file`.
    auto edit = [](std::string_view id, std::string_view file) {
        return R"({"info":{"id":")" + std::string(id)
            + R"(","role":"assistant"},"parts":[{"type":"tool","tool":"edit","state":{"status":"completed","input":{"filePath":")"
            + std::string(file) + R"(","oldString":"a","newString":"b"}}}]})";
    };
    // The engine reports no changes, so the files can only come from the edit calls in the
    // messages. The message route here takes the place of the scenario's empty one.
    Double d(scenario("/p",
        R"({"method": "GET", "path": "/session/ses_1/diff", "delay": 0.5, "body": []},
           {"method": "GET", "path": "/session/ses_1/message", "body": [)"
            + edit("m1", "/p/kept.rs") + "," + edit("m2", "/p/rewound.rs") + "]},"));
    RootFixture f;
    start(f, d, "/p");
    EXPECT_TRUE(await(f, "Diff"));
    ASSERT_EQ(f.r().model().diff().files.size(), 2u);
    // A revert at m2 undoes that message as well as what follows it, so only the edit in m1 still
    // counts.
    f.set([](Root& r) {
        model::Testing::reverts(r.model())["ses_1"] = qvx_api::SessionRevert { "m2", std::nullopt };
    });
    // The files already loaded do not follow the revert by themselves; opening the pane loads them
    // again.
    run_published(f, "open_pane", R"({"pane":"diff"})");
    EXPECT_TRUE(await(f, "Diff"));
    ASSERT_EQ(f.r().model().diff().files.size(), 1u);
    EXPECT_EQ(model::Testing::diff(f.r().model()).files[0].path, "kept.rs");
}

// A repository with one commit, a bare remote beside it, and git told nothing of the user's setup.
struct Repo {
    // Must stay the first member: `work` and `remote` are built from its path. Members are
    // destroyed in reverse, so `env` goes before the directory holding the config file it points
    // to.
    test_support::TempDir dir;
    test_support::EnvGuard env;
    std::string work = (dir.path() / "work").native();
    std::string remote = (dir.path() / "remote.git").native();
    Repo()
    {
        // With the system file skipped and the global one replaced, the machine's own settings
        // cannot change a result. The identity is written because git needs one to commit.
        env.set("GIT_CONFIG_NOSYSTEM", "1");
        env.set("GIT_CONFIG_GLOBAL", dir.write("gitconfig", "[user]\n\tname = T\n\temail = t@t\n").native());
        fs::create_directories(work);
        fs::create_directories(remote);
        // Naming the branch keeps it from depending on git's default, as the tests compare it with
        // "main".
        EXPECT_TRUE(git::git(work, { "init", "-q", "-b", "main" }));
        EXPECT_TRUE(git::git(remote, { "init", "-q", "--bare", "-b", "main" }));
        EXPECT_TRUE(git::git(work, { "remote", "add", "origin", remote }));
        // Written but not added, so the tree starts dirty and the first commit has something to
        // take.
        test_support::write_file(fs::path(work) / "a.txt", "one\n");
    }
};

TEST(Changes, GitThroughTheRootCommitPushAndARefusal)
{
    Repo repo;
    RootFixture f({}, repo.work);
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = repo.work; });
    EXPECT_EQ(run_published(f, "refresh_git"), R"({"ok":true})");
    // The request has only started; its answer is taken in by the await below, and until then the
    // label says so.
    EXPECT_EQ(f.r().changes.status_label(f.r()), "Reading git status\u2026");
    EXPECT_TRUE(await(f, "Git"));
    ASSERT_TRUE(f.r().model().git());
    EXPECT_TRUE(f.r().model().git()->dirty);
    EXPECT_EQ(f.r().changes.status_label(f.r()), "main");

    EXPECT_EQ(run_published(f, "git_commit", R"({"message":"First"})"), R"({"ok":true})");
    // The commit above answered ok when it started, not when it ended, so it is still in flight
    // and the push is refused.
    EXPECT_EQ(run_published(f, "git_push"), R"({"ok":false,"error":"a git command is still running"})");
    EXPECT_EQ(*f.r().toast, "a git command is still running");
    EXPECT_FALSE(f.r().changes.push_enabled(f.r()));
    EXPECT_TRUE(await(f, "Git"));
    EXPECT_EQ(*f.r().toast, "Changes committed");
    EXPECT_FALSE(f.r().model().git()->dirty);
    // The escape is an up arrow and takes exactly four hex digits, so the last 1 is the count of
    // commits not yet pushed.
    EXPECT_EQ(f.r().changes.push_label(f.r()), "Push \u21911");

    // From the automation socket the caller waits for git's answer.
    auto [reply_tx, reply_rx] = base::channel<base::json::Value>();
    f.handle(Msg::Automation { reply_tx, Command::parse("git_push", json("{}")) });
    // The reply is sent when the push is done. Reading the channel before this would find it
    // empty, and the dereference below has no check.
    EXPECT_TRUE(await(f, "Git"));
    EXPECT_EQ(base::json::write(*reply_rx.try_recv()), R"({"ok":true})");
    EXPECT_EQ(*f.r().toast, "Pushed");
    EXPECT_EQ(f.r().model().git()->ahead, 0u);

    // A pre-receive hook that exits non-zero makes the remote refuse the whole push, and git
    // passes on its stderr with "remote: " in front.
    auto hook = fs::path(repo.remote) / "hooks" / "pre-receive";
    test_support::write_file(hook, "#!/bin/sh\necho 'pushes are closed today' >&2\nexit 1\n");
    // Git skips a hook that is not executable, and the push would then succeed.
    fs::permissions(hook, fs::perms::owner_all);
    test_support::write_file(fs::path(repo.work) / "a.txt", "two\n");
    run_published(f, "git_commit", R"({"message":"Second"})");
    EXPECT_TRUE(await(f, "Git"));
    auto [refused_tx, refused_rx] = base::channel<base::json::Value>();
    f.handle(Msg::Automation { refused_tx, Command::parse("git_push", json("{}")) });
    EXPECT_TRUE(await(f, "Git"));
    EXPECT_EQ(*f.r().toast, "remote: pushes are closed today") << "the toast shows git's first line";
    auto answer = base::json::write(*refused_rx.try_recv());
    EXPECT_NE(answer.find("pre-receive hook declined"), std::string::npos)
        << "the caller gets git's whole text: " << answer;
    // The refused push leaves the second commit local, so the branch is one ahead again.
    EXPECT_EQ(f.r().model().git()->ahead, 1u);
}

TEST(Changes, LateGitAnswersForAnotherFolderAreDropped)
{
    Repo repo;
    test_support::TempDir other;
    RootFixture f({}, repo.work);
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = repo.work; });
    run_published(f, "refresh_git");
    // Nothing is awaited between the two, so the first request is still unanswered when this one
    // is asked for.
    run_published(f, "refresh_git");
    EXPECT_EQ(f.r().changes.git().requested, 1u) << "a second refresh of the same folder waits for the first";
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = other.path().native(); });
    run_published(f, "refresh_git");
    EXPECT_EQ(f.r().changes.git().requested, 2u) << "another folder starts at once";
    // One wait for each request. Whichever answer comes first, the one for repo.work must leave
    // the model untouched.
    EXPECT_TRUE(await(f, "Git"));
    EXPECT_TRUE(await(f, "Git"));
    EXPECT_FALSE(f.r().model().git()) << "the old folder's answer never replaced the new one's";
    EXPECT_EQ(f.r().changes.status_label(f.r()), "Not a git repository");
}

TEST(Changes, AnotherFoldersStatusIsNotShownWhileItsOwnLoads)
{
    Repo repo;
    auto other = (repo.dir.path() / "other").native();
    fs::create_directories(other);
    // A different branch name tells the two folders' answers apart.
    EXPECT_TRUE(git::git(other, { "init", "-q", "-b", "side" }));
    RootFixture f({}, repo.work);
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = repo.work; });
    run_published(f, "refresh_git");
    EXPECT_TRUE(await(f, "Git"));
    ASSERT_TRUE(f.r().model().git());
    EXPECT_EQ(f.r().model().git()->branch, "main");
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = other; });
    EXPECT_FALSE(f.r().changes.git_folder_current(f.r())) << "the rail leaves the old branch out";
    run_published(f, "refresh_git");
    // Checked before the await: the old status is cleared when the request starts, not when its
    // answer comes.
    EXPECT_FALSE(f.r().model().git()) << "main is not the new folder's branch";
    EXPECT_TRUE(await(f, "Git"));
    ASSERT_TRUE(f.r().model().git());
    EXPECT_EQ(f.r().model().git()->branch, "side");
}

TEST(Changes, CommittingFromTheBarNeedsAMessageAndChanges)
{
    Repo repo;
    RootFixture f({}, repo.work);
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = repo.work; });
    run_published(f, "refresh_git");
    EXPECT_TRUE(await(f, "Git"));
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        // Makes the field that the steps below reach through `commit_message` without a check.
        r.changes.ensure_commit_message(r, w, cx);
        r.changes.commit_from_bar(r, "   ", w, cx);
    });
    EXPECT_EQ(f.r().changes.git().requested, 1u) << "a blank message commits nothing";
    EXPECT_FALSE(f.r().changes.commit_enabled(f.r(), " "));
    // Takes both a message and a dirty tree; a.txt, not yet committed, provides the second.
    EXPECT_TRUE(f.r().changes.commit_enabled(f.r(), "x"));
    f.with([](Root& r, ui::Window&, RootCx& cx) {
        auto field = r.changes.git().commit_message->field;
        text_field::type_into_entity(field, "From the bar", cx.app());
    });
    f.with([](Root& r, ui::Window& w, RootCx& cx) {
        // The message is passed by value, so emptying the field afterwards cannot alter what is
        // committed.
        r.changes.commit_from_bar(r, r.changes.git().commit_message->field.read(cx.app()).text(), w, cx);
    });
    EXPECT_TRUE(await(f, "Git"));
    EXPECT_EQ(f.r().model().git()->last_commit->message, "From the bar");
    EXPECT_EQ(f.r().changes.git().commit_message->field.read(f.h.app()).text(), "")
        << "a commit empties the field";
    f.with([](Root& r, ui::Window& w, RootCx& cx) { r.changes.commit_from_bar(r, "again", w, cx); });
    // The two requests are the refresh and the one commit; "again" is a valid message, but the
    // tree has nothing left to commit.
    EXPECT_EQ(f.r().changes.git().requested, 2u) << "a clean tree commits nothing";
}

}
