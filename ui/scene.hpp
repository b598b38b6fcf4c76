#pragma once

#include <ui/geometry.hpp>
#include <ui/style.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

class ShapedRows;
class RasterImage;

struct Quad {
    Bounds bounds;
    Hsla background;
    Edges<float> border_widths;
    Hsla border_color;
    BorderStyle border_style = BorderStyle::Solid;
    Corners<float> radii;
    std::optional<Gradient> gradient = std::nullopt;
};

struct Shadow {
    Bounds bounds;
    Corners<float> radii;
    float blur = 0;
    Hsla color;
};

// Shaped rows drawn with their top-left at origin.
struct TextPrimitive {
    Point origin;
    std::shared_ptr<ShapedRows const> text;
    float line_height = 0;
};

// An alpha mask (an icon) tinted with one colour.
struct MonochromeSprite {
    Bounds bounds;
    std::shared_ptr<RasterImage const> mask;
    Hsla color;
    float rotation = 0; // radians about the centre
};

struct Picture {
    Bounds bounds;
    std::shared_ptr<RasterImage const> image;
    Corners<float> radii;
};

struct PathPrimitive {
    std::vector<Point> points;
    bool closed = false;
    float stroke_width = 2;
    Hsla stroke;
    std::optional<Hsla> fill;
};

static_assert(std::is_trivially_copyable_v<Quad>);

using Primitive = std::variant<Quad, Shadow, TextPrimitive, MonochromeSprite, Picture, PathPrimitive>;

// What a primitive may touch, in logical px, before its clip.
Bounds visual_bounds(Primitive const& primitive);

// The backend-neutral list of a frame, in paint order; each entry keeps its clip and opacity.
class Scene {
public:
    struct Entry {
        Primitive primitive;
        Bounds content_mask;
        float opacity = 1;

        Entry() = default;
        Entry(Primitive p, Bounds mask, float o)
            : primitive(std::move(p))
            , content_mask(mask)
            , opacity(o)
        {
        }
        template<typename P, typename Q>
        Entry(std::in_place_type_t<P>, Q&& p, Bounds mask, float o)
            : primitive(std::in_place_type<P>, std::forward<Q>(p))
            , content_mask(mask)
            , opacity(o)
        {
        }
    };

    Scene() = default;
    // A copy is a scene of its own: what it carried is not known to be the scene before's.
    Scene(Scene const& o)
        : m_entries(o.m_entries)
    {
    }
    Scene& operator=(Scene const& o)
    {
        m_entries = o.m_entries;
        m_runs.clear();
        m_serial = next_serial();
        m_from = 0;
        return *this;
    }
    Scene(Scene&&) = default;
    Scene& operator=(Scene&&) = default;

    void clear()
    {
        m_entries.clear();
        m_runs.clear();
        m_serial = next_serial();
        m_from = 0;
    }
    void push(Primitive p, Bounds mask, float opacity)
    {
        m_entries.emplace_back(std::move(p), mask, opacity);
    }
    // Made in its entry's place.
    template<typename P> void push(P const& p, Bounds mask, float opacity)
    {
        m_entries.emplace_back(std::in_place_type<P>, p, mask, opacity);
    }
    void push(Entry e) { m_entries.push_back(std::move(e)); }
    // Entries [begin, end) of `from` moved over as they were drawn there, their opacity scaled: a renderer
    // that drew `from` last takes what it found for them instead of looking at them again. `from` is the
    // scene drawn before, read no more but for its other entries: each of its entries is carried once.
    void carry(Scene& from, std::size_t begin, std::size_t end, float opacity_factor)
    {
        end = std::min(end, from.m_entries.size());
        if (begin >= end)
            return;
        bool const kept = opacity_factor == 1 && (m_from == 0 || m_from == from.m_serial);
        if (kept)
            m_from = from.m_serial;
        std::size_t const at = m_entries.size();
        m_entries.reserve(at + (end - begin));
        for (auto *e = from.m_entries.data() + begin, *stop = from.m_entries.data() + end; e != stop; ++e)
            carry_entry(*e, opacity_factor);
        if (!kept)
            return;
        // A stretch that goes on from the last, here and there alike, lengthens it.
        auto const n = std::uint32_t(end - begin);
        if (!m_runs.empty() && m_runs.back().at + m_runs.back().count == at
            && m_runs.back().from + m_runs.back().count == begin)
            m_runs.back().count += n;
        else
            m_runs.push_back({ std::uint32_t(at), std::uint32_t(begin), n });
    }
    std::vector<Entry> const& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }

    // Which scene this one carries entries from (0: none), and which of its entries entry i is.
    static constexpr std::uint32_t not_carried = UINT32_MAX;
    std::uint64_t serial() const { return m_serial; }
    std::uint64_t carried_from() const { return m_from; }
    std::uint32_t carried(std::size_t i) const
    {
        auto r = std::upper_bound(
            m_runs.begin(), m_runs.end(), i, [](std::size_t i, Run const& r) { return i < r.at; });
        if (r == m_runs.begin() || i >= (--r)->at + r->count)
            return not_carried;
        return r->from + std::uint32_t(i - r->at);
    }
    // Entries [at, at + count) are those from [from, from + count) of that scene; the runs in order, none
    // of them empty, each as long as it goes.
    struct Run {
        std::uint32_t at, from, count;
    };
    std::span<Run const> carried_runs() const { return m_runs; }

private:
    // A box's quad (copied by its bytes) and a text run, most of what a scene holds, moved without a
    // visit of the variant.
    void carry_entry(Entry& e, float opacity_factor)
    {
        float const opacity = e.opacity * opacity_factor;
        if (auto* q = std::get_if<Quad>(&e.primitive))
            m_entries.emplace_back(std::in_place_type<Quad>, *q, e.content_mask, opacity);
        else if (auto* t = std::get_if<TextPrimitive>(&e.primitive))
            m_entries.emplace_back(std::in_place_type<TextPrimitive>, std::move(*t), e.content_mask, opacity);
        else {
            m_entries.push_back(std::move(e));
            m_entries.back().opacity = opacity;
        }
    }
    static std::uint64_t next_serial()
    {
        static std::atomic<std::uint64_t> serials { 0 };
        return ++serials;
    }

    std::vector<Entry> m_entries;
    std::vector<Run> m_runs;
    std::uint64_t m_serial = next_serial();
    std::uint64_t m_from = 0;
};

// A raster's bytes: one of 2 MB or more in memory of its own, asked for in huge pages where the
// system gives them on request, so that a window's first frame is not stopped at each of its
// thousand pages as it is filled (some 2.5 ms of a loaded CPU for 1280 x 820); others from the heap.
struct RasterBytes {
    using value_type = std::uint8_t;
    template<class> struct rebind {
        using other = RasterBytes;
    };
    std::uint8_t* allocate(std::size_t n);
    void deallocate(std::uint8_t* p, std::size_t n);
    // Made without a value: a mapped raster's pages come zeroed, and the heap's are zeroed by the image.
    template<class U, class... A> void construct(U* p, A&&... a)
    {
        if constexpr (sizeof...(A) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    // Whether n bytes are mapped of their own (and so come zeroed) rather than taken from the heap.
    static bool mapped(std::size_t n);
    bool operator==(RasterBytes const&) const = default;
};

// Straight BGRA pixels (cairo's premultiplied ARGB32 layout) or an A8 mask.
class RasterImage {
public:
    enum class Format : std::uint8_t { Argb32, A8 };
    RasterImage(int width, int height, Format format);
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    Format format() const { return m_format; }
    std::uint8_t* data() { return m_pixels.data(); }
    std::uint8_t const* data() const { return m_pixels.data(); }

private:
    int m_width, m_height, m_stride;
    Format m_format;
    std::vector<std::uint8_t, RasterBytes> m_pixels;
};

} // namespace ui
