#pragma once

// One embedded terminal: the user's login shell on a pseudo-terminal and the screen its output
// draws, with what is typed and pasted into it, its size, its scrolling and its end.

#include <app/terminal/emulator.hpp>
#include <app/terminal/pty.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// The lines a terminal keeps above its screen.
inline constexpr std::size_t scrollback_lines = 2000;

class Terminal {
public:
    // The login shell from SHELL (else /bin/bash) in `folder` (else HOME, USERPROFILE, "/"). Never
    // fails: a shell that cannot start leaves a terminal without a shell whose screen says why.
    // `program` runs in place of the shell (the tests' fixed programs).
    static Terminal start(std::string const& folder, std::uint16_t rows, std::uint16_t cols, Notifier,
        std::optional<std::vector<std::string>> program = std::nullopt);

    // To the shell, with the view back at the live bottom; dropped once the shell has ended.
    void write(std::string_view bytes);
    // Line ends as the Enter key sends them; a paste is bracketed when the shell asked for it, and
    // loses the paste markers, every other ESC and the C1 controls it holds, so it runs nothing itself.
    void type_text(std::string_view text);
    void paste(std::string_view text);

    // The shell's output, and the answers to the queries in it sent back.
    void process(std::span<std::uint8_t const> bytes);
    // The shell ended: its group hung up, and a last line says so.
    void exited();
    // Both screens and the shell's terminal take the size (at least 2 rows and 10 columns).
    void resize(std::uint16_t rows, std::uint16_t cols);
    // Screen and scrollback erased; the shell is asked to draw its prompt again.
    void clear();
    // Back into history by `lines` (forward when negative), between the live bottom and the oldest.
    void scroll(std::int32_t lines);

    // The rows in view, trailing blanks and blank rows at the end left out.
    std::string text() const;

    bool running() const { return m_pty != nullptr; }
    std::optional<std::uint64_t> pty_id() const;
    std::optional<pid_t> pid() const;
    // The folder it was started for, and the shell's name (the pane's title).
    std::string const& folder() const { return m_folder; }
    std::string const& shell() const { return m_shell; }
    Emulator& emulator() { return *m_emulator; }
    Emulator const& emulator() const { return *m_emulator; }

private:
    Terminal() = default;
    std::unique_ptr<Emulator> m_emulator;
    std::unique_ptr<Pty> m_pty;
    std::string m_folder;
    std::string m_shell;
};

// The screen's rows in view as the snapshot gives them: trailing blanks and blank rows at the end
// left out, rows joined with LF.
std::string screen_text(Emulator const&);

// The bytes a key sends: the key's name ("a", "enter", "up"), the text it types, its modifiers,
// and whether the shell switched the cursor keys to their application form.
std::optional<std::string> key_bytes(std::string_view key, std::optional<std::string_view> typed, bool ctrl,
    bool alt, bool shift, bool app_cursor);

}
