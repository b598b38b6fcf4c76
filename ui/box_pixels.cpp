#include "box_pixels.hpp"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace ui {

namespace {

    using Four = std::uint32_t __attribute__((vector_size(16)));

    // Each byte of x times a / 255, rounded, two bytes at a time; x a pixel or four. These are inlined
    // into the loops over a row's pixels, whose calls cost a third of their work.
    template<typename T> [[gnu::always_inline]] inline T times(T x, std::uint32_t a)
    {
        T rb = (x & 0xff00ffu) * a + 0x800080u;
        rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
        T ag = ((x >> 8) & 0xff00ffu) * a + 0x800080u;
        ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
        return rb | ag;
    }

    // Premultiplied s over d, where s's alpha is `alpha`; each byte held at 255, which rounding could pass.
    template<typename T> [[gnu::always_inline]] inline T blend_over(std::uint32_t s, std::uint32_t alpha, T d)
    {
        T t = times(d, 255 - alpha);
        T rb = (t & 0xff00ffu) + (s & 0xff00ffu);
        T ag = ((t >> 8) & 0xff00ffu) + ((s >> 8) & 0xff00ffu);
        rb = (rb | ((rb >> 8) & 0x10001u) * 0xffu) & 0xff00ffu;
        ag = (ag | ((ag >> 8) & 0x10001u) * 0xffu) & 0xff00ffu;
        return rb | (ag << 8);
    }

    // The same four pixels at a time, in sixteen-bit lanes (a byte apart in each, two to a pixel): no
    // lane's sum passes its sixteen bits, and a lane's product is one instruction where a pixel's is not.
    using Lanes = std::uint16_t __attribute__((vector_size(16)));

    [[gnu::always_inline]] inline Lanes lanes_times(Lanes v, Lanes a)
    {
        v = v * a + 0x80;
        return (v + (v >> 8)) >> 8;
    }

    [[gnu::always_inline]] inline Four joined(Lanes rb, Lanes ag)
    {
        return Four(rb) | (Four(ag) << 8);
    }

    [[gnu::always_inline]] inline Four blend_over(std::uint32_t s, std::uint32_t alpha, Four d)
    {
        Lanes m = Lanes {} + std::uint16_t(255 - alpha);
        Lanes rb = lanes_times(Lanes(d & 0xff00ffu), m) + Lanes(Four {} + (s & 0xff00ffu));
        Lanes ag = lanes_times(Lanes((d >> 8) & 0xff00ffu), m) + Lanes(Four {} + ((s >> 8) & 0xff00ffu));
        rb = (rb | ((rb >> 8) & 1) * 0xff) & 0xff;
        ag = (ag | ((ag >> 8) & 1) * 0xff) & 0xff;
        return joined(rb, ag);
    }

    [[gnu::always_inline]] inline std::uint32_t over_one(std::uint32_t s, std::uint32_t d)
    {
        return blend_over(s, s >> 24, d);
    }

    using Bytes = std::uint8_t __attribute__((vector_size(4)));

    // Pixels [0, n) of a row, each with its own coverage of src over it; four at a time, four uncovered
    // passed over. The same bytes as over_one(times(src, m), d) a pixel.
    [[gnu::always_inline]] inline void cover_run(
        std::uint32_t* row, std::uint8_t const* cover, int n, std::uint32_t src)
    {
        Lanes const src_rb = Lanes(Four {} + (src & 0xff00ffu));
        Lanes const src_ag = Lanes(Four {} + ((src >> 8) & 0xff00ffu));
        int x = 0;
        for (; x + 4 <= n; x += 4) {
            std::uint32_t any;
            std::memcpy(&any, cover + x, 4);
            if (any == 0)
                continue;
            Four const m = __builtin_convertvector(std::bit_cast<Bytes>(any), Four);
            Lanes const mm = Lanes(m | (m << 16));
            Lanes s_rb = lanes_times(src_rb, mm), s_ag = lanes_times(src_ag, mm);
            Four const rest = 255 - (Four(s_ag) >> 16);
            Lanes const ia = Lanes(rest | (rest << 16));
            Four d;
            std::memcpy(&d, row + x, sizeof d);
            Lanes rb = lanes_times(Lanes(d & 0xff00ffu), ia) + s_rb;
            Lanes ag = lanes_times(Lanes((d >> 8) & 0xff00ffu), ia) + s_ag;
            // Each lane at most 510: held at 255.
            rb = rb > 255 ? 255 : rb;
            ag = ag > 255 ? 255 : ag;
            d = joined(rb, ag);
            std::memcpy(row + x, &d, sizeof d);
        }
        for (; x < n; ++x)
            if (std::uint8_t m = cover[x])
                row[x] = over_one(m == 255 ? src : times(src, m), row[x]);
    }

    bool has_inner(RoundedShape const& s)
    {
        return s.ring && s.inner_right > s.inner_left && s.inner_bottom > s.inner_top;
    }

    // A run of one row at one coverage, four pixels at a time or more. Inlined into each loop over rows:
    // a narrow box's rows cost more in the call than in their pixels.
    [[gnu::always_inline]] inline void fill_run(
        std::uint32_t* row, int from, int to, std::uint32_t src, std::uint8_t m)
    {
        if (m == 0 || from >= to)
            return;
        std::uint32_t s = m == 255 ? src : times(src, m);
        std::uint32_t alpha = s >> 24;
        int x = from;
        if (alpha == 255) {
            // Sixteen at a time, and the last four written again over the end rather than one by one.
            Four four = { s, s, s, s };
            if (to - from < 4) {
                for (; x < to; ++x)
                    row[x] = s;
                return;
            }
            for (; x + 16 <= to; x += 16) {
                std::memcpy(row + x, &four, sizeof four);
                std::memcpy(row + x + 4, &four, sizeof four);
                std::memcpy(row + x + 8, &four, sizeof four);
                std::memcpy(row + x + 12, &four, sizeof four);
            }
            if (x + 8 <= to) {
                std::memcpy(row + x, &four, sizeof four);
                std::memcpy(row + x + 4, &four, sizeof four);
                x += 8;
            }
            if (x + 4 <= to)
                std::memcpy(row + x, &four, sizeof four), x += 4;
            if (x < to)
                std::memcpy(row + to - 4, &four, sizeof four);
            return;
        }
        for (; x + 4 <= to; x += 4) {
            Four d;
            std::memcpy(&d, row + x, sizeof d);
            d = blend_over(s, alpha, d);
            std::memcpy(row + x, &d, sizeof d);
        }
        for (; x < to; ++x)
            row[x] = blend_over(s, alpha, row[x]);
    }

} // namespace

void rounded_box_path(cairo_t* cr, double l, double t, double r, double b, Corners<float> c)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, r - c.top_right, t + c.top_right, c.top_right, -M_PI / 2, 0);
    cairo_arc(cr, r - c.bottom_right, b - c.bottom_right, c.bottom_right, 0, M_PI / 2);
    cairo_arc(cr, l + c.bottom_left, b - c.bottom_left, c.bottom_left, M_PI / 2, M_PI);
    cairo_arc(cr, l + c.top_left, t + c.top_left, c.top_left, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

std::uint32_t BoxPixels::pixel(Hsla colour)
{
    for (auto const& [c, pixel] : m_pixels)
        if (c == colour)
            return pixel;
    std::uint32_t pixel = 0;
    cairo_surface_t* one = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(&pixel), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(one);
    auto rgba = to_rgba(colour);
    cairo_set_source_rgba(cr, rgba.r, rgba.g, rgba.b, rgba.a);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(one);
    cairo_surface_destroy(one);
    if (m_pixels.size() >= 256)
        m_pixels.clear();
    m_pixels.emplace_back(colour, pixel);
    return pixel;
}

std::shared_ptr<BoxPixels::Mask const> BoxPixels::end(
    RoundedShape const& s, bool left, int x0, int y0, int width, int height)
{
    bool inner = has_inner(s);
    // std::lround's, in a few instructions: a half and less is added away from zero, and cut.
    auto q = [](double v) {
        double t = v * 256;
        return std::int32_t(std::int64_t(t + std::copysign(0.49999999999999994, t)));
    };
    auto const& r = s.radii;
    auto const& ir = s.inner_radii;
    double ox = x0, oy = y0;
    Key key = left ? Key { 0, width, height, q(s.left - ox), q(s.top - oy), q(s.bottom - oy), q(r.top_left),
        q(r.bottom_left), inner, 0, 0, 0, 0, 0 }
                   : Key { 1, width, height, q(s.right - ox), q(s.top - oy), q(s.bottom - oy), q(r.top_right),
                         q(r.bottom_right), inner, 0, 0, 0, 0, 0 };
    if (inner) {
        key[9] = q((left ? s.inner_left : s.inner_right) - ox);
        key[10] = q(s.inner_top - oy);
        key[11] = q(s.inner_bottom - oy);
        key[12] = q(left ? ir.top_left : ir.top_right);
        key[13] = q(left ? ir.bottom_left : ir.bottom_right);
    }
    std::uint32_t h = 0;
    for (auto v : key)
        h = (h ^ std::uint32_t(v)) * 0x01000193u;
    auto& recent = m_recent[(h >> 16) % m_recent.size()];
    if (recent.mask && recent.key == key)
        return recent.mask;
    if (auto* hit = m_ends.find(key)) {
        recent = { key, *hit };
        return *hit;
    }
    auto m = std::make_shared<Mask>();
    m->width = width, m->height = height;
    m->stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    m->cover.assign(std::size_t(m->stride) * std::size_t(height), 0);
    cairo_surface_t* ms
        = cairo_image_surface_create_for_data(m->cover.data(), CAIRO_FORMAT_A8, width, height, m->stride);
    cairo_t* cr = cairo_create(ms);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    rounded_box_path(cr, s.left - ox, s.top - oy, s.right - ox, s.bottom - oy, r);
    if (inner) {
        rounded_box_path(
            cr, s.inner_left - ox, s.inner_top - oy, s.inner_right - ox, s.inner_bottom - oy, ir);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ms);
    cairo_surface_destroy(ms);
    recent = { key, m };
    return m_ends.insert(key, m, m->cover.size());
}

bool BoxPixels::fill_small(
    cairo_t* cr, cairo_surface_t* target, Bounds box, float scale, Hsla colour, Area limit)
{
    // cairo takes the corner to device space and each side as a distance, each to 24.8 fixed point
    // (to the nearest, halves to even), and fills what those cover: at the same fractions the same.
    auto fixed = [&](float v) { return std::nearbyint(double(v) * double(scale) * 256); };
    double fl = fixed(box.left()), ft = fixed(box.top()), fw = fixed(box.size.width),
           fh = fixed(box.size.height);
    constexpr double far = 1 << 30;
    for (double v : { fl, ft, fw, fh })
        if (!(std::abs(v) < far))
            return false;
    auto l = std::int64_t(fl), t = std::int64_t(ft), w = std::int64_t(fw), h = std::int64_t(fh);
    if (w <= 0 || h <= 0)
        return false;
    int x0 = int(l >> 8), y0 = int(t >> 8), x1 = int((l + w + 255) >> 8), y1 = int((t + h + 255) >> 8);
    if ((x1 - x0) * (y1 - y0) > small_pixels)
        return false;
    int xa = std::max(x0, limit.x), xb = std::min(x1, limit.x + limit.w);
    int ya = std::max(y0, limit.y), yb = std::min(y1, limit.y + limit.h);
    if (xa >= xb || ya >= yb)
        return true;
    auto rgba = to_rgba(colour);
    auto bits = [](float v) {
        std::int32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::array<std::int32_t, 12> key { std::int32_t(l & 255), std::int32_t(t & 255), std::int32_t(w),
        std::int32_t(h), xa - x0, ya - y0, xb - xa, yb - ya, bits(rgba.r), bits(rgba.g), bits(rgba.b),
        bits(rgba.a) };
    cairo_surface_flush(target);
    auto* data = cairo_image_surface_get_data(target);
    auto stride = std::ptrdiff_t(cairo_image_surface_get_stride(target));
    auto row = [&](int y) { return reinterpret_cast<std::uint32_t*>(data + y * stride) + xa; };
    int width = xb - xa, count = width * (yb - ya);
    std::array<std::uint32_t, small_pixels> under;
    for (int y = ya; y < yb; ++y)
        std::memcpy(under.data() + (y - ya) * width, row(y), std::size_t(width) * 4);
    auto const same = [&](Small const& s) {
        return s.count == count && s.key == key
            && std::memcmp(s.under.data(), under.data(), std::size_t(count) * 4) == 0;
    };
    if (auto hit = std::find_if(m_small.begin(), m_small.end(), same); hit != m_small.end()) {
        for (int y = ya; y < yb; ++y)
            std::memcpy(row(y), hit->drawn.data() + (y - ya) * width, std::size_t(width) * 4);
        cairo_surface_mark_dirty_rectangle(target, xa, ya, width, yb - ya);
        return true;
    }
    cairo_set_source_rgba(cr, rgba.r, rgba.g, rgba.b, rgba.a);
    cairo_rectangle(cr, box.left(), box.top(), box.size.width, box.size.height);
    cairo_fill(cr);
    cairo_surface_flush(target);
    auto& kept = m_small[m_next_small++ % m_small.size()];
    kept.key = key, kept.count = count, kept.under = under;
    for (int y = ya; y < yb; ++y)
        std::memcpy(kept.drawn.data() + (y - ya) * width, row(y), std::size_t(width) * 4);
    return true;
}

bool BoxPixels::mask(cairo_surface_t* target, std::uint8_t const* mask, int width, int height, int stride,
    double x, double y, Hsla colour, Area limit)
{
    constexpr double far = 1 << 20;
    double fx = x * 65536, fy = y * 65536;
    if (!(std::abs(x) < far) || !(std::abs(y) < far) || std::floor(fx) != fx || std::floor(fy) != fy)
        return false;
    auto ox = std::int64_t(fx), oy = std::int64_t(fy);
    // The device pixels a sample can reach: from the one holding the mask's corner to one past its end.
    int x0 = int(ox >> 16), y0 = int(oy >> 16);
    int xa = std::max(x0, limit.x), xb = std::min(x0 + width + 1, limit.x + limit.w);
    int ya = std::max(y0, limit.y), yb = std::min(y0 + height + 1, limit.y + limit.h);
    std::uint32_t src = pixel(colour);
    if (xa >= xb || ya >= yb || src == 0)
        return true;
    cairo_surface_flush(target);
    auto* data = cairo_image_surface_get_data(target);
    auto row_stride = std::ptrdiff_t(cairo_image_surface_get_stride(target));
    // A device pixel's centre in the mask, less half a pixel: its first sample, and the weight of the
    // next, in 16.16. The weights are the offset's fraction's, the same at every pixel.
    std::int64_t sx = std::int64_t(xa) * 65536 - ox, sy = std::int64_t(ya) * 65536 - oy;
    int u0 = int(sx >> 16), v0 = int(sy >> 16);
    std::uint32_t dx = std::uint32_t((sx >> 9) & 127) << 1, dy = std::uint32_t((sy >> 9) & 127) << 1;
    std::uint32_t const w00 = (256 - dx) * (256 - dy), w10 = dx * (256 - dy), w01 = (256 - dx) * dy,
                        w11 = dx * dy;
    // The two mask rows a device row samples, with nothing past their ends ([u + 1] is column u), and
    // the row's coverage.
    int n = xb - xa;
    std::vector<std::uint8_t> rows(2 * std::size_t(width + 3) + std::size_t(n));
    std::uint8_t* upper = rows.data();
    std::uint8_t* lower = upper + width + 3;
    std::uint8_t* cover = lower + width + 3;
    auto take = [&](std::uint8_t* to, int v) {
        if (v >= 0 && v < height)
            std::memcpy(to + 1, mask + std::ptrdiff_t(v) * stride, std::size_t(width));
        else
            std::memset(to + 1, 0, std::size_t(width));
    };
    bool whole = dx == 0 && dy == 0;
    for (int py = ya; py < yb; ++py) {
        int v = v0 + (py - ya);
        take(upper, v);
        std::uint8_t const* line = upper + (u0 + 1);
        if (!whole) {
            take(lower, v + 1);
            for (int k = 0, u = u0 + 1; k < n; ++k, ++u)
                cover[k] = std::uint8_t(
                    (upper[u] * w00 + upper[u + 1] * w10 + lower[u] * w01 + lower[u + 1] * w11) >> 16);
            line = cover;
        }
        cover_run(reinterpret_cast<std::uint32_t*>(data + py * row_stride) + xa, line, n, src);
    }
    cairo_surface_mark_dirty_rectangle(target, xa, ya, xb - xa, yb - ya);
    return true;
}

void BoxPixels::fill(cairo_surface_t* target, Area area, Hsla colour)
{
    cairo_surface_flush(target);
    auto* data = cairo_image_surface_get_data(target);
    auto stride = std::ptrdiff_t(cairo_image_surface_get_stride(target));
    std::uint32_t src = pixel(colour);
    for (int y = area.y; y < area.y + area.h; ++y)
        fill_run(reinterpret_cast<std::uint32_t*>(data + y * stride), area.x, area.x + area.w, src, 255);
    cairo_surface_mark_dirty_rectangle(target, area.x, area.y, area.w, area.h);
}

namespace {

    // The columns between the ends: clear of every corner, and of the inside's sides.
    std::pair<double, double> middle_columns(RoundedShape const& s)
    {
        auto const& r = s.radii;
        auto const& ir = s.inner_radii;
        double lx = s.left + std::max(r.top_left, r.bottom_left);
        double rx = s.right - std::max(r.top_right, r.bottom_right);
        if (has_inner(s)) {
            lx = std::max(lx, s.inner_left + std::max(ir.top_left, ir.bottom_left));
            rx = std::min(rx, s.inner_right - std::max(ir.top_right, ir.bottom_right));
        }
        return { lx, rx };
    }

    // An end's pixels one by one over columns [from, to), each by its coverage.
    [[gnu::always_inline]] inline void blend_end(std::uint32_t* row, std::uint8_t const* cover, int origin,
        int from, int to, std::uint32_t src, bool opaque)
    {
        for (int x = from; x < to; ++x)
            if (std::uint8_t m = cover[x - origin]; m == 255 && opaque)
                row[x] = src;
            else if (m != 0)
                row[x] = over_one(m == 255 ? src : times(src, m), row[x]);
    }

    // Row y's run of the middle's coverage over columns [from, to), but for the hole where it crosses it.
    [[gnu::always_inline]] inline void fill_around(std::uint32_t* row, int y, int from, int to,
        BoxPixels::Area const* hole, std::uint32_t src, std::uint8_t m)
    {
        if (hole && y >= hole->y && y < hole->y + hole->h && hole->x < to && hole->x + hole->w > from) {
            fill_run(row, from, hole->x, src, m);
            fill_run(row, hole->x + hole->w, to, src, m);
        } else
            fill_run(row, from, to, src, m);
    }

} // namespace

bool BoxPixels::fill(
    cairo_surface_t* target, RoundedShape const& s, Hsla colour, Area limit, Area const* hole)
{
    constexpr int most_rows = 2048;
    constexpr double far = 1 << 24; // device pixels past which a box is left to cairo
    for (double v : { s.left, s.top, s.right, s.bottom })
        if (!(std::abs(v) < far))
            return false;
    auto [lx, rx] = middle_columns(s);
    int x0 = int(std::floor(s.left)), x1 = int(std::ceil(s.right));
    int y0 = int(std::floor(s.top)), y1 = int(std::ceil(s.bottom));
    int cl = int(std::ceil(lx)), cr = int(std::floor(rx));
    if (cr < cl + 1 || y1 <= y0 || y1 - y0 > most_rows)
        return false;
    int xa = std::max(x0, limit.x), xb = std::min(x1, limit.x + limit.w);
    int ya = std::max(y0, limit.y), yb = std::min(y1, limit.y + limit.h);
    if (xa >= xb || ya >= yb)
        return true;
    // The left end's mask reaches one column into the middle: that column's coverage is every middle one's.
    // A limit between the ends (a small rectangle redrawn in a wide box) takes the middle's coverage alone.
    bool middle = !hole && xa >= cl && xb <= cr;
    auto lm = end(s, true, x0, y0, cl - x0 + 1, y1 - y0);
    auto rm = x1 > cr && !middle ? end(s, false, cr, y0, x1 - cr, y1 - y0) : nullptr;

    cairo_surface_flush(target);
    auto* data = cairo_image_surface_get_data(target);
    auto stride = std::ptrdiff_t(cairo_image_surface_get_stride(target));
    std::uint32_t src = pixel(colour);
    bool opaque = (src >> 24) == 255;
    // Pixels of an end one by one, columns [from, to) of the image.
    auto each = [&](std::uint32_t* row, std::uint8_t const* cover, int origin, int from, int to) {
        blend_end(row, cover, origin, std::max(from, xa), std::min(to, xb), src, opaque);
    };
    int lw = cl - x0 + 1, rw = x1 - cr;
    for (int y = ya; y < yb; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        std::uint8_t const* left = lm->row(y - y0);
        std::uint8_t const* right = rm ? rm->row(y - y0) : nullptr;
        // The middle's coverage, and the run of it that reaches into each end: one run across.
        std::uint8_t m = left[lw - 1];
        int a = lw - 1, b = 0;
        if (middle) {
            fill_run(row, xa, xb, src, m);
            continue;
        }
        while (a > 0 && left[a - 1] == m)
            --a;
        while (b < rw && right[b] == m)
            ++b;
        each(row, left, x0, x0, x0 + a);
        int from = std::max(x0 + a, xa), to = std::min(cr + b, xb);
        fill_around(row, y, from, to, hole, src, m);
        if (right)
            each(row, right, cr, cr + b, x1);
    }
    cairo_surface_mark_dirty_rectangle(target, xa, ya, xb - xa, yb - ya);
    return true;
}

}
