/*
 * Keeps a one-line text with a caret and lets two sources edit it. Typed and composed text arrives
 * through Handler, which turns UTF-16 ranges into byte offsets for replace, while edit_by_key
 * serves backspace and the caret keys. Either way the field is notified, and render copies its
 * state, translated to offsets in the drawn text, into a FieldPainter. Painting shapes the line
 * and registers a new Handler holding it, so questions about positions are answered from what was
 * last drawn.
 */
#include <ui/text_input.hpp>

#include <ui/div.hpp>
#include <ui/text/utf.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>

namespace ui {

namespace {

    // Questions about text read the live field; those about positions also use the line captured
    // at paint. The field is held weakly: once it is gone, queries return nullopt and edits do
    // nothing.
    class Handler final : public InputHandler {
    public:
        Handler(WeakEntity<TextInput> input, App& app, Bounds bounds, ShapedLine line, float line_height)
            : m_input(std::move(input))
            , m_app(app)
            , m_bounds(bounds)
            , m_line(std::move(line))
            , m_line_height(line_height)
        {
        }

        template<typename F> auto with(F&& fn)
        {
            return m_input.update(m_app, [&](TextInput& t, Context<TextInput>& cx) { return fn(t, cx); });
        }

        std::optional<std::pair<std::string, Utf16Range>> text_for_range(Utf16Range r) override
        {
            auto got = with([&](TextInput& t, Context<TextInput>&) {
                auto const& s = t.text();
                // The end is taken as no less than the start, since a reversed range would make
                // the unsigned b - a wrap around.
                std::size_t a = utf16_to_utf8_offset(s, r.start),
                            b = utf16_to_utf8_offset(s, std::max(r.start, r.end));
                return std::pair { s.substr(a, b - a),
                    Utf16Range { utf8_to_utf16_offset(s, a), utf8_to_utf16_offset(s, b) } };
            });
            if (!got)
                return std::nullopt;
            return *got;
        }
        std::optional<std::pair<Utf16Range, bool>> selected_text_range() override
        {
            auto got = with([&](TextInput& t, Context<TextInput>&) {
                auto c = utf8_to_utf16_offset(t.text(), t.cursor());
                return std::pair { Utf16Range { c, c }, false };
            });
            if (!got)
                return std::nullopt;
            return *got;
        }
        std::optional<Utf16Range> marked_text_range() override
        {
            // Two optionals are nested: the outer tells whether the field still exists, the inner
            // whether it has marked text.
            auto got = with([&](TextInput& t, Context<TextInput>&) -> std::optional<Utf16Range> {
                if (!t.marked())
                    return std::nullopt;
                return Utf16Range { utf8_to_utf16_offset(t.text(), t.marked()->first),
                    utf8_to_utf16_offset(t.text(), t.marked()->second) };
            });
            return got ? *got : std::nullopt;
        }
        void unmark_text() override
        {
            (void)with([](TextInput& t, Context<TextInput>& cx) { t.unmark(), cx.notify(); });
        }
        void replace_text_in_range(std::optional<Utf16Range> r, std::string const& text) override
        {
            (void)with([&](TextInput& t, Context<TextInput>& cx) {
                // A missing range stays missing through to_bytes, and replace then falls back to
                // the marked text or the caret.
                t.replace(to_bytes(t, r), text, false, std::nullopt, cx);
            });
        }
        void replace_and_mark_text_in_range(
            std::optional<Utf16Range> r, std::string const& text, std::optional<Utf16Range> sel) override
        {
            (void)with([&](TextInput& t, Context<TextInput>& cx) {
                std::optional<std::pair<std::size_t, std::size_t>> s;
                // sel counts within the new text, not the field, so it is converted against text;
                // replace adds the start of the replaced range.
                if (sel)
                    s = std::pair { utf16_to_utf8_offset(text, sel->start),
                        utf16_to_utf8_offset(text, sel->end) };
                t.replace(to_bytes(t, r), text, true, s, cx);
            });
        }
        std::optional<Bounds> bounds_for_range(Utf16Range r, Bounds element_bounds) override
        {
            auto got = with([&](TextInput& t, Context<TextInput>&) {
                // First to bytes of the real text, then to bytes of the drawn one, which differ
                // when masked: in a masked "né", UTF-16 index 2 is byte 3 and drawn byte 6.
                std::size_t a = t.display_offset(utf16_to_utf8_offset(t.text(), r.start));
                std::size_t b = t.display_offset(utf16_to_utf8_offset(t.text(), r.end));
                float x0 = m_line.x_for_index(a), x1 = m_line.x_for_index(b);
                return Bounds { { element_bounds.left() + x0, element_bounds.top() },
                    { x1 - x0, m_line_height } };
            });
            if (!got)
                return std::nullopt;
            return *got;
        }
        std::optional<std::size_t> character_index_for_point(Point p) override
        {
            auto got = with([&](TextInput& t, Context<TextInput>&) {
                std::size_t shown = m_line.closest_index_for_x(p.x - m_bounds.left());
                // Back from the drawn text to the real one: one character per dot when masked.
                std::string d = t.display_text();
                // The same way back: drawn byte 6 of a masked "né" is two characters, and two
                // steps through the real text give byte 3. The point's height is not read.
                std::size_t chars = char_count(std::string_view(d).substr(0, shown)), byte = 0;
                for (std::size_t i = 0; i < chars; ++i)
                    byte = utf8_next(t.text(), byte);
                return utf8_to_utf16_offset(t.text(), byte);
            });
            if (!got)
                return std::nullopt;
            return *got;
        }

    private:
        static std::optional<std::pair<std::size_t, std::size_t>> to_bytes(
            TextInput& t, std::optional<Utf16Range> r)
        {
            if (!r)
                return std::nullopt;
            return std::pair { utf16_to_utf8_offset(t.text(), r->start),
                utf16_to_utf8_offset(t.text(), r->end) };
        }

        WeakEntity<TextInput> m_input;
        App& m_app;
        // The origin is that of the text line, centred in the element, not the element's own
        // corner.
        Bounds m_bounds;
        ShapedLine m_line;
        float m_line_height;
    };

} // namespace

TextInput::TextInput(Context<TextInput>& cx, std::string placeholder)
    : m_placeholder(std::move(placeholder))
    , m_focus(cx.focus_handle())
{
}

// After the edit the caret stands at the end of the new text, or at the end of selection_in_text,
// whose start is not kept. For "hello", range {1, 3} and text "XY" give "hXYlo" with the caret at
// 3 and, when mark is set, {1, 3} marked.
void TextInput::replace(std::optional<std::pair<std::size_t, std::size_t>> range, std::string const& text,
    bool mark, std::optional<std::pair<std::size_t, std::size_t>> selection_in_text, Context<TextInput>& cx)
{
    // One line: line breaks in a commit or a paste are dropped, as in a browser's text field.
    if (text.find_first_of("\r\n") != std::string::npos) {
        std::string one_line;
        // Takes off the breaks before an offset, so that it points to the same place in one_line:
        // in "a\r\nb" offset 4 becomes 2.
        auto kept_before = [&](std::size_t at) {
            return at
                - std::size_t(std::count_if(text.begin(), text.begin() + long(std::min(at, text.size())),
                    [](char c) { return c == '\r' || c == '\n'; }));
        };
        if (selection_in_text)
            selection_in_text
                = std::pair { kept_before(selection_in_text->first), kept_before(selection_in_text->second) };
        std::copy_if(text.begin(), text.end(), std::back_inserter(one_line),
            [](char c) { return c != '\r' && c != '\n'; });
        // A commit of nothing but line breaks leaves the field untouched, its range not deleted.
        // With mark it goes on, as an empty composition still replaces the range and ends the
        // mark.
        if (one_line.empty() && !mark)
            return;
        replace(range, one_line, mark, selection_in_text, cx);
        return;
    }
    // An explicit range wins; then the marked text, so that each step of a composition replaces
    // the one before; then an empty range at the caret, which inserts.
    auto r = range ? *range : m_marked ? *m_marked : std::pair { m_cursor, m_cursor };
    // The start is limited first, because the end is clamped against it. A range past the end
    // becomes an append, and a reversed one becomes empty at its start.
    r.first = std::min(r.first, m_text.size());
    r.second = std::clamp(r.second, r.first, m_text.size());
    m_text.replace(r.first, r.second - r.first, text);
    if (mark && !text.empty())
        m_marked = std::pair { r.first, r.first + text.size() };
    else
        m_marked.reset();
    m_cursor = r.first + (selection_in_text ? selection_in_text->second : text.size());
    cx.emit(Changed { m_text });
    cx.notify();
}

void TextInput::backspace(Context<TextInput>& cx)
{
    if (m_cursor == 0)
        return;
    // Removes a whole UTF-8 character, not a byte: behind "né" the caret goes from 3 to 1. At the
    // start of the text nothing is emitted.
    std::size_t prev = utf8_prev(m_text, m_cursor);
    m_text.erase(prev, m_cursor - prev);
    m_cursor = prev;
    cx.emit(Changed { m_text });
    cx.notify();
}

std::string TextInput::display_text() const
{
    if (!m_masked)
        return m_text;
    std::string out;
    // A dot is three bytes in UTF-8, the number display_offset multiplies by; the two have to
    // change together.
    for (std::size_t i = 0; i < char_count(m_text); ++i)
        out += "\xE2\x80\xA2";
    return out;
}

std::size_t TextInput::display_offset(std::size_t byte) const
{
    if (!m_masked)
        return byte;
    return char_count(std::string_view(m_text).substr(0, byte)) * 3;
}

namespace {

    // The keys a field edits its text with; the others pass on.
    void edit_by_key(WeakEntity<TextInput> const& weak, KeyDownEvent const& e, App& app)
    {
        auto const& k = e.keystroke.key;
        (void)weak.update(app, [&](TextInput& t, Context<TextInput>& c) {
            // Caret moves notify without emitting Changed, since the text stays the same; move_to
            // does not notify by itself.
            if (k == "backspace")
                t.backspace(c);
            else if (k == "left")
                t.move_to(utf8_prev(t.text(), t.cursor())), c.notify();
            else if (k == "right")
                t.move_to(utf8_next(t.text(), t.cursor())), c.notify();
            else if (k == "home")
                t.move_to(0), c.notify();
            else if (k == "end")
                t.move_to(t.text().size()), c.notify();
            else
                return;
            // Not reached for other keys, whose branch has returned, so they go on to other
            // listeners.
            app.stop_propagation();
        });
    }

    // The field's text (or its placeholder), its marked text underlined, and its caret when focused; the
    // field serves the input method where it is drawn.
    struct FieldPainter {
        WeakEntity<TextInput> weak;
        // Copied by render; caret and marked are byte offsets into this string, not into the
        // field's text, so they fit the shaped line as they are.
        std::string shown;
        std::size_t caret;
        std::optional<std::pair<std::size_t, std::size_t>> marked;
        std::string placeholder;
        bool focused;
        FocusHandle focus;

        void operator()(Bounds b, Window& w, App& app) const
        {
            auto style = w.text_style();
            auto& ts = w.text_system();
            float lh = style.line_height();
            // Three runs at most, the empty ones left out: no list made each frame.
            std::array<TextRun, 3> run_list;
            std::size_t run_count = 0;
            std::string const& drawn = shown.empty() ? placeholder : shown;
            TextRun base = run_for(style, drawn.size());
            if (shown.empty())
                base.color = rgb(0x9aa0a6);
            // The lengths together cover the drawn text: marked {2, 4} of six bytes gives runs of
            // 2, 2 underlined and 2, while {0, 6} gives a single run.
            auto add_run = [&](std::size_t len, std::optional<Underline> underline) {
                if (len == 0)
                    return;
                run_list[run_count] = base;
                run_list[run_count].len = len;
                if (underline)
                    run_list[run_count].underline = underline;
                ++run_count;
            };
            if (marked && !shown.empty()) {
                auto [a, z] = *marked;
                add_run(a, std::nullopt);
                add_run(z - a, Underline {});
                add_run(drawn.size() - z, std::nullopt);
            } else
                run_list[run_count++] = base;
            std::span<TextRun const> runs(run_list.data(), run_count);
            auto line = ts.shape_line(drawn, style.size, runs);
            Point origin { b.left(), b.top() + (b.size.height - lh) / 2 };
            w.paint_text(origin, line.rows(), lh);
            if (focused) {
                // The caret counts bytes of shown, so it is not looked up in the placeholder's
                // line.
                float x = shown.empty() ? 0 : line.x_for_index(caret);
                w.paint_quad(Quad {
                    { { origin.x + x, origin.y + 2 }, { 1.5f, lh - 4 } }, rgb(0x111827), {}, {}, {}, {} });
            }
            // While the placeholder is drawn, the handler gets a line shaped apart from it, so
            // that clicks and ranges are not measured against words that are not in the field.
            auto real_line = shown.empty() ? ts.shape_line("", style.size, runs) : line;
            w.handle_input(
                focus, b, std::make_shared<Handler>(weak, app, Bounds { origin, b.size }, real_line, lh));
        }
    };

} // namespace

AnyElement TextInput::render(Window& window, Context<TextInput>& cx)
{
    // The key listener and the painter run after this call, so they hold the field weakly and the
    // painter works from copies.
    auto weak = cx.weak_entity();
    bool focused = m_focus.is_focused(window);
    std::string shown = display_text();
    std::size_t caret = display_offset(m_cursor);
    auto marked = m_marked;
    if (marked)
        marked = std::pair { display_offset(marked->first), display_offset(marked->second) };
    std::string placeholder = m_placeholder;
    FocusHandle focus = m_focus;
    LayoutStyle field;
    field.height = px(window.text_style().line_height());
    field.grow = 1;
    // With a minimum of zero the field can become narrower than its text; the div around it clips
    // what sticks out.
    field.min_width = px(0);
    return div()
        .track_focus(m_focus)
        .key_context("TextField")
        .cursor(CursorStyle::IBeam)
        .flex_row()
        .items_center()
        .px_(px(8))
        .py(px(4))
        .rounded(6)
        .border(1)
        .border_color(focused ? rgb(0x3b82f6) : rgb(0xc4c8d0))
        .bg(white())
        .overflow_hidden()
        .on_key_down([weak](KeyDownEvent const& e, Window&, App& app) { edit_by_key(weak, e, app); })
        .child(Canvas(nullptr,
            FieldPainter { weak, std::move(shown), caret, marked, std::move(placeholder), focused, focus })
                   .style(field));
}

} // namespace ui
