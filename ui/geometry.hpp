/*
 * Plain value types for layout and colour: points, sizes, rectangles, per-side and per-corner
 * values, and HSLA and RGBA colours. Rectangles are stored as origin and size, and their edges are
 * computed on demand. Colours are held as HSLA and turned into RGBA by to_rgba.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ui {

// Logical pixels; device pixels exist only inside the renderer.
struct Point {
    float x = 0;
    float y = 0;
    friend Point operator+(Point a, Point b) { return { a.x + b.x, a.y + b.y }; }
    friend Point operator-(Point a, Point b) { return { a.x - b.x, a.y - b.y }; }
    friend bool operator==(Point, Point) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(Size, Size) = default;
};

struct Bounds {
    Point origin;
    Size size;

    float left() const { return origin.x; }
    float top() const { return origin.y; }
    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
    // Left and top edges are inside, right and bottom are not, so a point on the border shared by
    // two adjacent boxes belongs to just one.
    bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
    bool is_empty() const { return size.width <= 0 || size.height <= 0; }
    // Boxes that don't overlap give a zero size, not a negative one: x spans 0..10 and 20..30 give
    // left 20, width 0.
    Bounds intersect(Bounds const& o) const
    {
        float l = std::max(left(), o.left()), t = std::max(top(), o.top());
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return { { l, t }, { std::max(0.f, r - l), std::max(0.f, b - t) } };
    }
    // Boxes that only touch along an edge don't intersect, as their overlap has no area.
    bool intersects(Bounds const& o) const { return !intersect(o).is_empty(); }
    Bounds offset(Point d) const { return { origin + d, size }; }
    friend bool operator==(Bounds const&, Bounds const&) = default;
};

template<typename T> struct Edges {
    T top {};
    T right {};
    T bottom {};
    T left {};
    static Edges all(T v) { return { v, v, v, v }; }
    friend bool operator==(Edges const&, Edges const&) = default;
};

template<typename T> struct Corners {
    T top_left {};
    T top_right {};
    T bottom_right {};
    T bottom_left {};
    static Corners all(T v) { return { v, v, v, v }; }
    friend bool operator==(Corners const&, Corners const&) = default;
};

// Hue in turns (0..1), saturation, lightness and alpha in 0..1.
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;
    friend bool operator==(Hsla, Hsla) = default;
    bool is_transparent() const { return a <= 0; }
    // Scales the alpha already there: 0.5 with f = 0.5 gives 0.25. The result is not clamped.
    Hsla opacity(float f) const { return { h, s, l, a * f }; }
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

inline Hsla hsla(float h, float s, float l, float a)
{
    return { h, s, l, a };
}
inline Hsla transparent()
{
    return {};
}
inline Hsla black()
{
    return { 0, 0, 0, 1 };
}
inline Hsla white()
{
    return { 0, 0, 1, 1 };
}
// Bits above the low 24 are ignored and alpha is 1.
Hsla rgb(std::uint32_t hex);
Rgba to_rgba(Hsla c);

} // namespace ui
