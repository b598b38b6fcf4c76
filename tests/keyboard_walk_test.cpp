// velquin-desktop used with the keyboard alone under Xvfb, against the engine double: the X
// server's key events typed with xdotool, the focus read from the automation snapshot. A table
// of rows, each a start, the keys typed in turn with the focus each must leave, and the state
// the row ends in: the cards that wait for the user reached from the composer and answered with
// Enter, Space, Escape and the arrows; Shift-Tab going back a field in the dialogs and the fields
// and cycling the permission mode only from the composer; the dialogs keeping the keyboard; a
// long session list walked in order and scrolled; Escape closing the innermost menu. Then one
// walk from start to a finished turn that asked a permission, a plan and a question, with
// screenshots of each card (QVX_SHOTS names their folder, else the test's temporary one).

#include <tests/support/desktop_shot.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>
#include <ui/renderer.hpp>
#include <ui/scene.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::bounds_of;
using test_support::Desktop;
using test_support::listed;
using test_support::overlay_open;
using test_support::press_keys;
using test_support::shot;
using test_support::until;

// One key typed and the control that must hold the focus after it ("" for any).
struct Step {
    // The name goes to press_keys unchanged, so a shortcut is written with plus signs and X key
    // names, as in "ctrl+grave", and not in the key table's own form, "ctrl-`".
    std::string key; // xdotool's name: "Tab", "shift+Tab", "Return", "space", "Down"
    // run waits up to 10 s for this control to get the focus before it types the next key. When it
    // is empty nothing is waited for, and only a row's `holds` puts a pause between two keys.
    std::string focus;
};

// One part of a scenario, used by run in the order start, steps, done. The rows of a list share
// one window and nothing is reset between them, so a row with no start carries on from the state
// and focus the row before left. Moving or removing a row changes what the later ones begin with.
struct Row {
    std::string name;
    // May be null. An ASSERT that fails in here leaves just this function, so run looks for a
    // fatal failure before it types any of the row's keys.
    std::function<void(Desktop&)> start;
    std::vector<Step> steps;
    // What the row ends in, and what it last saw when it does not.
    std::function<bool(Desktop&)> done;
    // What must hold after every key: looked at once the key has had a moment, as a fault it
    // catches (the focus walked out, the mode toast) stays until the next key.
    std::function<bool(Desktop&)> holds = nullptr;
};

std::string focus_of(Desktop& app)
{
    return app.text_at("/focus/id");
}

// What a failing row prints: where the focus is, the toast, the open overlays, the answers so far.
std::string seen(Desktop& app)
{
    return "focus " + focus_of(app) + ", toast \"" + app.window_text("/toast") + "\", overlays "
        + base::json::write(app.window_at("/overlays")) + ", pending "
        + base::json::write(app.at("/pending"));
}

// Matches on part of the text, so a toast for any mode counts, and so does one still showing from
// an earlier key. A row that must prove no mode change therefore first waits for the old toast to
// go.
bool mode_toast(Desktop& app)
{
    return app.window_text("/toast").find("Permission mode") != std::string::npos;
}

// Types a prompt into the composer and sends it with Enter, once the turn before has ended.
void prompt(Desktop& app, std::string const& text)
{
    // Rows follow one another in the same session, so the turn the last row answered may still be
    // finishing when the next prompt is due.
    ASSERT_TRUE(until([&] { return app.no_turn_running(); })) << app.log();
    // The focus may be elsewhere, as when the terminal pane has taken the keyboard. The composer
    // is then focused by command, since typed characters go wherever the focus is.
    if (focus_of(app) != "composer") {
        app.action("focus_composer");
        ASSERT_TRUE(until([&] { return focus_of(app) == "composer"; }, 10s)) << seen(app);
    }
    ASSERT_TRUE(test_support::type_text(app, text));
    // Return waits until the composer holds exactly this text, because a Return typed while
    // characters are still arriving would send a shortened prompt. The equality also means the
    // composer must have been empty before.
    ASSERT_TRUE(until([&] { return app.text_at("/composer/text") == text; }, 10s))
        << app.text_at("/composer/text");
    ASSERT_TRUE(press_keys(app, "Return"));
}

// The kind is the last part of a JSON pointer, so "plan" looks at /pending/plan. An object there
// means that card is waiting for an answer, and the rows take its going away as a sign that the
// answer was taken.
bool pending(Desktop& app, std::string const& kind)
{
    return app.at("/pending/" + kind).is_object();
}

// The turn's text tells the body each answer reached the engine with.
bool reached(Desktop& app, std::string const& line)
{
    // Searches the whole transcript, so a reply from an earlier row matches as well. It proves
    // something only for a reply that has not come before in the session; when the same reply is
    // expected again, compare counts from replies instead.
    return app.transcript_text().find(line) != std::string::npos;
}

// How often a line stands in the transcript.
std::size_t replies(Desktop& app, std::string const& line)
{
    auto text = app.transcript_text();
    std::size_t n = 0;
    // The search goes on one character after each match, which ends the loop once no further match
    // is found. A row takes this count before its prompt and waits for it to grow.
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// Tabs until the control holds the focus, within a bound.
bool tab_to(Desktop& app, std::string const& id, int most = 90)
{
    // The focus is read before a key is typed, so no Tab is sent when the control already has it.
    // The bound ends the walk for a control that is not a tab stop; a smaller one also checks that
    // the control comes soon in the order.
    for (int i = 0; i < most && focus_of(app) != id; ++i) {
        auto before = focus_of(app);
        if (!press_keys(app, "Tab"))
            return false;
        // Waits for the focus to move so that the next look at it is not at the old place, which
        // could carry the walk one stop past its target. The result is not used: after 3 s without
        // a move the loop just types Tab again.
        until([&] { return focus_of(app) != before; }, 3s);
    }
    return focus_of(app) == id;
}

// A point inside a box, both as the element list gives them.
bool inside(test_support::Bounds const& b, test_support::Bounds const& box)
{
    // The values are left, top, width and height, and each edge may stick out by 1. A box at left
    // 10 with width 50 ends at 60: it fits a container at left 10 with width 49, which allows 59 +
    // 1, but not one with width 48, which allows 59.
    return b[0] >= box[0] - 1 && b[1] >= box[1] - 1 && b[0] + b[2] <= box[0] + box[2] + 1
        && b[1] + b[3] <= box[1] + box[3] + 1;
}

// Whether the focus is in the dialog `name` (its panel, or a control drawn within it).
bool focus_inside(Desktop& app, std::string const& name)
{
    auto id = focus_of(app);
    if (id == name)
        return true;
    // Decided by place on the screen: the focused control's box must lie within the panel's. With
    // no focus, or when either box is not in the element list, the answer is false.
    auto panel = bounds_of(app, name);
    auto control = id.empty() ? std::nullopt : bounds_of(app, id);
    return panel && control && inside(*control, *panel);
}

// Plays the rows in order against one window. A key that cannot be typed or a focus that does not
// arrive ends the whole run, since the later rows build on it, while a failed `holds` or `done` is
// recorded and the run goes on.
void run(Desktop& app, std::vector<Row> const& rows)
{
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.start)
            row.start(app);
        // A failed ASSERT inside start returns to here and not out of the test, so without this
        // look the keys would be typed into a window that is not in the expected state.
        if (::testing::Test::HasFatalFailure())
            return;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            auto const& s = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + ": " + s.key);
            ASSERT_TRUE(press_keys(app, s.key));
            if (!s.focus.empty()) {
                ASSERT_TRUE(until([&] { return focus_of(app) == s.focus; }, 10s))
                    << "wanted the focus on " << s.focus << "; " << seen(app);
            }
            if (row.holds) {
                // A fixed pause instead of until, because until would accept the first good look,
                // taken before a late change of focus or a toast has had time to show.
                std::this_thread::sleep_for(300ms);
                EXPECT_TRUE(row.holds(app)) << seen(app);
            }
        }
        if (row.done) {
            // Polled for up to 20 s, as the answer has to pass through the engine and come back in
            // the transcript. A row without `done` is judged by its steps alone.
            EXPECT_TRUE(until([&] { return row.done(app); }, 20s)) << seen(app);
        }
    }
}

// The roles an element list names.
std::set<std::string> const roles
    = { "button", "input", "heading", "dialog", "status", "row", "group", "log", "img", "region", "switch" };

// Gives "id role" for each element whose role is not in the set, so a comparison with an empty
// list prints the controls at fault when it fails.
std::vector<std::string> roles_outside(Desktop& app)
{
    std::vector<std::string> out;
    auto list = app.elements();
    if (list.is_array())
        for (auto const& e : list.as_array()) {
            auto const& o = e.as_object();
            if (!roles.contains(std::string(o.at("role").get_string())))
                out.push_back(
                    std::string(o.at("id").get_string()) + " " + std::string(o.at("role").get_string()));
        }
    return out;
}

// Where the screenshots go: QVX_SHOTS, else the test's own temporary folder.
fs::path shots_in(test_support::TempDir const& tmp)
{
    return test_support::shots_in(tmp.path());
}

struct KeyboardWalk : test_support::XvfbTest {
    // Empty until start fills it, because the environment to launch with differs between tests.
    // The tests take a reference to its content only after start has succeeded.
    std::optional<Desktop> app;

    // Must come first in each test. Its ASSERTs return from this function alone, which is why
    // every caller checks HasFatalFailure before it touches the window.
    void start(std::vector<std::string> env = {})
    {
        // The options are given by position: the program, automation on, no value for the intro
        // variable, no chosen configuration folder, then the extra environment. Automation has to
        // be on, as every look at the window goes through its socket.
        app.emplace(test_support::DesktopOptions {
            VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, std::move(env) });
        ASSERT_GE(app->sock, 0) << app->log();
        ASSERT_TRUE(until([&] { return app->engine_ready(); })) << app->log();
    }

    // A session of its own, with the composer focused by its shortcut.
    void new_session()
    {
        // Read before the shortcut is typed, so that the wait below can tell the new session from
        // the one that was active. The wait also asks for the composer's focus, since callers go
        // straight on to type a prompt or count tab stops from there.
        auto before = app->text_at("/activeSessionId");
        ASSERT_TRUE(press_keys(*app, "ctrl+n"));
        ASSERT_TRUE(until([&] {
            return !app->text_at("/activeSessionId").empty() && app->text_at("/activeSessionId") != before
                && focus_of(*app) == "composer";
        })) << seen(*app);
    }
};

// All rows run in one session with one growing transcript. The replies are picked with that in
// mind: "always", "reject" and "once" each appear first in the row that looks for them, and the
// row that rejects a second time counts.
TEST_F(KeyboardWalk, CardsAreReachedFromTheComposerAndAnsweredByKeys)
{
    start();
    if (HasFatalFailure())
        return;
    new_session();
    auto& a = *app;
    // Shared by the start and the end of the Escape row, which capture it by reference; it has to
    // outlive the call to run.
    std::size_t denied = 0;
    run(a,
        {
            { "Tab from the composer walks the permission card before the toolbar; Shift-Tab goes back; "
              "Space presses",
                [](Desktop& d) {
                    prompt(d, "edit the notes please");
                    ASSERT_TRUE(until([&] { return pending(d, "permission"); })) << seen(d);
                    // A permission card does not take the focus by itself, unlike a question card,
                    // so the first Tab in the steps is counted from the composer.
                    ASSERT_EQ(focus_of(d), "composer");
                },
                { { "Tab", "permission-deny" }, { "Tab", "permission-always" }, { "Tab", "permission-once" },
                    { "Tab", "attach" }, { "shift+Tab", "permission-once" },
                    { "shift+Tab", "permission-always" }, { "space", "composer" } },
                [](Desktop& d) {
                    return !pending(d, "permission") && reached(d, R"(Permission reply: {"reply":"always"})");
                } },
            { "Enter on a focused button presses it, not the card's Allow once",
                [](Desktop& d) {
                    prompt(d, "edit it again");
                    ASSERT_TRUE(until([&] { return pending(d, "permission"); })) << seen(d);
                },
                { { "Tab", "permission-deny" }, { "Return", "composer" } },
                [](Desktop& d) {
                    // The reply shows which control took the Enter: "reject" comes from the
                    // focused Deny button, where Allow once would have given "once".
                    return !pending(d, "permission") && reached(d, R"(Permission reply: {"reply":"reject"})");
                } },
            { "The card's Escape denies while the focus is inside it",
                [&](Desktop& d) {
                    // The row above already left one such line, so finding the line proves nothing
                    // here. With a count of 1 before the prompt, the row ends when 2 are there.
                    denied = replies(d, R"(Permission reply: {"reply":"reject"})");
                    prompt(d, "one more edit");
                    ASSERT_TRUE(until([&] { return pending(d, "permission"); })) << seen(d);
                },
                { { "Tab", "permission-deny" }, { "Tab", "permission-always" }, { "Tab", "permission-once" },
                    { "Escape", "composer" } },
                [&](Desktop& d) {
                    return !pending(d, "permission")
                        && replies(d, R"(Permission reply: {"reply":"reject"})") > denied;
                } },
            { "A question takes the focus; the arrows walk its options round; Space chooses; Enter submits",
                [](Desktop& d) {
                    prompt(d, "a question please");
                    ASSERT_TRUE(until([&] { return pending(d, "question"); })) << seen(d);
                    // The question card takes the focus when it appears. Waiting for that matters,
                    // as the first Down must start from the card to land on option 0.
                    ASSERT_TRUE(until([&] { return focus_of(d) == "question-card"; }, 10s)) << seen(d);
                    // Looked at while the card is up, so that its own elements are among those
                    // whose roles are checked.
                    EXPECT_EQ(roles_outside(d), std::vector<std::string> {});
                },
                { { "Down", "question-0-option-0" }, { "Down", "question-0-option-1" },
                    { "Down", "question-0-option-0" }, { "Up", "question-0-option-1" },
                    { "space", "question-0-option-1" }, { "Tab", "question-0-other" },
                    { "Tab", "question-dismiss" }, { "Tab", "question-submit" }, { "Return", "composer" } },
                [](Desktop& d) {
                    // There are two options, so the arrows go 0, 1, round to 0, and Up goes round
                    // to 1. Space chooses option 1, which the engine receives as "The code";
                    // option 0 would have been "The tests".
                    return !pending(d, "question")
                        && reached(d, R"(Question reply: {"answers":[["The code"]]})");
                } },
            { "A plan's field and buttons are tab stops; Enter keeps planning with what was typed",
                [](Desktop& d) {
                    prompt(d, "plan it first");
                    ASSERT_TRUE(until([&] { return pending(d, "plan"); })) << seen(d);
                },
                { { "Tab", "plan-open-pane" }, { "Tab", "plan-feedback" }, { "a", "plan-feedback" },
                    { "Tab", "plan-reject" }, { "Tab", "plan-approve" }, { "shift+Tab", "plan-reject" },
                    { "Return", "composer" } },
                [](Desktop& d) {
                    // The one letter typed in the feedback field comes back as the message, which
                    // shows that the text is sent along with the rejection.
                    return !pending(d, "plan")
                        && reached(d, R"(Plan reply: {"reply":"reject","message":"a"})");
                } },
            { "With the terminal open, Tab still reaches the card",
                [](Desktop& d) {
                    ASSERT_TRUE(press_keys(d, "ctrl+grave"));
                    ASSERT_TRUE(until([&] { return d.text_at("/panes/right") == "terminal"; })) << seen(d);
                    // The pane takes the keyboard from the composer once its screen is drawn; the
                    // prompt is typed after that.
                    ASSERT_TRUE(until([&] { return focus_of(d) != "composer"; }, 10s)) << seen(d);
                    // By now the terminal has the keyboard, so prompt moves the focus back to the
                    // composer, and the Tabs that follow start from there with the pane still
                    // open.
                    prompt(d, "edit with the terminal open");
                    ASSERT_TRUE(until([&] { return pending(d, "permission"); })) << seen(d);
                },
                { { "Tab", "permission-deny" }, { "Tab", "permission-always" }, { "Tab", "permission-once" },
                    { "Return", "composer" } },
                [](Desktop& d) {
                    return !pending(d, "permission") && reached(d, R"(Permission reply: {"reply":"once"})");
                } },
            { "With the browser pane open, Tab still reaches the card",
                [](Desktop& d) {
                    ASSERT_TRUE(press_keys(d, "ctrl+shift+b"));
                    ASSERT_TRUE(until([&] { return d.text_at("/panes/right") == "browser"; })) << seen(d);
                    prompt(d, "edit with the browser open");
                    ASSERT_TRUE(until([&] { return pending(d, "permission"); })) << seen(d);
                },
                { { "Tab", "permission-deny" }, { "Return", "composer" } },
                [](Desktop& d) { return !pending(d, "permission") && d.no_turn_running(); } },
        });
}

TEST_F(KeyboardWalk, ShiftTabGoesBackInFieldsAndDialogsAndCyclesTheModeFromTheComposerOnly)
{
    start();
    if (HasFatalFailure())
        return;
    new_session();
    auto& a = *app;
    test_support::TempDir tmp;
    // Used before a row that must show no mode toast, because the first row here raises one on
    // purpose and it would be mistaken for a new one.
    auto quiet = [](Desktop& d) { ASSERT_TRUE(until([&] { return !mode_toast(d); })) << seen(d); };
    // Set when the schedules dialog is about to open, after the first row has cycled the mode, and
    // compared by the later rows. They depend on that row having run.
    std::string mode;
    run(a,
        {
            { "Shift-Tab in the composer cycles the permission mode", nullptr,
                { { "shift+Tab", "composer" } }, [](Desktop& d) { return mode_toast(d); } },
            { "Shift-Tab in the schedules dialog's field goes back through the dialog; the mode stays",
                [&](Desktop& d) {
                    quiet(d);
                    mode = d.text_at("/settings/permissionMode");
                    ASSERT_TRUE(press_keys(d, "ctrl+shift+s"));
                    // The dialog opens with the focus in its time field. Its stops are
                    // schedule-when, schedule-prompt and schedule-add, so one Shift-Tab from the
                    // first goes round to the last and three come back to the start.
                    ASSERT_TRUE(until([&] { return focus_of(d) == "schedule-when"; })) << seen(d);
                },
                { { "shift+Tab", "schedule-add" }, { "shift+Tab", "schedule-prompt" },
                    { "shift+Tab", "schedule-when" } },
                [&](Desktop& d) {
                    return !mode_toast(d) && d.text_at("/settings/permissionMode") == mode
                        && overlay_open(d, "schedules");
                } },
            { "Tab cycles the schedules dialog's own controls, Add among them; Enter there starts nothing "
              "behind it",
                nullptr,
                { { "Tab", "schedule-prompt" }, { "Tab", "schedule-add" }, { "Tab", "schedule-when" },
                    { "Tab", "schedule-prompt" }, { "Tab", "schedule-add" }, { "Return", "schedule-add" } },
                [](Desktop& d) {
                    // The one session is the one made before the rows. An Enter that got through
                    // to the window behind could show as a second session, a closed dialog or a
                    // focus outside the panel.
                    return focus_inside(d, "schedules") && overlay_open(d, "schedules")
                        && d.at("/sessions").as_array().size() == 1;
                } },
            { "", [&](Desktop& d) { shot(d, shots_in(tmp), "dialog-schedules-add-focused.png"); }, {},
                nullptr },
            { "Escape closes it; the focus goes back to the composer", nullptr, { { "Escape", "composer" } },
                [](Desktop& d) { return !overlay_open(d, "schedules"); } },
            { "The updates dialog cycles its own controls with Tab and Shift-Tab; the mode stays",
                [](Desktop& d) {
                    // Opened by command. The panel itself is a tab stop here, so the cycle has two
                    // places, "updates" and "update-check", and Tab and Shift-Tab both swap
                    // between them.
                    d.action("open_updates");
                    ASSERT_TRUE(until([&] { return focus_of(d) == "updates"; })) << seen(d);
                },
                { { "Tab", "update-check" }, { "Tab", "updates" }, { "Tab", "update-check" },
                    { "shift+Tab", "updates" }, { "shift+Tab", "update-check" } },
                [&](Desktop& d) {
                    return overlay_open(d, "updates") && !mode_toast(d)
                        && d.text_at("/settings/permissionMode") == mode;
                } },
            { "", [&](Desktop& d) { shot(d, shots_in(tmp), "dialog-updates-check-focused.png"); }, {},
                nullptr },
            { "", nullptr, { { "Escape", "composer" } },
                [](Desktop& d) { return !overlay_open(d, "updates"); } },
            { "Shift-Tab in the browser's address field goes back to Reload; the mode stays",
                [&](Desktop& d) {
                    quiet(d);
                    ASSERT_TRUE(press_keys(d, "ctrl+shift+b"));
                    ASSERT_TRUE(until([&] { return d.text_at("/panes/right") == "browser"; })) << seen(d);
                    ASSERT_TRUE(tab_to(d, "browser-url")) << seen(d);
                },
                { { "shift+Tab", "browser-reload" } },
                [&](Desktop& d) { return !mode_toast(d) && d.text_at("/settings/permissionMode") == mode; } },
        });
}

TEST_F(KeyboardWalk, EachDialogKeepsTheKeyboardAndNeverTheMode)
{
    start();
    if (HasFatalFailure())
        return;
    new_session();
    auto& a = *app;
    // `name` is the overlay's name in the snapshot and also makes the command for a dialog with no
    // shortcut: an empty `open` turns "updates" into open_updates.
    struct Dialog {
        std::string name, open;
    };
    // Two rows for each of the nine dialogs, 18 in all: one that walks inside it and one that
    // closes it. The closing row has to come directly after, as the next dialog is opened in the
    // same window.
    std::vector<Row> rows;
    for (auto const& dlg : { Dialog { "settings", "ctrl+comma" }, Dialog { "shortcuts", "ctrl+slash" },
             Dialog { "plugins", "ctrl+shift+l" }, Dialog { "mcp", "ctrl+shift+m" },
             Dialog { "schedules", "ctrl+shift+s" }, Dialog { "remote", "ctrl+shift+r" },
             Dialog { "history", "ctrl+shift+h" }, Dialog { "palette", "ctrl+k" },
             Dialog { "updates", "" } }) {
        // Copied into the lambdas by value, since they run after this loop has ended and its
        // dialog entries are gone.
        auto name = dlg.name;
        std::vector<Step> keys;
        // Three steps forward and four back end one stop before the start, so the walk crosses the
        // starting point in the backward direction too. No focus is named for any key, so `holds`
        // does the judging.
        for (auto k : { "Tab", "Tab", "Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab" })
            keys.push_back({ k, "" });
        rows.push_back({ "Tab and Shift-Tab stay in " + name,
            [name, open = dlg.open](Desktop& d) {
                // The toast must be gone before the dialog opens, as `holds` fails on any mode
                // toast after each key.
                ASSERT_TRUE(until([&] { return !mode_toast(d); })) << seen(d);
                if (open.empty()) {
                    d.action("open_" + name);
                } else {
                    ASSERT_TRUE(press_keys(d, open));
                }
                ASSERT_TRUE(until([&] { return overlay_open(d, name); })) << seen(d);
            },
            keys, [name](Desktop& d) { return overlay_open(d, name); },
            [name](Desktop& d) {
                auto id = focus_of(d);
                // Names controls of the window behind the dialog; the "new-" prefix takes in both
                // new-session and new-worktree-session. A control added to the window that Tab
                // could reach would need a place here to be noticed.
                bool behind = id == "composer" || id.starts_with("session:") || id == "collapse-sidebar"
                    || id.starts_with("new-") || id == "open-folder" || id == "attach" || id == "mode-pill";
                return overlay_open(d, name) && !mode_toast(d) && !behind;
            } });
        // Asks that no overlay at all is open, not just this one, so that the next dialog starts
        // from a plain window.
        rows.push_back({ "Escape closes " + name, nullptr, { { "Escape", "" } },
            [](Desktop& d) { return test_support::open_overlays(d) == 0; } });
    }
    run(a, rows);
}

TEST_F(KeyboardWalk, EscapeClosesTheInnermostMenuAndTheActionBehindThePaletteLeavesItsFocus)
{
    start();
    if (HasFatalFailure())
        return;
    new_session();
    auto& a = *app;
    // A menu counts as open when the element list has a box for its id.
    auto menu_open = [](Desktop& d, std::string const& id) { return bounds_of(d, id).has_value(); };
    run(a,
        {
            { "Escape with the More menu open closes the menu, not the pane",
                [](Desktop& d) {
                    ASSERT_TRUE(press_keys(d, "ctrl+shift+t"));
                    // The side pane is there as a witness: Escape closes it when nothing nearer
                    // takes the key, so a pane that is still open shows that the menu used up the
                    // Escape.
                    ASSERT_TRUE(until([&] { return d.text_at("/panes/right") == "tasks"; })) << seen(d);
                    ASSERT_TRUE(tab_to(d, "more-row")) << seen(d);
                },
                { { "Return", "more-row" } }, [&](Desktop& d) { return menu_open(d, "more-menu"); } },
            { "", nullptr, { { "Escape", "" } },
                [&](Desktop& d) {
                    return !menu_open(d, "more-menu") && d.text_at("/panes/right") == "tasks";
                } },
            { "Escape with the account menu open closes the menu, not the pane",
                [](Desktop& d) { ASSERT_TRUE(tab_to(d, "user-row")) << seen(d); },
                { { "Return", "user-row" } }, [&](Desktop& d) { return menu_open(d, "account-menu"); } },
            { "", nullptr, { { "Escape", "" } },
                [&](Desktop& d) {
                    // Relies on the tasks pane that the More menu's row opened; nothing opens it
                    // again in between.
                    return !menu_open(d, "account-menu") && d.text_at("/panes/right") == "tasks";
                } },
            { "A new session while the palette is open leaves the focus in the palette; Escape closes it",
                [](Desktop& d) {
                    ASSERT_TRUE(press_keys(d, "ctrl+k"));
                    ASSERT_TRUE(until([&] { return focus_of(d) == "palette-search"; })) << seen(d);
                    auto in_palette = focus_of(d);
                    auto before = d.text_at("/activeSessionId");
                    // Sent as a command while the palette holds the keyboard, so the session
                    // changes without any key that could move the focus itself.
                    d.action("new_session");
                    ASSERT_TRUE(until([&] { return d.text_at("/activeSessionId") != before; })) << seen(d);
                    // The new session's id can show before its focus request has been dealt with,
                    // so an immediate look could miss the focus being taken from the palette.
                    std::this_thread::sleep_for(300ms); // a few frames
                    ASSERT_EQ(focus_of(d), in_palette);
                },
                { { "Escape", "composer" } },
                [](Desktop& d) { return d.at("/palette/open") == Value(false); } },
            { "The stop button comes after the pills",
                [](Desktop& d) {
                    // This prompt keeps the turn running long enough for the stop button to be
                    // listed and reached.
                    prompt(d, "list it slowly");
                    ASSERT_TRUE(until([&] { return listed(d, "stop"); })) << seen(d);
                    // At most 12 Tabs are allowed from the composer, so a stop button placed far
                    // along the order fails here. Shift-Tab then shows that the mode pill is its
                    // direct neighbour.
                    ASSERT_TRUE(tab_to(d, "stop", 12)) << seen(d);
                },
                { { "shift+Tab", "mode-pill" }, { "Tab", "stop" }, { "Return", "" } },
                [](Desktop& d) { return d.no_turn_running(); } },
        });
}

// With 60 sessions the list shows a few; Tab walks every row in its order and scrolls to it.
TEST_F(KeyboardWalk, TabWalksALongSessionListInOrderAndScrollsEachRowIntoView)
{
    test_support::TempDir scenario;
    auto folder = (scenario.path() / "site").native();
    // The folder is made for real because every session in the scenario names it as its directory.
    fs::create_directories(folder);
    std::string sessions;
    for (int i = 0; i < 60; ++i) {
        char id[16];
        // The number is padded to three digits, ses_000 to ses_059; the walk below builds the same
        // ids again to know which row must come next.
        std::snprintf(id, sizeof id, "ses_%03d", i);
        if (i > 0)
            sessions += ",";
        // The newest first: each later one a second older.
        sessions += R"({"id":")" + std::string(id) + R"(","title":"Task )" + std::to_string(i)
            + R"(","directory":")" + folder + R"(","time":{"created":1700000000000,"updated":)"
            + std::to_string(1700000100000 - i * 1000) + "}}";
    }
    // The scenario answers the session list with the 60 entries, and the permission and question
    // lists with nothing waiting. The update times run from 1700000100000 for the first down to
    // 1700000041000 for the last, all different and all after the creation time.
    auto path = test_support::write_file(scenario.path() / "scenario.json",
        R"({"routes": [{"method": "GET", "path": "/session", "body": [)" + sessions + R"(]},
            {"method": "GET", "path": "/permission", "body": []},
            {"method": "GET", "path": "/question", "body": []}]})");
    start({ "VELQUIN_DOUBLE_SCENARIO=" + path.native() });
    if (HasFatalFailure())
        return;
    auto& a = *app;
    // The walk waits for the full list, as a row that arrived late would shift the order while it
    // is being checked.
    ASSERT_TRUE(until([&] {
        return a.at("/sessions").is_array() && a.at("/sessions").as_array().size() == 60;
    })) << base::json::write(a.at("/sessions"));
    // The More row is the last tab stop before the sessions, so the next Tab must land on ses_000.
    ASSERT_TRUE(tab_to(a, "more-row")) << seen(a);
    for (int i = 0; i < 60; ++i) {
        char id[24];
        std::snprintf(id, sizeof id, "session:ses_%03d", i);
        SCOPED_TRACE(id);
        ASSERT_TRUE(press_keys(a, "Tab"));
        // One Tab for each row and an exact id, so a skipped, repeated or misplaced row fails at
        // once. The ASSERT ends the test there, because every later row would be off as well.
        ASSERT_TRUE(until([&] { return focus_of(a) == id; }, 10s)) << seen(a);
        // In view: the element list holds only what is drawn inside its clip.
        EXPECT_TRUE(until(
            [&] {
                auto list = a.elements();
                if (list.is_array())
                    for (auto const& e : list.as_array())
                        if (e.as_object().at("id").get_string() == id) {
                            // Being listed is not enough: the row's box must also lie within the
                            // list's, give or take 1, so a row cut off at the edge does not count
                            // as scrolled into view.
                            auto row = bounds_of(a, id);
                            auto box = bounds_of(a, "session-list");
                            return row && box && inside(*row, *box);
                        }
                // Not a final answer: until asks again, which gives the scrolling time to catch up
                // with the focus.
                return false;
            },
            10s));
    }
    ASSERT_TRUE(press_keys(a, "Tab"));
    // After the 60th row the focus leaves the list for the account row; it neither goes round to
    // the first session nor stays on the last.
    EXPECT_TRUE(until([&] { return focus_of(a) == "user-row"; }, 10s)) << seen(a);
}

// From start to a finished turn, with no pointer event: a new session by its shortcut, a prompt
// typed and sent, the permission allowed once, the plan approved, the question answered.
TEST_F(KeyboardWalk, FromStartToAFinishedTurnWithTheKeyboardAlone)
{
    start();
    if (HasFatalFailure())
        return;
    test_support::TempDir tmp;
    auto dir = shots_in(tmp);
    auto& a = *app;
    shot(a, dir, "walk-0-start.png");
    new_session();
    // One prompt brings three cards in turn: the permission, the plan, then the question. A row
    // that answers a card waits for the next one to be pending, and the rows with empty names
    // carry on from the focus already reached, so a picture can be taken between choosing a
    // control and pressing it.
    run(a,
        {
            { "The prompt", [](Desktop& d) { prompt(d, "plan it, edit the notes, then a question"); }, {},
                [](Desktop& d) { return pending(d, "permission"); } },
            { "The permission, allowed once",
                [&](Desktop& d) {
                    // Pending is the program's state and may be true before the card has been
                    // drawn, so the picture waits a little. The plan and the question do the same.
                    std::this_thread::sleep_for(500ms);
                    shot(d, dir, "walk-1-permission.png");
                },
                { { "Tab", "permission-deny" }, { "Tab", "permission-always" },
                    { "Tab", "permission-once" } },
                nullptr },
            { "", [&](Desktop& d) { shot(d, dir, "walk-2-permission-focused.png"); },
                { { "Return", "composer" } }, [](Desktop& d) { return pending(d, "plan"); } },
            { "The plan, approved",
                [&](Desktop& d) {
                    std::this_thread::sleep_for(500ms);
                    shot(d, dir, "walk-3-plan.png");
                },
                { { "Tab", "plan-open-pane" }, { "Tab", "plan-feedback" }, { "Tab", "plan-reject" },
                    { "Tab", "plan-approve" } },
                nullptr },
            { "", [&](Desktop& d) { shot(d, dir, "walk-4-plan-focused.png"); }, { { "Return", "" } },
                [](Desktop& d) { return pending(d, "question") && focus_of(d) == "question-card"; } },
            { "The question, answered",
                [&](Desktop& d) {
                    std::this_thread::sleep_for(500ms);
                    shot(d, dir, "walk-5-question.png");
                },
                { { "Down", "question-0-option-0" }, { "space", "question-0-option-0" } }, nullptr },
            { "", [&](Desktop& d) { shot(d, dir, "walk-6-option-chosen.png"); },
                { { "Tab", "question-0-option-1" }, { "Tab", "question-0-other" },
                    { "Tab", "question-dismiss" }, { "Tab", "question-submit" } },
                nullptr },
            { "", [&](Desktop& d) { shot(d, dir, "walk-7-question-focused.png"); },
                { { "Return", "composer" } },
                [](Desktop& d) {
                    // The transcript is read once the turn has ended and must hold all three
                    // answers. Approving the plan is sent as "once", and option 0 of the question
                    // comes back as "The tests".
                    return d.no_turn_running() && reached(d, R"(Permission reply: {"reply":"once"})")
                        && reached(d, R"(Plan reply: {"reply":"once"})")
                        && reached(d, R"(Question reply: {"answers":[["The tests"]]})");
                } },
        });
    std::this_thread::sleep_for(500ms);
    shot(a, dir, "walk-8-finished.png");
}

}
