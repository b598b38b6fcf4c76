// The terminal of velquin-desktop under Xvfb, driven as a user drives it: Ctrl+` and the title bar's
// toggle open it, typed commands run in a real shell and show on its screen (the snapshot's
// terminal text), Ctrl+Shift+V pastes and Ctrl+Shift+C copies through the X clipboard, a taller
// window reaches `stty size`, Enter after the shell's exit starts another, and once the program has
// ended no process the shell ran is left.

#include <tests/support/proc.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Desktop;
using test_support::press_keys;
using test_support::type_text;
using test_support::until;

struct TerminalTest : test_support::XvfbTest { };

std::string output_of(std::string const& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A figure of the program's /proc/<pid>/status ("VmRSS", "VmHWM"), in kB.
long status_kb(pid_t pid, std::string const& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// Notches of the wheel up with the pointer over the middle of the terminal's screen.
bool wheel_up_over_the_screen(Desktop& app, int notches)
{
    auto box = test_support::bounds_of(app, "terminal-screen");
    if (!box)
        return false;
    auto x = int((*box)[0] + (*box)[2] / 2), y = int((*box)[1] + (*box)[3] / 2);
    return test_support::xdo(app.pid,
        "xdotool mousemove --window \"$w\" " + std::to_string(x) + " " + std::to_string(y)
            + " click --repeat " + std::to_string(notches) + " --delay 2 4");
}

TEST_F(TerminalTest, AFloodOfOutputLeavesTheWindowDrawingAndTakingKeysAndCtrlCEndsIt)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/sh" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(type_text(app, "echo ready-$((1+1))"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return screen().find("\nready-2") != std::string::npos; }, 20s)) << screen();
    auto before = status_kb(app.pid, "VmRSS");
    // A word of this run's own: other runs' floods may be going on beside it.
    auto word = "flood-line-" + std::to_string(::getpid());

    ASSERT_TRUE(type_text(app, "yes " + word));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return test_support::running("yes " + word) == 1; }, 20s));
    ASSERT_TRUE(
        until([&] { return screen().find(word + "\n" + word + "\n" + word) != std::string::npos; }, 20s))
        << screen();
    // While it floods, frames keep coming and the automation socket answers.
    auto frames = app.window_at("/frames");
    EXPECT_TRUE(until([&] { return app.window_at("/frames") != frames; }, 10s)) << app.log();
    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(app.text_at("/panes/right"), "terminal");
    auto answered = std::chrono::steady_clock::now() - asked;
    std::printf("the snapshot answered in %.0f ms during the flood\n",
        std::chrono::duration<double, std::milli>(answered).count());
    ::usleep(1500 * 1000);

    // Ctrl+C reaches the shell at once.
    auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(press_keys(app, "ctrl+c"));
    EXPECT_TRUE(until([&] { return test_support::running("yes " + word) == 0; }, 5s)) << screen();
    auto ended = std::chrono::steady_clock::now() - pressed;
    std::printf("yes ended %.0f ms after Ctrl+C\n", std::chrono::duration<double, std::milli>(ended).count());
    ASSERT_TRUE(type_text(app, "echo after-$((6*7))"));
    ASSERT_TRUE(press_keys(app, "Return"));
    EXPECT_TRUE(until([&] { return screen().find("\nafter-42") != std::string::npos; }, 10s)) << screen();

    // What waited to be applied stayed bounded all along.
    auto peak = status_kb(app.pid, "VmHWM");
    std::printf("resident %ld kB before the flood, peak %ld kB\n", before, peak);
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer the application's freed blocks wait in its quarantine, so its
    // peak says nothing of what waited to be applied.
    EXPECT_LT(peak - before, 100 * 1024) << before << " kB before, " << peak << " kB at the peak";
#endif
}

// The lines tmux keeps above and on its screen for the same output, oldest first, trailing blanks cut.
std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> out;
    std::string line;
    for (char c : text + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out.push_back(std::exchange(line, {}));
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

TEST_F(TerminalTest, TheWheelScrollsBackToTheOldestLineAndNoFurther)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/sh" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(type_text(app, "seq 1 80 | sed 's/^/row-/'; echo end-$((2+3))"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return screen().find("\nend-5") != std::string::npos; }, 20s)) << screen();

    // 200 notches up over the screen: the view stops with the oldest kept line at the top.
    ASSERT_TRUE(wheel_up_over_the_screen(app, 200));
    std::vector<std::string> top;
    EXPECT_TRUE(until(
        [&] {
            top = lines_of(screen());
            return !top.empty() && top.front().find("seq 1 80") != std::string::npos;
        },
        20s))
        << screen();
    // Below it every line once, in order: the output follows its command from row-1 on.
    std::vector<std::string> rows;
    for (auto const& l : top)
        if (l.rfind("row-", 0) == 0)
            rows.push_back(l);
    ASSERT_GE(rows.size(), 10u) << screen();
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], "row-" + std::to_string(i + 1)) << screen();
}

// After the screen and the scrollback were cleared, the wheel goes back to the first line of what
// followed, each line once, and no further.
TEST_F(TerminalTest, AfterAClearedScrollbackTheOldestLineShowsOnce)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/sh" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(type_text(app, "seq 1 50 | sed 's/^/old-/'"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return screen().find("\nold-50") != std::string::npos; }, 20s)) << screen();
    auto script = test_support::write_file(
        app.dir.path() / "cleared", "printf '\\033[H\\033[2J\\033[3J'; seq 1 150\n");
    ASSERT_TRUE(type_text(app, "sh " + script.native()));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return screen().find("\n150\n") != std::string::npos; }, 20s)) << screen();

    ASSERT_TRUE(wheel_up_over_the_screen(app, 200));
    std::vector<std::string> rows;
    EXPECT_TRUE(until(
        [&] {
            rows = lines_of(screen());
            return !rows.empty() && rows.front() == "1";
        },
        20s))
        << screen();
    ASSERT_GE(rows.size(), 10u) << screen();
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], std::to_string(i + 1)) << screen();
}

TEST_F(TerminalTest, AShellInThePaneTakesKeysPastesCopiesResizesRestartsAndEndsWithTheWindow)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/sh" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    auto shows = [&](std::string const& s) {
        return until([&] { return screen().find(s) != std::string::npos; }, 20s);
    };

    // Ctrl+` opens the pane with a running shell, focused: what is typed goes to it.
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "terminal"; })) << app.log();
    ASSERT_TRUE(type_text(app, "echo he''llo; false; echo code=$?"));
    ASSERT_TRUE(press_keys(app, "Return"));
    EXPECT_TRUE(shows("\nhello")) << screen();
    EXPECT_TRUE(shows("code=1")) << screen();

    // The paste chord types the X clipboard; the copy chord puts the screen's text there.
    ASSERT_EQ(std::system("printf 'echo pas''ted' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(press_keys(app, "ctrl+shift+v Return"));
    EXPECT_TRUE(shows("\npasted")) << screen();
    ASSERT_TRUE(press_keys(app, "ctrl+shift+c"));
    EXPECT_TRUE(until([&] {
        return output_of("xclip -selection clipboard -o 2>/dev/null").find("code=1") != std::string::npos;
    }));

    // A taller window gives the shell more rows.
    ASSERT_TRUE(type_text(app, "clear; echo size=$(stty size)"));
    ASSERT_TRUE(press_keys(app, "Return"));
    // The echoed command holds "size=" too, and `clear` may blank the screen between two reads:
    // take the answer line from one snapshot, a line that starts with "size=" and a digit.
    auto size_line = [&] {
        auto s = "\n" + screen();
        for (auto at = s.find("\nsize="); at != std::string::npos; at = s.find("\nsize=", at + 1)) {
            auto line = s.substr(at + 1, s.find('\n', at + 1) - at - 1);
            if (line.size() > 5 && std::isdigit(static_cast<unsigned char>(line[5])))
                return line;
        }
        return std::string();
    };
    std::string before;
    ASSERT_TRUE(until([&] { return !(before = size_line()).empty(); }, 20s)) << screen();
    ASSERT_TRUE(test_support::xdo(app.pid, "xdotool windowsize \"$w\" 1280 880"));
    ASSERT_TRUE(until([&] {
        (void)type_text(app, "clear; echo size=$(stty size)");
        (void)press_keys(app, "Return");
        auto line = size_line();
        return !line.empty() && line != before;
    })) << before
        << " / " << screen();

    // Enter after the shell ended starts another.
    ASSERT_TRUE(type_text(app, "exit"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(shows("[process exited]")) << screen();
    ASSERT_TRUE(press_keys(app, "Return"));
    EXPECT_TRUE(until([&] { return screen().find("[process exited]") == std::string::npos; })) << screen();

    // The title bar's toggle hides the pane, and shows it again with the same shell.
    // A sleep of this run's own: other runs' shells may be sleeping beside it.
    auto const nap = "sleep " + std::to_string(4'000'000 + ::getpid());
    ASSERT_TRUE(type_text(app, nap));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return test_support::running(nap) == 1; }));
    auto toggle = test_support::bounds_of(app, "terminal-toggle");
    ASSERT_TRUE(toggle.has_value());
    auto cx = int((*toggle)[0] + (*toggle)[2] / 2), cy = int((*toggle)[1] + (*toggle)[3] / 2);
    ASSERT_TRUE(test_support::click_at(app, cx, cy));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "none"; }));
    EXPECT_EQ(test_support::running(nap), 1);
    ASSERT_TRUE(test_support::click_at(app, cx, cy));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "terminal"; }));

    // Ending the program ends the shell and what runs in it.
    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_TRUE(app.exit_code().has_value());
    EXPECT_TRUE(until([&] { return test_support::running(nap) == 0; }, 20s));
}

// A paste holding the end marker of a bracketed paste, and a line end after it, is still one paste
// the shell holds for Enter: nothing in it runs by itself.
TEST_F(TerminalTest, APasteRunsNothingByItself)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/bash" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    auto made = app.dir.path() / "made-by-paste";
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(type_text(app, "echo ready-$((1+1))"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return screen().find("\nready-2") != std::string::npos; }, 20s)) << screen();

    ASSERT_EQ(std::system(("printf 'echo one\\033[201~\\ntouch " + made.native()
                  + "\\n' | xclip -selection clipboard -i")
                              .c_str()),
        0);
    ASSERT_TRUE(press_keys(app, "ctrl+shift+v"));
    // The pasted lines wait on the prompt; Ctrl+C drops them and the next command runs after them.
    EXPECT_TRUE(until([&] { return screen().find("touch " + made.native()) != std::string::npos; }, 20s))
        << screen();
    ASSERT_TRUE(press_keys(app, "ctrl+c"));
    ASSERT_TRUE(type_text(app, "echo after-$((6*7))"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return screen().find("\nafter-42") != std::string::npos; }, 20s)) << screen();
    EXPECT_FALSE(fs::exists(made)) << screen();
    EXPECT_EQ(screen().find("\none\n"), std::string::npos) << screen();
}

// Output that is not UTF-8 shows as U+FFFD, in the snapshot and on the clipboard alike.
TEST_F(TerminalTest, BytesThatAreNotUtf8ShowAsTheReplacementCharacter)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/sh", "LANG=C.UTF-8" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    auto bytes = test_support::write_file(app.dir.path() / "bytes",
        "A\xf4\x90\x80\x80"
        "B \xf5\x80\x80\x80"
        "C \xed\xa0\x80"
        "D\n");
    ASSERT_TRUE(type_text(app, "cat " + bytes.native()));
    ASSERT_TRUE(press_keys(app, "Return"));
    auto const shown = "\nA\uFFFDB \uFFFDC \uFFFDD";
    EXPECT_TRUE(until([&] { return screen().find(shown) != std::string::npos; }, 20s))
        << testing::PrintToString(screen());
    ASSERT_EQ(std::system("printf 'none' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(press_keys(app, "ctrl+shift+c"));
    std::string copied;
    EXPECT_TRUE(until([&] {
        copied = output_of("xclip -selection clipboard -o 2>/dev/null");
        return copied.find(shown) != std::string::npos;
    })) << testing::PrintToString(copied);
}

// A press anywhere in the pane but its buttons, or a selection dragged over its text, leaves the keys
// with the shell; with a selection Ctrl+Shift+C copies it and Ctrl+C still reaches the shell.
TEST_F(TerminalTest, APressOrASelectionInThePaneKeepsTheKeysInTheTerminal)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/sh" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(type_text(app, "echo hello-$((1+1))"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return screen().find("\nhello-2") != std::string::npos; }, 20s)) << screen();
    auto box = test_support::bounds_of(app, "terminal-screen");
    ASSERT_TRUE(box.has_value());
    int left = int((*box)[0]), top = int((*box)[1]);
    auto row_y = top + 8 + 9; // the padding, then the middle of the first row

    struct Case {
        std::string where;
        std::string pointer; // xdotool's commands on the window
    };
    auto at = [](int x, int y) {
        return "mousemove --window \"$w\" " + std::to_string(x) + " " + std::to_string(y);
    };
    int n = 0;
    for (auto const& c : {
             Case { "the header's lower edge", at(left + 40, top - 3) + " click 1" },
             Case { "the screen's padding above the rows", at(left + 40, top + 3) + " click 1" },
             Case { "a selection over the first row",
                 at(left + 12, row_y) + " mousedown 1 " + at(left + 60, row_y) + " sleep 0.1 "
                     + at(left + 90, row_y) + " mouseup 1" },
         }) {
        // Away to the composer first, then back by the pointer.
        ASSERT_TRUE(test_support::click(app, "composer")) << c.where;
        ASSERT_TRUE(until([&] { return app.text_at("/focus/id") == "composer"; })) << c.where;
        ASSERT_TRUE(test_support::xdo(app.pid, "xdotool " + c.pointer + " sleep 0.2")) << c.where;
        auto word = "typed-" + std::to_string(++n);
        ASSERT_TRUE(type_text(app, "echo " + word + "-$((2+3))"));
        ASSERT_TRUE(press_keys(app, "Return"));
        EXPECT_TRUE(until([&] { return screen().find("\n" + word + "-5") != std::string::npos; }, 10s))
            << c.where << ": " << screen();
        EXPECT_EQ(app.text_at("/composer/text"), "") << c.where;
    }

    // A selection is copied by Ctrl+Shift+C; Ctrl+C ends what the shell runs.
    auto const nap = "sleep " + std::to_string(5'000'000 + ::getpid());
    ASSERT_TRUE(type_text(app, nap));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return test_support::running(nap) == 1; }));
    ASSERT_EQ(std::system("printf 'none' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(test_support::xdo(app.pid,
        "xdotool " + at(left + 10, row_y) + " mousedown 1 " + at(left + 100, row_y) + " sleep 0.1 "
            + at(left + 300, row_y) + " mouseup 1 sleep 0.2"));
    ASSERT_TRUE(press_keys(app, "ctrl+shift+c"));
    std::string copied;
    EXPECT_TRUE(until([&] {
        copied = output_of("xclip -selection clipboard -o 2>/dev/null");
        return copied != "none";
    })) << copied;
    EXPECT_NE(screen().find(copied), std::string::npos) << copied;
    EXPECT_EQ(copied.find('\n'), std::string::npos) << copied;
    ASSERT_TRUE(press_keys(app, "ctrl+c"));
    EXPECT_TRUE(until([&] { return test_support::running(nap) == 0; }, 10s)) << screen();
}

// Text typed without a key of its own in the keyboard map (what xdotool, an input method, a dead
// key or a compose sequence sends as text) reaches the shell whole, each character once.
TEST_F(TerminalTest, TextBeyondTheKeyboardMapReachesTheShellOnce)
{
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "SHELL=/bin/sh", "LANG=C.UTF-8" } });
    ASSERT_GE(app.sock, 0) << app.log();
    auto screen = [&] { return app.text_at("/terminal/text"); };
    ASSERT_TRUE(press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "terminal"; })) << app.log();
    ASSERT_TRUE(type_text(app, "echo \"héllo ünïcode\" | od -An -c | tr -d \" \""));
    ASSERT_TRUE(press_keys(app, "Return"));
    // The bytes as od spells them: each character once, in order.
    EXPECT_TRUE(
        until([&] { return screen().find("\nh303251llo303274n303257code") != std::string::npos; }, 20s))
        << screen();
    ASSERT_TRUE(type_text(app, "echo 日本語-end"));
    ASSERT_TRUE(press_keys(app, "Return"));
    EXPECT_TRUE(until(
        [&] {
            auto s = screen();
            auto echoed = s.rfind("-end");
            auto typed = s.find("-end");
            return typed != std::string::npos && echoed != typed;
        },
        20s))
        << screen();
    EXPECT_NE(screen().find("日本語"), std::string::npos) << screen();
}

}
