// The terminal pane: its rows in the screens; the grid, the wheel and the cells' colours; and in a
// headless root with real shells, opening, typing, copying, restarting, each session's own shell,
// the keys the screen keeps from the window, and closing.

#include "screen.hpp"

#include <app/model/testing.hpp>
#include <app/terminal/runs.hpp>
#include <app/terminal/terminals.hpp>

#include <app/shell/window_testing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

TEST(TerminalRows, HeightFollowsTheFontSizeAndTheScreenShowsAShellsOutput)
{
    EXPECT_EQ(terminal::text_size(15), 12.5f);
    EXPECT_EQ(terminal::row_height(15), 18.f);
    EXPECT_EQ(terminal::text_size(12), 10.f);
    EXPECT_EQ(terminal::row_height(12), 14.f);
    auto r = screens::render(screen("terminal"), screens::Look::light);
    EXPECT_TRUE(drawn(r, "$ acme-test run"));
    EXPECT_TRUE(drawn(r, "src/parse1.test.ts"));
    auto none = screens::render(screen("terminal-none"), screens::Look::dark);
    EXPECT_FALSE(drawn(none, "$"));
}

TEST(TerminalGrid, WholeCellsWithinTheLimitsAndWheelTurnsAsLines)
{
    EXPECT_EQ(terminal::grid_for(40, 5, 7.5f, 18), (terminal::Grid { 2, 10 }));
    EXPECT_EQ(terminal::grid_for(100000, 100000, 7.5f, 18), (terminal::Grid { 300, 500 }));
    EXPECT_EQ(terminal::grid_for(600, 432, 7.5f, 18), (terminal::Grid { 24, 80 }));
    struct Case {
        float delta;
        bool precise;
        float wheel_line; // the window's pixels a line of a turn, as the conversation scrolls
        std::int32_t lines;
    };
    for (auto c : { Case { 0.3f, false, 18, 1 }, Case { -0.3f, false, 18, -1 }, Case { 2.5f, false, 18, 3 },
             Case { -2.5f, false, 18, -3 }, Case { 36, true, 18, 2 }, Case { 4, true, 18, 1 },
             Case { 0, false, 18, 0 },
             // A notch goes as far as in the conversation: 3 notches of 20 px are 60 px, 3 rows of 18.
             Case { 3, false, 20, 3 }, Case { 1, false, 36, 2 }, Case { -2, false, 27, -3 } }) {
        ui::ScrollWheelEvent e;
        e.delta = { 0, c.delta };
        e.precise = c.precise;
        EXPECT_EQ(terminal::wheel_lines(e, 18, c.wheel_line), c.lines) << c.delta;
    }
}

// Rows of a screen fed `bytes`, with light colours of their own.
struct Fed {
    terminal::Emulator e { 4, 20, 10 };
    terminal::RunStyle style { "mono", ui::rgb(0x222222), ui::rgb(0xfafafa), ui::rgb(0x3366ff), false };
    explicit Fed(std::string_view bytes)
    {
        style.text.a = style.background.a = style.cursor.a = 1;
        e.feed(bytes);
    }
    terminal::StyledRow row(int r, std::optional<std::pair<int, int>> cursor = std::nullopt)
    {
        return terminal::screen_runs(e, e.cols(), cursor, style, r, r + 1).front();
    }
};

TEST(TerminalCells, RowsKeepColouredBlanksAndShareRunsOfOneStyle)
{
    EXPECT_EQ(Fed("ab   ").row(0).text, "ab");
    auto coloured = Fed("ab   \x1b[41m \x1b[0m   ").row(0);
    EXPECT_EQ(coloured.text, "ab    ");
    ASSERT_EQ(coloured.runs.size(), 2u);
    EXPECT_EQ(coloured.runs[0].len, 5u);
    EXPECT_EQ(coloured.runs[1].background, terminal::indexed_color(1, false));
    // A wide character takes one run cell, its right half none.
    auto wide = Fed("\xe8\xa1\xa8x").row(0);
    EXPECT_EQ(wide.text, "\xe8\xa1\xa8x");
    ASSERT_EQ(wide.runs.size(), 1u);
    EXPECT_EQ(wide.runs[0].len, 4u);
    // Each wide character, and what follows it, is drawn at its own column.
    using Piece = terminal::StyledRow::Piece;
    EXPECT_EQ(wide.pieces, (std::vector<Piece> { { 0, 0 }, { 2, 3 } }));
    auto inside = Fed("a\xe8\xa1\xa8\xe8\xa1\xa8z").row(0);
    EXPECT_EQ(inside.pieces, (std::vector<Piece> { { 0, 0 }, { 1, 1 }, { 3, 4 }, { 5, 7 } }));
    EXPECT_TRUE(Fed("plain").row(0).pieces.empty());
    auto bold = Fed("\x1b[1;3;4mB\x1b[0m").row(0);
    ASSERT_EQ(bold.runs.size(), 1u);
    EXPECT_EQ(bold.runs[0].weight, 700);
    EXPECT_EQ(bold.runs[0].style, ui::FontStyle::Italic);
    EXPECT_TRUE(bold.runs[0].underline.has_value());
    // Coloured cells are filled as runs of columns, a wide character two; faint text is drawn faded.
    using Fill = terminal::StyledRow::Fill;
    Fed fills("a\x1b[41m  \x1b[42m\xe8\xa1\xa8\x1b[0m b\x1b[41m \x1b[2mz");
    auto red = terminal::indexed_color(1, false), green = terminal::indexed_color(2, false);
    EXPECT_EQ(fills.row(0).fills, (std::vector<Fill> { { 1, 2, red }, { 3, 2, green }, { 7, 2, red } }));
    EXPECT_FLOAT_EQ(fills.row(0).runs.back().color.a, 0.6f);
    EXPECT_FLOAT_EQ(Fed("z").row(0).runs.back().color.a, 1.f);
    // The cursor cell is the cursor's colour behind the background's, and stays past the text.
    Fed at("ab");
    auto cursor = at.row(0, std::pair { 0, 4 });
    EXPECT_EQ(cursor.text, "ab   ");
    EXPECT_EQ(cursor.runs.back().background, at.style.cursor);
    EXPECT_EQ(cursor.runs.back().color, at.style.background);
    // Inside a word, the cells after the cursor are the word's again.
    auto inside_word = Fed("abcd").row(0, std::pair { 0, 1 });
    ASSERT_EQ(inside_word.runs.size(), 3u);
    EXPECT_EQ(inside_word.runs[1].background, at.style.cursor);
    EXPECT_EQ(inside_word.runs[2].len, 2u);
    EXPECT_TRUE(terminal::same_style(inside_word.runs[2], inside_word.runs[0]));
    EXPECT_FALSE(inside_word.runs[2].background.has_value());
}

TEST(TerminalCells, ColoursComeFromThePaletteAndAreMadeReadable)
{
    auto red = ui::rgb(0xa33b2a);
    red.a = 1;
    EXPECT_EQ(terminal::indexed_color(1, false), red);
    auto cube = ui::to_rgba(terminal::indexed_color(16 + 36 * 5 + 6 * 1 + 0, true));
    EXPECT_NEAR(cube.r * 255, 255, 0.6);
    EXPECT_NEAR(cube.g * 255, 95, 0.6);
    EXPECT_NEAR(cube.b * 255, 0, 0.6);
    auto grey = ui::to_rgba(terminal::indexed_color(232 + 3, false));
    EXPECT_NEAR(grey.r * 255, 38, 0.6);

    // Light grey on white is darkened until it reads; default text on the default background stays.
    auto white = ui::rgb(0xffffff), light = ui::rgb(0xdddddd);
    white.a = light.a = 1;
    EXPECT_LT(terminal::contrast(light, white), 3.f);
    auto fixed = terminal::readable(light, white);
    EXPECT_GE(terminal::contrast(fixed, white), 3.f);
    EXPECT_LT(fixed.l, light.l);
    Fed plain("x");
    EXPECT_EQ(plain.row(0).runs[0].color, plain.style.text);
    // Inverse with default colours: the background's colour on the text's, then made readable.
    Fed inverse("\x1b[7mx\x1b[0m");
    auto run = inverse.row(0).runs[0];
    EXPECT_EQ(run.background, inverse.style.text);
    EXPECT_EQ(run.color, terminal::readable(inverse.style.background, inverse.style.text));
}

// A root with the keys bound, whose shells are /bin/sh at an empty home.
struct Pane : core_testing::WindowFixture {
    fs::path home;
    std::optional<std::string> old_shell, old_home;
    Pane()
    {
        auto save = [](char const* n) {
            char const* v = std::getenv(n);
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        old_shell = save("SHELL");
        old_home = save("HOME");
        std::string t = (fs::temp_directory_path() / "qvx-pane-XXXXXX").string();
        home = ::mkdtemp(t.data());
        ::setenv("SHELL", "/bin/sh", 1);
        ::setenv("HOME", home.c_str(), 1);
        // One prompt for every user, root too.
        std::ofstream(home / ".profile") << "PS1='$ '\n";
        frame();
    }
    ~Pane()
    {
        // Every shell hung up and reaped before the root goes.
        set([](Root& r) { r.terminals.close_all(); });
        settle();
        old_shell ? (void)::setenv("SHELL", old_shell->c_str(), 1) : (void)::unsetenv("SHELL");
        old_home ? (void)::setenv("HOME", old_home->c_str(), 1) : (void)::unsetenv("HOME");
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void settle()
    {
        while (auto m = rx->recv_for(300ms))
            handle(std::move(*m));
    }
    std::string text() { return r().terminals.text(r()); }
    // Applies the shells' output until the active screen holds `s` (20 s at most), drawing only the
    // frames the window asks for.
    bool applied(std::string const& s)
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (text().find(s) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (auto m = rx->recv_for(200ms))
                handle(std::move(*m));
        }
        return true;
    }
    // Applies it until the screen holds `s`, then draws it.
    bool shows(std::string const& s)
    {
        if (!applied(s))
            return false;
        frame();
        return true;
    }
    // Whether the last frame drawn shows `s`.
    bool drawn(std::string_view s)
    {
        auto texts = h.window().scene_text();
        return std::any_of(
            texts.begin(), texts.end(), [&](auto const& t) { return t.text.find(s) != std::string::npos; });
    }
    void type(std::string const& keys)
    {
        for (char c : keys)
            key(c == ' ' ? std::string("space") : std::string(1, c));
    }
    void session(std::string id)
    {
        set([&](Root& r) {
            model::SessionRow row;
            row.id = id;
            row.title = id;
            model::Testing::sessions(r.model()).push_back(std::move(row));
        });
    }
};

TEST(TerminalPane, OpeningStartsTheShellWhichTakesTheKeysAndCopies)
{
    Pane d;
    EXPECT_EQ(core_testing::run(d, "open_pane", R"({"pane":"terminal"})"), R"({"ok":true})");
    d.frame();
    ASSERT_TRUE(d.r().terminals.is_focused(d.h.window()));
    auto const* t = d.r().terminals.active(d.r());
    ASSERT_TRUE(t && t->running());
    d.type("echo h''i");
    d.key("enter");
    EXPECT_TRUE(d.shows("hi"));
    // The grid was measured: the shell's size is the pane's.
    auto grid = d.r().terminals.grid();
    EXPECT_NE(grid, (terminal::Grid {}));
    EXPECT_EQ(t->emulator().cols(), grid.cols);
    d.key("ctrl-shift-c");
    EXPECT_EQ(d.h.app().read_clipboard(), std::optional<std::string>(d.text()));
    auto header = d.element("terminal-screen");
    ASSERT_TRUE(header.has_value());
    // The header names the shell and the folder; the snapshot has the screen's text.
    bool titled = false;
    for (auto const& s : d.h.window().scene_text())
        titled = titled || s.text.starts_with("sh \u00b7 ");
    EXPECT_TRUE(titled);
    d.set([](Root& r) {
        r.mark_snapshot_stale();
        r.fresh_snapshot();
    });
    EXPECT_NE(d.r().model().terminal().text.find("hi"), std::string::npos);
}

// Rows of coloured cells fill their whole height: three rows of reverse video are one band, with no
// stripe of the screen's background between them (the text system paints a run's background the
// font's height only). Drawn with the real text system.
TEST(TerminalPane, ColouredRowsFillTheirWholeHeight)
{
    core_testing::RootFixture d({}, {}, { 1280, 820 }, ui::Shaper::Pango, nullptr);
    d.set([](Root& r) {
        r.show_pane(model::Pane::terminal);
        r.terminals.start(r, "",
            std::vector<std::string> { "/bin/sh", "-c",
                "printf '\\033[7m%40s\\n%40s\\n%40s\\n\\033[0mdone\\n' '' '' ''; exec sleep 600" });
    });
    auto frame = [&] {
        d.h.run_until_parked();
        d.h.window().refresh();
        d.h.draw();
        d.h.draw();
    };
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (d.r().terminals.text(d.r()).find("done") == std::string::npos
        && std::chrono::steady_clock::now() < deadline)
        if (auto m = d.rx->recv_for(200ms))
            d.handle(std::move(*m));
    frame();
    ASSERT_NE(d.r().terminals.text(d.r()).find("done"), std::string::npos);
    std::optional<a11y::ElementInfo> screen;
    for (auto const& e : d.r().a11y().published()->copy())
        if (e.id == "terminal-screen")
            screen = e;
    ASSERT_TRUE(screen.has_value());
    auto shot = d.h.window().screenshot();
    ASSERT_TRUE(shot.has_value());
    auto const& img = **shot;
    auto pixel = [&](int x, int y) {
        auto const* p = img.data() + y * img.stride() + x * 4;
        return std::array<int, 3> { p[0], p[1], p[2] };
    };
    int left = int(screen->bounds[0]), top = int(screen->bounds[1]);
    auto backdrop = pixel(left + 2, top + 2);
    // Down a column of blank cells: the longest run of pixels that are not the screen's background.
    int longest = 0, run = 0;
    for (int y = top; y < top + int(screen->bounds[3]) && y < img.height(); ++y) {
        auto p = pixel(left + 40, y);
        bool band
            = std::abs(p[0] - backdrop[0]) + std::abs(p[1] - backdrop[1]) + std::abs(p[2] - backdrop[2]) > 60;
        run = band ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, int(3 * terminal::row_height(15)) - 1);
    d.set([](Root& r) { r.terminals.close_all(); });
}

// Rows of one background meet edge to edge at every scale, the fractional ones too: down a column
// of coloured blanks (three rows on a blue background, then three in reverse video) every pixel is
// the screen's, the blue's or the reverse's, none a blend of a row's edge with what lies under
// it, and each band is its three rows high. Drawn with the real text system, a real shell's output.
TEST(TerminalPane, ColouredRowsMeetEdgeToEdgeAtEveryScale)
{
    for (float scale : { 1.f, 1.25f, 1.5f, 1.75f, 2.f, 2.25f }) {
        SCOPED_TRACE(scale);
        core_testing::RootFixture d({}, {}, { 1280, 820 }, ui::Shaper::Pango, nullptr);
        d.h.platform().m_scale = scale;
        d.set([](Root& r) {
            r.show_pane(model::Pane::terminal);
            r.terminals.start(r, "",
                std::vector<std::string> { "/bin/sh", "-c",
                    "printf '\\033[44m%40s\\n%40s\\n%40s\\n\\033[0;7m%40s\\n%40s\\n%40s\\n\\033[0mdone\\n' "
                    "'' '' '' '' "
                    "'' ''; exec sleep 600" });
        });
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (d.r().terminals.text(d.r()).find("done") == std::string::npos
            && std::chrono::steady_clock::now() < deadline)
            if (auto m = d.rx->recv_for(200ms))
                d.handle(std::move(*m));
        d.h.run_until_parked();
        d.h.window().refresh();
        d.h.draw();
        d.h.draw();
        ASSERT_NE(d.r().terminals.text(d.r()).find("done"), std::string::npos);
        std::optional<a11y::ElementInfo> screen;
        for (auto const& e : d.r().a11y().published()->copy())
            if (e.id == "terminal-screen")
                screen = e;
        ASSERT_TRUE(screen.has_value());
        auto shot = d.h.window().screenshot();
        ASSERT_TRUE(shot.has_value());
        auto const& img = **shot;
        ASSERT_EQ(img.height(), int(std::lround(820 * scale)));
        auto pixel = [&](int x, int y) {
            auto const* p = img.data() + y * img.stride() + x * 4;
            return std::array<int, 3> { p[0], p[1], p[2] };
        };
        auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
            return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 6;
        };
        float line = terminal::row_height(15);
        float left = screen->bounds[0], top = screen->bounds[1];
        int x = int((left + 100) * scale);
        // The screen's padding, its first row's middle, its fourth's.
        auto backdrop = pixel(x, int((top + 3) * scale));
        auto blue = pixel(x, int((top + 8 + line * 1.5f) * scale));
        auto reverse = pixel(x, int((top + 8 + line * 4.5f) * scale));
        ASSERT_FALSE(near(blue, backdrop));
        ASSERT_FALSE(near(reverse, blue));
        int blues = 0, reverses = 0;
        std::vector<int> blends;
        for (int y = int(std::ceil(top * scale)) + 1; y < int((top + 8 + line * 6 + 4) * scale); ++y) {
            auto p = pixel(x, y);
            if (near(p, blue))
                ++blues;
            else if (near(p, reverse))
                ++reverses;
            else if (!near(p, backdrop))
                blends.push_back(y);
        }
        EXPECT_TRUE(blends.empty()) << blends.size() << " blended pixels, the first at device row "
                                    << (blends.empty() ? 0 : blends.front());
        EXPECT_NEAR(blues, 3 * line * scale, 1.0);
        EXPECT_NEAR(reverses, 3 * line * scale, 1.0);
        d.set([](Root& r) { r.terminals.close_all(); });
    }
}

// The input method's candidates follow the cursor's cell as the shell echoes and prints, as they
// follow the composer's caret; typed text still reaches the shell once.
TEST(TerminalPane, TheInputMethodIsPlacedAtTheCursorCell)
{
    Pane d;
    core_testing::run(d, "open_pane", R"({"pane":"terminal"})");
    d.frame();
    ASSERT_TRUE(d.r().terminals.is_focused(d.h.window()));
    ASSERT_TRUE(d.shows("$"));
    auto const* t = d.r().terminals.active(d.r());
    ASSERT_TRUE(t);
    // The area drawn once the emulator's cursor is at `want`, or what was last seen (20 s at most).
    auto area_at = [&](std::pair<int, int> want) -> std::optional<ui::Bounds> {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (t->emulator().cursor() != want) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the cursor stayed at " << t->emulator().cursor().first << ","
                              << t->emulator().cursor().second << ": " << d.text();
                return std::nullopt;
            }
            if (auto m = d.rx->recv_for(200ms))
                d.handle(std::move(*m));
        }
        d.frame();
        d.h.draw();
        return d.h.headless_window().ime_area();
    };
    // Past the prompt "$ ", whose blank may come in output of its own.
    std::pair prompt { t->emulator().cursor().first, 2 };
    auto first = area_at(prompt);
    ASSERT_TRUE(first);
    auto screen = d.element("terminal-screen");
    ASSERT_TRUE(screen);
    float cell = first->size.width, height = first->size.height;
    EXPECT_GT(cell, 0);
    EXPECT_EQ(height, terminal::row_height(d.r().model().settings().user.font_size));
    // The cell sits inside the screen, the prompt's width from its text's left edge.
    float text_left = first->left() - float(prompt.second) * cell;
    EXPECT_GE(text_left, (*screen).bounds[0]);
    EXPECT_LE(text_left, (*screen).bounds[0] + 16);
    EXPECT_GE(first->top(), (*screen).bounds[1]);
    EXPECT_LE(first->bottom(), (*screen).bounds[1] + (*screen).bounds[3]);

    // Typed and echoed: eight cells on.
    d.type("echo abc");
    auto typed = area_at({ prompt.first, prompt.second + 8 });
    ASSERT_TRUE(typed);
    EXPECT_FLOAT_EQ(typed->left(), first->left() + 8 * cell);
    EXPECT_EQ(typed->top(), first->top());
    // Text without a key of its own reaches the shell once, and the cell moves past it.
    d.h.commit("\xC3\xA9"); // é
    auto committed = area_at({ prompt.first, prompt.second + 9 });
    ASSERT_TRUE(committed);
    EXPECT_FLOAT_EQ(committed->left(), first->left() + 9 * cell);
    // Printed: the answer's line, then the prompt on the next.
    d.key("enter");
    ASSERT_TRUE(d.shows("abc\xC3\xA9\n$"));
    auto below = area_at({ prompt.first + 2, prompt.second });
    ASSERT_TRUE(below);
    EXPECT_EQ(below->left(), first->left());
    EXPECT_FLOAT_EQ(below->top(), first->top() + 2 * height);
}

TEST(TerminalPane, TheScreenKeepsTheWindowsShortcutsButNotTheToggle)
{
    Pane d;
    core_testing::run(d, "open_pane", R"({"pane":"terminal"})");
    d.frame();
    ASSERT_TRUE(d.shows("$"));
    for (auto k : { "ctrl-k", "ctrl-n", "tab", "escape", "ctrl-o", "f2", "shift-tab" })
        d.key(k);
    EXPECT_FALSE(d.r().palette.state().open);
    EXPECT_EQ(d.r().model().panes().right, model::Pane::terminal);
    d.key("ctrl-`");
    EXPECT_EQ(d.r().model().panes().right, model::Pane::none);
    // Hidden, the shell keeps running.
    EXPECT_TRUE(d.r().terminals.active(d.r())->running());
}

TEST(TerminalPane, EnterAfterTheShellEndedStartsAnotherAndOldOutputIsDropped)
{
    Pane d;
    core_testing::run(d, "open_pane", R"({"pane":"terminal"})");
    d.frame();
    d.type("exit");
    d.key("enter");
    ASSERT_TRUE(d.shows("[process exited]"));
    EXPECT_FALSE(d.r().terminals.active(d.r())->running());
    d.key("a");
    EXPECT_FALSE(d.r().terminals.active(d.r())->running());
    d.key("enter");
    EXPECT_TRUE(d.r().terminals.active(d.r())->running());
    // Restart replaces the shell; the old one's late output and end change nothing.
    d.type("echo o''ne");
    d.key("enter");
    ASSERT_TRUE(d.shows("one"));
    d.h.click(d.centre("terminal-restart"));
    d.frame();
    d.settle();
    EXPECT_TRUE(d.r().terminals.active(d.r())->running());
    EXPECT_EQ(d.text().find("one"), std::string::npos);
}

TEST(TerminalPane, EachSessionHasItsOwnShellAndDeletingOneEndsIt)
{
    Pane d;
    d.session("ses_1");
    d.session("ses_2");
    core_testing::run(d, "select_session", R"({"id":"ses_1"})");
    auto answer = core_testing::run(d, "terminal_input", R"({"text":"echo fi''rst\n"})");
    EXPECT_EQ(answer, R"({"ok":true})");
    ASSERT_TRUE(d.shows("first")) << d.r().model().active_session_id().value_or("-") << ": " << d.text();
    core_testing::run(d, "select_session", R"({"id":"ses_2"})");
    d.frame();
    auto const* second = d.r().terminals.find("ses_2");
    ASSERT_TRUE(second && second->running());
    EXPECT_EQ(d.text().find("first"), std::string::npos);
    core_testing::run(d, "select_session", R"({"id":"ses_1"})");
    EXPECT_NE(d.text().find("first"), std::string::npos);
    d.with([](Root& r, ui::Window& w, RootCx& cx) { r.forget_session("ses_2", w, cx); });
    EXPECT_EQ(d.r().terminals.find("ses_2"), nullptr);
}

// Output is drawn at once after a quiet spell and as a key's echo, whatever came just before; a
// flood's later output is drawn a gap after the last frame, its last screen too. The window's clock
// stands still but where the test moves it.
TEST(TerminalPane, OutputIsDrawnAtOnceAfterQuietOrAKeyAndAFloodsLastScreenAGapLater)
{
    Pane d;
    core_testing::run(d, "open_pane", R"({"pane":"terminal"})");
    d.frame();
    ASSERT_TRUE(d.shows("$"));
    d.type("seq 30000;echo do''ne;sleep 1;echo la''t");
    ASSERT_TRUE(d.applied("la''t"));
    // The prompt and every echo came within the gap; the last key's echo is drawn as it comes, not
    // in the frame the key itself asked for.
    ASSERT_TRUE(d.h.keystroke("e").has_value());
    d.h.run_until_parked();
    ASSERT_TRUE(d.applied("la''te"));
    EXPECT_TRUE(d.drawn("la''te"));
    ASSERT_TRUE(d.h.keystroke("enter").has_value());
    d.h.run_until_parked();
    ASSERT_TRUE(d.applied("done"));
    EXPECT_FALSE(d.drawn("done"));
    d.h.advance_clock(terminal::Terminals::longest_gap);
    EXPECT_TRUE(d.drawn("done"));
    d.h.advance_clock(1s);
    ASSERT_TRUE(d.applied("late"));
    EXPECT_TRUE(d.drawn("late"));
}

// A flood's frames are nine times a frame's time apart, within their bounds; a key typed while it
// flows has its frame with the next output, and the flood's end is drawn once its gap has passed.
// The window's clock stands still but where the test moves it, so no frame of the flood falls due.
TEST(TerminalPane, AKeyInAFloodHasItsFrameAtOnceAndTheFloodsEndItsGapLater)
{
    using terminal::Terminals;
    EXPECT_EQ(Terminals::flood_gap(0ms), Terminals::repaint_gap);
    EXPECT_EQ(Terminals::flood_gap(2500us), 22500us);
    EXPECT_EQ(Terminals::flood_gap(1s), Terminals::longest_gap);
    Pane d;
    core_testing::run(d, "open_pane", R"({"pane":"terminal"})");
    d.frame();
    ASSERT_TRUE(d.shows("$"));
    d.type("yes flo''od | head -n 200000; echo do''ne");
    ASSERT_TRUE(d.h.keystroke("enter").has_value());
    d.h.run_until_parked();
    ASSERT_TRUE(d.applied("flood"));
    // The shell waits for the output to be applied: the flood flows on after the key.
    ASSERT_TRUE(d.h.keystroke("x").has_value());
    d.h.run_until_parked();
    auto frames = d.h.window().frame_count();
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (d.h.window().frame_count() == frames && std::chrono::steady_clock::now() < deadline)
        if (auto m = d.rx->recv_for(200ms))
            d.handle(std::move(*m));
    EXPECT_GT(d.h.window().frame_count(), frames);
    ASSERT_TRUE(d.applied("done"));
    EXPECT_FALSE(d.drawn("done"));
    d.h.advance_clock(Terminals::longest_gap);
    EXPECT_TRUE(d.drawn("done"));
}

TEST(TerminalPane, ClearEmptiesTheScreenAndCloseHidesThePane)
{
    Pane d;
    core_testing::run(d, "open_pane", R"({"pane":"terminal"})");
    d.frame();
    d.type("echo ke''pt");
    d.key("enter");
    ASSERT_TRUE(d.shows("kept"));
    d.h.click(d.centre("terminal-clear"));
    d.frame();
    EXPECT_EQ(d.text().find("kept"), std::string::npos);
    EXPECT_TRUE(d.r().terminals.is_focused(d.h.window()));
    d.h.click(d.centre("terminal-close"));
    d.frame();
    EXPECT_EQ(d.r().model().panes().right, model::Pane::none);
    EXPECT_FALSE(d.element("terminal-screen").has_value());
}

}
