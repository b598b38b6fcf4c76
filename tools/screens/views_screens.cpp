// The root view's screens: the empty state, finished and running turns, the strips, the split
// view, the panes and each popover of the composer and the title bar.

#include "screen.hpp"

#include <app/browser/tabs.hpp>
#include <app/dictation/testing.hpp>
#include <app/model/clock.hpp>
#include <app/model/testing.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

#include <chrono>
#include <cstdio>

namespace root_screens {
namespace {

    using screens::Stage;

    // The text uses a heading, inline code, a fenced block with a language tag, a list and a
    // closing paragraph, so a single reply takes the Markdown drawing through each of these.
    constexpr char const* reply
        = "Here is what I found.\n\n"
          "## The bug\n\n"
          "`parse_header` reads one byte past the end when the line has no colon:\n\n"
          "```cpp\nauto colon = line.find(':');\nauto name = line.substr(0, colon);\n```\n\n"
          "- it now checks for `npos` first;\n- a test covers the empty line.\n\n"
          "All 42 tests pass.";

    // The same path is written out in the tooltip-sidebar screen, as part of the id of the control
    // it rests over. Change both together, or that screen no longer finds its control.
    void project(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
    }

    // Call this after the session has been added, because the chosen model is stored under the
    // active session's id. With no active session the lists and the usage are still filled and
    // only the choice is left out.
    void choices(Stage& s)
    {
        s.set([](Root& r) {
            auto& m = r.model();
            model::Testing::settings(m).models = {
                { "acme/acme-large", "Acme Large", "acme" },
                { "acme/acme-small", "Acme Small", "acme" },
                { "globex/globex-one", "Globex One", "globex" },
            };
            // The last agent has an empty description, so a row with nothing but a name is covered
            // too.
            model::Testing::settings(m).agents = { { "build", "Writes and runs code" },
                { "plan", "Explores and proposes a plan" }, { "review", "" } };
            // The active id is an optional, so it is tested before it is dereferenced to serve as
            // the key.
            if (m.active_session_id())
                model::Testing::chosen_models(m)[*m.active_session_id()] = "acme/acme-large";
            model::Testing::usage(m) = { 61'400, 200'000, 0.0213 };
        });
    }

    // The base that most screens build on. Anything a screen wants to differ, such as the usage or
    // the chapters, has to be set after this call, since this call assigns those values itself.
    void finished_turn(Stage& s)
    {
        project(s);
        s.session("ses_1", "Fix the header parser");
        choices(s);
        s.message("msg_1", "user", { "The header parser crashes on empty lines. Find and fix it." });
        s.message("msg_2", "assistant", { reply });
        // A chapter points at its message by id, so msg_1 here has to be the id given to the user
        // message above.
        s.set([](Root& r) {
            model::Testing::chapters(r.model())
                = { { "msg_1", "The header parser crashes on empty lines." } };
        });
    }

    // Unlike finished_turn, this marks the session as running, breaks the reply off in the middle
    // of a sentence, adds background tasks and sets no chapters.
    void running_turn(Stage& s)
    {
        project(s);
        s.session("ses_1", "Fix the header parser", true);
        choices(s);
        s.message("msg_1", "user", { "The header parser crashes on empty lines. Find and fix it." });
        s.message("msg_2", "assistant",
            { "Looking at `parse_header` first. It splits each line at the first colon" });
        // Both tasks get the same title, so the id passed in is the one thing that tells them
        // apart.
        auto task = [](std::string id) {
            tasks::Task t;
            t.id = std::move(id);
            t.title = "npm run dev";
            t.is_background = true;
            return t;
        };
        // The callback reaches the local task lambda by reference, so it has to run before this
        // function returns.
        s.set([&](Root& r) { model::Testing::tasks(r.model()) = { task("t1"), task("t2") }; });
    }

    // A single-line field for a popover that searches, as its command makes it.
    Editing field(Stage& s, std::string target, std::string text)
    {
        // The builder captures text by reference and so must run inside this call. The text
        // becomes the field's first content: empty for an untouched search, or a query that has
        // already been typed.
        auto entity = s.h.app().new_entity<text_field::TextField>(
            [&](text_field::TextField::Cx& c) { return text_field::TextField::new_(c, text); });
        return Editing { std::move(target), std::move(entity), {} };
    }

    // The pointer brought to rest over a control until its tooltip shows.
    void rest_over(Stage& s, std::string const& id)
    {
        // Publishing and drawing come first because the search below reads the bounds of elements
        // in the window, and those have to reflect the state the screen has just set.
        for (int i = 0; i < 2; ++i) {
            s.update([](Root& r, ui::Window& w, RootCx& cx) { r.publish(w, cx); });
            s.h.draw();
        }
        // An id matches when it is equal or is the last part of a slash-separated path: send
        // matches send and composer/send, but not resend. The first match is taken.
        for (auto const& e : s.h.window().elements())
            if (e.id == id || e.id.ends_with("/" + id)) {
                // The pointer goes to the centre of the control: a left edge of 100 and a width of
                // 40 give x = 120.
                s.h.mouse_move(
                    { e.bounds.left() + e.bounds.size.width / 2, e.bounds.top() + e.bounds.size.height / 2 });
                s.h.draw();
                // The wait is made by moving the harness clock forward, not by sleeping. The work
                // that falls due is then run until nothing is left, so the tooltip is up when this
                // returns.
                s.h.advance_clock(std::chrono::milliseconds(600));
                s.h.run_until_parked();
                return;
            }
        // A missing control is reported but does not stop the run. The screen then simply has no
        // tooltip, so look for this message after renaming an id.
        std::fprintf(stderr, "qvx-screens: no %s to rest over\n", id.c_str());
    }

    // The order matters: the fetcher is replaced before the address is opened, and the session and
    // the browser pane are in place before a tab is added.
    void browser_page(Stage& s)
    {
        project(s);
        s.session("ses_1", "Fix the header parser");
        s.update([](Root& r, ui::Window&, RootCx&) {
            // This fetcher drops its arguments and never answers, so the screen does not depend on
            // a network or on what a site returns.
            r.tabs.set_fetcher([](std::string, std::uint64_t, std::uint64_t, std::optional<MsgTx>) {});
            r.tabs.follow_session(r);
            r.show_pane(model::Pane::browser);
            (void)r.tabs.open_browser(r, "https://example.test/changelog");
            r.tabs.ensure_web(r);
        });
    }

    // Constructing this constant at program start hands over the table of screen names and the
    // functions that stage them. A null function means that the screen is the starting state with
    // nothing added.
    screens::Add const added({
        { "empty-state",
            [](Stage& s) {
                project(s);
                s.set([](Root& r) { model::Testing::mode(r.model()) = qvx_api::PermissionMode::default_; });
            } },
        { "empty-state-no-folder", nullptr },
        // A tooltip over each region: a small box by its control, inside the window.
        { "tooltip-composer", [](Stage& s) { finished_turn(s), rest_over(s, "send"); } },
        { "tooltip-title-bar", [](Stage& s) { finished_turn(s), rest_over(s, "terminal-toggle"); } },
        { "tooltip-sidebar",
            [](Stage& s) {
                // The project path is part of the control's id, so finished_turn has to set the
                // project before the search can succeed.
                finished_turn(s);
                rest_over(s, "section-new-folder:/home/dev/projects/qvx");
            } },
        { "tooltip-browser", [](Stage& s) { browser_page(s), rest_over(s, "browser-new-tab"); } },
        { "finished-turn", finished_turn },
        { "running-turn", running_turn },
        { "long-session",
            [](Stage& s) {
                // Even numbers are prompts and odd ones replies, from Prompt 0 to Reply 1999. With
                // the two messages of running_turn and the last one below, the transcript holds
                // 2003 messages.
                running_turn(s);
                for (int i = 0; i < 2000; ++i)
                    s.message("long_" + std::to_string(i), i % 2 ? "assistant" : "user",
                        { i % 2 ? "Reply " + std::to_string(i) + " with `code` and **bold** text."
                                : "Prompt " + std::to_string(i) });
                s.message("long_last", "assistant", { "The last reply, still streaming" });
            } },
        { "toast",
            [](Stage& s) {
                finished_turn(s);
                // A toast needs the window and the context, which the callback of set does not
                // receive, so this goes through update.
                s.update(
                    [](Root& r, ui::Window& w, RootCx& cx) { r.show_toast("Session compacted", w, cx); });
            } },
        { "banner",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    auto& m = r.model();
                    // The time is counted from now, 12 seconds ahead, so the wait is still to come
                    // whenever the screen is made. A fixed time would soon lie in the past.
                    model::Testing::banner(m) = model::Banner { model::now_ms() + 12'000,
                        "Rate limited by the provider (attempt 2). Waiting before the next try.", 2,
                        model::BannerKind::rate_limit };
                    model::Testing::message_count(m) = 3;
                    model::Testing::call_count(m) = 2;
                });
            } },
        { "error-banner",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    // An error has no time to wait for, so the optional time is left empty, unlike
                    // in the rate limit banner.
                    model::Testing::banner(r.model()) = model::Banner { std::nullopt,
                        "The provider refused the request: the API key is not valid.", 1,
                        model::BannerKind::error };
                });
                s.set([](Root& r) { model::Testing::message_count(r.model()) = 1; });
            } },
        { "split-view",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    auto& m = r.model();
                    // The second session needs its own row in the list, and the id of that row has
                    // to agree with side_id and with the second entry of session_ids below.
                    model::SessionRow side;
                    side.id = "ses_2";
                    side.title = "Add a dark theme";
                    side.running = true;
                    model::Testing::sessions(m).push_back(side);
                    model::Testing::split(m).side_id = "ses_2";
                    model::Testing::split(m).session_ids = { "ses_1", "ses_2" };
                    // The list of part ids runs beside the list of parts: one part and p1 here,
                    // three parts and p1 to p3 in the answer below. Adding a part means adding an
                    // id.
                    model::Message user { "m_a", "user",
                        { model::TextPart { "Add a dark theme to the settings page." } }, { "p1" }, 0 };
                    model::ToolPart read;
                    read.tool = "read";
                    read.status = "completed";
                    read.input = base::json::Object { { "filePath",
                        "/home/dev/projects/qvx/app/settings/view.cpp" } };
                    model::Message agent { "m_b", "assistant",
                        { model::ReasoningPart { 1, 2, "Which file draws the settings?" }, read,
                            model::TextPart {
                                "The settings page reads its colours from **the theme**; I will add a "
                                "dark palette." } },
                        { "p1", "p2", "p3" }, 0 };
                    model::Testing::split(m).transcript = { user, agent };
                });
            } },
        { "plan-pane",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) { r.show_pane(model::Pane::plan); });
                // The plan is set in a second step, when the pane is already open. The
                // plan-pane-empty screen stops after the first step and so shows the pane without
                // a plan.
                s.set([](Root& r) {
                    model::Testing::plan(r.model())
                        = model::Text { "## Plan\n\n1. Read the parser.\n2. Guard the missing colon.\n3. Add "
                                        "a test for the empty line." };
                });
            } },
        { "plan-pane-empty",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) { r.show_pane(model::Pane::plan); });
            } },
        { "sidebar-hidden",
            [](Stage& s) {
                finished_turn(s);
                // Three separate conditions share this screen: a closed sidebar, a server that is
                // still starting and a pending question with none of its fields filled in.
                s.set([](Root& r) {
                    r.sidebar.set_open(false);
                    model::Testing::server(r.model()).status = model::ServerStatus::starting;
                    model::Testing::pending(r.model()).question = qvx_api::QuestionRequest {};
                });
            } },
        { "mode-menu",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    // The mode is stored per session, so the key has to be the id that
                    // finished_turn uses. An entry that already exists is replaced.
                    model::Testing::session_modes(r.model()).insert_or_assign(
                        "ses_1", qvx_api::PermissionMode::accept_edits);
                });
                s.set([](Root& r) { r.overlays().open_popover(Popover::mode_menu); });
            } },
        { "bypass-mode",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    model::Testing::session_modes(r.model()).insert_or_assign(
                        "ses_1", qvx_api::PermissionMode::bypass_permissions);
                });
            } },
        { "agent-picker",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) { r.composer.show_agent_picker(1); });
            } },
        { "model-picker",
            [](Stage& s) {
                finished_turn(s);
                // The field is made outside the callback because making it needs the stage. The
                // callback then moves it out through a reference, so it may run only once.
                auto shown = field(s, "model-picker", "");
                s.set([&](Root& r) { r.composer.show_model_search(std::move(shown)); });
            } },
        { "model-picker-no-match",
            [](Stage& s) {
                finished_turn(s);
                // None of the model names or ids set in choices contains zzz, so this query leaves
                // the picker without a result.
                auto shown = field(s, "model-picker", "zzz");
                s.set([&](Root& r) { r.composer.show_model_search(std::move(shown)); });
            } },
        { "usage-popover",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    // This replaces the figures from choices and so has to follow finished_turn.
                    // As a share of the second number, the first rises from 30.7 to 86 percent.
                    model::Testing::usage(r.model()) = { 172'000, 200'000, 0.5 };
                    r.overlays().open_popover(Popover::usage);
                });
            } },
        { "command-suggestions",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    auto& m = r.model();
                    // The text and its suggestions are set side by side, without typing, so they
                    // have to be kept in agreement by hand: each entry starts with /co. The
                    // inserted text ends in a space, the shown text does not.
                    model::Testing::composer(m).text = "/co";
                    model::Testing::composer(m).suggestions = {
                        { "/compact ", "/compact", "Summarise the session to free up context",
                            suggest::Kind::command },
                        { "/commit ", "/commit", "Commit the staged changes with a message",
                            suggest::Kind::command },
                        { "/config ", "/config", "", suggest::Kind::command },
                    };
                    model::Testing::suggest(m).selected = 1;
                });
            } },
        { "file-suggestions",
            [](Stage& s) {
                finished_turn(s);
                s.set([](Root& r) {
                    auto& m = r.model();
                    // Only the part from the @ sign on is being completed, and each inserted path
                    // begins with @src/pa. The long file name shows how a wide row is handled.
                    model::Testing::composer(m).text = "look at @src/pa";
                    model::Testing::composer(m).suggestions = {
                        { "@src/parser/header.cpp ", "src/parser/header.cpp", "", suggest::Kind::file },
                        { "@src/parser/header.hpp ", "src/parser/header.hpp", "", suggest::Kind::file },
                        { "@src/parser/body_reader_with_a_long_name.cpp ",
                            "src/parser/body_reader_with_a_long_name.cpp", "", suggest::Kind::file },
                    };
                });
            } },
        { "dictation",
            [](Stage& s) {
                finished_turn(s);
                // The time is taken from the app's own clock and set back 65 seconds, so the
                // elapsed time is just over a minute however fast the screen is made.
                s.set([&](Root& r) {
                    dictation::Testing::state(r.dictation) = { true, "the microphone is busy",
                        s.h.app().now() - std::chrono::seconds(65), std::nullopt, false };
                });
            } },
        { "chapters",
            [](Stage& s) {
                finished_turn(s);
                s.message(
                    "msg_3", "user", { "Now add a test for a header line with only spaces in it, please." });
                s.message("msg_4", "assistant", { "Added `header_blank_line` to the parser tests." });
                // The assignment replaces the whole list, so the chapter for msg_1 is given again
                // beside the new one. Both ids belong to user messages that are already in the
                // transcript.
                s.set([](Root& r) {
                    model::Testing::chapters(r.model()) = { { "msg_1",
                                                                "The header parser crashes on empty lines." },
                        { "msg_3", "Now add a test for a header line with only spaces in it, please." } };
                });
                s.set([](Root& r) { r.overlays().open_popover(Popover::chapters); });
            } },
    });

}

}
