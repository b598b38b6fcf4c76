/*
 * Sizes, draws and hit-tests styled text. request_layout builds the measured state and gives the
 * window functions that point into it. prepaint then settles the lines for the final width,
 * cutting overlong ones where the style asks for an ellipsis, and paint draws them and copies them
 * with their bounds and line height into the handle. TextLayout's queries walk such lines from the
 * top, turning points into text offsets and back. The order matters: prepaint dereferences what
 * request_layout made, and paint uses the line height prepaint set.
 */
#include <ui/text_element.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <cstring>

namespace ui {

std::span<TextRun const> TextElement::Measured::runs() const
{
    // A plain text's single run is viewed in place, so the span lasts only as long as this
    // Measured.
    return styled ? std::span<TextRun const>(*styled) : std::span(&plain, 1);
}

std::shared_ptr<LaidOutText const> TextElement::Measured::lay_out(std::optional<float> wrap) const
{
    // One entry is remembered: the same wrap within the same frame reuses it, and a new frame or
    // another width replaces it.
    if (last.laid && last.frame == text_system->frame() && last.wrap == wrap)
        return last.laid;
    auto laid
        = text_system->layout_text(key, text, style.size, runs(), wrap, wrap ? style.align : TextAlign::Left);
    // Nothing laid out (text ahead of the view past its allowance) is asked for again once allowed.
    if (!laid->lines.empty())
        last = { text_system->frame(), wrap, laid };
    return laid;
}

float TextElement::Measured::height(LaidOutText const& t) const
{
    return float(t.rows) * style.line_height;
}

// What measure gives at a min-content width, without laying the text out at that width.
float TextElement::Measured::min_content_width() const
{
    if (style.white_space == WhiteSpace::NoWrap)
        return style.overflow == TextOverflow::Ellipsis ? 0 : lay_out(std::nullopt)->width;
    return text_system->widest_word(key, text, style.size, runs());
}

Size TextElement::Measured::measure(std::optional<float> kw, AvailableSpace aw) const
{
    if (style.white_space == WhiteSpace::NoWrap) {
        auto laid = lay_out(std::nullopt);
        float w = laid->width;
        // A truncating text may shrink to nothing.
        if (aw.kind == AvailableSpace::Kind::MinContent && style.overflow == TextOverflow::Ellipsis)
            w = 0;
        return { w, height(*laid) };
    }
    // A known width wins, then a definite available one, then the widest word for min-content;
    // otherwise wrap stays empty and the text keeps its natural width.
    std::optional<float> wrap = kw;
    if (!wrap && aw.is_definite())
        wrap = aw.value;
    if (!wrap && aw.kind == AvailableSpace::Kind::MinContent)
        wrap = text_system->widest_word(key, text, style.size, runs());
    auto laid = lay_out(wrap);
    // The box shrinks to its text: wrapped at 200 with a laid width of 120 it reports 120, while a
    // laid width of 205 is held to 200.
    return { wrap ? std::min(laid->width, *wrap) : laid->width, height(*laid) };
}

LayoutId TextElement::request_layout(Window& window, App&)
{
    // In place: the element is not moved once it is laid out, and a box laid out again measures with
    // what it was laid out with last.
    auto* m = &m_measured.emplace();
    m->text_system = &window.text_system();
    auto const& inherited = window.text_style();
    m->style = { inherited.size, inherited.line_height(), inherited.align, inherited.white_space,
        inherited.overflow };
    m->text = m_text;
    if (m_runs)
        m->styled = slice_runs(*m_runs, 0, m_text.size());
    else
        m->plain = run_for(inherited, m_text.size());
    // The key hashes the text and runs, so both must be set before this.
    m->key = text_hash(m->text, m->runs());
    // The runs carry every font field; what else the measure reads is folded in here.
    std::uint64_t content = m->key;
    // Multiplying carries a change only towards the high bits; the shift folds them back into the
    // low ones.
    auto mix = [&](std::uint64_t v) { content = (content ^ v) * 0x100000001b3ull, content ^= content >> 29; };
    // The bit pattern is mixed, as a cast to an integer would make 14.25 and 14.5 equal.
    auto bits = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return std::uint64_t(b);
    };
    mix(bits(m->style.size));
    mix(bits(m->style.line_height));
    mix(std::uint64_t(m->style.white_space) | std::uint64_t(m->style.overflow) << 8
        | std::uint64_t(m->style.align) << 16);
    LayoutStyle style;
    // The element holds what its box measures with, and its text, for as long as the box is asked (the
    // text is its own): the functions hold a plain pointer, which a function keeps without an
    // allocation of its own.
    Measured const* held = m;
    // The content hash goes in with its lowest bit set, so it is never zero.
    return window.request_measured_layout(
        style,
        [held](std::optional<float> kw, std::optional<float>, AvailableSpace aw, AvailableSpace) {
            return held->measure(kw, aw);
        },
        [held](Size) {
            auto laid = held->lay_out(std::nullopt);
            return laid->lines.empty() ? 0.f : laid->lines.front().rows()->baseline(held->style.line_height);
        },
        content | 1, [held] { return held->min_content_width(); }, true);
}

void TextElement::prepaint(Bounds bounds, Window&, App&)
{
    auto const& m = *m_measured;
    m_line_height = m.style.line_height;
    m_cut.clear();
    if (m.style.white_space != WhiteSpace::NoWrap) {
        m_laid = m.lay_out(bounds.size.width);
        return;
    }
    m_laid = m.lay_out(std::nullopt);
    if (m.style.overflow != TextOverflow::Ellipsis)
        return;
    auto const& whole = m_laid->lines;
    if (std::none_of(
            whole.begin(), whole.end(), [&](auto const& l) { return l.rows()->width() > bounds.size.width; }))
        return;
    // Where the line begins in the whole text, for slicing its runs. The newline is not in len(),
    // hence the extra one: in "ab\ncde" the second line starts at 3.
    std::size_t start = 0;
    for (auto const& l : whole) {
        if (l.rows()->width() > bounds.size.width) {
            auto runs = slice_runs(m.runs(), start, l.len());
            auto t = m.text_system->truncate(l.text(), m.style.size, runs, bounds.size.width);
            m_cut.push_back(m.text_system->shape_text(t.text, m.style.size, t.runs, std::nullopt).front());
        } else
            m_cut.push_back(l);
        start += l.len() + 1;
    }
    // Released only now, since `whole` refers into it.
    m_laid.reset();
}

void TextElement::paint(Bounds bounds, Window& window, App&)
{
    float y = bounds.top();
    for (auto const& l : lines()) {
        window.paint_text({ bounds.left(), y }, l.rows(), m_line_height);
        // An empty line still takes one row's height.
        y += float(std::max<std::size_t>(1, l.row_count())) * m_line_height;
    }
    if (m_handle) {
        m_handle->bounds = bounds;
        m_handle->line_height = m_line_height;
        m_handle->lines = lines();
    }
}

std::size_t TextLayout::closest_index_for_position(Point p) const
{
    float y = bounds.top();
    std::size_t offset = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        float h = float(std::max<std::size_t>(1, lines[i].row_count())) * line_height;
        // The last line takes whatever lies below it, and a point above the text falls to the
        // first. With 20-high lines from y 100 and a first line of length 5, y 130 asks the second
        // line at local y 10 and adds 6.
        if (p.y < y + h || i + 1 == lines.size())
            return offset
                + lines[i].closest_index_for_position({ p.x - bounds.left(), p.y - y }, line_height);
        offset += lines[i].len() + 1;
        y += h;
    }
    return 0;
}

std::optional<Point> TextLayout::position_for_index(std::size_t index) const
{
    float y = bounds.top();
    std::size_t offset = 0;
    for (auto const& l : lines) {
        // An index equal to the line's end stays on this line: after a length of 5, index 5 is its
        // end and 6 starts the next.
        if (index <= offset + l.len()) {
            auto p = l.position_for_index(index - offset, line_height);
            if (!p)
                return std::nullopt;
            return Point { bounds.left() + p->x, y + p->y };
        }
        offset += l.len() + 1;
        y += float(std::max<std::size_t>(1, l.row_count())) * line_height;
    }
    return std::nullopt;
}

std::optional<std::size_t> TextLayout::index_for_position(Point p) const
{
    float y = bounds.top();
    std::size_t offset = 0;
    for (auto const& l : lines) {
        float h = float(std::max<std::size_t>(1, l.row_count())) * line_height;
        // Unlike the closest lookup, a point outside the rows gives nothing. The top edge is
        // included and the bottom is not, so a shared edge belongs to the lower line.
        if (p.y >= y && p.y < y + h) {
            auto i = l.index_for_position({ p.x - bounds.left(), p.y - y }, line_height);
            if (!i)
                return std::nullopt;
            return offset + *i;
        }
        offset += l.len() + 1;
        y += h;
    }
    return std::nullopt;
}

} // namespace ui
