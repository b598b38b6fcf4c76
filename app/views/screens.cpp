// The side panes' screens for qvx-screens: the sidebar empty, with many sessions, searching and
// with each menu open; the rail; the tasks pane; the memory panel; the lightbox.

#include "screen.hpp"

#include <app/mcp/testing.hpp>
#include <app/memory/testing.hpp>
#include <app/model/clock.hpp>
#include <app/model/session_list.hpp>
#include <app/model/testing.hpp>
#include <app/rail/testing.hpp>
#include <app/widgets/text_field.hpp>

namespace views_screens {
namespace {

    using screens::Stage;

    // The active project on each screen below and the folder of ses_1 to ses_4. Sessions and
    // project list share this one constant, so their paths can't drift apart.
    constexpr char const* project = "/home/dev/projects/qvx";

    // The age is given in minutes, so longer ones are written as products: 60 * 24 * 3 is 4320
    // minutes, three days.
    qvx_api::Session listed(std::string id, std::string title, std::string folder, double minutes_ago)
    {
        qvx_api::Session s;
        s.id = std::move(id);
        s.title = std::move(title);
        s.directory = std::move(folder);
        s.time.created = 0;
        // Counted back from the model's clock rather than set to a date, so a row's age stays the
        // same whenever the screen is drawn. For 45 minutes this takes off 2,700,000 ms.
        s.time.updated = model::now_ms() - minutes_ago * 60'000;
        return s;
    }

    // Replaces the whole project list with the three folders that the sessions of many() are filed
    // under. A session added there in a fourth folder needs that folder here too.
    void folders(Stage& s)
    {
        s.set([](Root& r) {
            auto& m = r.model();
            model::Testing::projects(m)
                = { { project }, { "/home/dev/projects/site" }, { "/home/dev/notes" } };
            model::Testing::active_project(m) = project;
        });
    }

    // The common ground of nearly all the screens: seven sessions in three folders, from two
    // minutes to forty days old. Callers run it first and then change what their own screen needs,
    // since it sets the sessions and the active one anew.
    void many(Stage& s)
    {
        folders(s);
        s.set([](Root& r) {
            auto& m = r.model();
            // The titles cover the odd cases as well as the plain ones: ses_3 carries a timestamp
            // in its title and ses_6 has an empty one.
            m.set_sessions({
                listed("ses_1", "Fix the header parser", project, 2),
                listed("ses_2", "Add a dark theme to the settings page", project, 45),
                listed("ses_3", "New session - 2025-01-31T09:05:00.123Z", project, 60 * 5),
                listed("ses_4", "Speed up the test suite", project, 60 * 30),
                listed("ses_5", "Landing page copy", "/home/dev/projects/site", 60 * 24 * 3),
                listed("ses_6", "", "/home/dev/projects/site", 60 * 24 * 9),
                listed("ses_7", "Weekly notes", "/home/dev/notes", 60 * 24 * 40),
            });
            // The calls from here on name sessions by id, so they follow set_sessions, and the
            // group is created before ses_2 moves into it.
            m.pin_session("ses_4", true);
            m.create_group("Backend");
            m.move_to_group("ses_2", "Backend");
            // The path and branch come back in rail_data() as the rail's folder and git state,
            // because ses_1 is the active session. Change them in both places.
            m.record_worktree("ses_1", { project, "/home/dev/projects/qvx-tree", "velquin/fix-parser" });
            model::Testing::active_session_id(m) = "ses_1";
            // The lookup gives a pointer that may be null, so an id missing from the list above
            // leaves the flag unset instead of crashing.
            if (auto* row = model::Testing::row(m, "ses_1"))
                row->running = true;
            // Last, once the pin, the group and the running flag, which is written straight into
            // the row, are all in place.
            m.relayout();
        });
    }

    // Makes a text field entity already holding `text`, wrapped as the sidebar expects it. The
    // other two members of Editing keep their defaults.
    Editing field(Stage& s, std::string text)
    {
        auto entity = s.h.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& c) {
            auto f = text_field::TextField::new_(c, text);
            f.frameless = true;
            // Puts the caret after the last character with nothing selected, as if the text had
            // just been typed: offset 3 for "the".
            f.collapse_to(f.text().size());
            return f;
        });
        return Editing { {}, std::move(entity), {} };
    }

    // The list with the rail closed and `query` in the search field.
    void searched(Stage& s, std::string const& query)
    {
        // The query goes to two places, the session list's filter and the visible field, and
        // nothing here ties them together. Both take the same `query`, so the rows and the field
        // agree. Of the seven titles, "the" occurs in those of ses_1, ses_2 and ses_4, and "zzz"
        // in none.
        many(s);
        s.set([&](Root& r) {
            r.set_rail(false);
            r.session_list().set_sidebar_search(query);
        });
        // Created between the two updates, because field() goes through the app itself; the
        // finished entity is then moved into the sidebar.
        auto shown = field(s, query);
        s.set([&](Root& r) { r.sidebar.show_search(std::move(shown)); });
    }

    // Fills every source the rail reads from here: usage, git state, MCP servers, the diff and the
    // rail's own info. Two screens share it, and they differ only in whether the context section
    // is open.
    void rail_data(Stage& s)
    {
        many(s);
        s.set([](Root& r) {
            auto& m = r.model();
            r.set_rail(true);
            model::Testing::usage(m) = { 150'000, 200'000, 0.4 };
            model::Testing::git(m) = git::GitState { "velquin/fix-parser", true, 2, std::nullopt };
            // One server connected without an error text and one failed with it, so that both
            // kinds of row are drawn. They are written straight into the state, and the loaded
            // flag is set by hand with them.
            mcp::Testing::state(r.mcp).servers
                = { { "acmehub", "connected", {} }, { "search", "failed", std::string("timeout") } };
            mcp::Testing::dialog(r.mcp).loaded = true;
            // One file has additions and deletions, the other additions alone; together they add
            // 12 + 40 = 52 lines.
            diff::DiffFile a, b;
            a.path = "src/parser/header.cpp";
            a.additions = 12;
            a.deletions = 3;
            b.path = "tests/header_test.cpp";
            b.additions = 40;
            model::Testing::diff(m).files = { a, b };
            rail::RailInfo info;
            // The worktree recorded for ses_1 in many(), not the project folder the session is
            // listed under.
            info.folder = "/home/dev/projects/qvx-tree";
            info.auto_ = rail::AtPercent { 90 };
            info.instructions = "AGENTS.md";
            info.memory = rail::Builtin { { "Answer briefly." }, 12, 40 };
            rail::Testing::info(r.rail) = info;
            r.rail.set_context_open(true);
        });
    }

    // Times are absolute milliseconds, so callers subtract from a single `now`. A running task
    // passes nullopt as its end. Fields without a parameter, such as the pid, are left for the
    // caller to set.
    tasks::Task task(std::string id, std::string title, tasks::TaskStatus status, double started,
        std::optional<double> ended, tasks::TaskKind kind = tasks::TaskKind::shell)
    {
        tasks::Task t;
        t.kind = kind;
        t.id = std::move(id);
        t.title = std::move(title);
        t.status = status;
        t.started_ms = started;
        t.ended_ms = ended;
        return t;
    }

    // Each entry pairs a screen's name with the function that fills its stage. Nothing else in the
    // file refers to `added`: constructing it is what hands the table over, so a new screen needs
    // only a new entry.
    screens::Add const added({
        { "sidebar-empty",
            [](Stage& s) {
                // Doesn't call many(), so the project stands there without a single session.
                s.set([](Root& r) {
                    model::Testing::projects(r.model()) = { { project } };
                    model::Testing::active_project(r.model()) = project;
                    r.set_rail(false);
                });
            } },
        { "sidebar-many",
            [](Stage& s) {
                many(s);
                s.set([](Root& r) {
                    r.set_rail(false);
                    // No pointer moves here, so the hovered row is named by id. It is ses_5, which
                    // is not the active session, and the two looks appear on different rows.
                    r.sidebar.hover("ses_5");
                });
            } },
        { "sidebar-search", [](Stage& s) { searched(s, "the"); } },
        { "sidebar-search-none", [](Stage& s) { searched(s, "zzz"); } },
        { "sidebar-row-menu",
            [](Stage& s) {
                many(s);
                s.set([](Root& r) {
                    r.set_rail(false);
                    // ses_2 is the session in the "Backend" group, so the menu belongs to a
                    // grouped row.
                    r.sidebar.open_row_menu("ses_2");
                });
            } },
        { "sidebar-delete-confirm",
            [](Stage& s) {
                many(s);
                s.set([](Root& r) {
                    r.set_rail(false);
                    // ses_1 is active, running and has a worktree, which makes it the fullest case
                    // for the question.
                    r.sidebar.ask_delete("ses_1");
                });
            } },
        { "sidebar-more-menu",
            [](Stage& s) {
                many(s);
                s.set([](Root& r) {
                    r.set_rail(false);
                    r.sidebar.open_more_menu();
                });
            } },
        { "sidebar-footer-menu",
            [](Stage& s) {
                many(s);
                s.set([](Root& r) {
                    r.set_rail(false);
                    r.sidebar.open_user_menu();
                });
            } },
        { "rail", rail_data },
        { "rail-closed-context",
            [](Stage& s) {
                // Has to come first: rail_data() opens the context section, and would undo the
                // closing if it ran afterwards.
                rail_data(s);
                s.set([](Root& r) { r.rail.set_context_open(false); });
            } },
        { "tasks-pane",
            [](Stage& s) {
                many(s);
                s.set([](Root& r) {
                    auto& m = r.model();
                    r.set_rail(false);
                    r.show_pane(model::Pane::tasks);
                    // Read once, so that the lengths come out exact: t1 has been running for 307 s
                    // (5 min 7 s), while t2 and t3 each took 10 s.
                    double now = model::now_ms();
                    auto shell
                        = task("t1", "npm run dev", tasks::TaskStatus::running, now - 307'000, std::nullopt);
                    shell.pid = 4242;
                    // Two running tasks, one of each kind, then one completed and one failed. The
                    // subagent's id looks like a session's, but many() lists no ses_9.
                    model::Testing::tasks(m) = { shell,
                        task("ses_9", "Read the docs (@explore subagent)", tasks::TaskStatus::running,
                            now - 42'000, std::nullopt, tasks::TaskKind::subagent),
                        task("t2", "cargo build", tasks::TaskStatus::completed, now - 9'000'000,
                            now - 8'990'000),
                        task("t3", "make lint", tasks::TaskStatus::error, now - 600'000, now - 590'000) };
                    // Without this the finished tasks, t2 and t3, might stay folded away.
                    r.tasks.show_finished(true);
                    // The task is chosen before its output arrives, and both calls name t1. The
                    // text is fixed, with no process behind it.
                    r.tasks.view_output("t1");
                    r.tasks.output_read(
                        "t1", "  VITE v5.0.0  ready in 320 ms\n  ➜  Local:   http://localhost:5173/\n");
                });
            } },
        { "tasks-subagent",
            [](Stage& s) {
                many(s);
                s.set([](Root& r) {
                    auto& m = r.model();
                    r.set_rail(false);
                    r.show_pane(model::Pane::tasks);
                    // The split's side session is ses_2, while ses_1 stays the active one. The
                    // running flag, the transcript and the message info below all belong to this
                    // id and must change with it.
                    model::Testing::split(m).side_id = "ses_2";
                    model::Testing::split(m).docked = true;
                    if (auto* row = model::Testing::row(m, "ses_2"))
                        row->running = true;
                    auto message = [](std::string id, std::string role, std::vector<model::Part> parts) {
                        model::Message msg;
                        msg.id = std::move(id);
                        msg.role = std::move(role);
                        msg.parts = std::move(parts);
                        return msg;
                    };
                    // A finished tool call, placed in the reply between the reasoning and the
                    // text, so that the reply shows three kinds of part in turn.
                    model::ToolPart read;
                    read.tool = "read";
                    read.status = "completed";
                    read.title = "src/theme.rs";
                    read.input = base::json::Object { { "filePath", "src/theme.rs" } };
                    // The reply's text holds bold and code marks, so the side view has Markdown to
                    // draw as well as plain words.
                    model::Testing::split(m).transcript = {
                        message("m1", "user",
                            { model::TextPart {
                                "Find where the settings page picks its colours and list every place "
                                "a dark theme must touch." } }),
                        message("m2", "assistant",
                            { model::ReasoningPart { 1, 2, "Looking for the theme table" }, read,
                                model::TextPart {
                                    "The colours come from **one table** in `src/theme.rs`; three "
                                    "views read it directly." } }),
                    };
                    qvx_api::MessageInfo info;
                    info.role = "assistant";
                    info.provider_id = "acme";
                    info.model_id = "acme-large";
                    // Keyed by session id, apart from the transcript itself: this entry carries
                    // the provider and model for ses_2.
                    model::Testing::message_infos(m)["ses_2"] = { info };
                });
            } },
        { "memory-panel",
            [](Stage& s) {
                many(s);
                rail::RailInfo info;
                info.folder = project;
                info.memory = rail::Builtin { { "Answer in short sentences." }, 3, 9 };
                // The lambda borrows the local `info`, so set() must run it before this function
                // returns.
                s.set([&](Root& r) { rail::Testing::info(r.rail) = info; });
                s.set([](Root& r) {
                    auto& m = memory::Testing::state(r.memory);
                    m.open = true;
                    m.query = "tabs";
                    m.searched = true;
                    // Two shapes of hit: the first has its date in brackets inside the text and
                    // none beside it, the second has a plain text with the date kept apart.
                    m.hits = {
                        { "[2024-05-17T10:30:00Z] Uses tabs for indentation in C++ files", std::nullopt },
                        { "Prefers small commits with one subject line", std::string("2024-05-10T08:00:00Z") }
                    };
                    // Kind and index together point at the first entry of `hits`.
                    m.selected = memory_view::Selected { memory_view::SelectedKind::hit, 0 };
                    // Reads hits[0], so the hits must be assigned before this; on an empty list
                    // the index would be out of range. The first candidate is the same memory
                    // without its bracketed date.
                    m.forget = memory_view::Forget { m.hits[0].text,
                        std::vector<std::string> {
                            "Uses tabs for indentation in C++ files", "Tabs in Makefiles" },
                        false };
                });
            } },
        { "memory-panel-empty",
            [](Stage& s) {
                // Only the open flag and the error are set: no query, no hits and no rail info,
                // unlike the panel above.
                many(s);
                s.set([&](Root& r) {
                    memory::Testing::state(r.memory).open = true;
                    memory::Testing::state(r.memory).error = "Not connected to the server yet.";
                });
            } },
        { "lightbox",
            [](Stage& s) {
                many(s);
                // A settings page, drawn: a header, a side list and a few rows of switches.
                std::string page = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="1000">
<rect width="1600" height="1000" fill="#faf9f5"/><rect width="1600" height="88" fill="#f0eee6"/>
<rect x="48" y="30" width="260" height="28" rx="6" fill="#d97757"/>
<rect x="0" y="88" width="360" height="912" fill="#f4f2ec"/>
<rect x="48" y="140" width="240" height="24" rx="5" fill="#c9c5b9"/>
<rect x="48" y="196" width="200" height="24" rx="5" fill="#dedad0"/>
<rect x="48" y="252" width="220" height="24" rx="5" fill="#dedad0"/>
<rect x="440" y="150" width="620" height="30" rx="6" fill="#3d3d3a"/>
<rect x="440" y="240" width="1080" height="84" rx="12" fill="#ffffff" stroke="#e5e2d9" stroke-width="2"/>
<rect x="440" y="352" width="1080" height="84" rx="12" fill="#ffffff" stroke="#e5e2d9" stroke-width="2"/>
<rect x="440" y="464" width="1080" height="84" rx="12" fill="#ffffff" stroke="#e5e2d9" stroke-width="2"/>
<rect x="1400" y="266" width="76" height="32" rx="16" fill="#1e6b3a"/>
<rect x="1400" y="378" width="76" height="32" rx="16" fill="#c9c5b9"/>
<rect x="1400" y="490" width="76" height="32" rx="16" fill="#1e6b3a"/></svg>)";
                s.set([&](Root& r) {
                    // The bytes are copied out of `page`, so the image doesn't depend on the local
                    // string. Their format is given as "svg", whatever the file name ends in, and
                    // the size pair repeats the drawing's own width and height: keep the two
                    // equal.
                    r.lightbox.open({ {},
                                        ui::ImageBytes::create(
                                            std::vector<std::uint8_t>(page.begin(), page.end()), "svg") },
                        "screenshot-of-the-settings-page.png", std::pair<float, float> { 1600, 1000 });
                });
            } },
    });

}

}
