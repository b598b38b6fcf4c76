/*
 * Keeps one terminal per session key in a map and carries input, output and size changes between
 * them and the pane. Keys, pastes and typed commands go to the active key's terminal and mark an
 * echo as due; bytes read from a shell come back through output, and repaint_after then paces the
 * frames they ask for. A caller given a wait must call repainted when it is over, or later output
 * without an echo due asks for no frame. Pointers and references to a terminal last only until
 * start, forget or close_all removes it.
 */
#include <app/model/active_session.hpp>
#include <app/terminal/terminals.hpp>

#include <app/core/reply.hpp>
#include <app/widgets/select.hpp>

#include <ui/app.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace terminal {

base::json::Value Terminals::run(Services& s, model::Command::TerminalInput& c, ui::Window&, RootCx&)
{
    open(s).type_text(c.text);
    m_echo_due = true;
    return ok();
}

float text_size(float font_size)
{
    return font_size * 12.5f / 15.f;
}

float row_height(float font_size)
{
    // At font size 15 the text is 12.5, so a row is 17.5 rounded to 18 pixels.
    return std::round(text_size(font_size) * 1.4f);
}

float cell_width(ui::Window& window, std::string const& mono, float text_size)
{
    // Every cell of a monospaced font is as wide as one letter; 0.6 of the size when it cannot be measured.
    auto w = window.text_system().advance(mono, text_size, "m");
    return w && *w > 0 ? *w : text_size * 0.6f;
}

Grid grid_for(float width, float height, float cell, float row)
{
    auto whole = [](float area, float unit, int lo, int hi) {
        float n = unit > 0 ? std::floor(area / unit) : 0.f;
        // A zero unit or a non-finite quotient ends at the lower bound, and clamping before the
        // cast keeps the value within 16 bits. A height of 500 with 18 pixel rows gives 27.
        return static_cast<std::uint16_t>(std::clamp(std::isfinite(n) ? n : 0.f, float(lo), float(hi)));
    };
    return { whole(height, row, 2, 300), whole(width, cell, 10, 500) };
}

std::int32_t wheel_lines(ui::ScrollWheelEvent const& e, float row_height, float wheel_line)
{
    double lines = row_height > 0 ? e.pixel_delta(wheel_line).y / row_height : 0.0;
    if (lines == 0 || !std::isfinite(lines))
        return 0;
    // A small turn still moves: 7 pixels over an 18 pixel row is 0.39, which becomes 1.
    if (std::abs(lines) < 1)
        return lines > 0 ? 1 : -1;
    double rounded = std::round(lines);
    // Clamped while still a double, since casting a value outside the integer's range is
    // undefined.
    return static_cast<std::int32_t>(std::clamp(rounded, double(std::numeric_limits<std::int32_t>::min()),
        double(std::numeric_limits<std::int32_t>::max())));
}

std::string Terminals::active_key(Services const& s)
{
    return s.active_session().active_session_id().value_or(std::string());
}

Terminal* Terminals::active(Services const& s)
{
    auto it = m_terminals.find(active_key(s));
    return it == m_terminals.end() ? nullptr : &it->second;
}

Terminal const* Terminals::active(Services const& s) const
{
    return find(active_key(s));
}

Terminal const* Terminals::find(std::string const& key) const
{
    auto it = m_terminals.find(key);
    return it == m_terminals.end() ? nullptr : &it->second;
}

Terminal& Terminals::open(Services& s)
{
    s.show_pane(model::Pane::terminal);
    m_focus_request = true;
    auto* t = active(s);
    if (!t || !t->running())
        return start(s, active_key(s));
    return *t;
}

Terminal& Terminals::start(
    Services& s, std::string const& key, std::optional<std::vector<std::string>> program)
{
    // Without the window's channel the reader's posts go nowhere.
    MsgTx tx = s.tx() ? *s.tx() : base::channel<Msg>().first;
    auto started = Terminal::start(
        s.project_dir(), m_grid.rows, m_grid.cols, Notifier { key, std::move(tx) }, std::move(program));
    // emplace leaves an existing entry as it is, so the old terminal has to go first.
    m_terminals.erase(key);
    return m_terminals.emplace(key, std::move(started)).first->second;
}

void Terminals::forget(std::string const& key)
{
    m_terminals.erase(key);
}

bool Terminals::output(Services& s, Msg::TerminalOutput& m)
{
    auto it = m_terminals.find(m.key);
    // A reader whose terminal was replaced may still post under the same key; the id tells its
    // output apart, and it is dropped. A message without bytes marks the end of the shell.
    if (it != m_terminals.end() && it->second.pty_id() == m.generation) {
        if (m.bytes)
            it->second.process(*m.bytes);
        else
            it->second.exited();
    }
    return m.key == active_key(s);
}

ui::Duration Terminals::flood_gap(ui::Duration frame)
{
    // A 2 ms frame gives 18 ms; a 0.5 ms one is raised to 8 and a 10 ms one cut to 40.
    return std::clamp<ui::Duration>(frame * 9, repaint_gap, longest_gap);
}

std::optional<ui::Duration> Terminals::repaint_after(ui::Instant now, ui::Duration frame)
{
    // Cleared on every call, so one key speeds up one request only.
    bool echo = std::exchange(m_echo_due, false);
    if (m_repaint_waits && !echo)
        return std::nullopt;
    auto gap = flood_gap(frame);
    if (echo || !m_repaint_asked || now - *m_repaint_asked >= gap) {
        m_repaint_asked = now;
        return ui::Duration::zero();
    }
    m_repaint_waits = true;
    // The rest of the gap: asked at 100 ms with a gap of 18, output at 105 waits 13 ms.
    return *m_repaint_asked + gap - now;
}

void Terminals::repainted(ui::Instant now)
{
    m_repaint_waits = false;
    m_repaint_asked = now;
}

void Terminals::resize(Grid grid)
{
    // Kept for terminals started later, which take their first size from it.
    m_grid = grid;
    for (auto& [key, t] : m_terminals)
        t.resize(grid.rows, grid.cols);
}

std::string Terminals::text(Services const& s) const
{
    auto const* t = active(s);
    return t ? t->text() : std::string();
}

bool Terminals::key_down(Services& s, ui::Keystroke const& k, ui::Window& w, ui::App& app, RootCx& cx)
{
    auto const& m = k.modifiers;
    if (m.platform || m.function)
        return false;
    // Handled before the check for a running shell, so the text of an ended one can still be
    // copied. Without a selection the terminal's whole text is copied.
    if (m.control && m.shift && k.key.size() == 1 && (k.key == "v" || k.key == "c")) {
        if (k.key == "v") {
            // Only text is pasted; a picture on the clipboard gives nothing.
            if (auto text = app.read_clipboard())
                if (auto* t = active(s)) {
                    t->paste(*text);
                    m_echo_due = true;
                }
        } else {
            s.copy_text(select_::selected_in("terminal").value_or(text(s)), cx);
        }
        s.publish(w, cx);
        return true;
    }
    auto* t = active(s);
    if (!t || !t->running()) {
        // Once the shell has ended, or before there is one, Enter starts a new one and other keys
        // are left to the caller.
        if (k.key != "enter")
            return false;
        start(s, active_key(s));
        s.publish(w, cx);
        return true;
    }
    std::optional<std::string_view> typed;
    if (k.key_char)
        typed = *k.key_char;
    auto bytes = key_bytes(k.key, typed, m.control, m.alt, m.shift, t->emulator().application_cursor_keys());
    if (!bytes)
        return false;
    t->write(*bytes);
    m_echo_due = true;
    s.publish(w, cx);
    return true;
}

}
