// Every screen of the table drawn in both looks: no text wider than its box, ids listed once,
// and the controls each screen must offer with their roles, labels and keyboard order.

#include "screen.hpp"

#include <app/dictation/testing.hpp>
#include <app/widgets/baked_icons.hpp>

#include <ui/media.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

namespace {

// Gives a pointer into the static table, or null for a name no file added; the table-driven tests
// assert on that before they render.
screens::Screen const* find(std::string_view name)
{
    for (auto const& s : screens::table())
        if (s.name == name)
            return &s;
    return nullptr;
}

a11y::ElementInfo const* element(screens::Rendered const& r, std::string_view id)
{
    auto at = std::find_if(r.elements.begin(), r.elements.end(), [&](auto const& e) { return e.id == id; });
    return at == r.elements.end() ? nullptr : &*at;
}

TEST(Screens, EveryScreenDrawsItsTextsInsideTheirBoxes)
{
    // An empty table would let the loops below pass without drawing anything.
    ASSERT_FALSE(screens::table().empty());
    for (auto const& screen : screens::table()) {
        for (auto look : { screens::Look::light, screens::Look::dark }) {
            SCOPED_TRACE(screen.name + "-" + std::string(screens::name(look)));
            auto r = screens::render(screen, look);
            for (auto const& o : r.overflows)
                ADD_FAILURE() << "\"" << o.text << "\" drawn " << o.drawn.left() << ".." << o.drawn.right()
                              << " in a box " << o.clip.left() << ".." << o.clip.right();
            EXPECT_FALSE(r.elements.empty());
            std::set<std::string> ids;
            for (auto const& e : r.elements) {
                EXPECT_TRUE(ids.insert(e.id).second) << e.id << " listed twice";
                EXPECT_FALSE(e.role.empty()) << e.id;
                EXPECT_GT(e.bounds[2], 0) << e.id;
                EXPECT_GT(e.bounds[3], 0) << e.id;
            }
        }
    }
}

// Looks up each row's screen and control by id and compares role and label whole. Each row renders
// its screen afresh, in the light look only. A missing screen or control ends the test at that
// row, since ASSERT_NE returns from it; a wrong role or label is noted and the rows after it still
// run.
TEST(Screens, ListTheControlsOfEachScreen)
{
    struct Case {
        char const* screen;
        char const* id;
        char const* role;
        char const* label;
    };
    constexpr Case cases[] = {
        { "empty-state", "session-title", "heading", "New session" },
        { "empty-state", "empty-title", "heading", "What should we build today?" },
        { "empty-state", "empty-folder", "button", "Project folder: /home/dev/projects/qvx" },
        { "empty-state-no-folder", "empty-folder", "button", "Project folder: Choose a folder to work in" },
        { "empty-state", "start-chip-0", "button", "Fix a bug" },
        { "empty-state", "start-chip-3", "button", "Explain the codebase" },
        { "empty-state", "composer", "input", "Message" },
        { "empty-state", "send", "button", "Send message" },
        { "empty-state", "attach", "button", "Add files or photos" },
        { "empty-state", "dictation", "button", "Dictate" },
        { "empty-state", "mode-pill", "button", "Permission mode: Manual" },
        { "empty-state", "rail-toggle", "button", "Show or hide the session rail" },
        { "empty-state", "tasks-toggle", "button", "Show or hide background tasks" },
        { "finished-turn", "transcript", "log", "Conversation" },
        { "finished-turn", "session-title", "heading", "Fix the header parser" },
        { "finished-turn", "agent-pill", "button", "Agent: build" },
        { "finished-turn", "model-pill", "button", "Model: Acme Large" },
        { "running-turn", "stop", "button", "Stop generating" },
        { "running-turn", "background-pill", "button",
            "2 background commands running: show background tasks" },
        { "sidebar-hidden", "expand-sidebar", "button", "Show sidebar" },
        { "bypass-mode", "mode-pill", "button", "Permission mode: Bypass permissions" },
        { "model-picker", "model-picker-connect", "button", "Connect provider…" },
        { "intro", "intro", "group",
            "velquin. The right model for each task. The Quorim picks each step\u2019s model." },
        { "intro", "intro-skip", "button", "Skip the intro" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.id);
        auto const* screen = find(c.screen);
        ASSERT_NE(screen, nullptr);
        auto r = screens::render(*screen, screens::Look::light);
        auto const* e = element(r, c.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->role, c.role);
        EXPECT_EQ(e->text, c.label);
    }
}

// The home screen draws every icon from the masks the build made: its first frame makes none, so it
// neither opens librsvg nor waits for the thread that does.
TEST(Screens, TheHomeScreenMakesNoIconMaskOfItsOwn)
{
    if (icons::baked::masks().empty())
        GTEST_SKIP() << "the build had no librsvg to make masks with";
    // The layer's icon cache emptied, so the screen's frame asks for every mask it draws.
    auto limits = ui::raster_cache_limits();
    // A limit of zero evicts the icons that earlier tests in this process may have cached, which
    // would otherwise hide a mask being made. The pictures limit is passed along because a field
    // left out would fall back to its default. The next line puts the old limits back before the
    // frame is drawn.
    ui::set_raster_cache_limits({ .icons = 0, .pictures = limits.pictures });
    ui::set_raster_cache_limits(limits);
    // Read just before the render, so that only masks made by this frame count, whatever was made
    // earlier.
    auto made = ui::icon_masks_made();
    auto r = screens::render(*find("empty-state"), screens::Look::light);
    // Guards the count below: a screen that drew nothing would make no masks either.
    EXPECT_FALSE(r.elements.empty());
    EXPECT_EQ(ui::icon_masks_made(), made);
}

TEST(Screens, KeyboardOrderFollowsTheRegions)
{
    auto r = screens::render(*find("empty-state"), screens::Look::light);
    // The whole order is compared, so a focusable control added to, moved on or removed from the
    // home screen needs the same change here. The start chips come last, after the composer and
    // its buttons.
    std::vector<std::string> expected { "collapse-sidebar", "new-worktree-session", "new-session",
        "open-folder", "sidebar-search", "history", "plugins-row", "schedules", "more-row", "user-row",
        "rail-toggle", "terminal-toggle", "diff-toggle", "browser-toggle", "tasks-toggle", "rail-folder",
        "rail-memory", "rail-remote", "rail-context", "rail-connectors", "empty-folder", "composer", "attach",
        "dictation", "mode-pill", "send", "start-chip-0", "start-chip-1", "start-chip-2", "start-chip-3" };
    EXPECT_EQ(r.tab_order, expected);
    // Headings and the transcript are listed but never focusable.
    auto finished = screens::render(*find("finished-turn"), screens::Look::light);
    // Only their absence from the tab order is checked here; that both are listed in this screen
    // is held by ListTheControlsOfEachScreen.
    for (auto const* id : { "session-title", "transcript" })
        EXPECT_EQ(std::count(finished.tab_order.begin(), finished.tab_order.end(), id), 0) << id;
}

// Compares each text with whole painted texts, not with parts of them: a row with shown false
// passes as long as no single text equals it, even if a longer one contains it. As in the controls
// test, a missing screen ends the test, while a wrong text lets the later rows run.
TEST(Screens, ShowTheTextsOfTheirStates)
{
    struct Case {
        char const* screen;
        char const* text;
        bool shown;
    };
    constexpr Case cases[] = {
        { "empty-state", "Runs here", true },
        { "empty-state", "velq Code", true },
        { "running-turn", "2 background commands running", true },
        { "toast", "Session compacted", true },
        { "banner", "↶ Rewound 3 messages", true },
        { "banner",
            "File edits are undone. The 2 commands those messages ran are not: git commits, installs and "
            "files scripts wrote stay.",
            true },
        { "banner", "Retry", true },
        { "error-banner", "↶ Rewound 1 message", true },
        { "error-banner", "Retry", true },
        { "split-view", "Read-only", false },
        { "split-view", "Working…", true },
        { "split-view", "Add a dark theme", true },
        { "plan-pane-empty", "No plan yet. Pick the plan agent and ask for a change; its plan shows here.",
            true },
        { "sidebar-hidden", "Starting velquin…", true },
        { "finished-turn", "Connected", false },
        { "mode-menu", "Permissions · this session", true },
        { "mode-menu", "Don't ask", false },
        { "model-picker-no-match", "No models match.", true },
        { "model-picker-no-match", "Connect provider…", true },
        { "usage-popover", "Session cost", true },
        { "usage-popover", "$0.5000", true },
        { "usage-popover", "172K / 200K  86%", true },
        { "command-suggestions", "commit", true },
        { "command-suggestions", "Commit the staged changes with a message", true },
        { "file-suggestions", "src/parser/header.cpp", true },
        { "chapters", "Chapters", true },
        { "dictation", "Listening… 1:05 · the microphone is busy", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + ": " + c.text);
        auto const* screen = find(c.screen);
        ASSERT_NE(screen, nullptr);
        auto r = screens::render(*screen, screens::Look::light);
        bool found = std::find(r.texts.begin(), r.texts.end(), c.text) != r.texts.end();
        EXPECT_EQ(found, c.shown);
    }
}

// Checks the clock in two ways: first with the start moved and the app clock standing still, then
// with the start fixed and the clock advanced, to see the bar redraw without being asked.
TEST(Screens, TheDictationClockCountsWholeSecondsAndMovesOnByItself)
{
    screens::Stage s({ 1280, 820 });
    // Reads the scene of the last frame drawn, so a new state shows here only after a draw.
    auto shown = [&](std::string const& text) {
        for (auto const& t : s.h.window().scene_text())
            if (t.text == text)
                return true;
        return false;
    };
    // Taken once as the base of every start time. The rows rely on the app clock not moving
    // between them: one millisecond more would turn the 999 ms row into 0:01.
    auto now = s.h.app().now();
    struct Case {
        std::optional<ui::Duration> ago; // none: no start known yet
        char const* text;
    };
    // Seconds are cut, not rounded, and padded to two digits: 999 ms reads 0:00 and 65 s reads
    // 1:05. Minutes are not padded and may take two digits, as in 10:00. A negative ago puts the
    // start ahead, at now + 3 s, and must read 0:00 rather than a negative time.
    std::vector<Case> const cases = {
        { std::nullopt, "Listening… 0:00" },
        { -std::chrono::seconds(3), "Listening… 0:00" }, // a start still to come
        { std::chrono::milliseconds(999), "Listening… 0:00" },
        { std::chrono::seconds(65), "Listening… 1:05" },
        { std::chrono::seconds(600), "Listening… 10:00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        s.set([&](Root& r) {
            dictation::Testing::state(r.dictation) = { true, std::nullopt,
                c.ago ? std::optional(now - *c.ago) : std::nullopt, std::nullopt, false };
        });
        s.h.window().refresh();
        s.h.draw();
        EXPECT_TRUE(shown(c.text));
    }
    // Nothing else changes, yet the bar reads a second later when the second is up.
    s.set([&](Root& r) {
        dictation::Testing::state(r.dictation)
            = { true, std::nullopt, now - std::chrono::seconds(59), std::nullopt, false };
    });
    s.h.window().refresh();
    s.h.draw();
    EXPECT_TRUE(shown("Listening… 0:59"));
    // 59 s + 990 ms is 59.99 s, so the text must hold; the 10 ms that follow make it 60 s, which
    // reads 1:00. No refresh or draw is called from here on, so the change can come only from the
    // window's own timer.
    s.h.advance_clock(std::chrono::milliseconds(990));
    EXPECT_TRUE(shown("Listening… 0:59"));
    s.h.advance_clock(std::chrono::milliseconds(10)); // the window draws what its timers asked for
    EXPECT_TRUE(shown("Listening… 1:00"));
}

// The split view narrows the main column to 338 px: the pills give way and the context ring stays
// inside the composer's card.
TEST(Screens, TheContextRingStaysInsideANarrowColumn)
{
    auto const* screen = find("split-view");
    ASSERT_NE(screen, nullptr);
    // A Stage of its own instead of render, because the check reads the live window's own elements
    // and render's stage ends with the call.
    screens::Stage stage(screen->size);
    screen->arrange(stage);
    for (int i = 0; i < 2; ++i) {
        stage.update([](Root& r, ui::Window& w, RootCx& cx) { r.publish(w, cx); });
        stage.h.run_until_parked();
        stage.h.draw();
    }
    auto bounds = [&](std::string const& id) -> std::optional<ui::Bounds> {
        // The id may carry a path in front: x/context-ring matches, x-context-ring does not. The
        // first match wins.
        for (auto const& e : stage.h.window().elements())
            if (e.id == id || e.id.ends_with("/" + id))
                return e.bounds;
        return std::nullopt;
    };
    auto column = bounds("conversation"), ring = bounds("context-ring"), card = bounds("composer-toolbar");
    ASSERT_TRUE(column && ring && card);
    // Guards the premise: in a wide column the ring would fit anyway and the check below would
    // prove little.
    EXPECT_LT(column->size.width, 360) << "the column is narrow in this screen";
    EXPECT_LE(ring->right(), card->right());
}
}
