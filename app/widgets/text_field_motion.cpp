// Caret and selection motion, visual rows, hit-testing and the mouse, over the layout of the
// last paint.

#include <app/widgets/text_field.hpp>

#include <base/text.hpp>
#include <ui/text/utf.hpp>

#include <algorithm>

namespace text_field {

namespace {

    char32_t char_at(std::string_view s, std::size_t i)
    {
        int n = base::text::sequence_at(s, i);
        return n > 0 ? base::text::decode_at(s, i, n) : U'\uFFFD';
    }

    // One stored logical line with where it starts in the text and where it sits.
    struct Placed {
        // Points into the vector given to `place`, so a Placed is good only until the stored
        // layout changes; the methods below build it afresh on each call.
        ui::WrappedLine const* line;
        std::size_t first;
        float top;
        float height;
    };

    // Stacks the lines from the top. With h = 20, a line of 5 bytes in two rows and one of 3 bytes
    // in one row start at bytes 0 and 6 (the line feed counts for one) and at tops 0 and 40.
    std::vector<Placed> place(std::vector<ui::WrappedLine> const& lines, float h)
    {
        std::vector<Placed> out;
        std::size_t first = 0;
        float top = 0;
        for (auto const& l : lines) {
            float height = float(std::max<std::size_t>(1, l.row_count())) * h;
            out.push_back({ &l, first, top, height });
            first += l.len() + 1;
            top += height;
        }
        return out;
    }

    // The line whose band holds y; the last takes everything below.
    Placed const& at_y(std::vector<Placed> const& placed, float y)
    {
        // The list must not be empty, or there is no last line to fall back on; callers return
        // early when nothing has been laid out. A y above the text gets the first line.
        for (auto const& p : placed)
            if (y < p.top + p.height)
                return p;
        return placed.back();
    }

    // The first line that reaches the offset wins, so a caret just before a line feed stays on the
    // line it ends. Null means the offset lies beyond the stored layout, as it can when the text
    // has grown since the last paint.
    Placed const* holding(std::vector<Placed> const& placed, std::size_t offset)
    {
        for (auto const& p : placed)
            if (p.first + p.line->len() >= offset)
                return &p;
        return nullptr;
    }

    std::size_t closest(Placed const& p, ui::Point at, float h)
    {
        // `at` is relative to the line's top-left; the result is a byte offset in the whole text.
        return p.first + std::min(p.line->closest_index_for_position(at, h), p.line->len());
    }

    struct Spot {
        Placed const* line;
        ui::Point pos; // relative to the line's top-left
    };

    std::optional<Spot> spot_of(std::vector<Placed> const& placed, std::size_t offset, float h)
    {
        auto const* p = holding(placed, offset);
        if (!p)
            return std::nullopt;
        auto pos = p->line->position_for_index(offset - p->first, h);
        if (!pos)
            return std::nullopt;
        return Spot { p, *pos };
    }

}

void TextField::collapse_to(std::size_t offset)
{
    offset = std::min(offset, text().size());
    selected_range = { offset, offset };
    selection_reversed = false;
}

// The anchor stays put and the head moves, even across it: { 2, 5 } anchored at 2 and extended to
// 0 becomes { 0, 2 }, reversed, with the head at 0.
void TextField::extend_to(std::size_t offset)
{
    offset = std::min(offset, text().size());
    std::size_t a = anchor();
    selected_range = { std::min(offset, a), std::max(offset, a) };
    selection_reversed = offset < a;
}

void TextField::left()
{
    goal_x.reset();
    // With a selection, the key only collapses it to its left edge and moves no further.
    collapse_to(selected_range.is_empty() ? prev_boundary(caret()) : selected_range.start);
}

void TextField::right()
{
    goal_x.reset();
    collapse_to(selected_range.is_empty() ? next_boundary(caret()) : selected_range.end);
}

void TextField::select_left()
{
    goal_x.reset();
    // Moves the head, which is the start of a reversed selection; `caret` is its end whatever the
    // direction.
    extend_to(prev_boundary(head()));
}

void TextField::select_right()
{
    goal_x.reset();
    extend_to(next_boundary(head()));
}

void TextField::select_all()
{
    goal_x.reset();
    selected_range = { 0, text().size() };
    selection_reversed = false;
}

// The edge of the visual row in a multi-line field, found by hit-testing its far left or right in
// the last layout. Where there is no layout, or it does not reach the offset, the edge of the
// logical line stands in.
std::size_t TextField::row_edge(std::size_t offset, bool end) const
{
    if (!multiline)
        return end ? text().size() : 0;
    auto logical = [&] {
        auto r = line_range(text(), offset);
        return end ? std::min(r.end, text().size()) : r.start;
    };
    if (last_lines.empty())
        return logical();
    float h = line_height;
    auto placed = place(last_lines, h);
    auto spot = spot_of(placed, offset, h);
    if (!spot)
        return logical();
    // Aims at the middle of the row, as a y on the border between two rows could be taken for
    // either.
    float y = spot->line->top + spot->pos.y + h / 2;
    auto const& row = at_y(placed, y);
    float yy = std::max(0.f, y - row.top);
    // The large x lies beyond the row's end, so the closest index is the last one on it.
    std::size_t got = closest(row, { end ? 100000.f : 0.f, yy }, h);
    return std::min(got, text().size());
}

std::size_t TextField::line_start(std::size_t offset) const
{
    return row_edge(offset, false);
}

std::size_t TextField::line_end(std::size_t offset) const
{
    return row_edge(offset, true);
}

void TextField::vertical(bool down, bool select)
{
    // Where there is no row to go to, up means the start of the text and down its end; a
    // single-line field does this for every press.
    std::size_t fallback = down ? text().size() : 0;
    auto go = [&](std::size_t target) {
        if (select)
            extend_to(target);
        else
            collapse_to(target);
    };
    if (!multiline || text().empty() || last_lines.empty()) {
        goal_x.reset();
        return go(fallback);
    }
    std::size_t from = head();
    // Plain motion out of a selection starts at the edge it moves towards, not at the head.
    if (!select && !selected_range.is_empty())
        from = down ? selected_range.end : selected_range.start;
    float h = line_height;
    auto placed = place(last_lines, h);
    auto spot = spot_of(placed, from, h);
    if (!spot) {
        goal_x.reset();
        return go(fallback);
    }
    float y = spot->line->top + spot->pos.y;
    // The column survives a run of presses: from x = 80 through a short row that ends at 30, the
    // next long row is entered at 80 again.
    float x = goal_x ? *goal_x : spot->pos.x;
    float target_top = down ? y + h : y - h;
    float total = placed.back().top + placed.back().height;
    std::size_t target;
    // With rows of 20 and a total of 60, up from the row at 0 aims at -20 and gives the text's
    // start; down from the row at 40 aims at 60 and gives its end.
    if (target_top < 0)
        target = 0;
    else if (target_top >= total)
        target = text().size();
    else {
        float mid = target_top + h / 2;
        auto const& row = at_y(placed, mid);
        target = std::min(closest(row, { x, std::max(0.f, mid - row.top) }, h), text().size());
    }
    go(target);
    // Keeps the column wanted, not the one reached. Horizontal moves, edits and clicks reset it,
    // so a new run starts from the caret's own x.
    goal_x = x;
}

std::optional<std::size_t> TextField::offset_at(ui::Point p) const
{
    // Tested first because the layout of an empty field may be that of its placeholder, whose
    // offsets mean nothing in the text.
    if (text().empty())
        return 0;
    if (multiline) {
        if (!last_bounds)
            return std::nullopt;
        if (last_lines.empty())
            return 0;
        auto placed = place(last_lines, line_height);
        ui::Point rel = p - last_bounds->origin;
        auto const& row = at_y(placed, rel.y);
        // Clamped because the layout is that of the last paint and may be longer than the text is
        // now.
        return std::min(closest(row, { rel.x, std::max(0.f, rel.y - row.top) }, line_height), text().size());
    }
    if (!last_bounds || !last_line)
        return std::nullopt;
    std::size_t index = last_line->closest_index_for_x(p.x - last_bounds->left() + scroll_x);
    if (masked) {
        // From an offset among 3-byte bullets to a count of characters, then to the byte where
        // that many end.
        std::size_t chars = index / 3, byte = 0;
        for (std::size_t i = 0; i < chars && byte < text().size(); ++i)
            byte = ui::utf8_next(text(), byte);
        index = byte;
    }
    return std::min(index, text().size());
}

void TextField::mouse_down(ui::MouseDownEvent const& e, Cx& cx)
{
    auto hit = offset_at(e.position);
    if (!hit)
        return;
    std::size_t o = *hit;
    goal_x.reset();
    if (e.click_count == 2) {
        // A double click takes the whole text of a single-line field.
        if (!multiline || text().empty())
            selected_range = { 0, multiline ? 0 : text().size() };
        else {
            // At the end of the text there is no character to the right, so the one before
            // decides.
            std::size_t at = o < text().size() ? o : ui::utf8_prev(text(), o);
            char32_t c = char_at(text(), at);
            auto class_of = [](char32_t ch) {
                return std::pair { is_word_char(ch), base::text::is_white_space(ch) };
            };
            auto cls = class_of(c);
            // A word or a run of white space is taken whole, growing both ways while the class
            // stays the same; other characters are taken singly. In "foo.bar" a hit at 1 selects {
            // 0, 3 } and one at 3 selects only the dot, { 3, 4 }.
            if (cls.first || cls.second) {
                std::size_t a = o, z = o;
                while (a > 0 && class_of(char_at(text(), ui::utf8_prev(text(), a))) == cls)
                    a = ui::utf8_prev(text(), a);
                while (z < text().size() && class_of(char_at(text(), z)) == cls)
                    z = ui::utf8_next(text(), z);
                selected_range = { a, z };
            } else
                selected_range = o < text().size() ? Range { o, ui::utf8_next(text(), o) }
                                                   : Range { ui::utf8_prev(text(), o), o };
        }
        selection_reversed = false;
    } else if (e.click_count >= 3) {
        // The logical line, however many rows it wraps to, without its line feed.
        selected_range = multiline ? line_range(text(), o) : Range { 0, text().size() };
        selection_reversed = false;
    } else {
        if (e.modifiers.shift)
            extend_to(o);
        else
            collapse_to(o);
        // Only a single click starts a drag, and its anchor is the one just set, or the earlier
        // one when shift was held.
        selecting = true;
    }
    cx.notify();
}

void TextField::mouse_drag(ui::Point p, Cx& cx)
{
    if (!selecting)
        return;
    // A point that cannot be placed leaves the selection as it was.
    if (auto o = offset_at(p)) {
        extend_to(*o);
        cx.notify();
    }
}

}
