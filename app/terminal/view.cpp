// The terminal pane: its header with the shell's name and folder and Clear, Restart and close,
// above the screen of the active terminal, one selectable styled row per screen row, measured each
// frame for the grid every terminal takes.

#include <app/terminal/runs.hpp>
#include <app/terminal/terminals.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>
#include <app/model/resize.hpp>
#include <app/widgets/select.hpp>

#include <ui/app.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace terminal {

using views::Frame;
using views::Handler;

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

    // The runs of [start, end) of a row's text.
    std::vector<ui::TextRun> runs_within(
        std::vector<ui::TextRun> const& runs, std::size_t start, std::size_t end)
    {
        std::vector<ui::TextRun> out;
        std::size_t at = 0;
        for (auto const& run : runs) {
            auto from = std::max(at, start), to = std::min(at + run.len, end);
            if (from < to) {
                out.push_back(run);
                out.back().len = to - from;
            }
            at += run.len;
        }
        return out;
    }

    // Screen row `index`: a box of the row height that never wraps, holding the row's selectable
    // text unless the row is blank; a row with wide characters in pieces, each at its column. Its
    // coloured cells are the screen's to fill (paint_fills), so the text paints no background of
    // its own: where it did, the edge of one it placed within a pixel showed past the fill.
    ui::Div row(Frame& f, std::size_t index, StyledRow row, float row_height, float cell)
    {
        auto box = ui::div().flex_none().h(ui::px(row_height)).whitespace_nowrap();
        if (row.text.empty())
            return box;
        for (auto& run : row.runs)
            run.background.reset();
        auto id = "terminal-row-" + std::to_string(index);
        if (row.pieces.empty()) {
            box.child(select_::Selectable::styled(
                std::move(id), "terminal", std::move(row.text), std::move(row.runs), f.t.selection));
            return box;
        }
        box.relative();
        for (std::size_t i = 0; i < row.pieces.size(); ++i) {
            auto start = row.pieces[i].start;
            auto end = i + 1 < row.pieces.size() ? row.pieces[i + 1].start : row.text.size();
            box.child(ui::div()
                          .absolute()
                          .top(ui::px(0))
                          .left(ui::px(float(row.pieces[i].col) * cell))
                          .child(select_::Selectable::styled(id + "-" + std::to_string(i), "terminal",
                              row.text.substr(start, end - start), runs_within(row.runs, start, end),
                              f.t.selection))
                          .take());
        }
        return box;
    }

}

// The shell's name and the folder it was started for, with Clear, Restart and close.
ui::AnyElement Terminals::header(Frame& f)
{
    std::string title;
    if (auto const* t = active(f.services))
        title = t->shell() + " \u00b7 " + t->folder();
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
                   .child(std::move(title))
                   .take())
        .child(header_button(f, "terminal-clear", "Clear", "Clear",
            [this](Services& s, ui::Window& w, RootCx& cx) {
                if (auto* t = active(s))
                    t->clear();
                m_focus_request = true;
                s.publish(w, cx);
            }).take())
        .child(header_button(f, "terminal-restart", "Restart", "Restart",
            [this](Services& s, ui::Window& w, RootCx& cx) {
                start(s, active_key(s));
                m_focus_request = true;
                s.publish(w, cx);
            }).take())
        .child(header_button(f, "terminal-close", "\u2715", "\u2715",
            [](Services& s, ui::Window& w, RootCx& cx) {
                views::close_pane(s, w, cx);
            }).take())
        .take();
}

namespace {

    // The cursor's cell in view, where the input method places its candidates while the screen has
    // the focus; hidden or not, it is where typed text goes.
    std::optional<std::pair<int, int>> caret_of(Terminal const* t)
    {
        if (!t || !t->running())
            return std::nullopt;
        auto [crow, ccol] = t->emulator().cursor();
        crow += t->emulator().scrolled_back();
        if (crow < 0 || crow >= t->emulator().rows())
            return std::nullopt;
        return std::pair { crow, std::min(ccol, t->emulator().cols() - 1) };
    }

    // One row's run of coloured cells.
    struct RowFill {
        int row = 0;
        StyledRow::Fill fill;
    };

    // The coloured cells of every row, under the text, each filled the row's whole height. Their
    // edges are put on whole device pixels, where a row's bottom and the next row's top are the same
    // line: where a row's edge falls inside a pixel, two fills of one colour would each cover part
    // of it, and it would show as a line of a paler shade between them. The screen clips at its own
    // edges, which need not be whole pixels: the fills keep to the whole pixels within them.
    void paint_fills(std::vector<RowFill> const& fills, ui::Bounds b, float cell, float height, ui::Window& w)
    {
        float scale = w.scale_factor() > 0 ? w.scale_factor() : 1.f;
        auto snap = [scale](float v) { return std::round(v * scale) / scale; };
        float first = std::ceil(b.top() * scale) / scale, last = std::floor(b.bottom() * scale) / scale;
        float leftmost = std::ceil(b.left() * scale) / scale,
              rightmost = std::floor(b.right() * scale) / scale;
        for (auto const& [row, fill] : fills) {
            float top = std::max(first, snap(b.top() + float(row) * height));
            float bottom = std::min(last, snap(b.top() + float(row + 1) * height));
            float left = std::max(leftmost, snap(b.left() + float(fill.col) * cell));
            float right = std::min(rightmost, snap(b.left() + float(fill.col + fill.cols) * cell));
            if (right <= left || bottom <= top)
                continue;
            ui::Quad q {};
            q.bounds = { { left, top }, { right - left, bottom - top } };
            q.background = fill.color;
            w.paint_quad(q);
        }
    }

    // The screen's rows as styled runs, with the cursor drawn where it shows.
    std::vector<StyledRow> shown_rows(Terminal const& t, RunStyle const& style)
    {
        auto& screen = t.emulator();
        std::optional<std::pair<int, int>> cursor;
        if (t.running() && !screen.cursor_hidden() && screen.scrolled_back() == 0)
            cursor = screen.cursor();
        return screen_runs(screen, screen.cols(), cursor, style, 0, screen.rows());
    }

}

// The screen's rows with the cursor cell, over the element that measures the grid.
ui::AnyElement Terminals::screen_lines(Frame& f)
{
    float size = text_size(f.t.font_size);
    float height = row_height(f.t.font_size);
    std::string mono(f.t.fonts.mono);
    auto lines = ui::div()
                     .relative()
                     .flex_col()
                     .flex_grow(1)
                     .min_h(ui::px(0))
                     .overflow_hidden()
                     .font_family(mono)
                     .text_size(ui::px(size))
                     .line_height(ui::px(height))
                     .text_color(f.t.text);

    auto* t = active(f.services);
    auto caret = caret_of(t);
    std::vector<StyledRow> rows;
    if (t)
        rows = shown_rows(*t,
            { mono, f.t.text, f.t.warm_bg, is_focused(f.window) ? f.t.accent : f.t.text_faint, f.t.dark });
    std::vector<RowFill> fills;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (auto const& fill : rows[i].fills)
            fills.push_back({ int(i), fill });

    // The grid of this frame's area; a change is carried out after the frame.
    float cell = cell_width(f.window, mono, size);
    ui::LayoutStyle fill;
    fill.position = ui::Position::Absolute;
    fill.inset = ui::Edges<ui::Length>::all(ui::px(0));
    lines.child(ui::canvas(
        [this, link = f.link, cell, height, built = m_grid](ui::Bounds b, ui::Window&, ui::App& app) {
            auto grid = grid_for(b.size.width, b.size.height, cell, height);
            if (grid == built)
                return;
            app.defer([this, link, grid](ui::App& app) {
                (void)link.update(app, [&](Services& s, RootCx& cx) {
                    if (grid == m_grid)
                        return;
                    resize(grid);
                    s.mark_snapshot_stale();
                    cx.notify();
                });
            });
        },
        [focus = m_focus, caret, cell, height, fills = std::move(fills)](
            ui::Bounds b, ui::Window& w, ui::App&) {
            paint_fills(fills, b, cell, height, w);
            if (caret)
                w.ime_caret(focus,
                    { { b.left() + float(caret->second) * cell, b.top() + float(caret->first) * height },
                        { cell, height } });
        }).style(fill));

    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.child(row(f, i, std::move(rows[i]), height, cell).take());
    return lines.take();
}

// The screen that takes the focus on a press, the keys while focused, and the wheel.
ui::AnyElement Terminals::screen_view(Frame& f)
{
    float height = row_height(f.t.font_size);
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
              .on_key_down([this, link = f.link](ui::KeyDownEvent const& e, ui::Window& w, ui::App& app) {
                  if (!is_focused(w))
                      return;
                  (void)link.update(app, [&](Services& s, RootCx& cx) {
                      if (key_down(s, e.keystroke, w, app, cx))
                          app.stop_propagation();
                  });
              })
              .on_scroll_wheel(
                  [this, link = f.link, height](ui::ScrollWheelEvent const& e, ui::Window& w, ui::App& app) {
                      (void)link.update(app, [&](Services& s, RootCx& cx) {
                          auto lines = wheel_lines(e, height, w.line_height());
                          auto* t = active(s);
                          if (!t || lines == 0)
                              return;
                          t->scroll(lines);
                          app.stop_propagation();
                          s.publish(w, cx);
                      });
                  })
              .child(screen_lines(f));
    return views::labelled(std::move(body), f, "terminal-screen", std::string(a11y::role::region), "Terminal")
        .take();
}

ui::AnyElement Terminals::render(Frame& f)
{
    // A focus asked for while the pane opened is given once it is drawn.
    if (std::exchange(m_focus_request, false))
        f.window.focus(m_focus);
    // Ctrl+C over a selection in the screen is the shell's; Ctrl+Shift+C copies it.
    select_::keep_copy_key("terminal");
    float width = views::shown_width(f.services, resize::Resizing::of_pane(model::Pane::terminal));
    auto top = header(f);
    return ui::div()
        .id("terminal-pane")
        .flex_col()
        .flex_none()
        .w(ui::px(width))
        .min_w(ui::px(320))
        .h_full()
        .border_l(1)
        .border_color(f.t.border)
        // A press anywhere in the pane, its header and the screen's edges too, leaves the keys with
        // the terminal: the window would give them to the root, and typing there goes to the composer.
        .on_mouse_down(ui::MouseButton::Left,
            [this, link = f.link](ui::MouseDownEvent const&, ui::Window& w, ui::App& app) {
                (void)link.update(app, [&](Services&, RootCx& cx) {
                    w.focus(m_focus);
                    cx.notify();
                });
            })
        .child(std::move(top))
        .child(screen_view(f))
        .take();
}

}
