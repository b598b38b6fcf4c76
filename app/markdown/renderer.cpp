/*
 * Turns parsed Markdown blocks into a tree of UI elements. The blocks overloads gather pointers to
 * the blocks and pass them to sequence, which stacks what block builds for them in a column; lists
 * and quotes come back through blocks, so nesting is plain recursion. Running text goes through
 * inline_, which has text_runs lay out the spans as one string with styled runs and link ranges,
 * then wraps it as selectable text. The current weight and text color are members of the Renderer,
 * changed for a scope while inner content is built and then put back. Element ids come from a
 * counter, so they depend on the order in which elements are built.
 */
#include <app/markdown/renderer.hpp>

#include <app/markdown/incremental.hpp>

#include <app/widgets/controls.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/select.hpp>
#include <ui/text/utf.hpp>
#include <ui/text_element.hpp>

#include <algorithm>

namespace markdown {

namespace {

    // Padding on both sides of a code span, painted with the span's background. Its run is
    // measured in bytes, three in UTF-8, not as one character.
    constexpr std::string_view thin_space = "\u2009";

    // Sets a field for the length of a scope and puts it back.
    template<typename T> struct Restore {
        // A reference to the field itself, so the field must outlive the scope. The new value is
        // worked out before the constructor runs and may therefore read the field's old one.
        T& field;
        T saved;
        Restore(T& f, T value)
            : field(f)
            , saved(std::exchange(f, value))
        {
        }
        ~Restore() { field = saved; }
    };

    // The length counts bytes of the text the run covers, not characters.
    ui::TextRun run(std::size_t len, std::string_view family, int weight, ui::Hsla color)
    {
        ui::TextRun r;
        r.len = len;
        r.family = std::string(family);
        r.weight = weight;
        r.color = color;
        return r;
    }

}

// m_text starts as the theme's text color; headings and quotes replace it while their content is
// built, and text_runs reads whatever is in force.
Renderer::Renderer(std::string prefix, theme::Theme const& theme, std::shared_ptr<Handlers const> handlers)
    : m_prefix(std::move(prefix))
    , m_theme(theme)
    , m_handlers(std::move(handlers))
    , m_text(theme.text)
{
}

// The number is shared by all kinds, so two calls on one Renderer differ even for the same kind.
// Adding, dropping or reordering a call shifts the ids of the elements built after it.
std::string Renderer::next_id(std::string_view kind)
{
    ++m_elements;
    return m_prefix + "-" + std::string(kind) + "-" + std::to_string(m_elements);
}

ui::Hsla Renderer::selection() const
{
    return m_theme.selection.opacity(0.35f);
}

ui::AnyElement Renderer::blocks(std::span<Block const> bs)
{
    std::vector<Block const*> all;
    for (auto const& b : bs)
        all.push_back(&b);
    return sequence(all);
}

// Stable and tail blocks are joined before sequence sees them, so numbering, gaps and the check
// for the last paragraph run across the seam as if it were one document.
ui::AnyElement Renderer::blocks(Blocks const& stable, Blocks const& tail)
{
    std::vector<Block const*> all;
    for (auto const& b : stable)
        all.push_back(&b);
    for (auto const& b : tail)
        all.push_back(&b);
    return sequence(all);
}

ui::AnyElement Renderer::blocks(Incremental const& text)
{
    return blocks(*text.stable(), *text.tail());
}

// Shows the blocks from first up to but not including last, counted over stable and then tail.
// With 3 stable and 2 tail blocks, first 2 and last 9, last is cut to 5 and the result is
// stable[2], tail[0] and tail[1]. A first at or past the end gives an empty column.
ui::AnyElement Renderer::blocks(Incremental const& text, std::size_t first, std::size_t last)
{
    auto const& stable = *text.stable();
    auto const& tail = *text.tail();
    last = std::min(last, stable.size() + tail.size());
    std::vector<Block const*> shown;
    for (std::size_t i = first; i < last; ++i)
        shown.push_back(i < stable.size() ? &stable[i] : &tail[i - stable.size()]);
    return sequence(shown, first);
}

// The parameter first is the index of bs[0] in the whole document, so that a slice reports and
// spaces its blocks as the full text would.
ui::AnyElement Renderer::sequence(std::span<Block const* const> bs, std::size_t first)
{
    // Only the outermost sequence of the pass grows and is observed: those of list items and quotes
    // come later.
    auto cache = std::exchange(m_rows, nullptr);
    // Neither is put back afterwards: another sequence built by this Renderer is observed only
    // once m_on_block has been set again.
    auto observe = std::exchange(m_on_block, nullptr);
    auto column = ui::div().flex().flex_col().w_full().gap(ui::px(scaled(14)));
    for (std::size_t i = 0; i < bs.size(); ++i) {
        auto const& b = *bs[i];
        // Called before the block is built, with the index in the whole document rather than in
        // the slice.
        if (observe)
            observe(first + i, mark());
        // Extra space above a heading, except at the very start of the document. A slice that
        // begins with block 5 still pads a heading there, since 5 + 0 is not 0.
        if (std::holds_alternative<Block::Heading>(b.kind) && first + i != 0)
            column.child(ui::div().flex_col().w_full().pt(ui::px(scaled(8))).child(block(b)));
        else if (auto const* p = std::get_if<Block::Paragraph>(&b.kind); p && cache && i + 1 == bs.size())
            column.child(growing_paragraph(p->spans, cache));
        else
            column.child(block(b));
    }
    return column.take();
}

// The Restore objects live until the return expression has been evaluated, so the inner content is
// built under the changed weight and color.
ui::AnyElement Renderer::block(Block const& b)
{
    auto box = [] { return ui::div().flex_col().w_full(); };
    if (auto const* h = std::get_if<Block::Heading>(&b.kind)) {
        float size = m_theme.font_size * (h->level == 1 ? 1.25f : h->level == 2 ? 1.13f : 1.05f);
        // Spans that are not bold take m_weight, so this makes the whole heading 600; text_runs
        // also reads it to leave bold words in a heading without their accent color.
        Restore weight(m_weight, 600);
        Restore color(m_text, m_accent ? m_theme.accent : m_text);
        return box().text_size(ui::px(size)).line_height(1.3f).child(inline_(h->spans)).take();
    }
    if (auto const* p = std::get_if<Block::Paragraph>(&b.kind))
        return box().child(inline_(p->spans)).take();
    if (auto const* l = std::get_if<Block::List>(&b.kind))
        return list(*l);
    if (auto const* c = std::get_if<Block::Code>(&b.kind))
        return code_card(*c);
    if (auto const* t = std::get_if<Block::Table>(&b.kind))
        return table(*t);
    if (std::holds_alternative<Block::Rule>(b.kind))
        return ui::div().w_full().h(ui::px(1)).bg(m_theme.border).take();
    // The last kind left: std::get throws for any other, so a new kind of block needs its own
    // branch above this line.
    auto const& q = std::get<Block::Quote>(b.kind);
    auto bar = m_accent ? m_theme.accent.opacity(0.7f) : m_theme.border_strong;
    // Blocks inside the quote inherit the muted color through m_text, except where a heading with
    // m_accent on sets its own.
    Restore color(m_text, m_theme.text_muted);
    return box()
        .border_l(2)
        .border_color(bar)
        .pl(ui::px(m_theme.font_size))
        .text_color(m_text)
        .child(blocks(q.blocks))
        .take();
}

ui::AnyElement Renderer::list(Block::List const& l)
{
    float s = m_theme.font_size;
    auto column = ui::div().flex_col().w_full().gap(ui::px(scaled(6)));
    for (std::size_t j = 0; j < l.items.size(); ++j) {
        // Numbers count up from the list's own start: a start of 3 gives "3.", "4." and so on. A
        // list without a start gets bullets.
        std::string mark = l.start ? std::to_string(*l.start + j) + "." : "\u2022";
        // Taken out of the flow and right-aligned in a box 10 pixels narrower than the item's left
        // padding. At font size 14 the box is 18 wide and the text begins at 28, so markers of
        // different widths end on the same edge.
        auto marker = ui::div()
                          .absolute()
                          .top(ui::px(0))
                          .left(ui::px(0))
                          .w(ui::px(2 * s - 10))
                          .flex()
                          .flex_row()
                          .justify_end()
                          .text_color(m_accent ? m_theme.accent : m_text)
                          .child(std::move(mark));
        column.child(ui::div()
                         .relative()
                         .flex_col()
                         .w_full()
                         .pl(ui::px(2 * s))
                         .child(marker.take())
                         .child(blocks(l.items[j]))
                         .take());
    }
    return column.take();
}

// Column widths follow the longest cell of each column, over all rows. A table with no rows has no
// columns either, so the division by total below is not reached.
ui::AnyElement Renderer::table(Block::Table const& t)
{
    std::size_t columns = 0;
    for (auto const& row : t.rows)
        columns = std::max(columns, row.size());
    // A base of 8 is added to the longest cell's count, which leaves even an empty column a share.
    // Longest cells of 4 and 12 give weights 12 and 20, or 37.5% and 62.5%.
    std::vector<float> weights(columns, 8);
    std::vector<std::size_t> widest(columns, 0);
    for (auto const& row : t.rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::size_t chars = 0;
            for (auto const& span : row[c])
                chars += ui::char_count(span.text);
            widest[c] = std::max(widest[c], chars);
        }
    float total = 0;
    for (std::size_t c = 0; c < columns; ++c)
        total += weights[c] += float(widest[c]);
    auto out = ui::div().flex_col().w_full();
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        // The first row is the header. The weight is put back at the end of each pass of the loop,
        // so the next row reads the outer value again.
        Restore weight(m_weight, r == 0 ? 600 : m_weight);
        auto row = ui::div().flex_row().w_full().border_b(1).border_color(m_theme.border_strong);
        for (std::size_t c = 0; c < columns; ++c) {
            auto cell = ui::div()
                            .flex_col()
                            .flex_basis(ui::percent(100 * weights[c] / total))
                            .min_w(ui::px(0))
                            .py(ui::px(scaled(7)))
                            .pr(ui::px(scaled(12)));
            // A row shorter than the widest still gets its empty cells, which keeps the columns
            // lined up.
            if (c < t.rows[r].size())
                cell.child(inline_(t.rows[r][c]));
            row.child(cell.take());
        }
        out.child(row.take());
    }
    return out.take();
}

// Each piece appended to the text gets a run of exactly its byte length, so the runs cover the
// text without gaps; keep the two in step. Text "a" followed by code "xy" gives 9 bytes and runs
// of 1, 3, 2 and 3.
TextRuns Renderer::text_runs(Spans const& spans) const
{
    TextRuns out;
    auto const& t = m_theme;
    auto thin = [&] {
        auto r = run(thin_space.size(), t.fonts.ui, 400, m_text);
        r.background = t.surface_muted;
        out.text += thin_space;
        out.runs.push_back(std::move(r));
    };
    for (auto const& s : spans) {
        if (s.code)
            thin();
        // Taken after the leading thin space, so a link on a code span covers the code alone and
        // not its padding.
        std::size_t start = out.text.size();
        out.text += s.text;
        auto r = run(s.text.size(), s.code ? t.fonts.mono : t.fonts.ui, s.bold ? 600 : m_weight, m_text);
        if (s.italic)
            r.style = ui::FontStyle::Italic;
        if (s.code)
            r.background = t.surface_muted;
        // A link's color wins over the accent colors for code and bold text, which are tried only
        // for spans without a target.
        if (s.target) {
            r.color = t.accent;
            r.underline = ui::Underline { t.accent, 1, false };
            out.links.emplace_back(ui::TextRange { start, out.text.size() }, *s.target);
        } else if (m_accent && s.code) {
            r.color = t.syntax_function;
        } else if (m_accent && s.bold && m_weight != 600) {
            r.color = t.accent_text;
        }
        out.runs.push_back(std::move(r));
        if (s.code)
            thin();
    }
    return out;
}

ui::AnyElement Renderer::inline_(Spans const& spans)
{
    auto [text, runs, links] = text_runs(spans);
    auto id = next_id("text");
    if (links.empty())
        return select_::Selectable::styled(
            std::move(id), m_scope, std::move(text), std::move(runs), selection());
    // Split into two parallel lists: the click handler receives the index of a range and looks up
    // the target at the same index.
    std::vector<ui::TextRange> ranges;
    std::vector<Target> targets;
    for (auto& [range, target] : links) {
        ranges.push_back(range);
        targets.push_back(std::move(target));
    }
    auto lit = select_::text(id, text, std::move(runs), selection());
    // The handler owns its targets and shares the handlers, so a click does not reach back into
    // the Renderer or the blocks.
    auto links_text = ui::interactive_text(id, ui::styled_text(text, std::move(lit)), std::move(ranges))
                          .on_click([handlers = m_handlers, targets = std::move(targets)](
                                        std::size_t r, ui::ClickEvent const&, ui::Window& w, ui::App& cx) {
                              if (r >= targets.size() || !handlers)
                                  return;
                              if (auto const* u = std::get_if<Target::Url>(&targets[r].value)) {
                                  if (handlers->open_url)
                                      handlers->open_url(u->url, w, cx);
                              } else if (auto const* f = std::get_if<Target::File>(&targets[r].value)) {
                                  if (handlers->open_file)
                                      handlers->open_file(f->path, f->line, w, cx);
                              }
                          });
    // Fetched before links_text is moved into the Selectable, which needs both.
    auto layout = links_text.layout();
    return select_::Selectable::new_(
        std::move(id), m_scope, std::move(text), std::move(layout), std::move(links_text));
}

// Covers all len bytes with runs, filling the stretches between tokens with plain ones. Tokens are
// expected in order: one that starts before the cursor is skipped, and ends are cut to len. With
// len 10 and tokens 2-5, 4-7 and 8-20 the runs are plain 2, token 3, plain 3, token 2.
std::vector<ui::TextRun> code_runs(
    std::size_t len, std::vector<highlight::Token> const& tokens, theme::Theme const& t)
{
    std::vector<ui::TextRun> out;
    auto plain = [&](std::size_t n) { out.push_back(run(n, t.fonts.mono, 400, t.text)); };
    std::size_t cursor = 0;
    for (auto const& tok : tokens) {
        std::size_t start = std::min(tok.start, len), end = std::min(tok.end, len);
        if (start < cursor || end <= start)
            continue;
        if (start > cursor)
            plain(start - cursor);
        // Indexed by the token's kind, so the order must follow the values of highlight::Tok, and
        // a new kind needs an entry here.
        ui::Hsla colors[]
            = { t.syntax_keyword, t.syntax_string, t.syntax_comment, t.syntax_number, t.syntax_function };
        auto r = run(end - start, t.fonts.mono, 400, colors[int(tok.kind)]);
        if (tok.kind == highlight::Tok::Comment)
            r.style = ui::FontStyle::Italic;
        out.push_back(std::move(r));
        cursor = end;
    }
    // Empty code still gets one run, of length 0, so the result is never empty.
    if (cursor < len || out.empty())
        plain(len - cursor);
    return out;
}

ui::Div icon_button(float size, std::string id, theme::Colors const& c)
{
    return std::move(controls::icon_button_sized(std::move(id), c, size).text_color(c.text_faint));
}

// Two 8-pixel squares in an 11-pixel box, overlapping by 5. The fill should match the background
// behind the icon, so that the front square hides the corner it covers.
ui::Div copy_icon(theme::Colors const& c, ui::Hsla fill)
{
    auto square = [&] {
        return ui::div().absolute().size(ui::px(8)).rounded(2).border(1).border_color(c.text_faint);
    };
    return ui::div()
        .relative()
        .flex_none()
        .size(ui::px(11))
        .child(square().top(ui::px(0)).left(ui::px(0)).take())
        .child(square().right(ui::px(0)).bottom(ui::px(0)).bg(fill).take())
        .take();
}

ui::AnyElement Renderer::code_card(Block::Code const& code)
{
    // The card's ordinal among those this Renderer has built, handed to copy_code along with the
    // text.
    std::size_t n = m_cards++;
    auto group = m_prefix + "-code-" + std::to_string(n);
    // An empty copy matches nothing: otherwise every empty card would show the check mark.
    bool copied = !m_copied.empty() && code.text == m_copied;
    auto copy_id = next_id("copy");
    auto text_id = next_id("code-text");
    auto scroll_id = next_id("code");

    ui::Decoration lit;
    lit.opacity = 1;
    // The button is a child of the card and not of the scrolling area, so it stays in its corner
    // while the code scrolls. The area's right padding of 44 clears the 30 pixels it takes up: 22
    // wide and 8 from the edge.
    auto button = icon_button(22, copy_id, m_theme)
                      .absolute()
                      .top(ui::px(8))
                      .right(ui::px(8))
                      .opacity(0.7f)
                      .group_hover(group, lit)
                      .on_click([handlers = m_handlers, id = m_prefix, text = code.text, n](
                                    ui::ClickEvent const&, ui::Window& w, ui::App& cx) {
                          if (handlers && handlers->copy_code)
                              handlers->copy_code(id, text, n, w, cx);
                      });
    if (copied)
        button.child("\u2713");
    else
        button.child(copy_icon(m_theme, m_theme.bg).take());

    auto text = select_::Selectable::styled(std::move(text_id), m_scope, code.text,
        code_runs(code.text.size(), code.tokens, m_theme), selection());
    auto area = ui::div()
                    .id(scroll_id)
                    .flex_col()
                    .w_full()
                    .max_h(ui::px(420))
                    .overflow_scroll()
                    .pt(ui::px(12))
                    .pr(ui::px(44))
                    .pb(ui::px(12))
                    .pl(ui::px(16))
                    .font_family(std::string(m_theme.fonts.mono))
                    .text_size(ui::px(scaled(13)))
                    .line_height(ui::px(scaled(19)))
                    .text_color(m_theme.text)
                    .child(ui::div().flex_none().whitespace_nowrap().child(std::move(text)).take());
    return ui::div()
        .relative()
        .flex_col()
        .min_w(ui::px(300))
        .max_w(ui::percent(100))
        .border(1)
        .border_color(m_theme.border)
        .rounded(8)
        .overflow_hidden()
        .group(group)
        .child(scroll_box::wrap(scroll_id, area.take(), m_theme.text_muted.opacity(0.45f)).take())
        .child(button.take())
        .take();
}

// Cuts the runs to the byte range from start up to end, keeping their styles. Runs of 4, 3 and 5
// cut to 2-8 become 2, 3 and 1. The lengths count from start, so they fit the matching substring;
// an empty range gives no runs.
std::vector<ui::TextRun> slice_runs(std::span<ui::TextRun const> runs, std::size_t start, std::size_t end)
{
    std::vector<ui::TextRun> out;
    std::size_t pos = 0;
    for (auto const& r : runs) {
        std::size_t a = std::max(pos, start), z = std::min(pos + r.len, end);
        pos += r.len;
        if (a < z) {
            out.push_back(r);
            out.back().len = z - a;
        }
    }
    return out;
}

}
