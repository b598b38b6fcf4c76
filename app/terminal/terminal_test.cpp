// The terminal pane: its rows in the screens, and in a headless root the focus a press gives the
// screen, the keys it hands the terminal and its closing.

#include "screen.hpp"

#include <app/terminal/terminal.hpp>

#include <app/shell/window_testing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

screens::Screen const& screen(std::string_view name)
{
    for (auto const& s : screens::table())
        if (s.name == name)
            return s;
    ADD_FAILURE() << "no screen " << name;
    static screens::Screen const none { "none", nullptr };
    return none;
}

bool drawn(screens::Rendered const& r, std::string_view text)
{
    return std::any_of(
        r.texts.begin(), r.texts.end(), [&](auto const& t) { return t.find(text) != std::string::npos; });
}

// A root with the keys bound, drawn after each step.
struct Pane : core_testing::WindowFixture {
    Pane() { frame(); }
};

TEST(TerminalRows, HeightFollowsTheFontSize)
{
    EXPECT_EQ(terminal::text_size(15), 12.5f);
    EXPECT_EQ(terminal::row_height(15), 18.f);
    EXPECT_EQ(terminal::text_size(12), 10.f);
    EXPECT_EQ(terminal::row_height(12), 14.f);
    auto r = screens::render(screen("terminal"), screens::Look::light);
    EXPECT_TRUE(drawn(r, "$ npm test"));
    EXPECT_TRUE(drawn(r, "> vitest run"));
    auto none = screens::render(screen("terminal-none"), screens::Look::dark);
    EXPECT_FALSE(drawn(none, "$"));
}

TEST(TerminalRows, ABlankLineKeepsItsRowAndLongLinesDoNotWrap)
{
    Pane d;
    std::string long_line(400, 'x');
    d.with([&](Root& r, ui::Window& w, RootCx&) {
        r.model.panes.right = "terminal";
        r.model.terminal.text = "one\n\nthree\n" + long_line + "\nfive";
        w.refresh();
    });
    d.frame();
    std::optional<float> one, three, five;
    for (auto const& t : d.h.window().scene_text()) {
        if (t.text == "one")
            one = t.origin.y;
        if (t.text == "three")
            three = t.origin.y;
        if (t.text == "five")
            five = t.origin.y;
    }
    ASSERT_TRUE(one && three && five);
    float row = terminal::row_height(15);
    EXPECT_FLOAT_EQ(*three - *one, 2 * row);
    EXPECT_FLOAT_EQ(*five - *three, 2 * row);
}

TEST(TerminalRows, TheFocusedScreenCopiesItsTextAndHandsKeysToTheTerminal)
{
    Pane d;
    d.with([&](Root& r, ui::Window& w, RootCx&) {
        r.model.panes.right = "terminal";
        r.model.terminal.text = "$ make\nok";
        w.refresh();
    });
    d.frame();
    d.h.click(d.centre("terminal-screen"));
    d.frame();
    ASSERT_TRUE(d.with([](Root& r, ui::Window& w, RootCx&) { return r.terminal.is_focused(w); }));
    d.key("ctrl-shift-c");
    EXPECT_EQ(d.h.app().read_clipboard(), std::optional<std::string>("$ make\nok"));
    // A typed key goes to the terminal, which says it is not there yet.
    d.key("a");
    EXPECT_EQ(d.r().toast, std::optional<std::string>("the terminal is not built yet"));

    ui::Keystroke enter { {}, "enter", "\n" };
    EXPECT_EQ(terminal::key_text(enter), std::optional<std::string>("\r"));
    ui::Keystroke ctrl_a { { .control = true }, "a", "a" };
    EXPECT_EQ(terminal::key_text(ctrl_a), std::nullopt);
    // The cell of the monospaced font, measured by the window's shaper.
    float cell
        = d.with([](Root&, ui::Window& w, RootCx&) { return terminal::cell_width(w, "monospace", 12.5f); });
    EXPECT_GT(cell, 0.f);
}

TEST(TerminalPane, APressOnTheScreenFocusesItAndCloseHidesThePane)
{
    Pane d;
    d.with([](Root& r, ui::Window& w, RootCx&) {
        r.model.panes.right = "terminal";
        w.refresh();
    });
    d.frame();
    d.h.click(d.centre("terminal-screen"));
    d.frame();
    EXPECT_TRUE(d.r().terminal.is_focused(d.h.window()));
    d.h.click(d.centre("terminal-close"));
    d.frame();
    EXPECT_EQ(d.r().model.panes.right, "none");
    EXPECT_FALSE(d.element("terminal-screen").has_value());
}

}
