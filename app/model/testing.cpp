/*
 * Builds one densely filled view model for the tests, in layers: stored settings, then sessions
 * with a transcript, then requests, view state and feature records. Some state goes in through the
 * view model's own calls and some straight into its fields through model::Testing, followed by a
 * sync call where other state depends on it. The layers share ids: ses_a is the active session,
 * and the requests, the diff and the task all refer to it, so the sessions have to be added before
 * them.
 */
#include <app/model/testing.hpp>

#include <base/json/codec.hpp>

#include <tests/support/messages.hpp>

#include <cstdio>
#include <cstdlib>

namespace model_test {

// Both values of the time record come from the one argument. The parent link and the permission
// mode stay at their defaults; callers set them on the returned value.
qvx_api::Session session(
    std::string_view id, std::string_view title, std::string_view directory, double updated)
{
    qvx_api::Session s;
    s.id = id;
    s.title = title;
    s.directory = directory;
    s.time = { updated, updated };
    return s;
}

namespace {

    // The stored settings: a theme, a pin, a group, two projects, a worktree and the widths.
    settings::Stored rich_stored()
    {
        // The pin, the group and the worktree name ses_b and ses_c before any session exists. The
        // ids must match those in add_sessions, or these entries point at nothing.
        settings::Stored stored;
        stored.settings.theme = settings::ThemeMode::dark;
        stored.pinned = { "ses_b" };
        stored.groups = { { "work", { "ses_c" } } };
        stored.projects = { "/home/me/p", "/home/me/q" };
        // The second path is also the directory of ses_c in add_sessions, which is what ties that
        // session to this worktree.
        stored.worktrees["ses_c"] = { "/home/me/p", "/home/me/p-worktrees/c", "velquin/c" };
        // A half is exact in a float, so the width can be written out and compared without
        // rounding.
        stored.layout.sidebar = 260.5f;
        stored.layout.panes["diff"] = 480;
        stored.intro_seen = true;
        return stored;
    }

    // The engine, four sessions (one in a worktree, one a subagent's) and the active transcript.
    void add_sessions(model::ViewModel& vm)
    {
        vm.start_in("/home/me/p");
        model::Testing::server(vm) = { model::ServerStatus::ready, std::nullopt,
            model::Engine { engine::Source::env, "/opt/velquin", std::nullopt } };
        model::Testing::engine_version(vm) = "1.4.2";

        // The four times, 3000, 2500, 2000 and 1000, all differ, so sorting by time has one
        // possible result.
        auto a = session("ses_a", "Fix the parser", "/home/me/p", 3000);
        a.permission_mode = qvx_api::PermissionMode::accept_edits;
        // The title carries the ending that tasks::subagent_title cuts off, leaving "Look around",
        // and the parent link puts the session below ses_a for tasks::under.
        auto child = session("ses_k", "Look around (@explore subagent)", "/home/me/p", 2500);
        child.parent_id = "ses_a";
        // The braces copy the sessions, so the mode and the parent id have to be set before this
        // call.
        vm.set_sessions({ a, session("ses_b", "Pinned one", "/home/me/q", 1000),
            session("ses_c", "In a worktree", "/home/me/p-worktrees/c", 2000), child });
        // The session is made active before its transcript arrives; the messages below all carry
        // the id ses_a.
        vm.switch_session("ses_a");
        vm.follow_active_session();
        // The texts hold a line break, escaped quotes and a non-ASCII letter, to exercise
        // escaping. The reasoning runs from 1 to 2401, a span of 2400, and the tool's path lies
        // inside the session's directory, so it can be shown relative to it.
        vm.set_transcript(test_support::messages(R"([
            {"info":{"id":"msg_1","sessionID":"ses_a","role":"user","time":{"created":1000}},
             "parts":[{"id":"prt_1","sessionID":"ses_a","messageID":"msg_1","type":"text","text":"Refactor the parser\nplease"},
                      {"id":"prt_2","sessionID":"ses_a","messageID":"msg_1","type":"file","mime":"image/png","filename":"shot.png","url":"https://x/shot.png"}]},
            {"info":{"id":"msg_2","sessionID":"ses_a","role":"assistant","providerID":"acme","modelID":"acme-large",
                     "cost":0.25,"tokens":{"input":1200,"output":30}},
             "parts":[{"id":"prt_3","sessionID":"ses_a","messageID":"msg_2","type":"step-start"},
                      {"id":"prt_4","sessionID":"ses_a","messageID":"msg_2","type":"reasoning","text":"Looking","time":{"start":1,"end":2401}},
                      {"id":"prt_5","sessionID":"ses_a","messageID":"msg_2","callID":"call_1","type":"tool","tool":"read","state":{"status":"completed","title":"src/parse.rs","input":{"filePath":"/home/me/p/src/parse.rs"},"output":"","metadata":{},"time":{"start":2401,"end":2402}}},
                      {"id":"prt_6","sessionID":"ses_a","messageID":"msg_2","type":"patch","hash":"h1","files":[]},
                      {"id":"prt_7","sessionID":"ses_a","messageID":"msg_2","type":"text","text":"Done \"quoted\" é"}]}
        ])"));
    }

    // A pending permission and question, a todo, a plan, a banner, a changed file and its comment.
    void add_requests(model::ViewModel& vm)
    {
        // The request is read from JSON, so the keys here have to stay in step with what the
        // reader of PermissionRequest accepts.
        vm.set_permissions({ base::json::read<qvx_api::PermissionRequest>(
            json(
                R"({"id":"per_1","sessionID":"ses_a","permission":"bash","patterns":["ls"],"metadata":{"command":"ls -la"},"always":["ls *"]})"))
                                 .value() });
        vm.set_questions({ base::json::read<qvx_api::QuestionRequest>(
            json(
                R"({"id":"que_1","sessionID":"ses_a","questions":[{"question":"Which one?","header":"Pick","options":[{"label":"A","description":"first"}]}]})"))
                               .value() });
        vm.set_todos("ses_a", { { "t1", "Write tests", "pending", "high" } });
        // The plan, the banner and the review comment are written straight into the maps by
        // session, which runs none of the view model's code.
        model::Testing::plans(vm)["ses_a"] = "1. Read\n2. Write";
        model::Testing::banners(vm)["ses_a"]
            = { std::nullopt, "Overloaded (HTTP 529)", 0, model::BannerKind::error };
        // The row list is empty but not null, so the file's numbers, 3 and 1, have no rows behind
        // them.
        diff::DiffFile changed { "src/parse.rs", std::make_shared<std::vector<diff::Row> const>(), 3, 1 };
        vm.set_diff("ses_a", { changed });
        model::Testing::review_comments(vm)["ses_a"] = { { "src/parse.rs", "Name this better", 12, false } };
        // Comes last, once the direct writes above are in place; run earlier, it would not see
        // them.
        vm.sync_active();
    }

    // The composer, the focus, the clipboard, the panes, an open file, the terminal and a task.
    void add_view(model::ViewModel& vm)
    {
        // The text ends in an unfinished "@docs/gu" and the file result that completes it is set
        // next, so both are there when on_composer_changed runs.
        model::Testing::composer(vm).text = "see @docs/gu";
        model::Testing::suggest(vm).file_results = { "docs/guide.md" };
        vm.on_composer_changed();
        model::Testing::composer(vm).attachments.push_back(
            { {}, "/tmp/a.png", { "image/png", "a.png", "file:///tmp/a.png" } });
        model::Testing::focus(vm).id = "composer";
        model::Testing::clipboard(vm).text = "copied";
        model::Testing::panes(vm) = { model::Pane::diff, false };
        model::Testing::file(vm) = model::FileView { "src/parse.rs", 12, "fn main() {}\n" };
        model::Testing::terminal(vm).text = "$ ls";
        // The task goes into the full list, not the shown one, and sync_tasks follows. Its part
        // id, prt_5, is the tool call in the transcript, and having no end time it counts as still
        // running.
        model::Testing::all_tasks(vm).push_back({ tasks::TaskKind::shell, "tsk_1", "npm run dev",
            tasks::TaskStatus::running, 4242u, "ses_a", "prt_5", 100, std::nullopt, true });
        vm.sync_tasks();
    }

    // A record in each of the other features' parts.
    void add_features(model::ViewModel& vm)
    {
        // The second agent has an empty description, so both the filled and the empty case occur.
        model::Testing::settings(vm).agents = { { "build", "Builds things" }, { "plan", "" } };
        model::Testing::settings(vm).models = { { "acme/acme-large", "Acme Large", "Acme" } };
        model::Testing::git(vm) = git::GitState { "main", true, 2, git::Commit { "abc123", "Initial" } };
        // The last number needs more than 32 bits, so a narrower type along the way would change
        // it.
        model::Testing::notifications(vm).recent.push_back(
            { "velquin finished", "Fix the parser", 1700000000123 });
        model::Testing::keep_awake(vm) = true;
        model::Testing::perf(vm) = { 120, 16.5 };
        model::Testing::intro(vm).playing = true;
    }

}

// Each call builds a new model, so a test may change its copy without affecting another.
model::ViewModel rich_model()
{
    auto vm = model::ViewModel::from_stored(rich_stored());
    add_sessions(vm);
    add_requests(vm);
    add_view(vm);
    add_features(vm);
    return vm;
}

}
