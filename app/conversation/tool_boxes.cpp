// The two boxes an opened step draws its text in: the output box (capped, scrolling monospace
// text with a copy button on hover) and the code box (a path header over numbered, highlighted
// lines, added and removed lines tinted, at most 2,000 drawn).

#include <app/conversation/boxes.hpp>
#include <app/conversation/steps.hpp>
#include <app/frame/state.hpp>

#include <app/markdown/highlight.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/text.hpp>
#include <app/model/window_state.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/select.hpp>
#include <app/widgets/style.hpp>

#include <algorithm>
#include <base/text.hpp>

namespace {

// Draws a call's text in boxes of limited height that scroll, and limits how much of it is drawn.
// The output box takes its visible part from steps::capped; the code box has code_text gather the
// visible lines, highlights them as one text, splits the tokens by line and passes each line to
// code_row. In both, a note tells how many lines were left out, while the copy button still takes
// the full text. The button starts at opacity 0 and appears on hover, which works only while its
// group name matches that of the enclosing box.
constexpr std::size_t most_code_lines = 2000;

// The hover style for the copy buttons: it brings an element drawn at opacity 0 to full opacity.
ui::Decoration lit()
{
    ui::Decoration d;
    d.opacity = 1;
    return d;
}

std::string tabs_as_spaces(std::string s)
{
    // A tab becomes four spaces whatever its column, so "ab\tc" gives "ab    c", not a jump to the
    // next tab stop. The search resumes after the inserted spaces.
    for (std::size_t at = s.find('\t'); at != std::string::npos; at = s.find('\t', at + 4))
        s.replace(at, 1, "    ");
    return s;
}

// One numbered line of a code box: its tint strip, its number (an ellipsis for a gap) and its
// highlighted, selectable text.
ui::AnyElement code_row(views::Frame& f, std::string const& key, std::size_t i, steps::CodeLine const& line,
    std::vector<highlight::Token> const& line_tokens, float number_width)
{
    auto const& t = f.t;
    // Lines that are neither added nor removed, gaps included, keep no tint.
    std::optional<ui::Hsla> tint;
    if (line.kind == steps::LineKind::Added)
        tint = t.success;
    else if (line.kind == steps::LineKind::Removed)
        tint = t.danger;
    std::string number;
    if (line.kind == steps::LineKind::Gap)
        number = "\u22ef";
    else if (line.number)
        number = std::to_string(*line.number);
    // An empty line is drawn as one space so that its row still has text to lay out. The runs are
    // made from this text's size, so they must be computed after the swap.
    auto text = line.text.empty() ? std::string(" ") : line.text;
    auto runs = markdown::code_runs(text.size(), line_tokens, t);
    auto row = ui::div().flex_row().w_full();
    if (tint)
        row.bg(transcript::faded(*tint, 0.12f));
    // The strip takes its 3 pixels with or without a tint, which keeps the numbers of all rows in
    // line.
    auto strip = ui::div().w(ui::px(3)).flex_none();
    if (tint)
        strip.bg(*tint);
    return row.child(strip.take())
        .child(ui::div()
                   .flex_none()
                   .w(ui::px(number_width))
                   .pr(ui::px(14))
                   .flex()
                   .justify_end()
                   .text_color(t.text_faint)
                   .child(std::move(number)))
        .child(ui::div()
                   .flex_1()
                   .min_w(ui::px(0))
                   .pr(ui::px(12))
                   .child(select_::Selectable::styled(base::text::fill("code-{}-{}", key, i), "transcript",
                       std::move(text), std::move(runs), t.selection)))
        .take();
}

// The shown lines (at most 2,000) joined, all lines joined for the copy, and the width of the
// largest shown number's column.
struct CodeText {
    std::size_t shown = 0;
    std::string joined, all;
    float number_width = 0;
};

CodeText code_text(std::span<steps::CodeLine const> lines)
{
    CodeText c;
    // Bounded by the number of lines, so the caller can subtract it from lines.size() without
    // wrapping.
    c.shown = std::min(lines.size(), most_code_lines);
    std::optional<std::uint64_t> largest;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            c.all += '\n';
        c.all += lines[i].text;
        // Only drawn lines add to joined and to the largest number, so a long number among the
        // hidden lines does not widen the column. The newline goes between lines, not after the
        // last, which keeps line i of the joined text at row i.
        if (i < c.shown) {
            if (i)
                c.joined += '\n';
            c.joined += lines[i].text;
            if (lines[i].number)
                largest = std::max(largest.value_or(0), *lines[i].number);
        }
    }
    // Counts decimal digits, starting from one: 128 goes to 12 and then 1, so d is 3 and the width
    // is 30 + 8 * 3 = 54 pixels. With no numbers at all the width is 38.
    std::size_t d = 1;
    for (auto n = largest.value_or(0); n >= 10; n /= 10)
        ++d;
    c.number_width = 30 + 8 * static_cast<float>(d);
    return c;
}

}

namespace transcript {

ui::Div copy_button(views::Frame& f, std::string id, std::string text)
{
    // Empty text is never marked as copied, since it would match an empty clipboard. This has to
    // be worked out before text is moved into the click handler below.
    bool copied = !text.empty() && f.services.window_state().clipboard().text == text;
    return controls::copy_button(
        std::move(id), copied, f.t, [link = f.link, text = std::move(text)](ui::Window& w, ui::App& app) {
            (void)link.update(app, [&](Services& s, RootCx& cx) {
                s.copy_text(text, cx);
                s.publish(w, cx);
            });
        });
}

std::optional<ui::AnyElement> output_area(
    views::Frame& f, std::string const& name, std::string_view text, bool error)
{
    auto const& t = f.t;
    auto id = f.state.ids + name;
    // Blank output has no box at all, and the caller is told so by the empty optional.
    if (model::trim(text).empty())
        return std::nullopt;
    auto shown = steps::capped(text);
    // The right padding leaves room for the copy button, which is placed over the top right
    // corner.
    auto area = style::mono_row(t, 12.5f)
                    .id(id)
                    .flex_col()
                    .max_h(ui::px(360))
                    .overflow_y_scroll()
                    .pr(ui::px(40))
                    .line_height(ui::px(19))
                    .text_color(error ? t.danger : t.text_muted)
                    .child(ui::div().child(tabs_as_spaces(std::move(shown.text))));
    if (shown.hidden > 0)
        area.child(
            ui::div().text_color(t.text_faint).child(base::text::fill("\u2026 {} more lines", shown.hidden)));
    // Takes the original text, not the capped one, so hidden lines and tabs are copied as they
    // were.
    auto copy = transcript::copy_button(f, f.state.ids + "copy-" + name, std::string(text))
                    .absolute()
                    .top(ui::px(-4))
                    .right(ui::px(0))
                    .opacity(0)
                    .group_hover(f.state.ids + "area-" + name, lit());
    // Being relative, this element is what the absolutely placed copy button is positioned
    // against.
    return ui::div()
        .group(f.state.ids + "area-" + name)
        .flex_col()
        .relative()
        .child(scroll_box::wrap(id, std::move(area), transcript::faded(t.text_muted, 0.45f)).flex_col())
        .child(copy.take())
        .take();
}

ui::AnyElement code_box(views::Frame& f, std::string const& key, std::string_view path,
    std::span<steps::CodeLine const> lines, std::string_view language)
{
    auto const& t = f.t;
    auto c = code_text(lines);
    std::size_t shown = c.shown, hidden = lines.size() - shown;
    // Highlighting runs on the joined text rather than line by line, so a construct that spans
    // lines, such as a block comment, can be seen whole. The result is then split so that each row
    // gets its own tokens.
    auto tokens = highlight::split_lines(c.joined, highlight::highlight(language, c.joined));
    // The header takes c.all by move, so c.all must not be read after this; the width is still
    // needed for the rows.
    auto header = ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .min_h(ui::px(26))
                      .text_size(f.sz(14))
                      .text_color(t.text)
                      .child(ui::div().min_w(ui::px(0)).truncate().child(std::string(path)))
                      .child(transcript::copy_button(f, f.state.ids + "copy-code-" + key, std::move(c.all))
                                 .opacity(0)
                                 .group_hover(f.state.ids + "code-" + key, lit()));
    auto area = style::mono_row(t, 13)
                    .id(f.state.ids + "code-" + key)
                    .flex_col()
                    .max_h(ui::px(420))
                    .overflow_scroll()
                    .py(ui::px(6))
                    .line_height(ui::px(20));
    // At least as wide as the box, so that a tinted line spans it.
    auto rows = ui::div().flex_col().min_w(ui::percent(100));
    // Used for rows beyond the end of the split tokens, which are then drawn without highlighting
    // instead of reading out of range.
    static std::vector<highlight::Token> const plain;
    for (std::size_t i = 0; i < shown; ++i)
        rows.child(
            code_row(f, key, i, lines[i], i < tokens.size() ? tokens[i].second : plain, c.number_width));
    area.child(rows.take());
    // With 2,500 lines, 2,000 are drawn and this note reports 500 more.
    if (hidden > 0)
        area.child(ui::div()
                       .px_(ui::px(16))
                       .text_color(t.text_faint)
                       .child(base::text::fill("\u2026 {} more lines", hidden)));
    auto scrolled = scroll_box::wrap(
        f.state.ids + "code-" + key, std::move(area), transcript::faded(t.text_muted, 0.45f));
    return ui::div()
        .group(f.state.ids + "code-" + key)
        .flex_col()
        .gap(ui::px(6))
        .child(std::move(header))
        .child(style::card(t, 8).flex_col().overflow_hidden().child(scrolled.flex_col()))
        .take();
}

}
