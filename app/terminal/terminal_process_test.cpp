// A real shell on a real pty: what it is started with, its output through libvterm, the answers
// to its queries, the keys and pastes it is sent, its size, scrolling and clearing, its end and the
// hang-up of its group; and the screen text of commands against tmux's for the same commands.

#include <app/terminal/terminal.hpp>

#include <base/channel.hpp>

#include <tests/support/proc.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using terminal::Terminal;
using namespace std::chrono_literals;

// A private folder, removed afterwards.
struct Folder {
    fs::path path;
    Folder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a string it may write to.
        std::string t = (fs::temp_directory_path() / "qvx-term-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~Folder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One terminal and the channel its reader posts on, applied as the window applies them.
struct Shell {
    base::Receiver<Msg> rx;
    // start copies this into the Notifier, so a sender stays here as long as the Shell does.
    base::Sender<Msg> tx;
    std::optional<Terminal> t;
    bool ended = false;

    // Delegates so that both ends are taken from one channel.
    Shell()
        : Shell(base::channel<Msg>())
    {
    }
    explicit Shell(std::pair<base::Sender<Msg>, base::Receiver<Msg>> ch)
        : rx(std::move(ch.second))
        , tx(std::move(ch.first))
    {
    }
    void start(std::string folder, std::uint16_t rows, std::uint16_t cols,
        std::optional<std::vector<std::string>> program = std::nullopt)
    {
        t = Terminal::start(folder, rows, cols, { "k", tx }, std::move(program));
    }
    void apply(Msg& msg)
    {
        auto* out = std::get_if<Msg::TerminalOutput>(&msg.kind);
        // Once the shell has ended, or another has taken its place, pty_id() no longer matches and
        // late messages are passed over.
        if (!out || t->pty_id() != out->generation)
            return;
        if (out->bytes) {
            // Output without bytes is the reader's report that the shell ended.
            t->process(*out->bytes);
        } else {
            t->exited();
            ended = true;
        }
    }
    // Applies output until `done` holds; 20 s at most, so a shell that never answers fails.
    bool until(std::function<bool()> const& done)
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Waits briefly, so the deadline is looked at again even when nothing arrives.
            if (auto msg = rx.recv_for(200ms))
                apply(*msg);
        }
        return true;
    }
    bool shows(std::string const& text)
    {
        // Looks only at the rows in view: text that has scrolled off, or that wraps onto a second
        // row, is not found.
        return until([&] { return t->text().find(text) != std::string::npos; });
    }
    // Hangs the shell up and waits for its reader to report the end.
    void finish()
    {
        if (!t || !t->running())
            return;
        // Read before the reset, which destroys the terminal; the reader's last message is
        // recognised by this id.
        auto id = *t->pty_id();
        t.reset();
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline)
            if (auto msg = rx.recv_for(200ms))
                if (auto* out = std::get_if<Msg::TerminalOutput>(&msg->kind);
                    out && out->generation == id && !out->bytes)
                    return;
    }
    // Returns at once when a test already called finish or the shell ended by itself.
    ~Shell() { finish(); }
};

// The environment of one test, put back afterwards.
struct Env {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(std::string const& name, std::optional<std::string> value)
    {
        char const* old = std::getenv(name.c_str());
        // Copied into a string, since setenv may invalidate the pointer getenv returned.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~Env()
    {
        // Undone in reverse, so a variable set twice ends with the value it had first.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
    }
};

std::vector<std::string> sh(std::string line)
{
    return { "/bin/sh", "-c", std::move(line) };
}

TEST(TerminalStart, RunsTheLoginShellWithTheTerminalsNamesInTheFolder)
{
    // Declared first and so destroyed last: the shell is hung up, then the environment is
    // restored, then the folders go.
    Folder home, work;
    Env env;
    env.set("SHELL", "/bin/sh");
    env.set("HOME", home.path.string());
    // An interactive sh reads the file ENV names; without it, only the profile written below takes
    // part.
    env.set("ENV", std::nullopt);
    // A login shell reads the profile at home.
    std::ofstream(home.path / ".profile") << "echo from-profile\n";
    Shell s;
    s.start(work.path.string(), 24, 80);
    ASSERT_TRUE(s.t->running());
    EXPECT_EQ(s.t->shell(), "sh");
    EXPECT_EQ(s.t->folder(), work.path.string());
    // The terminal echoes the command with the variables unexpanded, so only its output can match
    // the expected text.
    s.t->type_text("echo \"[$TERM $COLORTERM]\"; pwd\n");
    EXPECT_TRUE(s.shows("[xterm-256color truecolor]"));
    EXPECT_TRUE(s.shows(work.path.string()));
    EXPECT_TRUE(s.shows("from-profile"));
}

TEST(TerminalStart, FallsBackForTheShellAndTheFolder)
{
    Folder home;
    // Never created, so work_folder has to fall back to HOME.
    auto missing = (home.path / "gone").string();
    struct Case {
        std::optional<std::string> shell;
        std::string name;
    };
    // An unset and an empty SHELL must both lead to /bin/bash.
    for (auto const& c : { Case { std::nullopt, "bash" }, Case { "", "bash" }, Case { "/bin/sh", "sh" } }) {
        Env env;
        env.set("SHELL", c.shell);
        env.set("HOME", home.path.string());
        Shell s;
        s.start(missing, 24, 80);
        EXPECT_EQ(s.t->shell(), c.name);
        // The folder asked for is what the pane shows; the shell starts at home.
        EXPECT_EQ(s.t->folder(), missing);
        s.t->type_text("pwd\n");
        EXPECT_TRUE(s.shows(home.path.string())) << c.name;
    }
}

TEST(TerminalStart, AShellThatCannotRunSaysWhyAndTakesNoKeys)
{
    Env env;
    env.set("SHELL", "/nonexistent/qvx-shell");
    Shell s;
    s.start("/", 24, 80);
    EXPECT_FALSE(s.t->running());
    // Compares the whole screen, so nothing but the error may stand on it.
    EXPECT_EQ(s.t->text(), "Cannot start a shell: No such file or directory");
    // With no pty the key is dropped, and the screen stays as it was.
    s.t->write("ls\r");
    EXPECT_EQ(s.t->text(), "Cannot start a shell: No such file or directory");
}

TEST(TerminalStart, ASizeTooSmallIsRaisedAndAResizeReachesTheShell)
{
    Folder home;
    Env env;
    env.set("SHELL", "/bin/sh");
    env.set("HOME", home.path.string());
    Shell s;
    s.start("/", 1, 5);
    EXPECT_EQ(s.t->emulator().rows(), 2);
    EXPECT_EQ(s.t->emulator().cols(), 10);
    // stty asks the kernel's terminal for its size, so this checks the child's side and not just
    // the emulator's.
    s.t->type_text("stty size\n");
    EXPECT_TRUE(s.shows("2 10"));
    s.t->resize(30, 100);
    EXPECT_EQ(s.t->emulator().rows(), 30);
    EXPECT_EQ(s.t->emulator().cols(), 100);
    // Neither command line contains "30 100", so its echo cannot satisfy the check.
    s.t->type_text("clear; stty size\n");
    EXPECT_TRUE(s.shows("30 100"));
}

// What the shell receives, as od shows it: the program reads `count` bytes raw after `setup`.
std::vector<std::string> receiver(std::string const& setup, int count)
{
    // Raw mode without echo delivers the bytes unchanged and keeps them off the screen. dd stops
    // after exactly `count` bytes, so when fewer arrive "|end" never shows and the wait runs out.
    // od prints ESC as 033, and the tr commands put its output on one line with single spaces. The
    // sleep keeps the shell from ending before the screen is read.
    return sh("stty raw -echo; printf '" + setup + "ready'; dd bs=1 count=" + std::to_string(count)
        + " 2>/dev/null | od -An -c | tr '\\n' ' ' | tr -s ' '; printf '|end'; sleep 100");
}

TEST(TerminalAnswers, TheCursorReportAndTheDeviceAttributesAreAnswered)
{
    struct Case {
        std::string query;
        int count;
        std::string received;
    };
    // The backslashes are doubled so that the shell's printf, not C++, makes the escapes. Counts
    // are the answer's bytes: ESC [ 1 ; 1 R is 6 and ESC [ 0 n is 4.
    for (auto const& c :
        { Case { "\\033[6n", 6, " 033 [ 1 ; 1 R |end" }, Case { "\\033[c", 7, " 033 [ ? 1 ; 2 c |end" },
            Case { "\\033[0c", 7, " 033 [ ? 1 ; 2 c |end" }, Case { "\\033[5n", 4, " 033 [ 0 n |end" },
            // Only those: the status report after each of these is the first thing the shell gets.
            Case { "\\033[>c\\033[5n", 4, " 033 [ 0 n |end" },
            Case { "\\033[?6n\\033[5n", 4, " 033 [ 0 n |end" },
            Case { "\\033[?1$p\\033[5n", 4, " 033 [ 0 n |end" },
            Case { "\\033P$qm\\033\\\\\\033[5n", 4, " 033 [ 0 n |end" } }) {
        Shell s;
        // The query comes before "ready", so the cursor stands after it when a report is asked.
        s.start("/", 24, 80, receiver(c.query, c.count));
        EXPECT_TRUE(s.shows("|end")) << c.query << ": " << s.t->text();
        // In the paired queries, an answer to the first would fill the four bytes read and fail
        // this match.
        EXPECT_NE(s.t->text().find(c.received), std::string::npos) << c.query << ": " << s.t->text();
    }
}

TEST(TerminalAnswers, ASequenceWithTooManyParametersLeavesTheShellRunning)
{
    Shell s;
    std::string many;
    // Seventeen parameters of 1, joined by semicolons.
    for (int i = 0; i < 17; ++i)
        many += i ? ";1" : "1";
    // The second printf pads a zero to 100000 digits inside a title sequence, so one string runs
    // very long before it is closed. Text printed after both must still show.
    s.start("/", 24, 80,
        sh("printf '\\033[" + many + "m'; printf '\\033]0;%0100000d\\007' 0; echo still-here; sleep 100"));
    EXPECT_TRUE(s.shows("still-here")) << s.t->text();
    EXPECT_TRUE(s.t->running());
}

TEST(TerminalInput, PastesAreBracketedWhenAskedAndLineEndsAreEnter)
{
    struct Case {
        std::string setup;
        std::string text;
        int count;
        std::string received;
    };
    // The counts hold only what should arrive: "a\rb\rc" is 5 bytes, and 17 with a six-byte marker
    // on each side. One byte too many would push the end marker out of the match. Spaces in the
    // pasted text vanish when the output is squeezed, hence "e c h o o n e". Literals are split
    // after some \x escapes, as a hex escape would take in the following digits.
    for (auto const& c : {
             Case { "", "a\r\nb\nc", 5, " a \\r b \\r c |end" },
             Case { "\\033[?2004h", "a\r\nb\nc", 17, " 033 [ 2 0 0 ~ a \\r b \\r c 033 [ 2 0 1 ~ |end" },
             Case { "\\033[?2004h", "", 12, " 033 [ 2 0 0 ~ 033 [ 2 0 1 ~ |end" },
             // A marker in the text cannot end the bracket, nor any other ESC or C1 control start a
             // sequence: the text arrives as text, its line ends as Enter.
             Case { "\\033[?2004h", "echo one\x1b[201~\ntouch x\n", 29,
                 " 033 [ 2 0 0 ~ e c h o o n e \\r t o u c h x \\r 033 [ 2 0 1 ~ |end" },
             Case { "\\033[?2004h",
                 "a\x1b[200~b\x1b]0;t\x07\xc2\x9b"
                 "2Jc",
                 22, " 033 [ 2 0 0 ~ a b ] 0 ; t \\a 2 J c 033 [ 2 0 1 ~ |end" },
             Case { "", "echo one\x1b[201~\r\ntouch x\x1b\x1b\n", 17,
                 " e c h o o n e \\r t o u c h x \\r |end" },
             Case { "",
                 "a\x9b"
                 "1m\xc2\x85z",
                 7, " a 357 277 275 1 m z |end" },
         }) {
        Shell s;
        s.start("/", 24, 80, receiver(c.setup, c.count));
        // Waiting for "ready" means raw mode is on and the emulator has already seen the setup
        // sequence, so paste knows whether to bracket.
        ASSERT_TRUE(s.shows("ready"));
        s.t->paste(c.text);
        EXPECT_TRUE(s.shows("|end")) << s.t->text();
        EXPECT_NE(s.t->text().find(c.received), std::string::npos) << s.t->text();
    }
}

TEST(TerminalInput, KeysBecomeTheirBytes)
{
    struct Case {
        std::string key;
        std::optional<std::string> typed;
        bool ctrl, alt, shift, app;
        std::optional<std::string> bytes;
    };
    std::optional<std::string> none;
    // Covers the order of the rules: Ctrl sets the typed text aside, a named key wins over what it
    // typed, and Alt prefixes either kind. F1 stays the same in application mode, while Home
    // changes.
    for (auto const& c : {
             Case { "c", "c", true, false, false, false, "\x03" },
             Case { "C", "C", true, false, false, false, "\x03" },
             Case { "x", "x", false, true, false, false, "\x1bx" },
             Case { "up", none, false, true, false, false, "\x1b\x1b[A" },
             Case { "up", none, true, false, false, false, "\x1b[A" },
             Case { "8", "8", true, false, false, false, none },
             Case { "home", none, false, false, false, true, "\x1bOH" },
             Case { "f1", none, false, false, false, false, "\x1bOP" },
             Case { "f1", none, false, false, false, true, "\x1bOP" },
             Case { "tab", "\t", false, false, true, false, "\x1b[Z" },
             Case { "space", " ", true, false, false, false, std::string(1, '\0') },
             Case { "[", "[", true, false, false, false, "\x1b" },
             Case { "/", "/", true, false, false, false, "\x1f" },
             Case { "f5", none, false, false, false, false, none },
             Case { "enter", "\n", false, false, false, false, "\r" },
             Case { "backspace", none, false, false, false, false, "\x7f" },
             Case { "pagedown", none, false, false, false, false, "\x1b[6~" },
             Case { "\u00e9", "\u00e9", false, false, false, false, "\u00e9" },
         }) {
        std::optional<std::string_view> typed;
        // The view points into the case's own string, which outlives the call.
        if (c.typed)
            typed = *c.typed;
        EXPECT_EQ(terminal::key_bytes(c.key, typed, c.ctrl, c.alt, c.shift, c.app), c.bytes) << c.key;
    }
}

TEST(TerminalInput, TheCursorKeysFollowTheShellsMode)
{
    Shell s;
    // The mode switch comes before "on" in the same output, so it has been applied once the text
    // shows.
    s.start("/", 24, 80, sh("printf '\\033[?1hon'; sleep 100"));
    ASSERT_TRUE(s.shows("on"));
    EXPECT_TRUE(s.t->emulator().application_cursor_keys());
    EXPECT_FALSE(s.t->emulator().bracketed_paste());
}

TEST(TerminalView, ScrollingStaysBetweenTheBottomAndTheOldestAndTypingReturns)
{
    Shell s;
    // A hundred numbers and "done" make 101 lines; ten rows show the last ten, so the first in
    // view is 92.
    s.start("/", 10, 40, sh("seq 1 100; printf done; sleep 100"));
    ASSERT_TRUE(s.shows("done"));
    auto first = [&] { return s.t->text().substr(0, s.t->text().find('\n')); };
    EXPECT_EQ(first(), "92");
    s.t->scroll(5);
    EXPECT_EQ(first(), "87");
    // Goes far past the bottom and must stop there; the next jump must stop at the oldest line.
    s.t->scroll(-100);
    EXPECT_EQ(first(), "92");
    s.t->scroll(100000);
    EXPECT_EQ(first(), "1");
    // Any write brings the view back down, even though the program never reads the byte.
    s.t->write("x");
    EXPECT_EQ(first(), "92");
    // Clearing starts from a scrolled-back view, to show that the position is reset along with the
    // kept lines.
    s.t->scroll(3);
    s.t->clear();
    EXPECT_EQ(s.t->emulator().kept(), 0u);
    EXPECT_EQ(s.t->emulator().scrolled_back(), 0);
    // No message is applied after clear, so the screen is checked before anything the terminal
    // echoes for the form feed can reach it.
    EXPECT_EQ(s.t->text(), "");
}

// The process group's members still alive, from /proc.
std::vector<int> group_members(pid_t group)
{
    std::vector<int> out;
    for (auto const& p : test_support::processes())
        if (p.pgrp == group && p.state != 'Z')
            out.push_back(p.pid);
    return out;
}

TEST(TerminalEnd, TheShellsEndIsShownAndDroppingOneHangsUpItsWholeGroup)
{
    {
        Shell s;
        s.start("/", 24, 80, sh("echo bye"));
        EXPECT_TRUE(s.until([&] { return s.ended; }));
        EXPECT_FALSE(s.t->running());
        // The blank row is expected: "bye" ends its own line, and exited starts with another line
        // break.
        EXPECT_EQ(s.t->text(), "bye\n\n[process exited]");
    }
    Shell s;
    s.start("/", 24, 80, sh("sleep 1000 & sleep 1000 & echo started; wait"));
    ASSERT_TRUE(s.shows("started"));
    // The child leads a session of its own, so its pid is also its group's id. It has to be read
    // before finish drops the terminal.
    auto group = *s.t->pid();
    // The shell and its two background sleeps.
    EXPECT_EQ(group_members(group).size(), 3u);
    s.finish();
    std::vector<int> left;
    // Processes end some time after the signal, so the group is polled for up to about 10 s.
    for (int i = 0; i < 200; ++i) {
        left = group_members(group);
        if (left.empty())
            break;
        ::usleep(50000);
    }
    EXPECT_TRUE(left.empty());
}

// The text a screen shows, each row without its trailing blanks and the blank rows at the end gone.
std::string trimmed(std::string const& text)
{
    // Both screens pass through here before they are compared, so differences in padding do not
    // count.
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i ? "\n" : "") + rows[i];
    return out;
}

std::string quoted(std::string const& s)
{
    std::string out = "'";
    // A single quote cannot stand inside single quotes: the string is closed, an escaped quote
    // added and the string opened again, so it's becomes 'it'\''s'.
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string output_of(std::string const& command)
{
    std::string out;
    // A command that cannot be started gives an empty string, and the exit status is not looked
    // at.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// tmux as the reference emulator: a server of its own, without a status line, 80 by 24.
struct Tmux {
    Folder dir;
    std::string tmux;
    Tmux()
    {
        // Without the status line all 24 rows belong to the program, as they do in our terminal.
        std::ofstream(dir.path / "conf") << "set -g status off\n";
        // A socket and configuration of its own keep the test away from a tmux server or settings
        // the user already has.
        tmux = "tmux -S " + quoted((dir.path / "sock").string()) + " -f "
            + quoted((dir.path / "conf").string());
    }
    // Runs before `dir` is destroyed, so the socket is still there to reach the server.
    ~Tmux() { (void)output_of(tmux + " kill-server 2>/dev/null"); }
    void start(std::string const& line)
    {
        (void)output_of(tmux + " new-session -d -x 80 -y 24 -- /bin/sh -c " + quoted(line) + " 2>&1");
    }
    // Without the option for escapes, capture-pane prints plain text, so colours are not compared.
    std::string screen() { return trimmed(output_of(tmux + " capture-pane -p 2>/dev/null")); }
};

// The command's screen in tmux once `done` shows, against ours for the same command and size.
void agree(std::string const& command, std::string const& done)
{
    // The sleep takes the shell's place, so neither screen changes to show that the program ended.
    auto line = command + "; exec sleep 600";
    Tmux x;
    x.start(line);
    std::string theirs;
    // Polls for up to about 20 s, until the marker printed last is on the screen.
    for (int i = 0; i < 200 && theirs.find(done) == std::string::npos; ++i) {
        ::usleep(100000);
        theirs = x.screen();
    }
    ASSERT_NE(theirs.find(done), std::string::npos) << command << "\n" << theirs;
    Shell s;
    s.start("/", 24, 80, sh(line));
    // The result is not needed: the comparison below fails when time ran out and prints both
    // screens.
    s.until([&] { return trimmed(s.t->text()) == theirs; });
    EXPECT_EQ(trimmed(s.t->text()), theirs) << command;
}

TEST(TerminalScreen, CommandsShowWhatTmuxShows)
{
    Folder f;
    auto d = quoted(f.path.string());
    {
        // The block closes the files, and so writes them out, before any command reads them.
        std::ofstream(f.path / "alpha.txt") << "a\n";
        fs::create_directory(f.path / "beta");
        std::ofstream(f.path / "gamma.sh") << "#!/bin/sh\n";
        // Executable, so that ls gives it a colour unlike the plain files' and its escapes are
        // exercised.
        fs::permissions(f.path / "gamma.sh", fs::perms::owner_all);
        std::ofstream long_file(f.path / "long.txt");
        for (int i = 1; i <= 500; ++i)
            long_file << "line " << i << " of the long file\n";
    }
    agree("echo hello world; echo done-1", "done-1");
    agree("cd " + d + " && ls --color=always -C; echo done-2", "done-2");
    // Moves left to overwrite, jumps to fixed positions and changes colour, so the result depends
    // on where the cursor goes.
    agree("printf 'abc\\033[2Dxy\\033[3;5Hat\\033[31mred\\033[0m\\033[1;1Hz\\n'; printf '\\033[10;3Hdone-3'",
        "done-3");
    agree("echo before; seq 1 40; clear; echo after; echo done-4", "done-4");
    // less stays open and so never prints a marker after itself; its prompt is set to the marker
    // instead. The empty LESS and the history setting keep the user's own options and history file
    // out.
    agree("LESS= LESSHISTFILE=- less -Pdone-5 " + d + "/long.txt", "done-5");
    agree("sh -c 'exit 3'; echo \"exit code $?\"; echo done-6", "done-6");
}

TEST(TerminalScreen, AFullScreenProgramDrawsItsTable)
{
    Shell s;
    // One batch pass cut to 20 lines fits the 24 rows, so the heading is still in view.
    s.start("/", 24, 80, sh("top -b -n 1 -w 80 | head -20; printf done; sleep 100"));
    ASSERT_TRUE(s.shows("done"));
    // The figures change with each run, so only the start of the heading and the column title are
    // checked.
    EXPECT_EQ(s.t->text().rfind("top - ", 0), 0u) << s.t->text();
    EXPECT_NE(s.t->text().find("PID"), std::string::npos);
}

}
