// The terminal pane: its header with the shell's name and Clear, Restart and close, above the
// screen of the active project's terminal, one selectable row per screen line.

#include <app/views/terminal.hpp>

#include <app/frame/state.hpp>

#include <app/frame/pane.hpp>
#include <app/model/resize.hpp>
#include <app/views/regions.hpp>
#include <app/widgets/select.hpp>

#include <cmath>

namespace views {

// Draws the terminal text held in the view model as a pane of fixed-height rows, and sends typed
// keys back as a command. For a draw the root builds a Frame, terminal_screen splits the model's
// text into rows once, and the header and the screen both take that one result. The theme's font
// size gives the text size, from which row height and cell width follow. Input runs the other way:
// a press moves the focus to terminal_focus, and screen_key acts on a key only while that focus is
// held, dispatching the bytes as TerminalInput.
float terminal_text_size(float font_size)
{
    return font_size * 12.5f / 15.f;
}

float terminal_row_height(float font_size)
{
    // Rounding keeps row tops on whole pixels: a font size of 16 gives text of 13.33, times 1.4 is
    // 18.67, so rows are 19 high. Rows and cursor must share this value, or the cursor drifts from
    // its row.
    return std::round(terminal_text_size(font_size) * 1.4f);
}

float terminal_cell_width(ui::Window& window, std::string const& mono, float text_size)
{
    // Every cell of a monospaced font is as wide as one letter; 0.6 of the size when it cannot be measured.
    auto w = window.text_system().advance(mono, text_size, "M");
    // A width of zero counts as unmeasured too. The cursor's left edge is its column times this
    // width, so zero would pin it to the first column with no width of its own.
    return w && *w > 0 ? *w : text_size * 0.6f;
}

std::optional<std::string> terminal_key_text(ui::Keystroke const& k)
{
    auto const& m = k.modifiers;
    // Shift is not tested, since a shifted letter is plain typing and comes in key_char.
    if (m.control || m.alt || m.platform)
        return std::nullopt;
    // Named keys are matched before key_char, so these four give their control byte whatever
    // character the keystroke also carries. Enter is a carriage return, not a newline, and
    // Backspace is the delete byte 0x7f, not 0x08.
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

std::optional<TerminalScreen> terminal_screen(Frame& f)
{
    auto const& text = f.root.model.terminal.text;
    if (text.empty())
        return std::nullopt;
    TerminalScreen screen;
    std::size_t start = 0;
    // The test is <= so that a text ending in a newline gets one more pass, with start equal to
    // the size: "a" and a newline give the rows "a" and "", while "a" alone gives one row and
    // leaves at the break.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        TerminalRow row;
        row.text = text.substr(start, end - start);
        // A blank line has nothing to style and gets no run, but its row is still pushed so that
        // later rows keep their place. len counts bytes and spans the whole row.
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

ui::Div terminal_row(Frame& f, std::size_t index, TerminalRow const& row, float row_height)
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
                     .on_click(on_click(f.self, std::move(handler)));
        return labelled(std::move(b), f, id, std::string(a11y::role::button), std::move(label));
    }

    // The shell's name with Clear, Restart and close. No terminal runs yet that Clear could empty
    // or Restart could replace; both leave things as they are.
    ui::AnyElement terminal_header(Frame& f, std::optional<TerminalScreen> const& screen)
    {
        return pane_header(f.t, ui::rems(0.25f), ui::rems(0.75f))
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
                [](Root& root, ui::Window& w, RootCx& cx) {
                    root.publish(w, cx);
                }).take())
            .child(header_button(
                f, "terminal-restart", "Restart", "Restart", command(model::Command::OpenPane { "terminal" }))
                       .take())
            .child(header_button(f, "terminal-close", "\u2715", "\u2715",
                [](Root& root, ui::Window& w, RootCx& cx) {
                    views::close_pane(root, w, cx);
                }).take())
            .take();
    }

    // The screen's rows and the cursor cell (accented while the screen has the focus).
    ui::AnyElement screen_lines(Frame& f, std::optional<TerminalScreen> const& screen)
    {
        float text_size = terminal_text_size(f.t.font_size);
        float row_height = terminal_row_height(f.t.font_size);
        auto lines = ui::div()
                         .relative()
                         .flex_col()
                         .flex_grow(1)
                         .min_h(ui::px(0))
                         .overflow_hidden()
                         .font_family(std::string(f.t.fonts.mono))
                         .text_size(ui::px(text_size))
                         .line_height(ui::px(row_height))
                         .text_color(f.t.text);
        if (!screen)
            return lines.take();
        for (std::size_t i = 0; i < screen->rows.size(); ++i)
            lines.child(terminal_row(f, i, screen->rows[i], row_height).take());
        if (screen->cursor) {
            float cell = terminal_cell_width(f.window, std::string(f.t.fonts.mono), text_size);
            bool focused = f.root.terminal_focus.is_focused(f.window);
            // The cursor is placed absolutely within the relative box above, so it pushes no row
            // aside. Row 2, column 5 with rows of 19 and cells of 8 lands 38 down and 40 across.
            lines.child(ui::div()
                            .absolute()
                            .top(ui::px(static_cast<float>(screen->cursor->first) * row_height))
                            .left(ui::px(static_cast<float>(screen->cursor->second) * cell))
                            .w(ui::px(cell))
                            .h(ui::px(row_height))
                            .bg(focused ? f.t.accent : f.t.text_faint)
                            .take());
        }
        return lines.take();
    }

    // A key on the focused screen: the copy chord takes the screen's text; every other key goes
    // to the terminal as the bytes it types (the paste chord with the clipboard's).
    void screen_key(Root& root, ui::KeyDownEvent const& e, ui::Window& w, ui::App& app, RootCx& cx)
    {
        auto const& k = e.keystroke;
        // Both modifiers are needed, so control with C alone is no copy; terminal_key_text gives
        // none for it.
        bool chord = k.modifiers.control && k.modifiers.shift && !k.modifiers.alt;
        if (!root.terminal_focus.is_focused(w))
            return;
        if (chord && k.key == "c") {
            app.stop_propagation();
            root.copy_text(root.model.terminal.text, cx);
            return;
        }
        std::optional<std::string> bytes;
        // A clipboard with no text pastes as an empty string, which still counts as bytes: the
        // event is stopped and the command sent.
        if (chord && k.key == "v")
            bytes = app.read_clipboard().value_or(std::string());
        else
            bytes = terminal_key_text(k);
        // Propagation is stopped only past this point, so a key that types nothing here can still
        // reach other handlers.
        if (!bytes)
            return;
        app.stop_propagation();
        // bytes is moved from here and must not be read afterwards. The dispatch asks for silent
        // feedback; a string under "error" in an object result becomes a toast below, and other
        // results are passed over.
        auto result
            = root.dispatch(model::Command::TerminalInput { std::move(*bytes) }, Feedback::silent(), w, cx);
        if (auto const* o = result.if_object())
            if (auto const* err = o->if_contains("error"); err && err->is_string())
                root.show_toast(std::string(err->get_string()), w, cx);
    }

    // The screen that takes the focus on a press and the keys while focused.
    ui::AnyElement screen_view(Frame& f, std::optional<TerminalScreen> const& screen)
    {
        // Both handlers copy f.self instead of holding the frame, which is a local of
        // render_terminal_pane and gone by the time an event comes. Their inner lambdas capture by
        // reference, so they rely on update running them before it returns.
        auto body
            = ui::div()
                  .id("terminal-screen")
                  .key_context("Terminal")
                  .track_focus(f.root.terminal_focus)
                  .flex_col()
                  .flex_grow(1)
                  .flex_shrink(1)
                  .flex_basis(ui::px(0))
                  .min_h(ui::px(0))
                  .p(ui::rems(0.5f))
                  .bg(f.t.warm_bg)
                  .cursor(ui::CursorStyle::IBeam)
                  .on_mouse_down(ui::MouseButton::Left,
                      [self = f.self](ui::MouseDownEvent const&, ui::Window& w, ui::App& app) {
                          (void)self.update(app, [&](Root& root, RootCx&) { w.focus(root.terminal_focus); });
                      })
                  .on_key_down([self = f.self](ui::KeyDownEvent const& e, ui::Window& w, ui::App& app) {
                      (void)self.update(
                          app, [&](Root& root, RootCx& cx) { screen_key(root, e, w, app, cx); });
                  })
                  .child(screen_lines(f, screen));
        return labelled(std::move(body), f, "terminal-screen", std::string(a11y::role::region), "Terminal")
            .take();
    }

    ui::AnyElement terminal_pane(Frame& f)
    {
        auto& r = f.root;
        auto screen = terminal_screen(f);
        // The minimum of 320 set on the column wins over a smaller stored width: a stored 250
        // still shows as 320.
        float width = resize::stored_width(r.model.layout, resize::Resizing::of_pane("terminal"));
        auto header = terminal_header(f, screen);
        auto column = ui::div()
                          .id("terminal-pane")
                          .flex_col()
                          .flex_none()
                          .w(ui::px(width))
                          .min_w(ui::px(320))
                          .h_full()
                          .border_l(1)
                          .border_color(f.t.border)
                          .child(std::move(header))
                          .child(screen_view(f, screen));
        return pane_frame(f, "terminal", column.take());
    }
}

}

ui::AnyElement Root::render_terminal_pane(ui::Window& window, RootCx& cx)
{
    views::Frame f { *this, window, cx, views::frame_theme(*this, window, cx), cx.weak_entity(),
        views::state(*this), *this, link };
    return views::terminal_pane(f);
}
