/*
 * Joins an emulator and a shell's pty into one terminal. Output enters through process, which
 * feeds the emulator and sends its replies back to the shell; typed and pasted text leaves through
 * write once its line ends are converted. The emulator exists from start onwards, while m_pty is
 * null when no shell could start or after it ended, so what goes to the shell tests it first.
 * screen_text and key_bytes stand apart and work from their arguments alone.
 */
#include <app/terminal/terminal.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace terminal {

namespace {

    // An unset, empty or non-UTF-8 SHELL gives the fallback. Whether the program exists is not
    // tested here; a missing one comes back as the error of Pty::spawn.
    std::string shell_path()
    {
        char const* shell = std::getenv("SHELL");
        if (shell && *shell && base::text::is_valid_utf8(shell))
            return shell;
        return "/bin/bash";
    }

    std::string work_folder(std::string const& folder)
    {
        std::error_code ec;
        // The error_code overload makes a folder that cannot be examined count as no folder
        // instead of throwing.
        if (!folder.empty() && std::filesystem::is_directory(folder, ec))
            return folder;
        for (char const* name : { "HOME", "USERPROFILE" })
            if (char const* v = std::getenv(name))
                return v;
        return "/";
    }

    // A CR LF pair becomes one CR, or it would count as Enter twice: "a\r\nb\nc" gives "a\rb\rc".
    // A lone CR stays.
    std::string line_ends_as_enter(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out += '\r';
                ++i;
            } else {
                out += text[i] == '\n' ? '\r' : text[i];
            }
        }
        return out;
    }

    // Pasted text reaches the shell as text only: a paste marker inside it would end the bracket
    // early and what follows would run as typed, and any other ESC or C1 control (CSI, OSC ...)
    // starts a sequence the shell's line editor acts on. The markers go whole, every other ESC and
    // C1 control alone; a stray byte that is not UTF-8 becomes U+FFFD, so none reads as a C1.
    std::string pasted_text(std::string_view text)
    {
        // Repaired first, because the C1 test below relies on valid UTF-8: U+0080 to U+009F are
        // then exactly the pairs C2 80 to C2 9F.
        auto valid = base::text::lossy_utf8(text);
        std::string out;
        out.reserve(valid.size());
        std::string_view rest(valid);
        while (!rest.empty()) {
            // Tested before the single ESC, which would otherwise go alone and leave "[201~"
            // behind as text. No ESC is ever copied out, so what remains cannot join into a new
            // marker.
            if (rest.starts_with("\x1b[200~") || rest.starts_with("\x1b[201~")) {
                rest.remove_prefix(6);
                continue;
            }
            auto c = static_cast<unsigned char>(rest[0]);
            bool c1 = c == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) <= 0x9F;
            if (c == 0x1B || c1) {
                rest.remove_prefix(c1 ? 2 : 1);
                continue;
            }
            out += rest[0];
            rest.remove_prefix(1);
        }
        return out;
    }

}

Terminal Terminal::start(std::string const& folder, std::uint16_t rows, std::uint16_t cols, Notifier notifier,
    std::optional<std::vector<std::string>> program)
{
    // Raised before the emulator and the pty are made, so both start with the same size.
    rows = std::max<std::uint16_t>(rows, 2);
    cols = std::max<std::uint16_t>(cols, 10);
    Terminal t;
    t.m_emulator = std::make_unique<Emulator>(rows, cols, scrollback_lines);
    // Keeps the folder asked for, even when work_folder sends the shell elsewhere.
    t.m_folder = base::text::lossy_utf8(folder);
    // No shell where nothing could show it.
    if (auto missing = screen_library_missing()) {
        t.m_emulator->say("The terminal's screen library is missing: " + *missing);
        return t;
    }
    auto shell = shell_path();
    Launch launch;
    // A given `program` replaces the whole command line and needs at least one element, as front()
    // is read next.
    launch.argv = program ? std::move(*program) : std::vector<std::string> { shell, "-l" };
    t.m_shell = std::filesystem::path(launch.argv.front()).filename().string();
    launch.folder = work_folder(folder);
    launch.env = { "TERM=xterm-256color", "COLORTERM=truecolor" };
    // On failure m_pty stays null and the error is fed to the emulator, where the pane shows it as
    // ordinary output.
    auto pty = Pty::spawn(launch, rows, cols, std::move(notifier));
    if (pty)
        t.m_pty = std::move(*pty);
    else
        t.m_emulator->feed("Cannot start a shell: " + pty.error().text() + "\r\n");
    return t;
}

std::optional<std::uint64_t> Terminal::pty_id() const
{
    if (!m_pty)
        return std::nullopt;
    return m_pty->id();
}

std::optional<pid_t> Terminal::pid() const
{
    if (!m_pty)
        return std::nullopt;
    return m_pty->pid();
}

void Terminal::write(std::string_view bytes)
{
    m_emulator->set_scrolled_back(0);
    if (m_pty)
        m_pty->write(bytes);
}

void Terminal::type_text(std::string_view text)
{
    write(line_ends_as_enter(text));
}

void Terminal::paste(std::string_view text)
{
    // The markers are added last, since pasted_text would strip them. An empty paste in bracketed
    // mode still sends both.
    auto body = line_ends_as_enter(pasted_text(text));
    if (m_emulator->bracketed_paste())
        body = "\x1b[200~" + body + "\x1b[201~";
    write(body);
}

void Terminal::process(std::span<std::uint8_t const> bytes)
{
    m_emulator->feed(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    auto replies = m_emulator->take_replies();
    // Goes straight to the pty, as write would pull a scrolled-back view to the bottom on every
    // answered query.
    if (!replies.empty() && m_pty)
        m_pty->write(replies);
}

void Terminal::exited()
{
    // Ends the pty before the last line is fed; replies are then taken only to be dropped, as no
    // shell is left to read them.
    m_pty.reset();
    m_emulator->feed("\r\n[process exited]\r\n");
    (void)m_emulator->take_replies();
}

void Terminal::resize(std::uint16_t rows, std::uint16_t cols)
{
    rows = std::max<std::uint16_t>(rows, 2);
    cols = std::max<std::uint16_t>(cols, 10);
    // Compared after raising, so asking for 1 by 5 on a 2 by 10 terminal changes nothing.
    if (m_emulator->rows() == rows && m_emulator->cols() == cols)
        return;
    m_emulator->set_size(rows, cols);
    if (m_pty)
        m_pty->set_size(rows, cols);
}

void Terminal::clear()
{
    // Moves the cursor home, then erases the screen and the scrollback.
    m_emulator->feed("\x1b[H\x1b[2J\x1b[3J");
    (void)m_emulator->take_replies();
    m_emulator->erase_scrollback();
    // Form feed, what Ctrl+L sends: a shell's line editor answers it by drawing the prompt again.
    if (m_pty)
        m_pty->write("\x0c");
}

void Terminal::scroll(std::int32_t lines)
{
    // Summed in 64 bits, so that a large `lines` cannot overflow before the clamp makes it fit an
    // int.
    auto to = static_cast<std::int64_t>(m_emulator->scrolled_back()) + lines;
    to = std::clamp<std::int64_t>(to, 0, std::numeric_limits<int>::max());
    m_emulator->set_scrolled_back(static_cast<int>(to));
}

std::string Terminal::text() const
{
    return screen_text(*m_emulator);
}

std::string screen_text(Emulator const& e)
{
    std::vector<std::string> rows;
    for (int r = 0; r < e.rows(); ++r) {
        std::string row;
        for (int c = 0; c < e.cols(); ++c) {
            auto cell = e.cell(r, c);
            if (!cell)
                break;
            if (cell->right_half)
                continue;
            // An empty cell counts as a space, which keeps later text in its column.
            row += cell->text.empty() ? std::string(" ") : cell->text;
        }
        while (!row.empty() && (row.back() == ' ' || row.back() == '\t'))
            row.pop_back();
        rows.push_back(std::move(row));
    }
    // Only blank rows at the end go; those between lines of text stay.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out += '\n';
        out += rows[i];
    }
    return out;
}

namespace {

    // The bytes of a key with a name of its own; none for another.
    std::optional<std::string> named_key(std::string_view key, bool ctrl, bool shift, bool app_cursor)
    {
        // Up is ESC O A in application mode and ESC [ A otherwise.
        auto cursor = [&](char x) { return std::string(app_cursor ? "\x1bO" : "\x1b[") + x; };
        if (key == "up")
            return cursor('A');
        if (key == "down")
            return cursor('B');
        if (key == "right")
            return cursor('C');
        if (key == "left")
            return cursor('D');
        if (key == "home")
            return cursor('H');
        if (key == "end")
            return cursor('F');
        if (key == "f1")
            return "\x1bOP";
        if (key == "f2")
            return "\x1bOQ";
        if (key == "f3")
            return "\x1bOR";
        if (key == "f4")
            return "\x1bOS";
        if (key == "tab")
            return shift ? "\x1b[Z" : "\t";
        if (key == "enter")
            return "\r";
        if (key == "escape")
            return "\x1b";
        if (key == "backspace")
            return "\x7f";
        // The counted constructor is needed, as a literal "\0" would convert to an empty string.
        if (key == "space")
            return ctrl ? std::string(1, '\0') : std::string(" ");
        if (key == "pageup")
            return "\x1b[5~";
        if (key == "pagedown")
            return "\x1b[6~";
        if (key == "insert")
            return "\x1b[2~";
        if (key == "delete")
            return "\x1b[3~";
        return std::nullopt;
    }

    // Ctrl with a letter or one of the keys that stand for the other C0 controls.
    std::optional<std::string> control_key(std::string_view key)
    {
        if (key.size() == 1) {
            char c = key[0];
            // Letters map to 1 to 26 whatever their case, so "c" and "C" both give 0x03.
            if (c >= 'a' && c <= 'z')
                return std::string(1, static_cast<char>(c - 'a' + 1));
            else if (c >= 'A' && c <= 'Z')
                return std::string(1, static_cast<char>(c - 'A' + 1));
            else if (c == '2' || c == '@')
                return std::string(1, '\0');
            else if (c == '3' || c == '[')
                return "\x1b";
            else if (c == '4' || c == '\\')
                return "\x1c";
            else if (c == '5' || c == ']')
                return "\x1d";
            else if (c == '6')
                return "\x1e";
            else if (c == '-' || c == '/' || c == '7')
                return "\x1f";
        }
        return std::nullopt;
    }

}

std::optional<std::string> key_bytes(std::string_view key, std::optional<std::string_view> typed, bool ctrl,
    bool alt, bool shift, bool app_cursor)
{
    // Names come before typed text, so Enter sends CR even when the key reports "\n" as typed.
    auto out = named_key(key, ctrl, shift, app_cursor);
    if (!out) {
        // With Ctrl the typed text is ignored: Ctrl+8 has no control code and sends nothing, not a
        // plain "8".
        if (ctrl)
            out = control_key(key);
        else if (typed && !typed->empty())
            out = std::string(*typed);
    }
    // Alt puts ESC before whatever the key sends, so Alt+Up becomes ESC ESC [ A.
    if (out && alt)
        out = "\x1b" + *out;
    return out;
}

}
