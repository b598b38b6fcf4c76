#pragma once

// Rounded boxes, and the rings of their borders, written straight into an image surface's pixels. cairo
// scan-converts a rounded path over every row it spans and composites each row's spans, and that was half
// of what a frame's rasterising did. Between its two ends a box's columns are all alike, so only the ends
// need the coverage cairo gives them: each end's is made once, by cairo, and kept.

#include <ui/geometry.hpp>
#include <ui/lru_cache.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ui {

// A rounded box in device pixels, its radii clamped to its size. A ring is the box less `inner` (its inside
// within the border), or the whole box where that is empty.
struct RoundedShape {
    double left = 0, top = 0, right = 0, bottom = 0;
    Corners<float> radii;
    bool ring = false;
    double inner_left = 0, inner_top = 0, inner_right = 0, inner_bottom = 0;
    Corners<float> inner_radii;
};

// A rounded box's path, its corners' arcs clockwise from the top right's.
void rounded_box_path(
    cairo_t* cr, double left, double top, double right, double bottom, Corners<float> radii);

class BoxPixels {
public:
    // Device pixels.
    struct Area {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // The pixel cairo paints a colour as, premultiplied; found once by painting it.
    std::uint32_t pixel(Hsla colour);
    // A rectangle of the pixels of `target` (an ARGB32 image), within the surface, painted in `colour`.
    void fill(cairo_surface_t* target, Area area, Hsla colour);
    // The shape painted in `colour` over the pixels of `target` (an ARGB32 image) within `limit`, which
    // lies within the surface; the pixels of `hole`, which something opaque covers next, may be left as
    // they are. False, with nothing written, for a shape it does not draw: one with too few columns
    // between its ends, or one too tall to keep the coverage of its ends.
    bool fill(cairo_surface_t* target, RoundedShape const& shape, Hsla colour, Area limit, Area const* hole);
    // A small rectangle (a caret) at fractions of a pixel, `box` in the user space of `cr` at `scale`,
    // filled in `colour` as cairo fills it through `cr`, which draws into `target` clipped to `limit`:
    // cairo's pixels over the same pixels, at the same fractions, are kept and written again, as its
    // fill of so few pixels costs more than many straight ones. False, with nothing drawn, where the
    // rectangle is not small.
    bool fill_small(cairo_t* cr, cairo_surface_t* target, Bounds box, float scale, Hsla colour, Area limit);

    // An A8 mask composited in `colour` over `target` (an ARGB32 image) within `limit`, its pixel (0, 0)
    // at device (x, y), as cairo composites it unscaled: where (x, y) is whole, each mask pixel over its
    // own; else each device pixel takes the mask bilinearly at its centre, as pixman samples it (16.16
    // fixed point, seven bits of weight, nothing past the edges). False, with nothing drawn, where x or
    // y is not exact in 16.16.
    bool mask(cairo_surface_t* target, std::uint8_t const* mask, int width, int height, int stride, double x,
        double y, Hsla colour, Area limit);

private:
    struct Mask {
        int width = 0, height = 0, stride = 0;
        std::vector<std::uint8_t> cover;
        std::uint8_t const* row(int y) const { return cover.data() + std::size_t(y) * std::size_t(stride); }
    };
    using Key = std::array<std::int32_t, 14>;
    // The coverage cairo gives the shape over columns [x0, x0 + width) and rows [y0, y0 + height), which
    // hold its left end or its right one.
    std::shared_ptr<Mask const> end(
        RoundedShape const& shape, bool left, int x0, int y0, int width, int height);

    // A small rectangle's fill: what it depends on, the pixels it was drawn over and those it left.
    static constexpr int small_pixels = 64;
    struct Small {
        std::array<std::int32_t, 12> key {};
        int count = 0;
        std::array<std::uint32_t, small_pixels> under {}, drawn {};
    };
    std::array<Small, 8> m_small;
    std::size_t m_next_small = 0;
    LruCache<Key, std::shared_ptr<Mask const>> m_ends { 4u << 20 };
    // The ends found last, by a hash of their keys: a frame asks for the same few again and again, and
    // the cache's ordered search costs more than their rows.
    struct Recent {
        Key key {};
        std::shared_ptr<Mask const> mask;
    };
    std::array<Recent, 16> m_recent;
    std::vector<std::pair<Hsla, std::uint32_t>> m_pixels;
};

}
