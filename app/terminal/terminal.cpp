// The terminal pane: its header with the shell's name and Clear, Restart and close, above the
// screen of the active project's terminal, one selectable row per screen line.

#include <app/terminal/terminal.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>
#include <app/model/resize.hpp>
#include <app/widgets/select.hpp>

#include <cmath>

namespace terminal {

using views::Frame;
using views::Handler;

float text_size(float font_size)
{
    return font_size * 12.5f / 15.f;
}

float row_height(float font_size)
{
    return std::round(text_size(font_size) * 1.4f);
}

float cell_width(ui::Window& window, std::string const& mono, float text_size)
{
    // Every cell of a monospaced font is as wide as one letter; 0.6 of the size when it cannot be measured.
    auto w = window.text_system().advance(mono, text_size, "M");
    return w && *w > 0 ? *w : text_size * 0.6f;
}

std::optional<std::string> key_text(ui::Keystroke const& k)
{
    auto const& m = k.modifiers;
    if (m.control || m.alt || m.platform)
        return std::nullopt;
    if (k.key == "enter")
        return "\r";
    if (k.key == "backspace")
        return "\x7f";
    if (k.key == "tab")
        return "\t";
    if (k.key == "escape")
        return "\x1b";
    if (k.key_char && !k.key_char->empty())
        return *k.key_char;
    return std::nullopt;
}

std::optional<Screen> screen(Frame& f)
{
    auto const& text = f.services.model.terminal.text;
    if (text.empty())
        return std::nullopt;
    Screen screen;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        Row row;
        row.text = text.substr(start, end - start);
        if (!row.text.empty()) {
            ui::TextRun run;
            run.len = row.text.size();
            run.family = std::string(f.t.fonts.mono);
            run.color = f.t.text;
            row.runs.push_back(std::move(run));
        }
        screen.rows.push_back(std::move(row));
        if (end == text.size())
            break;
        start = end + 1;
    }
    return screen;
}

ui::Div row(Frame& f, std::size_t index, Row const& row, float row_height)
{
    auto box = ui::div().flex_none().h(ui::px(row_height)).whitespace_nowrap();
    if (!row.text.empty())
        box.child(select_::Selectable::styled(
            "terminal-row-" + std::to_string(index), "terminal", row.text, row.runs, f.t.selection));
    return box;
}

namespace {

    ui::Div header_button(Frame& f, std::string id, std::string text, std::string label, Handler handler)
    {
        auto b = ui::div()
                     .id(id)
                     .flex_none()
                     .px_(ui::px(6))
                     .rounded(6)
                     .text_color(f.t.text_muted)
                     .cursor(ui::CursorStyle::PointingHand)
                     .hover_text(f.t.text)
                     .hover_bg(f.t.hover)
                     .child(std::move(text))
                     .on_click(views::on_click(f.link, std::move(handler)));
        return views::labelled(std::move(b), f, id, std::string(a11y::role::button), std::move(label));
    }

    // The shell's name with Clear, Restart and close. No terminal runs yet that Clear could empty
    // or Restart could replace; both leave things as they are.
    ui::AnyElement header(Frame& f, std::optional<Screen> const& screen)
    {
        return views::pane_header(f.t, ui::rems(0.25f), ui::rems(0.75f))
            .bg(f.t.surface)
            .text_size(f.sz(11.5f))
            .child(ui::div()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(ui::px(0))
                       .min_w(ui::px(0))
                       .truncate()
                       .font_family(std::string(f.t.fonts.mono))
                       .text_color(f.t.text_muted)
                       .child(screen ? screen->shell : std::string())
                       .take())
            .child(header_button(f, "terminal-clear", "Clear", "Clear",
                [](Services& s, ui::Window& w, RootCx& cx) {
                    s.publish(w, cx);
                }).take())
            .child(header_button(f, "terminal-restart", "Restart", "Restart",
                views::command(model::Command::OpenPane { "terminal" }))
                       .take())
            .child(header_button(f, "terminal-close", "\u2715", "\u2715",
                [](Services& s, ui::Window& w, RootCx& cx) {
                    views::close_pane(s, w, cx);
                }).take())
            .take();
    }

}

// The screen's rows and the cursor cell (accented while the screen has the focus).
ui::AnyElement Terminal::screen_lines(Frame& f, std::optional<Screen> const& screen)
{
    float size = text_size(f.t.font_size);
    float height = row_height(f.t.font_size);
    auto lines = ui::div()
                     .relative()
                     .flex_col()
                     .flex_grow(1)
                     .min_h(ui::px(0))
                     .overflow_hidden()
                     .font_family(std::string(f.t.fonts.mono))
                     .text_size(ui::px(size))
                     .line_height(ui::px(height))
                     .text_color(f.t.text);
    if (!screen)
        return lines.take();
    for (std::size_t i = 0; i < screen->rows.size(); ++i)
        lines.child(row(f, i, screen->rows[i], height).take());
    if (screen->cursor) {
        float cell = cell_width(f.window, std::string(f.t.fonts.mono), size);
        bool focused = is_focused(f.window);
        lines.child(ui::div()
                        .absolute()
                        .top(ui::px(static_cast<float>(screen->cursor->first) * height))
                        .left(ui::px(static_cast<float>(screen->cursor->second) * cell))
                        .w(ui::px(cell))
                        .h(ui::px(height))
                        .bg(focused ? f.t.accent : f.t.text_faint)
                        .take());
    }
    return lines.take();
}

// A key on the focused screen: the copy chord takes the screen's text; every other key goes to the
// terminal as the bytes it types (the paste chord with the clipboard's).
void Terminal::screen_key(Services& s, ui::KeyDownEvent const& e, ui::Window& w, ui::App& app, RootCx& cx)
{
    auto const& k = e.keystroke;
    bool chord = k.modifiers.control && k.modifiers.shift && !k.modifiers.alt;
    if (!is_focused(w))
        return;
    if (chord && k.key == "c") {
        app.stop_propagation();
        s.copy_text(s.model.terminal.text, cx);
        return;
    }
    std::optional<std::string> bytes;
    if (chord && k.key == "v")
        bytes = app.read_clipboard().value_or(std::string());
    else
        bytes = key_text(k);
    if (!bytes)
        return;
    app.stop_propagation();
    auto result = s.dispatch(model::Command::TerminalInput { std::move(*bytes) }, Feedback::silent(), w, cx);
    if (auto const* o = result.if_object())
        if (auto const* err = o->if_contains("error"); err && err->is_string())
            s.show_toast(std::string(err->get_string()), w, cx);
}

// The screen that takes the focus on a press and the keys while focused.
ui::AnyElement Terminal::screen_view(Frame& f, std::optional<Screen> const& screen)
{
    auto body
        = ui::div()
              .id("terminal-screen")
              .key_context("Terminal")
              .track_focus(m_focus)
              .flex_col()
              .flex_grow(1)
              .flex_shrink(1)
              .flex_basis(ui::px(0))
              .min_h(ui::px(0))
              .p(ui::rems(0.5f))
              .bg(f.t.warm_bg)
              .cursor(ui::CursorStyle::IBeam)
              .on_mouse_down(ui::MouseButton::Left,
                  [this, link = f.link](ui::MouseDownEvent const&, ui::Window& w, ui::App& app) {
                      (void)link.update(app, [&](Services&, RootCx&) { w.focus(m_focus); });
                  })
              .on_key_down([this, link = f.link](ui::KeyDownEvent const& e, ui::Window& w, ui::App& app) {
                  (void)link.update(app, [&](Services& s, RootCx& cx) { screen_key(s, e, w, app, cx); });
              })
              .child(screen_lines(f, screen));
    return views::labelled(std::move(body), f, "terminal-screen", std::string(a11y::role::region), "Terminal")
        .take();
}

ui::AnyElement Terminal::render(Frame& f)
{
    auto shown = screen(f);
    float width = resize::stored_width(f.services.model.layout, resize::Resizing::of_pane("terminal"));
    auto top = header(f, shown);
    return ui::div()
        .id("terminal-pane")
        .flex_col()
        .flex_none()
        .w(ui::px(width))
        .min_w(ui::px(320))
        .h_full()
        .border_l(1)
        .border_color(f.t.border)
        .child(std::move(top))
        .child(screen_view(f, shown))
        .take();
}

}
