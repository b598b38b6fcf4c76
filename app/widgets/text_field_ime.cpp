// The input-method bridge: UTF-16 ranges in, byte ranges inside; compositions as marked text.

#include <app/widgets/text_field.hpp>

#include <ui/text/utf.hpp>

#include <algorithm>

namespace text_field {

// Without a range from the platform the target is the marked text, or else the selection, as for
// typed text.
Range TextField::target_range(std::optional<ui::Utf16Range> r) const
{
    if (r) {
        auto b = range_from_utf16(*r);
        // An inverted range from the platform is taken the right way round.
        return { std::min(b.start, b.end), std::max(b.start, b.end) };
    }
    return edited_or_selected();
}

void TextField::replace_text_in_range(std::optional<ui::Utf16Range> r, std::string_view s, Cx& cx)
{
    edit(target_range(r), normalise_breaks(s, multiline), cx);
}

void TextField::replace_and_mark_text_in_range(std::optional<ui::Utf16Range> r, std::string_view s,
    std::optional<ui::Utf16Range> selection_in_text, Cx& cx)
{
    Range target = target_range(r);
    // Recorded only when a composition begins, so its later steps add no undo states. The text is
    // spliced directly below because `replace` would record each step and drop the mark.
    if (!marked_range)
        history.record(cx.app().now(), EditKind::Other, text(), selected_range, selection_reversed);
    text().replace(target.start, target.end - target.start, s);
    selection_reversed = false;
    goal_x.reset();
    if (s.empty())
        marked_range.reset();
    else
        marked_range = Range { target.start, target.start + s.size() };
    // These offsets count from the start of `s`, not of the text. With the target at 10 and `s`
    // two kana of 3 bytes each, a caret at 1 becomes byte 3 and lands at 13.
    if (selection_in_text) {
        std::size_t a = ui::utf16_to_utf8_offset(s, selection_in_text->start);
        std::size_t z = ui::utf16_to_utf8_offset(s, selection_in_text->end);
        selected_range = { target.start + std::min(a, z), target.start + std::max(a, z) };
    } else
        selected_range = { target.start + s.size(), target.start + s.size() };
    changed(cx);
}

std::optional<ui::Bounds> TextField::bounds_for_range(ui::Utf16Range r, ui::Bounds e) const
{
    Range b = range_from_utf16(r);
    if (!multiline) {
        if (!last_line)
            return std::nullopt;
        float origin = e.left() - scroll_x;
        // Measured on what is drawn, so a masked field gives the place of its bullets.
        float x0 = last_line->x_for_index(display_index(b.start)),
              x1 = last_line->x_for_index(display_index(b.end));
        return ui::Bounds { { origin + x0, e.top() }, { x1 - x0, e.size.height } };
    }
    if (last_lines.empty())
        return std::nullopt;
    // Positions from the text's top-left: the line's top plus the position inside it.
    auto position = [&](std::size_t offset) -> std::optional<ui::Point> {
        std::size_t first = 0;
        float top = 0;
        for (auto const& l : last_lines) {
            // An offset at the end of a line belongs to that line, and the line feed counts for
            // one: with "ab\ncd", offset 2 is on the first line and offset 3 starts the second.
            if (first + l.len() >= offset) {
                auto p = l.position_for_index(offset - first, line_height);
                if (!p)
                    return std::nullopt;
                return ui::Point { p->x, top + p->y };
            }
            first += l.len() + 1;
            // A line that reports no rows still takes up the height of one.
            top += float(std::max<std::size_t>(1, l.row_count())) * line_height;
        }
        return std::nullopt;
    };
    auto p1 = position(b.start), p2 = position(b.end);
    if (!p1 || !p2)
        return std::nullopt;
    // For a range over several rows the width runs from the start's x to the larger of the two, so
    // it is never negative, and the height reaches the bottom of the end's row.
    return ui::Bounds { { e.left() + p1->x, e.top() + p1->y },
        { std::max(p1->x, p2->x) - p1->x, std::max(p1->y, p2->y) + line_height - p1->y } };
}

// The answer is in UTF-16 units, while the hit-testing inside works in bytes.
std::optional<std::size_t> TextField::character_index_for_point(ui::Point p) const
{
    if (!last_bounds)
        return std::nullopt;
    auto const& b = *last_bounds;
    if (p.x < b.left() || p.x > b.right() || p.y < b.top() || p.y > b.bottom())
        return std::nullopt;
    if (multiline) {
        if (last_lines.empty())
            return 0;
        return ui::utf8_to_utf16_offset(text(), offset_at(p).value_or(0));
    }
    if (!last_line)
        return std::nullopt;
    auto index = last_line->index_for_x(p.x - b.left() + scroll_x);
    if (!index)
        return std::nullopt;
    std::size_t byte = *index;
    // The hit is an offset among 3-byte bullets: 6 means two characters, which are then stepped
    // over in the real text to find their byte.
    if (masked) {
        std::size_t chars = byte / 3;
        byte = 0;
        for (std::size_t i = 0; i < chars && byte < text().size(); ++i)
            byte = ui::utf8_next(text(), byte);
    }
    return ui::utf8_to_utf16_offset(text(), std::min(byte, text().size()));
}

}
