/*
 * Converts colours between a packed 0xRRGGBB integer, HSLA and RGBA.
 */
#include <ui/geometry.hpp>

namespace ui {

Hsla rgb(std::uint32_t hex)
{
    float r = ((hex >> 16) & 0xff) / 255.f, g = ((hex >> 8) & 0xff) / 255.f, b = (hex & 0xff) / 255.f;
    float mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    float l = (mx + mn) / 2, d = mx - mn;
    // Greys return here because the hue below divides by d.
    if (d == 0)
        return { 0, 0, l, 1 };
    float s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    float h;
    // Hue is counted in sixths of a turn; adding 6 when g < b keeps it from going negative:
    // 0xff0080 gives about 5.5, returned as 0.916.
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return { h / 6, s, l, 1 };
}

Rgba to_rgba(Hsla c)
{
    auto hue = [](float p, float q, float t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.f / 6)
            return p + (q - p) * 6 * t;
        if (t < 1.f / 2)
            return q;
        if (t < 2.f / 3)
            return p + (q - p) * (2.f / 3 - t) * 6;
        return p;
    };
    if (c.s == 0)
        return { c.l, c.l, c.l, c.a };
    // Drops whole turns, so 1.25 and -0.75 both become 0.25, leaving the helper at most one turn
    // to correct.
    float h = c.h - std::floor(c.h);
    float q = c.l < 0.5f ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    float p = 2 * c.l - q;
    return { hue(p, q, h + 1.f / 3), hue(p, q, h), hue(p, q, h - 1.f / 3), c.a };
}

} // namespace ui
