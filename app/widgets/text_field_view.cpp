// How the field looks: its element tree, the display text, wrapping, the caret, the selection,
// horizontal scrolling of single-line fields, and the layout it keeps for motion and the IME.

#include <app/widgets/text_field.hpp>
#include <app/widgets/text_field_keys.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace text_field {

namespace {

    // Uses the app-wide theme when one is set; otherwise a light theme resolved once, on first
    // use, and kept for the life of the program. Either way the caller gets a reference, so
    // nothing is copied per frame.
    theme::Theme const& current_theme(ui::App& cx)
    {
        static theme::Theme const fallback
            = theme::Theme::resolve(theme::Mode::light, 15, ui::Appearance::Light);
        return cx.has_global<theme::Theme>() ? cx.global<theme::Theme>() : fallback;
    }

    // The input handler the window calls while the field has focus; it reaches the field weakly.
    class Bridge final : public ui::InputHandler {
    public:
        // Holds the app by reference, so the handler must not outlive it. paint builds a new
        // Bridge each time it runs.
        Bridge(ui::WeakEntity<TextField> field, ui::App& app)
            : m_field(std::move(field))
            , m_app(app)
        {
        }

        // Takes UTF-16 offsets and answers in the field's UTF-8 bytes, returning the range really
        // used beside the text. For "a😀b", asking for 0 to 2 cuts the emoji's surrogate pair, so
        // the answer is "a😀" with range 0 to 3.
        std::optional<std::pair<std::string, ui::Utf16Range>> text_for_range(ui::Utf16Range r) override
        {
            return read([&](TextField const& f) {
                auto b = f.range_from_utf16(r);
                // Keeps the length passed to substr from wrapping round when the converted end
                // falls before the start.
                b.end = std::max(b.start, b.end);
                return std::pair { f.text().substr(b.start, b.end - b.start), f.range_to_utf16(b) };
            });
        }
        std::optional<std::pair<ui::Utf16Range, bool>> selected_text_range() override
        {
            return read([](TextField const& f) {
                return std::pair { f.range_to_utf16(f.selected_range), f.selection_reversed };
            });
        }
        std::optional<ui::Utf16Range> marked_text_range() override
        {
            auto got = read([](TextField const& f) -> std::optional<ui::Utf16Range> {
                if (!f.marked_range)
                    return std::nullopt;
                return f.range_to_utf16(*f.marked_range);
            });
            // read adds an optional of its own: the outer one is empty when the field is gone, the
            // inner one when there is no composition. Both flatten to nullopt.
            return got ? *got : std::nullopt;
        }
        // Ends the composition but leaves its text in the field; just the mark is dropped, and no
        // Changed event is emitted here.
        void unmark_text() override
        {
            (void)m_field.update(m_app, [](TextField& f, TextField::Cx&) { f.marked_range.reset(); });
        }
        void replace_text_in_range(std::optional<ui::Utf16Range> r, std::string const& s) override
        {
            (void)m_field.update(
                m_app, [&](TextField& f, TextField::Cx& cx) { f.replace_text_in_range(r, s, cx); });
        }
        void replace_and_mark_text_in_range(
            std::optional<ui::Utf16Range> r, std::string const& s, std::optional<ui::Utf16Range> sel) override
        {
            (void)m_field.update(m_app,
                [&](TextField& f, TextField::Cx& cx) { f.replace_and_mark_text_in_range(r, s, sel, cx); });
        }
        std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range r, ui::Bounds e) override
        {
            auto got = read([&](TextField const& f) { return f.bounds_for_range(r, e); });
            return got ? *got : std::nullopt;
        }
        std::optional<std::size_t> character_index_for_point(ui::Point p) override
        {
            auto got = read([&](TextField const& f) { return f.character_index_for_point(p); });
            return got ? *got : std::nullopt;
        }

    private:
        // Upgrades the weak handle for the length of one call, so the handler doesn't keep the
        // field alive. A field that is gone gives nullopt, and an fn that itself returns an
        // optional yields a nested one that the caller must flatten.
        template<typename F> auto read(F&& fn) -> std::optional<std::invoke_result_t<F, TextField const&>>
        {
            auto strong = m_field.upgrade();
            if (!strong)
                return std::nullopt;
            return fn(strong->read(m_app));
        }

        ui::WeakEntity<TextField> m_field;
        ui::App& m_app;
    };

    // What prepaint works out for paint to draw. `line` is set for a single-line field alone, and
    // paint picks its branch by it. An empty selection fills `cursor`; otherwise a single-line
    // field fills `selection` and a multiline one `selection_quads`.
    struct Prepaint {
        std::optional<ui::ShapedLine> line;
        std::vector<ui::WrappedLine> lines;
        std::vector<ui::Bounds> selection_quads;
        std::optional<std::pair<ui::Bounds, ui::Hsla>> cursor;
        std::optional<ui::Bounds> selection;
        float scroll_x = 0;
    };

    // The lines of a text, counted with memchr: a megabyte paragraph is counted at every layout.
    std::size_t line_count(std::string_view text)
    {
        // Starts at one because a text without a line feed, even an empty one, still takes a row;
        // "a\n" counts as two.
        std::size_t lines = 1;
        // After a hit, ++p steps past the line feed. When that was the last byte, the next search
        // covers zero bytes, finds nothing and ends the loop.
        for (char const *p = text.data(), *end = p + text.size();
             (p = static_cast<char const*>(std::memchr(p, '\n', std::size_t(end - p)))); ++p)
            ++lines;
        return lines;
    }

    // Draws the text of one field in three passes that must run in order. request_layout sets the
    // line height, hash and measure; prepaint shapes the text and places caret and selection in
    // m_pre; paint draws m_pre and then moves the lines into the field, where motion, hit testing
    // and the IME read them until the next paint.
    class TextElement final : public ui::Element {
    public:
        explicit TextElement(ui::WeakEntity<TextField> field)
            : m_field(std::move(field))
        {
        }

        // A single-line field, or one already gone, is one row high and needs no measuring. A
        // multiline field's height depends on its width, so it hands the layout a measure function
        // instead.
        ui::LayoutId request_layout(ui::Window& window, ui::App& cx) override
        {
            // Rounded so that rows sit at whole multiples of a whole number; prepaint and paint
            // stack rows with this same value.
            m_line_height = std::round(window.text_style().line_height());
            ui::LayoutStyle style;
            style.width = ui::percent(100);
            auto strong = m_field.upgrade();
            if (!strong || !strong->read(cx).multiline) {
                style.height = ui::px(m_line_height);
                return window.request_layout(style, {});
            }
            auto const& f = strong->read(cx);
            auto* ts = &window.text_system();
            // Copied into locals because the measure runs after this function has returned and
            // captures them by value.
            float size = window.text_style().size, h = m_line_height;
            // One copy, shared by the measure however often it is copied or run.
            auto text = std::make_shared<std::string const>(f.display_text());
            auto runs = std::vector { run(window, cx, f) };
            // Hashed once a frame: the measure runs several times and prepaint once more.
            m_hash = ui::text_hash(*text, runs);
            // What the measure laid out, for its next call and for prepaint in the same frame: found again
            // in the text system, a long paragraph would be compared with its copy there each time.
            m_measured = std::make_shared<Measured>();
            // The closure shares m_measured with this element, so whatever the measure lays out is
            // there for prepaint_lines to pick up.
            return window.request_measured_layout(style,
                [ts, size, h, text, runs, hash = m_hash, window = &window, measured = m_measured](
                    std::optional<float> kw, std::optional<float>, ui::AvailableSpace aw,
                    ui::AvailableSpace) {
                    // A width the layout has already fixed wins over the space on offer. With
                    // neither, wrap stays empty and the reported width is 0.
                    std::optional<float> wrap = kw;
                    if (!wrap && aw.is_definite())
                        wrap = aw.value;
                    // Where no character fits, nothing wraps: the rows are the lines, counted without shaping
                    // (sizing passes ask at no width, and a long paragraph would be laid out a character a
                    // row).
                    std::size_t rows = 0;
                    auto& m = *measured;
                    // The font size stands in for the narrowest useful width: 10 px text offered 0
                    // px takes this branch, and "a\nb" reports two rows without any shaping. The
                    // count doesn't depend on the width, so it is kept for later calls.
                    if (!wrap || *wrap < size) {
                        if (!m.lines)
                            m.lines = line_count(*text);
                        rows = *m.lines;
                    } else {
                        // The kept layout holds for one width in one frame. A pass that asks at
                        // another width replaces it, so the last width laid out is the one
                        // prepaint_lines can reuse.
                        if (!m.laid || m.wrap != *wrap || m.frame != window->frame_count()) {
                            m.laid = ts->layout_text(hash, *text, size, runs, wrap, ui::TextAlign::Left);
                            m.wrap = *wrap;
                            m.frame = window->frame_count();
                        }
                        rows = m.laid->rows;
                    }
                    // Never less than one row high. With 12 px rows, "one\ntwo\nthree" at 100 px
                    // gives three rows and 36 px; a further line of 24 characters at 5 px wraps
                    // once and makes it 60.
                    return ui::Size { wrap.value_or(0), std::max(h, float(rows) * h) };
                });
        }

        void prepaint(ui::Bounds b, ui::Window& window, ui::App& cx) override
        {
            auto strong = m_field.upgrade();
            if (!strong)
                return;
            auto const& f = strong->read(cx);
            auto const& th = current_theme(cx);
            // A multiline field shows its text as it is (or the placeholder): read in place, not copied.
            std::string shown = f.multiline ? std::string() : f.display_text();
            // A view into `shown` or into the field's own strings, valid while this call lasts and
            // the field isn't changed. For a multiline field it must equal the display text hashed
            // in request_layout, because that hash and layout are reused for it.
            std::string_view text = !f.multiline ? std::string_view(shown)
                : f.text().empty()               ? std::string_view(f.placeholder)
                                                 : std::string_view(f.text());
            auto runs = std::vector { run(window, cx, f) };
            // Starts from nothing, since paint reads a leftover `line` as a sign of a single-line
            // field.
            m_pre = {};
            if (f.multiline)
                prepaint_lines(b, window, f, th, text, runs);
            else
                prepaint_line(b, window, f, th, text, runs);
        }

    private:
        // Where the text at `offset` is drawn in the laid-out lines, from their top left.
        std::optional<ui::Point> position(std::size_t offset) const
        {
            // Walks the lines with `first` as the byte offset where each begins. In "ab\ncd" with
            // 5 px characters and 12 px rows, offset 4 is past the first line (0 + 2), so `first`
            // becomes 3 and `top` 12; the second line then gives x 5, y 12.
            float h = m_line_height;
            std::size_t first = 0;
            float top = 0;
            for (auto const& l : m_pre.lines) {
                // With >=, an offset right at a line's end belongs to that line, so in "ab\ncd"
                // offset 2 is drawn after the b and 3 before the c.
                if (first + l.len() >= offset) {
                    auto p = l.position_for_index(offset - first, h);
                    if (!p)
                        return std::nullopt;
                    return ui::Point { p->x, top + p->y };
                }
                // The extra one is the line feed, which no line's length includes.
                first += l.len() + 1;
                // A line that reports no rows still takes up one, as it does in paint; the two
                // sums must agree or the caret drifts away from the text.
                top += float(std::max<std::size_t>(1, l.row_count())) * h;
            }
            return std::nullopt;
        }

        // A multiline field: its wrapped lines, and the caret or the selection's quads across them.
        void prepaint_lines(ui::Bounds b, ui::Window& window, TextField const& f, theme::Theme const& th,
            std::string_view text, std::vector<ui::TextRun> const& runs)
        {
            float h = m_line_height, size = window.text_style().size;
            // Zero means request_layout left before it hashed anything.
            if (m_hash == 0)
                m_hash = ui::text_hash(text, runs);
            // The measure's layout fits only if it was made at exactly the final width and in this
            // frame. `laid` stays null when every measuring pass merely counted lines; then the
            // text is laid out here.
            if (m_measured && m_measured->laid && m_measured->wrap == b.size.width
                && m_measured->frame == window.frame_count())
                m_pre.lines = m_measured->laid->lines;
            else
                m_pre.lines = window.text_system()
                                  .layout_text(m_hash, text, size, runs, b.size.width, ui::TextAlign::Left)
                                  ->lines;
            // With an empty field the laid-out lines are the placeholder's, and the field's
            // offsets say nothing about them, so the caret goes to the top left.
            bool none = f.text().empty() || m_pre.lines.empty();
            if (f.selected_range.is_empty()) {
                auto p = none ? std::nullopt : position(f.head());
                ui::Point at = p ? b.origin + *p : b.origin;
                // Recorded whether or not the field has focus; paint decides if it shows.
                m_pre.cursor = { ui::Bounds { at, { 1.5f, h } }, th.accent };
                return;
            }
            ui::Point s = none ? ui::Point {} : position(f.selected_range.start).value_or(ui::Point {});
            ui::Point e = none ? ui::Point {} : position(f.selected_range.end).value_or(ui::Point {});
            float w = b.size.width;
            auto quad = [&](float x0, float x1, float y) {
                m_pre.selection_quads.push_back({ { b.left() + x0, b.top() + y }, { x1 - x0, h } });
            };
            // Start and end on one row need a single quad, at least 4 px wide so that it can be
            // seen.
            if (s.y == e.y)
                quad(s.x, std::max(e.x, s.x + 4), s.y);
            else {
                // Across rows, the first quad runs from the start to the right edge, the rows
                // between are filled whole, and the last runs from the left to the end. Selecting
                // 1 to 7 of "aa\nbb\ncc" at 200 px gives widths 195, 200 and 5.
                quad(s.x, std::max(w, s.x + 4), s.y);
                for (float y = s.y + h; y < e.y; y += h)
                    quad(0, std::max(w, 4.f), y);
                // The minimum matters when the selection ends at the start of a row: for 2 to 3 of
                // "ab\n" the end is at x 0, and the quad is 4 px wide instead of nothing.
                quad(0, std::max(e.x, 4.f), e.y);
            }
        }

        // A one-line field: its shaped line scrolled to keep the caret in sight, and the caret or
        // the selection.
        void prepaint_line(ui::Bounds b, ui::Window& window, TextField const& f, theme::Theme const& th,
            std::string_view text, std::vector<ui::TextRun> const& runs)
        {
            float size = window.text_style().size;
            auto line = window.text_system().shape_line(text, size, runs);
            // Leaves 1.5 px for the caret, which would otherwise be clipped when it stands at the
            // end of the text.
            float visible = std::max(0.f, b.size.width - 1.5f);
            // Carries on from the scroll the last paint stored, so the text moves only when it has
            // to. An empty field goes back to 0, as its line is the placeholder.
            float s = f.text().empty() ? 0 : f.scroll_x;
            // The head is an offset in the real text, while the line may show bullets in a masked
            // field; display_index converts between the two.
            float c = f.text().empty() ? 0 : line.x_for_index(f.display_index(f.head()));
            // Scrolls by the least that brings the caret back in. With 40 px of room, 38.5 are
            // visible: a caret at 100 moves s from 0 to 61.5, and a caret at 0 takes it back to 0.
            if (c < s)
                s = c;
            else if (c > s + visible)
                s = c - visible;
            // Pulls the text back after it gets shorter, so no gap is left at its right. A 10 px
            // line in 38.5 px gives a negative limit, which the inner max turns into 0.
            s = std::max(0.f, std::min(s, std::max(0.f, line.width() - visible)));
            float origin = b.left() - s;
            if (f.selected_range.is_empty())
                m_pre.cursor = { ui::Bounds { { origin + c, b.top() }, { 1.5f, b.size.height } }, th.accent };
            else {
                // The start is never after the end in selected_range, whichever way the user
                // selected; the direction is kept apart in selection_reversed.
                float x0 = line.x_for_index(f.display_index(f.selected_range.start));
                float x1 = line.x_for_index(f.display_index(f.selected_range.end));
                m_pre.selection = ui::Bounds { { origin + x0, b.top() }, { x1 - x0, b.size.height } };
            }
            m_pre.scroll_x = s;
            // Moved last, because the positions above are all read from it.
            m_pre.line = std::move(line);
        }

    public:
        void paint(ui::Bounds b, ui::Window& window, ui::App& cx) override
        {
            auto strong = m_field.upgrade();
            if (!strong)
                return;
            auto const& th = current_theme(cx);
            auto focus = strong->read(cx).focus_handle;
            bool focused = focus.is_focused(window);
            // Registered at each paint, before the branches, so both kinds of field take typed
            // text and compositions. The bounds go with it for the IME's geometry.
            window.handle_input(focus, b, std::make_shared<Bridge>(m_field, cx));
            auto fill = [&](ui::Bounds r, ui::Hsla c) {
                window.paint_quad(ui::Quad { r, c, {}, {}, {}, {} });
            };
            float h = m_line_height;
            // Without a shaped line this is a multiline field. Both branches draw the selection
            // first, then the text over it, then the caret on top, and the caret just while
            // focused.
            if (!m_pre.line) {
                for (auto const& q : m_pre.selection_quads)
                    fill(q, th.accent_soft);
                float top = 0;
                for (auto const& l : m_pre.lines) {
                    window.paint_text({ b.left(), b.top() + top }, l.rows(), h);
                    top += float(std::max<std::size_t>(1, l.row_count())) * h;
                }
                if (focused && m_pre.cursor)
                    fill(m_pre.cursor->first, m_pre.cursor->second);
                // Moves the lines out, so it has to follow the painting. There is no notify here:
                // storing geometry on every paint must not ask for another one.
                strong->update(cx, [&](TextField& f, TextField::Cx&) {
                    f.last_lines = std::move(m_pre.lines);
                    f.line_height = h;
                    f.last_bounds = b;
                });
                return;
            }
            // The scrolled line can reach past both edges, so everything drawn from it is clipped
            // to the field's bounds.
            window.with_content_mask(b, [&] {
                if (m_pre.selection)
                    fill(*m_pre.selection, th.accent_soft);
                window.paint_text({ b.left() - m_pre.scroll_x, b.top() }, m_pre.line->rows(), h);
                if (focused && m_pre.cursor)
                    fill(m_pre.cursor->first, m_pre.cursor->second);
            });
            strong->update(cx, [&](TextField& f, TextField::Cx&) {
                f.last_line = std::move(m_pre.line);
                f.last_bounds = b;
                // The next prepaint_line starts from this value.
                f.scroll_x = m_pre.scroll_x;
            });
        }

    private:
        // One run over the whole shown text. request_layout and prepaint both build theirs here,
        // which keeps the hash taken in the first valid in the second.
        static ui::TextRun run(ui::Window& window, ui::App& cx, TextField const& f)
        {
            auto r = ui::run_for(window.text_style(), f.display_size());
            if (f.text().empty())
                r.color = current_theme(cx).text_faint;
            // Backgrounds and lines from the surrounding text style are dropped; the field paints
            // its own selection.
            r.background.reset();
            r.underline.reset();
            r.strikethrough.reset();
            return r;
        }

        ui::WeakEntity<TextField> m_field;
        float m_line_height = 0;
        std::uint64_t m_hash = 0; // the multiline text's and its run's, from request_layout
        // The two answers the measure can give, each worked out on first need: a plain line count
        // where nothing wraps, and a full layout.
        struct Measured {
            std::optional<std::size_t> lines;
            std::shared_ptr<ui::LaidOutText const> laid; // at `wrap`, in frame `frame`
            float wrap = 0;
            std::uint64_t frame = 0;
        };
        // Stays null for a single-line field, so prepaint_lines checks it before use.
        std::shared_ptr<Measured> m_measured;
        Prepaint m_pre;
    };

    // A listener that runs one operation; returning false declines, so the key goes on outward.
    template<typename A, typename F> void listen(ui::Div& d, ui::WeakEntity<TextField> const& weak, F fn)
    {
        d.on_action<A>([weak, fn](A const&, ui::Window&, ui::App& app) {
            auto handled = weak.update(app, [&](TextField& f, TextField::Cx& cx) -> bool {
                // Chosen at compile time: an operation that returns nothing counts as handled, so
                // only those that may decline need to return bool.
                if constexpr (std::is_same_v<std::invoke_result_t<F, TextField&, TextField::Cx&>, bool>)
                    return fn(f, cx);
                else {
                    fn(f, cx);
                    return true;
                }
            });
            // An empty result means the field is gone, and then the action is not passed on; just
            // an explicit false sends it outward. Copy with nothing selected, for example, reaches
            // the outer view's own Copy listener.
            if (handled && !*handled)
                app.propagate();
        });
    }

    // A motion: clears the remembered column, moves, repaints.
    template<typename A, typename F> void motion(ui::Div& d, ui::WeakEntity<TextField> const& weak, F fn)
    {
        // The column is cleared before fn runs. The vertical moves must not be registered through
        // here, since they depend on it.
        listen<A>(d, weak, [fn](TextField& f, TextField::Cx& cx) {
            f.goal_x.reset();
            fn(f);
            cx.notify();
        });
    }

    using Cx = TextField::Cx;

    // The editing keys: deletions, undo, submit and cancel, the clipboard and the vertical moves.
    void editing_keys(ui::Div& root, ui::WeakEntity<TextField> const& weak)
    {
        listen<Backspace>(root, weak, [](TextField& f, Cx& c) { f.backspace(c); });
        listen<DeleteWordLeft>(root, weak, [](TextField& f, Cx& c) { f.delete_word_left(c); });
        listen<Delete>(root, weak, [](TextField& f, Cx& c) { f.delete_(c); });
        listen<DeleteToLineStart>(root, weak, [](TextField& f, Cx& c) { f.delete_to_line_start(c); });
        listen<DeleteWordRight>(root, weak, [](TextField& f, Cx& c) { f.delete_word_right(c); });
        listen<Undo>(root, weak, [](TextField& f, Cx& c) { f.undo(c); });
        listen<Redo>(root, weak, [](TextField& f, Cx& c) { f.redo(c); });
        // Sends the whole text and leaves the field as it is; clearing or closing is up to the
        // subscriber.
        listen<Submit>(root, weak,
            [](TextField& f, Cx& c) { c.emit(TextFieldEvent { TextFieldEvent::Submit { f.text() } }); });
        // Returns what newline says: a single-line field declines, and the action goes on to the
        // outer view.
        listen<Newline>(root, weak, [](TextField& f, Cx& c) { return f.newline(c); });
        listen<Cancel>(root, weak, [](TextField& f, Cx& c) {
            // A multiline field leaves Cancel to the views around it, while a single-line one
            // reports it as an event.
            if (f.multiline)
                return false;
            c.emit(TextFieldEvent { TextFieldEvent::Cancel {} });
            return true;
        });
        listen<Paste>(root, weak, [](TextField& f, Cx& c) { return f.paste(c); });
        listen<Copy>(root, weak, [](TextField& f, Cx& c) { return f.copy(c); });
        listen<Cut>(root, weak, [](TextField& f, Cx& c) { return f.cut(c); });
        // The first flag means down, the second extends the selection. Plain listen keeps goal_x:
        // from column 5 in "abcdef\nab\nabcdef", Down stops at 9, the end of the short line, and
        // the next Down returns to column 5, at 15.
        listen<Up>(root, weak, [](TextField& f, Cx& c) { f.vertical(false, false), c.notify(); });
        listen<Down>(root, weak, [](TextField& f, Cx& c) { f.vertical(true, false), c.notify(); });
        listen<SelectUp>(root, weak, [](TextField& f, Cx& c) { f.vertical(false, true), c.notify(); });
        listen<SelectDown>(root, weak, [](TextField& f, Cx& c) { f.vertical(true, true), c.notify(); });
    }

    // The caret's moves along the text, each with its selecting twin.
    void motion_keys(ui::Div& root, ui::WeakEntity<TextField> const& weak)
    {
        motion<Left>(root, weak, [](TextField& f) { f.left(); });
        motion<Right>(root, weak, [](TextField& f) { f.right(); });
        motion<SelectLeft>(root, weak, [](TextField& f) { f.select_left(); });
        motion<SelectRight>(root, weak, [](TextField& f) { f.select_right(); });
        // The plain word moves start from the selection's near edge: its start going left, its end
        // going right. With all of "foo bar" selected, WordRight searches from 7 and stays there.
        motion<WordLeft>(
            root, weak, [](TextField& f) { f.collapse_to(word_left(f.text(), f.selected_range.start)); });
        motion<WordRight>(
            root, weak, [](TextField& f) { f.collapse_to(word_right(f.text(), f.selected_range.end)); });
        // The selecting moves start from the head, the end that moves, and extend_to leaves the
        // anchor alone. From a caret at 7 in "foo bar", this selects 4 to 7, reversed.
        motion<SelectWordLeft>(root, weak, [](TextField& f) { f.extend_to(word_left(f.text(), f.head())); });
        motion<SelectWordRight>(
            root, weak, [](TextField& f) { f.extend_to(word_right(f.text(), f.head())); });
        // Start and end are those of the visual row: in a wrapped paragraph, Home on the second
        // row goes to the wrap point, not to the paragraph's start.
        motion<Home>(root, weak, [](TextField& f) { f.collapse_to(f.line_start(f.head())); });
        motion<End>(root, weak, [](TextField& f) { f.collapse_to(f.line_end(f.head())); });
        motion<SelectHome>(root, weak, [](TextField& f) { f.extend_to(f.line_start(f.head())); });
        motion<SelectEnd>(root, weak, [](TextField& f) { f.extend_to(f.line_end(f.head())); });
        motion<DocStart>(root, weak, [](TextField& f) { f.collapse_to(0); });
        motion<DocEnd>(root, weak, [](TextField& f) { f.collapse_to(f.text().size()); });
        // If the head crosses the anchor the selection turns round: 2 to 7 with the head at 7
        // becomes 0 to 2, reversed.
        motion<SelectDocStart>(root, weak, [](TextField& f) { f.extend_to(0); });
        motion<SelectDocEnd>(root, weak, [](TextField& f) { f.extend_to(f.text().size()); });
        motion<SelectAll>(root, weak, [](TextField& f) { f.select_all(); });
    }

    // Pressing and dragging selects; a shortcut that nothing bound types nothing.
    void pointer_handlers(ui::Div& root, ui::WeakEntity<TextField> const& weak)
    {
        root.on_mouse_down(ui::MouseButton::Left,
                [weak](ui::MouseDownEvent const& e, ui::Window&, ui::App& app) {
                    (void)weak.update(app, [&](TextField& f, Cx& c) { f.mouse_down(e, c); });
                })
            .on_mouse_move([weak](ui::MouseMoveEvent const& e, bool, ui::Window&, ui::App& app) {
                (void)weak.update(app, [&](TextField& f, Cx& c) {
                    // Moves arrive with or without a button held, so the pressed set decides.
                    // Clearing `selecting` here keeps a later press elsewhere from carrying on an
                    // old drag.
                    if (e.pressed.contains(ui::MouseButton::Left))
                        f.mouse_drag(e.position, c);
                    else
                        f.selecting = false; // the release was lost
                });
            })
            .on_mouse_up(ui::MouseButton::Left,
                [weak](ui::MouseUpEvent const&, ui::Window&, ui::App& app) {
                    (void)weak.update(app, [](TextField& f, Cx&) { f.selecting = false; });
                })
            .on_mouse_up_out(ui::MouseButton::Left,
                [weak](ui::MouseUpEvent const&, ui::Window&, ui::App& app) {
                    (void)weak.update(app, [](TextField& f, Cx&) { f.selecting = false; });
                })
            // A Ctrl or Super shortcut that nothing bound must not type its letter into the field.
            .on_key_down([](ui::KeyDownEvent const& e, ui::Window&, ui::App& app) {
                // Some platforms report a character along with such a key-down. Alt is let through
                // because AltGr can arrive as Ctrl+Alt: Ctrl+Alt+E carrying "€" must still type
                // it.
                auto const& m = e.keystroke.modifiers;
                if (e.keystroke.key_char && (m.control || m.platform) && !m.alt)
                    app.stop_propagation();
            });
    }

}

// Builds the element tree anew at each render: a focusable root that holds the listeners, with a
// TextElement as the child that draws the text. Listeners and child hold the field weakly, so the
// tree doesn't keep it alive.
ui::AnyElement TextField::render(ui::Window& window, Cx& cx)
{
    auto const& th = current_theme(cx.app());
    auto weak = cx.weak_entity();
    auto root = ui::div()
                    .id(multiline ? "composer-field" : "rename-field")
                    .key_context("TextField")
                    .track_focus(focus_handle)
                    .w_full()
                    .cursor(ui::CursorStyle::IBeam)
                    .take();
    // The frame takes room from the text: border and padding use 10 px at a 16 px rem, so a 50 px
    // box leaves 40. A multiline field gets no frame here.
    if (!multiline && !frameless)
        root.border(1)
            .border_color(th.border_strong)
            .rounded(0.25f * window.rem_size())
            .px_(ui::rems(0.25f))
            .bg(th.surface);

    editing_keys(root, weak);
    motion_keys(root, weak);
    pointer_handlers(root, weak);
    return std::move(root.child(TextElement(weak)));
}

}
