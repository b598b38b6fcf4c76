/*
 * Lays a refinement over a text style in place. Size is settled before line height, which may be a
 * percentage of it.
 */
#include <ui/style.hpp>

namespace ui {

void TextStyle::refine(TextStyleRefinement const& r, float rem)
{
    if (r.family)
        family = *r.family;
    if (r.size)
        size = r.size->resolve(rem, size).value_or(size);
    if (r.weight)
        weight = *r.weight;
    if (r.style)
        style = *r.style;
    if (r.color)
        color = *r.color;
    if (r.background)
        background = *r.background;
    if (r.line_height_factor) {
        line_height_factor = *r.line_height_factor;
        line_height_px.reset();
    }
    // Beats a factor in the same refinement: 150 percent at size 20 gives 30 px, while auto falls
    // back to the factor.
    if (r.line_height)
        line_height_px = r.line_height->resolve(rem, size);
    if (r.align)
        align = *r.align;
    if (r.white_space)
        white_space = *r.white_space;
    if (r.overflow)
        overflow = *r.overflow;
    if (r.underline)
        underline = *r.underline;
    if (r.strikethrough)
        strikethrough = *r.strikethrough;
}

} // namespace ui
