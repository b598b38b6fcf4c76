// The overlay layer's screens: each dialog in the states it can show, set up from fixture states
// of the view model.

#include "screen.hpp"

#include <app/history/testing.hpp>
#include <app/mcp/testing.hpp>
#include <app/model/clock.hpp>
#include <app/model/testing.hpp>
#include <app/palette/testing.hpp>
#include <app/plugins/testing.hpp>
#include <app/remote/testing.hpp>
#include <app/schedules/testing.hpp>
#include <app/widgets/text_field.hpp>

namespace overlay_screens {
namespace {

    using screens::Stage;

    // Times here are milliseconds held as doubles, the unit of model::now_ms, so a day is
    // 86,400,000.
    constexpr double minute = 60'000;
    constexpr double day = 24 * 60 * minute;

    // Makes a text field entity and wraps it with its target. The setup lambda captures by
    // reference and moves the placeholder out, so it must run just once, while the call to
    // new_entity is still going on.
    Editing field(
        Stage& s, std::string target, std::string text, std::string placeholder = {}, bool frameless = false)
    {
        auto entity = s.h.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& c) {
            auto f = text_field::TextField::new_(c, text);
            f.placeholder = std::move(placeholder);
            f.frameless = frameless;
            return f;
        });
        return Editing { std::move(target), std::move(entity), {} };
    }

    // The field of a dialog's search row, drawn bare beside its magnifier.
    Editing search_field(Stage& s, std::string target, std::string text, std::string placeholder)
    {
        return field(s, std::move(target), std::move(text), std::move(placeholder), true);
    }

    // The common ground of the screens: an active project and one session in it. The other setups
    // call this first and add their own state on top.
    void project(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
    }

    // Opens the history through its real command, then replaces the results with the given number
    // of made-up hits. Zero hits is allowed and gives the empty, searching and no-match screens.
    void history(Stage& s, std::string query, std::size_t hits)
    {
        project(s);
        // The query goes in before the dialog opens and the results only after it, so opening
        // cannot overwrite the hits.
        s.set([&](Root& r) { history::Testing::state(r.history).query = query; });
        s.update([&](Root& r, ui::Window& w, RootCx& cx) {
            (void)r.execute(model::Command::OpenHistory {}, w, cx);
            // Drawn as it opens, before its field takes the focus.
            r.overlays().request(Overlay::history, FocusRequest::none);
        });
        s.set([&](Root& r) {
            auto& h = history::Testing::state(r.history);
            h.results.clear();
            // Read once, so that the hits lie exactly three hours apart.
            double now = model::now_ms();
            // The empty second title is on purpose, and gives a hit of a session that has no
            // title.
            char const* titles[] = { "Fix the header parser", "", "Add a dark theme to the settings page",
                "Sessions list flickers when the window is resized quickly",
                "Write the release notes for 0.2" };
            // Titles repeat every 5 hits, folders every 2 and excerpts every 3, so a combination
            // returns only after 30 and the 24 hits of the long screen all differ. Hit 0 is 3
            // hours old and hit 23 is 72 hours old; hits 2, 5, 8 and so on have no excerpt.
            for (std::size_t i = 0; i < hits; ++i)
                h.results.push_back(history::hit("ses_h" + std::to_string(i), titles[i % 5],
                    i % 2 ? "/home/dev/notes" : "/home/dev/projects/qvx",
                    now - static_cast<double>(i + 1) * 3 * 3'600'000,
                    i % 3 == 2 ? ""
                               : "\u2026the header parser reads one byte past the end when the line has no "
                                 "colon\u2026"));
        });
    }

    // Shows the overlay directly, without the open command, so the loaded flag is just what the
    // caller passes. False gives the loading text and true the empty one, as long as no rows are
    // added.
    void plugins(Stage& s, bool loaded)
    {
        project(s);
        s.set([&](Root& r) {
            r.overlays().show(Overlay::plugins);
            plugins::Testing::dialog(r.plugins).loaded = loaded;
        });
        // Making the field needs the stage, so it is built between the two steps and then moved
        // in. Without it plugins_dialog would draw nothing, even with the overlay open.
        auto shown = search_field(s, "plugins", "", "Filter skills");
        s.set([&](Root& r) { r.plugins.show_filter(std::move(shown)); });
    }

    // The rows cover the optional parts: one with both version and description, one switched off
    // without a description, and one without a version. The last skill has an empty description,
    // so its row is a single line.
    void filled_plugins(Stage& s)
    {
        plugins(s, true);
        s.set([&](Root& r) {
            plugins::Testing::rows(r.plugins)
                = { { "lint-on-save", "1.4.0", "Runs the project's linter after every edit", true },
                      { "release-notes", "0.3.1", std::nullopt, false },
                      { "acmehub", std::nullopt, "Issues and pull requests", true } };
            plugins::Testing::skills(r.plugins)
                = { { "Review", "Reads a change and comments on it like a careful colleague" },
                      { "Deploy", "Builds and ships the site to the staging server" }, { "Changelog", "" } };
        });
    }

    // Like the plugins setup, but with no filter field to provide.
    void mcp(Stage& s, bool loaded)
    {
        project(s);
        s.set([&](Root& r) {
            r.overlays().show(Overlay::mcp);
            mcp::Testing::dialog(r.mcp).loaded = loaded;
        });
    }

    // Puts the updater in one status with the rest of its data filled in; screens that need
    // something else change it after this call.
    void updates(Stage& s, update::Status status)
    {
        project(s);
        s.set([&](Root& r) {
            r.overlays().show(Overlay::updates);
            auto& u = update::Updates::info_for_tests(r.updates);
            u.status = status;
            u.current = "0.1.3";
            // Only a status that has found a release gets a version. An error counts among them,
            // so that screen still names 0.2.0.
            if (status != update::Status::idle && status != update::Status::checking
                && status != update::Status::up_to_date)
                u.version = "0.2.0";
            u.notes
                = "What's new in 0.2.0\n\n- Scheduled prompts run in a new session of their project.\n- The "
                  "history search finds words "
                  "inside messages, not only titles.\n- Remote devices can continue sessions from here.";
            // The install flag and the progress are set for every status, to keep the setup free
            // of cases.
            u.installable = true;
            u.progress = 40;
            // A build with a feed, whatever this one has: a key of 32 zero bytes stands for its key.
            r.updates.use_for_tests({ .keys = std::vector<std::string> { std::string(43, 'A') + "=" } });
            // The release repeats the version and notes already placed in the info, so both
            // sources agree. With no version there is no release to hand over.
            if (u.version)
                r.updates.use_for_tests(
                    { .release = update::feed::Release { "0.2.0", {}, u.notes, std::nullopt } });
        });
    }

    // This dialog is opened by a flag in its own state, not through the overlay stack as the
    // others are.
    void remote(Stage& s)
    {
        project(s);
        s.set([](Root& r) { remote::Testing::state(r.remote).open = true; });
    }

    // Adds to the open dialog the devices and a pairing in progress. Times are offsets from now,
    // so the ages read the same on whatever day the screen is drawn.
    void paired(Stage& s)
    {
        remote(s);
        s.set([](Root& root) {
            auto& r = remote::Testing::state(root.remote);
            double now = model::now_ms();
            r.status = "enrolled";
            r.message = "This desktop is paired for remote control";
            // The first device is the only one with its last flag set, and the third the only one
            // with its optional time filled, 20 days back, so the three rows differ in kind.
            r.devices = { { "dev_desk", "Workstation", now - 30 * day, now - 2 * minute, std::nullopt, true },
                { "dev_phone", "Acme Phone 3", now - 12 * day, now - 3 * 3'600'000, std::nullopt, false },
                { "dev_old", "Old tablet", now - 90 * day, now - 40 * day, now - 20 * day, false } };
            // Nine and a half minutes lies midway between whole ones, so the few seconds before
            // drawing do not change the count of full minutes left.
            r.pairing = remote::Pairing { "dev_new", "/remote/bridge", 2, now + 9.5 * minute,
                "rt_0123456789abcdef" };
        });
    }

    // Goes through the real command, which leaves the form's fields to the code that opens the
    // dialog; the dialog is not drawn unless there are two.
    void schedules(Stage& s)
    {
        project(s);
        s.update([&](Root& r, ui::Window& w, RootCx& cx) {
            (void)r.execute(model::Command::OpenSchedules {}, w, cx);
            // Drawn as it opens, before its field takes the focus.
            r.overlays().request(Overlay::schedules, FocusRequest::none);
        });
    }

    // Covers the wordings of schedule_status: a repeating task and a single one, each with one
    // stored time, and a repeating task with none, which reads "Not scheduled" with its pattern.
    // The third prompt is longer than 60 characters, so schedule_title cuts it after "when it "
    // and adds the ellipsis.
    void filled_schedules(Stage& s)
    {
        schedules(s);
        s.set([](Root& r) {
            schedules::Testing::list(r.schedules) = {
                { "sch_1", "0 9 * * 1-5", "Summarise yesterday's commits and open pull requests",
                    "/home/dev/projects/qvx", std::nullopt, "2026-12-16T09:00:00Z" },
                { "sch_2", "2026-12-10T17:30", "Run the full test suite and report what fails",
                    "/home/dev/projects/qvx", "2026-12-10T17:30:00Z", std::nullopt },
                { "sch_3", "*/30 * * * *",
                    "Check the staging server's health page and tell me when it is not green, with the "
                    "status "
                    "code",
                    "/home/dev/projects/qvx", std::nullopt, std::nullopt },
            };
        });
    }

    // Thirty schedules: the list scrolls in what the form leaves.
    void thirty_schedules(Stage& s)
    {
        schedules(s);
        s.set([](Root& r) {
            constexpr char const* prompts[] = { "Summarise yesterday's commits and open pull requests",
                "Run the full test suite and report what fails", "Check the staging server's health page",
                "Draft the release notes from the merged changes",
                "Look for dependencies with new versions" };
            constexpr char const* lines[] = { "0 9 * * 1-5", "*/30 * * * *", "15 18 * * 5", "0 7 1 * *" };
            // Emptied first, so the list holds exactly the thirty added below.
            schedules::Testing::list(r.schedules).clear();
            // Four patterns against five prompts give 20 different pairs, so task 20 looks like
            // task 0 again apart from its date. The day runs from 10 to 27 and then starts over,
            // which keeps it at two digits without padding and inside December.
            for (int i = 0; i < 30; ++i)
                schedules::Testing::list(r.schedules)
                    .push_back(
                        { "sch_" + std::to_string(i), lines[i % 4], prompts[i % 5], "/home/dev/projects/qvx",
                            std::nullopt, "2026-12-" + std::to_string(10 + i % 18) + "T09:00:00Z" });
        });
    }

    // Adds a second session, last used 45 minutes ago, before the palette opens, so it is already
    // there if opening gathers the entries.
    void palette(Stage& s)
    {
        project(s);
        s.set([](Root& r) {
            model::Testing::sessions(r.model()).push_back({ "ses_2", "Add a dark theme", false, std::nullopt,
                false, "/home/dev/projects/qvx", std::nullopt, model::now_ms() - 45 * 60'000 });
        });
        s.update([](Root& r, ui::Window& w, RootCx& cx) {
            r.dispatch(model::Command::OpenPalette {}, Feedback::silent(), w, cx);
        });
    }

    // Constructing this constant registers the screens while the program starts, before main, so
    // nothing has to call into this file. Each entry pairs a screen's name with the function that
    // prepares its stage; lambdas adjust a shared setup where a screen differs by a few values.
    screens::Add const added({
        { "palette", palette },
        { "palette-empty",
            [](Stage& s) {
                palette(s);
                s.update([](Root& r, ui::Window&, RootCx& cx) {
                    // The query, the items and the text in the field are separate pieces of state,
                    // so each is set by hand. The query and the field must hold the same string,
                    // blanks included, or the screen would show a state that typing cannot
                    // produce.
                    auto& p = palette::Testing::state(r.palette);
                    p.query = "  xyzzy  ";
                    p.items.clear();
                    auto field = r.palette.field()->field;
                    // Changing the field needs the app context, which is why this step uses update
                    // and not set.
                    field.update(cx.app(), [](text_field::TextField& f, text_field::TextField::Cx& c) {
                        f.set_text("  xyzzy  ", c);
                    });
                });
            } },
        { "history",
            [](Stage& s) {
                history(s, "parser", 5);
                // The selection counts from zero, so this marks the second hit, the one without a
                // title.
                s.set([](Root& r) { history::Testing::state(r.history).selected = 1; });
            } },
        { "history-long", [](Stage& s) { history(s, "the", 24); } },
        { "history-empty", [](Stage& s) { history(s, "   ", 0); } },
        { "history-searching",
            [](Stage& s) {
                history(s, "fix", 0);
                // With no hits and the same query, this flag is all that separates the searching
                // screen from the no-match one.
                s.set([](Root& r) { history::Testing::state(r.history).loading = true; });
            } },
        { "history-no-match", [](Stage& s) { history(s, "fix", 0); } },
        { "shortcuts",
            [](Stage& s) {
                project(s);
                s.set([](Root& r) { r.overlays().show(Overlay::shortcuts); });
            } },
        { "plugins-loading", [](Stage& s) { plugins(s, false); } },
        { "plugins-empty", [](Stage& s) { plugins(s, true); } },
        { "plugins", filled_plugins },
        { "plugins-remove",
            [](Stage& s) {
                filled_plugins(s);
                // Must equal a row's name exactly, since plugin_row compares the two. Here the
                // middle row swaps its switch and trash icon for Remove and Cancel, and the others
                // stay as they were.
                s.set([](Root& r) { plugins::Testing::dialog(r.plugins).pending_removal = "release-notes"; });
            } },
        { "plugins-no-match",
            [](Stage& s) {
                filled_plugins(s);
                // Replaces the empty field that the setup installed. The word occurs in none of
                // the sample skills, neither in a name nor in a description.
                auto shown = search_field(s, "plugins", "kubernetes", "Filter skills");
                s.set([&](Root& r) {
                    r.plugins.show_filter(std::move(shown));
                    // skill_list filters by the field's text, while the dialog keeps a filter of
                    // its own; both are set so that they agree.
                    plugins::Testing::dialog(r.plugins).filter = "kubernetes";
                });
            } },
        { "plugins-error",
            [](Stage& s) {
                filled_plugins(s);
                // The rows are left in place, so the screen shows an error above a list that
                // loaded earlier.
                s.set([](Root& r) {
                    plugins::Testing::dialog(r.plugins).error
                        = "Could not load the plugins: the engine did not answer";
                });
            } },
        { "plugins-error-long",
            [](Stage& s) {
                filled_plugins(s);
                s.set([](Root& r) {
                    // The address is one long run without blanks, which shows how the error line
                    // copes with text that has no word break to wrap at.
                    plugins::Testing::dialog(r.plugins).error
                        = "Could not change the plugin: cannot read the response from "
                          "http://127.0.0.1:4096/plugin/"
                          "enable?directory=%2Fhome%2Fada%2Fprojects%2Facme%2Fservices%"
                          "2Fbilling%2Fworkers%2Finvoices%2Fmonthly (status 200)";
                });
            } },
        { "mcp-loading", [](Stage& s) { mcp(s, false); } },
        { "mcp-empty", [](Stage& s) { mcp(s, true); } },
        { "mcp",
            [](Stage& s) {
                mcp(s, true);
                s.set([](Root& r) {
                    // A server without trouble, one that failed with its reason, and one switched
                    // off; only the failed one carries a detail text.
                    mcp::Testing::state(r.mcp).servers = { { "filesystem", "connected", std::nullopt },
                        { "acmehub", "failed", "ACMEHUB_TOKEN is not set" },
                        { "postgres", "disabled", std::nullopt } };
                });
            } },
        { "mcp-switching",
            [](Stage& s) {
                mcp(s, true);
                s.set([](Root& r) {
                    // The states that wait on something outside: a sign-in, a connection in
                    // progress and a client registration, the last with a detail text.
                    mcp::Testing::state(r.mcp).servers = { { "acmehub", "needs_auth", std::nullopt },
                        { "filesystem", "pending", std::nullopt }, { "postgres", "connected", std::nullopt },
                        { "tracker", "needs_client_registration", "no client id for this tracker" } };
                    // Names a server from the list above, so one row is shown in the middle of
                    // being switched while the others are at rest.
                    mcp::Testing::dialog(r.mcp).in_flight = "postgres";
                });
            } },
        { "mcp-error",
            [](Stage& s) {
                mcp(s, true);
                s.set([](Root& r) {
                    mcp::Testing::state(r.mcp).servers = { { "filesystem", "connected", std::nullopt } };
                    // The error names a server that is not in the list, so it belongs to the
                    // dialog and does not depend on a row.
                    mcp::Testing::dialog(r.mcp).error = "Could not connect acmehub: the server exited";
                });
            } },
        { "updates-idle", [](Stage& s) { updates(s, update::Status::idle); } },
        { "updates-no-feed",
            [](Stage& s) {
                updates(s, update::Status::idle);
                // Has to follow the setup, which gives the updater a key; emptying the list
                // afterwards makes this a build without a feed.
                s.set([](Root& r) { r.updates.use_for_tests({ .keys = std::vector<std::string> {} }); });
            } },
        { "updates-checking", [](Stage& s) { updates(s, update::Status::checking); } },
        { "updates-up-to-date", [](Stage& s) { updates(s, update::Status::up_to_date); } },
        { "updates-available", [](Stage& s) { updates(s, update::Status::available); } },
        { "updates-download",
            [](Stage& s) {
                updates(s, update::Status::available);
                s.set([](Root& r) {
                    // The status is the same as in updates-available. Only the install flag and
                    // the address differ, so the two screens show the two ways of offering one
                    // release.
                    update::Updates::info_for_tests(r.updates).installable = false;
                    update::Updates::info_for_tests(r.updates).url = "https://example.com/velquin/0.2.0";
                });
            } },
        { "updates-downloading", [](Stage& s) { updates(s, update::Status::downloading); } },
        { "updates-ready", [](Stage& s) { updates(s, update::Status::ready); } },
        { "updates-error",
            [](Stage& s) {
                updates(s, update::Status::error);
                s.set([](Root& r) {
                    // Passes a short headline and the cause as separate arguments, while
                    // schedules-error leaves the headline empty.
                    update::Updates::info_for_tests(r.updates).error = base::Error(
                        base::ErrorKind::lost, "The download failed", "the connection was reset");
                });
            } },
        { "remote", remote },
        { "remote-paired", paired },
        { "remote-error",
            [](Stage& s) {
                remote(s);
                // No devices are added, so the message stands alone in the dialog.
                s.set([](Root& r) {
                    auto& state = remote::Testing::state(r.remote);
                    state.status = "error";
                    state.message = "The remote bridge refused this desktop: the account is signed out.";
                });
            } },
        { "remote-revoke-refused",
            [](Stage& s) {
                paired(s);
                s.set([](Root& r) {
                    // A refused revoke of another device leaves this desktop paired.
                    (void)remote::Testing::state(r.remote).revoked("dev_phone", false, model::now_ms());
                });
            } },
        { "remote-loading",
            [](Stage& s) {
                paired(s);
                // The device list from the paired setup stays, so this is a reload over known data
                // and not a first load.
                s.set([](Root& r) { remote::Testing::state(r.remote).loading = true; });
            } },
        { "schedules-empty", schedules },
        { "schedules", filled_schedules },
        { "schedules-thirty", thirty_schedules },
        { "schedules-read-only",
            [](Stage& s) {
                filled_schedules(s);
                // Applied after the rows are filled in, so the screen shows existing schedules in
                // a program that may not write. The text is the reason given for it, a lock file
                // that could not be opened.
                s.set([](Root& r) {
                    r.set_read_only(
                        "/home/dev/.config/velquin-desktop/velquin-desktop.lock: Permission denied");
                });
            } },
        { "schedules-typing",
            [](Stage& s) {
                schedules(s);
                // The form as the user leaves it before Add, the caret after each text.
                auto when
                    = field(s, "schedule-when", "", "When: 2026-12-04T09:00, or cron 0 9 * * 1-5", true);
                // The time comes first and the prompt second, the order in which submit and the
                // dialog index the fields.
                auto prompt = field(s, "schedule-prompt", "", "Prompt to run", true);
                // Both fields start empty and get their text through this call, because it is what
                // leaves the caret at the end.
                text_field::set_entity_text(when.field, "0 9 * * 1-5", s.h.app());
                text_field::set_entity_text(
                    prompt.field, "Run the tests and summarise what fails", s.h.app());
                // Swaps these fields in for the ones that opening the dialog made. Both are moved,
                // so the lambda can run only once.
                s.set([&](Root& r) { r.schedules.show_form(std::move(when), std::move(prompt)); });
            } },
        { "schedules-error",
            [](Stage& s) {
                filled_schedules(s);
                s.set([](Root& r) {
                    // Set directly rather than by submitting a bad time, so the screen does not
                    // depend on the parser. The long text names the refused input and both
                    // accepted forms, which makes the line under the form wrap.
                    schedules::Testing::error(r.schedules) = base::Error(base::ErrorKind::damaged, {},
                        "not a time: \"tomorrow at nine\"; use a time like "
                        "2026-12-04T09:00 (Z or +hh:mm for another zone) or a cron "
                        "line like 0 9 * * 1-5");
                });
            } },
    });

}

}
