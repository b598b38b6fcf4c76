// The overlay layer: each dialog's screens list their controls and texts, and in a headless root
// the keys, clicks, stacking and focus of the dialogs.

#include "screen.hpp"

#include <app/model/testing.hpp>
#include <app/views/overlays/overlays.hpp>

#include <app/history/testing.hpp>
#include <app/model/clock.hpp>
#include <app/plugins/testing.hpp>
#include <app/remote/testing.hpp>
#include <app/schedules/testing.hpp>
#include <app/shell/window_testing.hpp>
#include <app/widgets/text_field.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using model::Command;

// Finds a row of the screen table by its exact name. An unknown name fails the running test and
// returns an empty stand-by screen whose second member is null, so a misspelt name in a case table
// is reported with the name in the message.
screens::Screen const& screen(std::string_view name)
{
    for (auto const& s : screens::table())
        if (s.name == name)
            return s;
    // ADD_FAILURE records the failure and carries on, which is needed here: the fatal macros
    // return without a value and do not compile in a function that returns a reference.
    ADD_FAILURE() << "no screen " << name;
    // Static, so that the reference handed back outlives the call.
    static screens::Screen const none { "none", nullptr };
    return none;
}

// A text counts as drawn when it is a substring of one drawn text, so a case may give a fragment
// such as "Ran: ". Each text is searched by itself: a phrase split over two texts is not found.
bool drawn(screens::Rendered const& r, std::string_view text)
{
    return std::any_of(
        r.texts.begin(), r.texts.end(), [&](auto const& t) { return t.find(text) != std::string::npos; });
}

// Matches the whole id and returns null when no element has it, which the tests read as "not
// drawn". The pointer goes into r.elements, so the Rendered must be kept in a local for as long as
// the pointer is used.
a11y::ElementInfo const* element(screens::Rendered const& r, std::string_view id)
{
    auto at = std::find_if(r.elements.begin(), r.elements.end(), [&](auto const& e) { return e.id == id; });
    return at == r.elements.end() ? nullptr : &*at;
}

// Renders the named screen for each row of the table and compares one element's role and text with
// it. Rows of the same screen render it again, so no row depends on the one before.
TEST(OverlayScreens, ListTheirControls)
{
    struct Case {
        char const* screen;
        char const* id;
        char const* role;
        char const* label;
    };
    // Labels are compared whole, not as fragments. The switches are labelled by what a press would
    // do ("Turn off lint-on-save" while it is on), and update-dialog-install keeps one id while
    // its label follows the state: Restart now, Update, Download or Try again.
    constexpr Case cases[] = {
        { "palette", "palette", "dialog", "Command palette" },
        { "palette", "palette-close", "button", "Close" },
        { "palette", "palette-item-new_session", "row", "New session" },
        { "history", "history", "dialog", "Velquin history" },
        { "history", "history-close", "button", "Close" },
        { "shortcuts", "shortcuts", "dialog", "Keyboard shortcuts" },
        { "shortcuts", "shortcut-new_session", "row", "New session" },
        { "plugins", "plugins-refresh", "button", "Refresh" },
        { "plugins", "plugin-toggle-lint-on-save", "switch", "Turn off lint-on-save" },
        { "plugins", "plugin-trash-release-notes", "button", "Remove release-notes" },
        { "plugins-remove", "plugin-remove-release-notes", "button", "Remove" },
        { "plugins-remove", "plugin-cancel-release-notes", "button", "Cancel" },
        { "mcp", "mcp", "dialog", "MCP servers" },
        { "mcp", "mcp-close", "button", "Close" },
        { "mcp", "mcp-toggle-filesystem", "switch", "Disconnect filesystem" },
        { "mcp", "mcp-toggle-acmehub", "switch", "Connect acmehub" },
        { "mcp", "mcp-acmehub", "row", "acmehub, Failed" },
        { "plugins", "skill-Review", "row", "Review" },
        { "updates-ready", "update-dialog-install", "button", "Restart now" },
        { "updates-available", "update-dialog-install", "button", "Update" },
        { "updates-download", "update-dialog-install", "button", "Download" },
        { "updates-error", "update-dialog-install", "button", "Try again" },
        { "updates-error", "update-status", "status", "The download failed: the connection was reset" },
        { "updates-idle", "update-check", "button", "Check for updates" },
        { "remote", "remote", "dialog", "Remote control" },
        { "remote", "remote-close", "button", "Close" },
        { "remote", "remote-pair", "button", "Pair this desktop" },
        { "remote-paired", "remote-pair", "button", "Pair again" },
        { "remote-paired", "remote-copy-token", "button", "Copy token" },
        { "remote-paired", "remote-revoke-dev_phone", "button", "Revoke" },
        { "remote-paired", "remote-device-dev_desk", "row", "Workstation (this desktop), Last seen 2m ago" },
        { "remote-revoke-refused", "remote-pair", "button", "Pair again" },
        { "remote-revoke-refused", "remote-status", "status", "This desktop is paired for remote control" },
        { "remote-revoke-refused", "remote-revoke-error", "status", "The server did not revoke dev_phone" },
        { "updates-no-feed", "update-status", "status", "This build has no update feed" },
        { "updates-no-feed", "update-check", "button", "Check for updates" },
        { "schedules-thirty", "schedule-add", "button", "Add" },
        { "schedules-thirty", "schedule-remove-sch_0", "button",
            "Delete Summarise yesterday's commits and open pull requests" },
        { "schedules", "schedule-add", "button", "Add" },
        { "schedules", "schedule-when", "input", "When" },
        { "history", "history-search", "input", "Search history" },
        { "terminal", "terminal-clear", "button", "Clear" },
        { "terminal", "terminal-restart", "button", "Restart" },
        { "terminal", "terminal-screen", "region", "Terminal" },
        { "terminal-none", "terminal-close", "button", "\u2715" },
        { "schedules", "schedules-close", "button", "Close" },
    };
    for (auto const& c : cases) {
        // Names the screen and the id in every failure below; without it a failed role or label
        // would not say which row it came from.
        SCOPED_TRACE(std::string(c.screen) + " " + c.id);
        auto r = screens::render(screen(c.screen), screens::Look::light);
        auto const* e = element(r, c.id);
        // Fatal because e is dereferenced next. It also ends the whole test, so the rows after a
        // missing element are not checked in that run.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->role, c.role);
        EXPECT_EQ(e->text, c.label);
    }
}

// Checks the wording of each state by fragment, both what must be there and what must not.
TEST(OverlayScreens, ShowTheTextsOfTheirStates)
{
    struct Case {
        char const* screen;
        char const* text;
        // False turns the case round: the fragment must then appear in none of the screen's texts.
        bool shown;
    };
    constexpr Case cases[] = {
        { "palette-empty", "Nothing matches \u201cxyzzy\u201d.", true },
        { "palette", "Sessions and actions", true },
        { "history-empty", "No past sessions yet.", true },
        { "history-no-match", "Nothing matches that search.", true },
        { "history-searching", "Searching\u2026", true },
        { "history", "Searching\u2026", false },
        { "history", "Untitled session", true },
        { "plugins-loading", "Loading\u2026", true },
        { "plugins-loading", "No skills in this project.", true },
        { "plugins-empty", "No plugins installed.", true },
        { "plugins-no-match", "No skills match.", true },
        { "plugins-empty", "v1.4.0 \u00b7 Runs the project's linter after every edit", false },
        { "plugins-error", "Could not load the plugins: the engine did not answer", true },
        { "mcp-loading", "Loading\u2026", true },
        { "mcp-empty", "No MCP servers are configured for this project.", true },
        { "mcp-error", "Could not connect acmehub: the server exited", true },
        { "mcp-error", "filesystem", true },
        { "mcp", "Disconnected", true },
        { "mcp", "Failed \u00b7 ACMEHUB_TOKEN is not set", true },
        { "mcp-switching", "Needs sign-in", true },
        { "mcp-switching", "Connecting\u2026", true },
        { "mcp-switching", "Needs client registration \u00b7 no client id for this tracker", true },
        { "updates-up-to-date", "What's new", false },
        { "updates-available", "What's new", true },
        { "updates-downloading", "Downloading version 0.2.0\u2026 40%", true },
        { "remote", "No devices are paired yet.", true },
        { "remote-error", "No devices are paired yet.", false },
        { "remote-loading", "No devices are paired yet.", false },
        { "remote-paired", "Revoked", true },
        { "remote-paired", "Bridge: /remote/bridge (protocol 2)", true },
        { "remote-paired", "Token \u2022\u2022\u2022\u2022cdef expires in 10 minutes", true },
        { "remote-paired", "This desktop is paired for remote control", true },
        { "remote-paired", "Workstation (this desktop)", true },
        { "remote-paired", "rt_0123456789abcdef", false },
        { "schedules-empty", "No scheduled tasks yet.", true },
        { "schedules-empty", "Runs in a new session in this project. Cron uses local time.", true },
        { "schedules", " \u00b7 repeats (0 9 * * 1-5)", true },
        { "schedules", "Ran: ", true },
        { "schedules", "Not scheduled \u00b7 repeats (*/30 * * * *)", true },
        { "schedules-error",
            "not a time: \"tomorrow at nine\"; use a time like 2026-12-04T09:00 (Z or +hh:mm for another "
            "zone) "
            "or a cron line like 0 9 * * 1-5",
            true },
        { "schedules-empty", "When: 2026-12-04T09:00, or cron 0 9 * * 1-5", true },
        { "schedules-empty", "Prompt to run", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + ": " + c.text);
        auto r = screens::render(screen(c.screen), screens::Look::light);
        EXPECT_EQ(drawn(r, c.text), c.shown);
    }
}

TEST(OverlayScreens, HistoryRowsNameTheirSessionAndFolder)
{
    auto r = screens::render(screen("history"), screens::Look::light);
    auto const* row = element(r, "history-item-ses_h1");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role, "row");
    // Only the start is pinned: the title a session without one gets, its folder and the
    // separator. What follows the separator is left open, and the whole text is printed on
    // failure.
    EXPECT_TRUE(row->text.starts_with("Untitled session, notes \u00b7 ")) << row->text;
}

// The row of dev_old is checked first, so that the missing button means a device listed without
// one and not a device missing from the list.
TEST(OverlayScreens, RevokedDeviceHasNoRevokeButton)
{
    auto r = screens::render(screen("remote-paired"), screens::Look::dark);
    EXPECT_NE(element(r, "remote-device-dev_old"), nullptr);
    EXPECT_EQ(element(r, "remote-revoke-dev_old"), nullptr);
    EXPECT_EQ(element(r, "update-dialog-install"), nullptr);
}

// The counterpart of the update-dialog-install rows in ListTheirControls: in these four states the
// button is absent altogether, while the check button stays on offer.
TEST(OverlayScreens, AButtonOnlyWhenAStepIsOffered)
{
    for (auto name : { "updates-idle", "updates-checking", "updates-up-to-date", "updates-downloading" }) {
        SCOPED_TRACE(name);
        auto r = screens::render(screen(name), screens::Look::light);
        EXPECT_EQ(element(r, "update-dialog-install"), nullptr);
        EXPECT_NE(element(r, "update-check"), nullptr);
    }
}

// A root with the keys bound, drawn after each step.
struct Dialogs : core_testing::WindowFixture {
    // Draws once before the test's first step, so that the tests can read the focus and look up
    // elements straight after construction.
    Dialogs() { frame(); }
    // Replaces the history results with n made-up sessions, ses_0 to ses_(n-1), and draws them.
    // The tests call it after opening the history, and may call it again to shrink the list.
    void hits(std::size_t n)
    {
        with([&](Root& r, ui::Window&, RootCx&) {
            history::Testing::state(r.history).results.clear();
            for (std::size_t i = 0; i < n; ++i)
                history::Testing::state(r.history).results.push_back(
                    history::hit("ses_" + std::to_string(i), "T", "/p", 0, ""));
            // The selection is an index into the results just replaced, so it goes back to 0; one
            // kept from a longer list could point past the end.
            history::Testing::state(r.history).selected = 0;
        });
        frame();
    }
};

// Walks the selection through both ends of a short list, then through an empty one, and closes
// with Escape. The focus is read before opening so that the last line can compare with it.
TEST(HistoryOverlay, KeysMoveTheSelectionWithWrapAndEscapeGivesFocusBack)
{
    Dialogs d;
    auto before = d.h.window().focused();
    d.run(Command::OpenHistory {});
    ASSERT_TRUE(d.r().history.state().open);
    ASSERT_TRUE(d.r().history.field().has_value());
    // Opening alone must put the focus in the search field; no click comes before the keys below.
    EXPECT_EQ(d.h.window().focused(), d.r().history.field()->field.read(d.h.app()).focus_handle);
    EXPECT_TRUE(d.r().history.field()->field.read(d.h.app()).frameless)
        << "the search row is the field's only frame, as in the palette";
    // With three rows, one down gives 1, two more go to 2 and wrap to 0, and an up from 0 wraps
    // back to 2.
    d.hits(3);
    d.key("down");
    EXPECT_EQ(d.r().history.state().selected, 1);
    d.key("down");
    d.key("down");
    EXPECT_EQ(d.r().history.state().selected, 0);
    d.key("up");
    EXPECT_EQ(d.r().history.state().selected, 2);
    // With no rows there is nothing to open or wrap around: Enter must leave the dialog open and
    // up must leave the selection at 0, not step to -1.
    d.hits(0);
    d.key("enter");
    EXPECT_TRUE(d.r().history.state().open);
    d.key("up");
    EXPECT_EQ(d.r().history.state().selected, 0);
    d.key("escape");
    EXPECT_FALSE(d.r().history.state().open);
    EXPECT_EQ(d.h.window().focused(), before);
}

// The selection moves beyond what fits, and the list must scroll with it.
TEST(HistoryOverlay, TheListFollowsTheSelectionDownPastItsBottom)
{
    Dialogs d;
    d.run(Command::OpenHistory {});
    d.hits(30);
    // From row 0, 29 presses reach row 29, the last of 30; one more would wrap to the top. The
    // keys go straight to the harness, with a single frame asked for after all of them.
    for (int i = 0; i < 29; ++i)
        d.h.keystroke("down").value();
    d.frame();
    EXPECT_EQ(d.r().history.state().selected, 29);
    // The two checks belong together: row 29 being listed shows the list scrolled to it, and row 0
    // being gone shows that rows out of view are not drawn at all.
    EXPECT_TRUE(d.element("history-item-ses_29").has_value());
    EXPECT_FALSE(d.element("history-item-ses_0").has_value());
}

TEST(HistoryOverlay, TheBackdropClosesItAndTheSearchRowDoesNot)
{
    Dialogs d;
    d.run(Command::OpenHistory {});
    auto panel = d.element("history");
    ASSERT_TRUE(panel.has_value());
    // Bounds are x, y, width and height, so this point lies 40 right of the panel's left edge and
    // 90 below its top. The press must stay with the panel and not fall through to the backdrop
    // behind it.
    d.h.click({ panel->bounds[0] + 40, panel->bounds[1] + 90 });
    d.frame();
    EXPECT_TRUE(d.r().history.state().open);
    // Near the window's corner, outside the panel, so it lands on the backdrop.
    d.h.click({ 5, 5 });
    d.frame();
    EXPECT_FALSE(d.r().history.state().open);
    // Opened again because the backdrop press closed it; the close button is then tried on its
    // own.
    d.run(Command::OpenHistory {});
    d.h.click(d.centre("history-close"));
    d.frame();
    EXPECT_FALSE(d.r().history.state().open);
}

TEST(OverlayLayer, ALaterOverlayIsDrawnOverAnEarlierOne)
{
    Dialogs d;
    d.run(Command::OpenHistory {});
    d.with([](Root& r, ui::Window& w, RootCx&) {
        // Shown directly and not by its command, which leaves the history open beneath it and
        // gives the stack of two that this test needs.
        r.overlays().show(Overlay::shortcuts);
        w.refresh();
    });
    d.frame();
    // A press where both panels lie reaches the shortcuts panel, drawn later: history stays open.
    auto shortcuts = d.element("shortcuts");
    ASSERT_TRUE(shortcuts.has_value());
    d.h.click({ shortcuts->bounds[0] + 30, shortcuts->bounds[1] + 30 });
    d.frame();
    EXPECT_TRUE(d.r().overlays().is_open(Overlay::shortcuts));
    EXPECT_TRUE(d.r().history.state().open);
    // Its backdrop covers the history panel: a press there closes the shortcuts only.
    auto history = d.element("history");
    ASSERT_TRUE(history.has_value());
    // This relies on the history panel's top left corner sticking out from behind the shortcuts
    // panel. If a change of size made the shortcuts cover that corner, the press would land in
    // their panel and close nothing.
    d.h.click({ history->bounds[0] + 4, history->bounds[1] + 4 });
    d.frame();
    EXPECT_FALSE(d.r().overlays().is_open(Overlay::shortcuts));
    EXPECT_TRUE(d.r().history.state().open);
}

// An overlay that opens closes the ones it takes the place of, each with its fields, takes the
// focus, and once it closes gives the focus back to what had it before the first one opened.
TEST(OverlayLayer, AnOverlayTakesThePlaceOfAnotherAndGivesBackTheFocusThatOneKept)
{
    // One replacement: `first` opens `replaced`, `second` opens `opened` in its place, and `close`
    // closes `opened`.
    struct Case {
        char const* name;
        Command first;
        Overlay replaced;
        Command second;
        Overlay opened;
        Command close;
    };
    std::vector<Case> const cases {
        { "shortcuts over plugins", Command::OpenPlugins {}, Overlay::plugins, Command::OpenShortcuts {},
            Overlay::shortcuts, Command::CloseShortcuts {} },
        { "settings over shortcuts", Command::OpenShortcuts {}, Overlay::shortcuts, Command::OpenSettings {},
            Overlay::settings, Command::CloseSettings {} },
        { "history over schedules", Command::OpenSchedules {}, Overlay::schedules, Command::OpenHistory {},
            Overlay::history, Command::CloseHistory {} },
        { "mcp over updates", Command::OpenUpdates {}, Overlay::updates, Command::OpenMcp {}, Overlay::mcp,
            Command::CloseMcp {} },
        { "remote over mcp", Command::OpenMcp {}, Overlay::mcp, Command::OpenRemote {}, Overlay::remote,
            Command::CloseRemote {} },
        { "providers over remote", Command::OpenRemote {}, Overlay::remote, Command::OpenProviders {},
            Overlay::providers, Command::CloseProviders {} },
        { "plugins over schedules", Command::OpenSchedules {}, Overlay::schedules, Command::OpenPlugins {},
            Overlay::plugins, Command::ClosePlugins {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that no focus or field is carried over from the one
        // before.
        Dialogs d;
        auto before = d.h.window().focused();
        // Without this, the comparison at the end would also hold for a window that had no focus
        // before and has none after.
        ASSERT_TRUE(before.has_value());
        d.run(c.first);
        ASSERT_TRUE(views::overlay_open(d.r(), c.replaced));
        d.run(c.second);
        EXPECT_FALSE(views::overlay_open(d.r(), c.replaced));
        ASSERT_TRUE(views::overlay_open(d.r(), c.opened));
        // Asked for only now, because an overlay's handle exists once the overlay does.
        auto target = d.with(
            [&](Root& r, ui::Window&, RootCx& cx) { return views::overlay_focus_target(r, c.opened, cx); });
        // The focus is an optional as well, so two empty ones would compare equal below.
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(d.h.window().focused(), target);
        // The fields of the one replaced went with it.
        EXPECT_EQ(c.opened == Overlay::plugins, d.r().plugins.filter().has_value());
        // Holds for every row because none has schedules as its second overlay. A row that opens
        // schedules last would need this to depend on the case, as the line above does.
        EXPECT_FALSE(d.r().schedules.has_form());
        d.run(c.close);
        EXPECT_FALSE(views::overlay_open(d.r(), c.opened));
        // The focus goes back past the replaced overlay to what had it before the first command; a
        // handle of the replaced overlay would be the wrong answer.
        EXPECT_EQ(d.h.window().focused(), before);
    }
}

// Each overlay gives the focus back to the control that had it, whatever the frames drew meanwhile:
// one sent the focus by id just before the overlay opened, with no frame between to land it there,
// and one drawn anew while the overlay was open (a frame without it drops its handle, the next
// makes another).
TEST(OverlayLayer, GivesTheFocusBackToTheControlThatHadItWhateverTheFramesDrew)
{
    // One overlay with the commands that open and close it; each is run under both orders of
    // events below.
    struct Case {
        char const* name;
        Command open;
        Overlay overlay;
        Command close;
    };
    std::vector<Case> const cases {
        { "palette", Command::OpenPalette {}, Overlay::palette, Command::ClosePalette {} },
        { "history", Command::OpenHistory {}, Overlay::history, Command::CloseHistory {} },
        { "shortcuts", Command::OpenShortcuts {}, Overlay::shortcuts, Command::CloseShortcuts {} },
        { "schedules", Command::OpenSchedules {}, Overlay::schedules, Command::CloseSchedules {} },
        { "updates", Command::OpenUpdates {}, Overlay::updates, Command::CloseUpdates {} },
        { "settings", Command::OpenSettings {}, Overlay::settings, Command::CloseSettings {} },
        { "providers", Command::OpenProviders {}, Overlay::providers, Command::CloseProviders {} },
    };
    enum class Meanwhile : std::uint8_t { sent_as_it_opened, drawn_anew };
    std::string const control = "collapse-sidebar";
    for (auto meanwhile : { Meanwhile::sent_as_it_opened, Meanwhile::drawn_anew })
        for (auto const& c : cases) {
            bool sent = meanwhile == Meanwhile::sent_as_it_opened;
            SCOPED_TRACE(std::string(c.name) + (sent ? ", the focus sent as it opened" : ", drawn anew"));
            Dialogs d;
            // Here the focus is sent and drawn before the overlay opens. The check by id makes
            // sure that the control really has it, as otherwise the test would have nothing to
            // give back.
            if (!sent) {
                d.with([&](Root& r, ui::Window&, RootCx&) { r.focus_control(control); });
                d.frame();
                ASSERT_EQ(d.r().a11y().focused_id(d.h.window().focused()), control);
            }
            // Both calls sit in one callback so that no frame can come between them. When the
            // overlay opens, the focus request is still only an id waiting for a frame.
            d.with([&](Root& r, ui::Window& w, RootCx& cx) {
                if (sent)
                    r.focus_control(control);
                r.dispatch(c.open, Feedback::silent(), w, cx);
            });
            d.frame();
            ASSERT_TRUE(views::overlay_open(d.r(), c.overlay));
            // The palette's expected handle is read from its own search field; the other overlays
            // answer through overlay_focus_target.
            auto target = d.with([&](Root& r, ui::Window&, RootCx& cx) {
                return c.overlay == Overlay::palette ? r.palette.field()->field.read(cx.app()).focus_handle
                                                     : views::overlay_focus_target(r, c.overlay, cx);
            });
            EXPECT_EQ(d.h.window().focused(), target);
            if (!sent) {
                // Closing the sidebar takes the control out of the frame, and opening it again
                // draws it anew, all while the overlay is open.
                for (bool open : { false, true }) {
                    d.with([&](Root& r, ui::Window& w, RootCx&) {
                        r.sidebar.set_open(open);
                        w.refresh();
                    });
                    d.frame();
                    // Guards the set-up: the handle must be gone with the sidebar closed and back
                    // with it open. If it outlived the closed frame, the case would no longer test
                    // a handle made anew.
                    EXPECT_EQ(d.r().a11y().handle(control).has_value(), open);
                }
            }
            d.run(c.close);
            EXPECT_FALSE(views::overlay_open(d.r(), c.overlay));
            // Compared by id and not by handle, since in the drawn-anew case the control's handle
            // is no longer the one that had the focus before.
            EXPECT_EQ(d.r().a11y().focused_id(d.h.window().focused()), control);
        }
}

// Marks three dialogs open without making their text fields, a state that opening by command does
// not leave. Being open is not enough for the layer to draw them: the fields must be there too.
TEST(OverlayLayer, DialogsWithoutTheirFieldsAreNotDrawn)
{
    Dialogs d;
    d.with([](Root& r, ui::Window& w, RootCx&) {
        // The history keeps its open flag in its own state, while plugins and schedules are opened
        // through the overlays object, so the test sets them in two ways.
        history::Testing::state(r.history).open = true;
        r.overlays().show(Overlay::plugins);
        r.overlays().show(Overlay::schedules);
        w.refresh();
    });
    d.frame();
    EXPECT_FALSE(d.element("history").has_value());
    EXPECT_FALSE(d.element("plugins").has_value());
    EXPECT_FALSE(d.element("schedules").has_value());
}

// Opens the dialog through the overlays object instead of a command, and expects the same handling
// of the focus: onto the dialog's target by the next frame, and back on Escape.
TEST(UpdatesDialog, EscapeClosesItAndGivesFocusBack)
{
    Dialogs d;
    auto before = d.h.window().focused();
    d.with([](Root& r, ui::Window& w, RootCx&) {
        r.overlays().open(Overlay::updates);
        w.refresh();
    });
    d.frame();
    EXPECT_EQ(d.h.window().focused(), d.r().updates.focus_target());
    d.key("escape");
    EXPECT_FALSE(d.r().overlays().is_open(Overlay::updates));
    EXPECT_EQ(d.h.window().focused(), before);
}

// Goes from the mode menu to the chapter list to nothing. popover() holds one value, so opening
// the second needs no separate close of the first.
TEST(Popovers, TheChapterListTakesTheModeMenusPlaceAndEscapeClosesIt)
{
    Dialogs d;
    d.with([](Root& r, ui::Window& w, RootCx&) {
        // The model gets a session, that same id as the active one, and two chapters, so that the
        // chapter list has something to show.
        model::SessionRow row;
        row.id = "ses_1";
        row.title = "A session";
        model::Testing::sessions(r.model()).push_back(row);
        model::Testing::active_session_id(r.model()) = "ses_1";
        model::Testing::chapters(r.model()) = { { "msg_1", "Fix the parser." }, { "msg_3", "Add a test." } };
        w.refresh();
    });
    d.frame();
    d.h.click(d.centre("mode-pill"));
    d.frame();
    EXPECT_EQ(d.r().overlays().popover(), Popover::mode_menu);

    d.key("ctrl-shift-j");
    EXPECT_EQ(d.r().overlays().popover(), Popover::chapters) << "a second popover replaces the first";

    // Escape ends at none and not at the mode menu: a replaced popover is not kept to come back
    // to.
    d.key("escape");
    EXPECT_EQ(d.r().overlays().popover(), Popover::none);
}

// Follows one token through each place it could turn up: the system clipboard, where it must be,
// and the model's clipboard, the snapshot and the drawn texts, where it must not.
TEST(RemoteDialog, CopyTokenPutsTheTokenOnTheClipboardAndNowhereElse)
{
    Dialogs d;
    d.with([](Root& r, ui::Window& w, RootCx&) {
        auto& state = remote::Testing::state(r.remote);
        state.open = true;
        // The pairing expires 300,000 ms, or five minutes, after the current time, so it is still
        // valid when the button is pressed.
        state.pairing
            = remote::Pairing { "dev_new", "/remote/bridge", 2, model::now_ms() + 300'000, "rt_secret" };
        w.refresh();
    });
    d.frame();
    d.h.click(d.centre("remote-copy-token"));
    d.frame();
    EXPECT_EQ(d.h.app().read_clipboard(), std::optional<std::string>("rt_secret"));
    // The model has a clipboard record apart from the application's; the copy must not go through
    // it.
    EXPECT_NE(d.r().model().clipboard().text, "rt_secret");
    d.with([](Root& r, ui::Window&, RootCx&) {
        // Marked stale first so that the snapshot is built again with the pairing set above; one
        // made earlier could lack it and pass for the wrong reason.
        r.mark_snapshot_stale();
        r.fresh_snapshot();
    });
    auto snapshot = base::json::write(d.snapshot->copy());
    // Finding the bridge path shows that the pairing did reach the snapshot, so the token's
    // absence on the next line means that it was left out.
    EXPECT_NE(snapshot.find("/remote/bridge"), std::string::npos);
    EXPECT_EQ(snapshot.find("rt_secret"), std::string::npos);
    for (auto const& t : d.h.window().scene_text())
        EXPECT_EQ(t.text.find("rt_secret"), std::string::npos) << t.text;
}

// Presses Add on a form whose time cannot be read, and checks that the refusal is stored, drawn
// and adds nothing.
TEST(SchedulesDialog, ARefusedScheduleShowsItsMessageUnderTheForm)
{
    Dialogs d;
    d.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.overlays().show(Overlay::schedules);
        schedules::Testing::list(r.schedules)
            = { { "sch_1", "0 9 * * 1-5", "Morning report", "/p", std::nullopt, std::nullopt } };
        // Makes a text field already holding the given text, wrapped as the Editing value that the
        // form takes, so no typing has to be simulated.
        auto field = [&](char const* text) {
            return Editing { "schedule",
                cx.app().new_entity<text_field::TextField>(
                    [&](text_field::TextField::Cx& c) { return text_field::TextField::new_(c, text); }),
                {} };
        };
        // Neither a time nor a cron line. The prompt below is filled in, which leaves the time as
        // the only thing to refuse.
        auto when = field("tomorrow-ish");
        auto prompt = field("Run the tests");
        r.schedules.show_form(std::move(when), std::move(prompt));
        w.refresh();
    });
    d.frame();
    d.h.click(d.centre("schedule-add"));
    d.frame();
    auto const& error = schedules::Testing::error_text(d.r().schedules);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    // Still just the schedule put in above: the refused one was not added.
    EXPECT_EQ(d.r().schedules.list().size(), 1u);
    auto texts = d.h.window().scene_text();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](auto const& t) { return t.text == *error; }));
}

// However many schedules there are, the form and its Add button are in sight below the list, the
// list draws only the rows in view, and each row and its delete button are named.
TEST(SchedulesDialog, TheFormStaysInSightAndTheListDrawsOnlyTheRowsInView)
{
    // Goes from an empty list, through short ones, to one far longer than any window shows.
    for (std::size_t n : { 0u, 3u, 12u, 30u, 10'000u }) {
        SCOPED_TRACE(n);
        Dialogs d;
        d.run(Command::OpenSchedules {});
        // Filled after the dialog is open, straight into the feature's list, with the ids sch_0 to
        // sch_(n-1).
        d.set([&](Root& r) {
            for (std::size_t i = 0; i < n; ++i)
                schedules::Testing::list(r.schedules)
                    .push_back({ "sch_" + std::to_string(i), "0 9 * * 1-5", "Report " + std::to_string(i),
                        "/p", std::nullopt, std::nullopt });
        });
        d.frame();
        auto panel = d.element("schedules");
        ASSERT_TRUE(panel);
        // True only for an element that is drawn, has a size and lies wholly within the panel. One
        // cut off by the panel's edge counts as out of sight.
        auto inside = [&](std::string_view id) {
            auto e = d.element(id);
            if (!e)
                return false;
            auto const& [x, y, w, h] = e->bounds;
            auto const& [px, py, pw, ph] = panel->bounds;
            return w > 0 && h > 0 && x >= px && y >= py && x + w <= px + pw && y + h <= py + ph;
        };
        for (auto id : { "schedule-when", "schedule-prompt", "schedule-add" })
            EXPECT_TRUE(inside(id)) << id << " is out of sight";
        // Counts rows alone: a delete button's id starts with "schedule-remove-", so it does not
        // match this prefix.
        std::size_t rows = 0;
        for (auto const& e : d.elements())
            rows += e.id.starts_with("schedule-sch_") ? 1 : 0;
        // With no schedules, only the form can be checked; the rest needs a first row.
        if (n == 0) {
            EXPECT_EQ(rows, 0u);
            continue;
        }
        EXPECT_GT(rows, 0u);
        // The bound is n itself up to 40 rows, so for 3, 12 and 30 it says no more than that no
        // row is drawn twice. It is the run of 10,000, held to 40, that shows the list leaves out
        // what is not in view.
        EXPECT_LE(rows, std::min<std::size_t>(n, 40)) << "rows drawn out of view";
        auto row = d.element("schedule-sch_0");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role, "row");
        EXPECT_EQ(row->text, "Report 0, Not scheduled \u00b7 repeats (0 9 * * 1-5)");
        auto remove = d.element("schedule-remove-sch_0");
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->role, "button");
        EXPECT_EQ(remove->text, "Delete Report 0");
        EXPECT_EQ(d.element("schedule-add").value_or(a11y::ElementInfo {}).role, "button");
        // Top plus height is the row's lower edge; it must not reach below the top of the When
        // field, which puts the form under the list and not over it.
        EXPECT_LE(row->bounds[1] + row->bounds[3], d.element("schedule-when")->bounds[1]);

        // Its delete button deletes the row's schedule.
        d.h.click(d.centre("schedule-remove-sch_0"));
        d.frame();
        // n is at least 1 here because the empty case left the loop above, so the unsigned
        // subtraction cannot wrap.
        EXPECT_EQ(d.r().schedules.list().size(), n - 1);
        EXPECT_FALSE(d.element("schedule-sch_0"));
    }
}

// Closes one dialog by its button and the other by its backdrop. Either way the text fields must
// go as well, not only the open flag.
TEST(OverlayLayer, ThePluginsAndSchedulesDialogsCloseByTheirCommandsWithTheirFields)
{
    Dialogs d;
    // Makes the fields in a step of their own; they are then moved into the feature in the step
    // that shows the dialog.
    auto make = [&](std::string const& text) {
        return d.with([&](Root&, ui::Window&, RootCx& cx) {
            return Editing { "field",
                cx.app().new_entity<text_field::TextField>(
                    [&](text_field::TextField::Cx& c) { return text_field::TextField::new_(c, text); }),
                {} };
        });
    };
    auto filter = make("");
    d.with([&](Root& r, ui::Window& w, RootCx&) {
        r.overlays().show(Overlay::plugins);
        // Both the overlay and its field have to be set: the layer does not draw the plugins
        // dialog without its filter.
        r.plugins.show_filter(std::move(filter));
        w.refresh();
    });
    d.frame();
    ASSERT_TRUE(d.element("plugins").has_value());
    d.h.click(d.centre("plugins-close"));
    d.frame();
    EXPECT_FALSE(d.r().overlays().is_open(Overlay::plugins));
    EXPECT_FALSE(d.r().plugins.filter().has_value());

    auto when = make("");
    auto prompt = make("");
    d.with([&](Root& r, ui::Window& w, RootCx&) {
        r.overlays().show(Overlay::schedules);
        r.schedules.show_form(std::move(when), std::move(prompt));
        w.refresh();
    });
    d.frame();
    ASSERT_TRUE(d.element("schedules").has_value());
    d.h.click({ 5, 5 });
    d.frame();
    EXPECT_FALSE(d.r().overlays().is_open(Overlay::schedules));
    EXPECT_FALSE(d.r().schedules.has_form());
}

// Filters with blanks around the word and in capitals: "  REV " must still find "Review", so
// neither the blanks nor the case may count. "Deploy" and its description do not contain the
// letters in any case.
TEST(PluginsDialog, TheFilterKeepsTheMatchingSkills)
{
    Dialogs d;
    d.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.overlays().show(Overlay::plugins);
        plugins::Testing::dialog(r.plugins).loaded = true;
        plugins::Testing::skills(r.plugins)
            = { { "Review", "Reads a change" }, { "Deploy", "Ships the site" } };
        // The filter is set in the dialog's state and again as the text of the field, so that the
        // two agree as they would after typing.
        plugins::Testing::dialog(r.plugins).filter = "  REV ";
        r.plugins.show_filter(Editing { "plugins",
            cx.app().new_entity<text_field::TextField>(
                [](text_field::TextField::Cx& c) { return text_field::TextField::new_(c, "  REV "); }),
            {} });
        w.refresh();
    });
    d.frame();
    auto texts = d.h.window().scene_text();
    auto shown = [&](std::string_view t) {
        // Compares whole texts, so a skill is found by its name alone and not by a description
        // that happens to contain it.
        return std::any_of(texts.begin(), texts.end(), [&](auto const& s) { return s.text == t; });
    };
    EXPECT_TRUE(shown("Review"));
    EXPECT_FALSE(shown("Deploy"));
}

// An error without a blank in it (an address, a path) wraps inside the dialog, anywhere when it
// must, and is drawn whole.
TEST(PluginsDialog, ALongErrorWithoutSpacesWrapsInsideTheDialog)
{
    // The blanks are all in the opening words. The loop adds 12 times 31 characters, 372 in all,
    // without a place to break at a word.
    std::string error = "Could not change the plugin: http://127.0.0.1:4096/plugin/enable?directory=";
    for (int i = 0; i < 12; ++i)
        error += "%2Fhome%2Fada%2Fprojects%2Facme";
    Dialogs d;
    d.with([&](Root& r, ui::Window& w, RootCx& cx) {
        r.overlays().show(Overlay::plugins);
        plugins::Testing::dialog(r.plugins).loaded = true;
        plugins::Testing::dialog(r.plugins).error = error;
        r.plugins.show_filter(Editing { "plugins",
            cx.app().new_entity<text_field::TextField>(
                [](text_field::TextField::Cx& c) { return text_field::TextField::new_(c, ""); }),
            {} });
        w.refresh();
    });
    d.frame();
    // Drawn whole as one text; wrapped, it pushes the section below it down by several lines.
    auto texts = d.h.window().scene_text();
    auto panel = d.element("plugins");
    ASSERT_TRUE(panel);
    // Gives the origin of the first drawn text that equals the given one and starts no further
    // left than the panel. The text must be equal as a whole, so an error cut short or split into
    // pieces is not found.
    auto at = [&](std::string_view text) {
        auto found = std::ranges::find_if(
            texts, [&](auto const& t) { return t.text == text && t.origin.x >= panel->bounds[0]; });
        return found == texts.end() ? std::optional<ui::Point>() : found->origin;
    };
    auto said = at(error);
    auto below = at("Plugins"); // the section's label, not the sidebar's
    // Fatal, since both positions are read below; it is also the check that the error was drawn
    // whole.
    ASSERT_TRUE(said && below);
    EXPECT_GE(said->x, panel->bounds[0]);
    // The height of one line: the theme's size for 12, times 1.3. If that size comes out as 12, a
    // line is 15.6 high and the check below asks for more than 78 between the two origins, far
    // more than an error kept on one line would push the label down.
    float line = d.h.app().global<theme::Theme>().scaled(12) * 1.3f;
    EXPECT_GT(below->y - said->y, 5 * line) << "not wrapped inside the panel";
}

}
