#include <ui/renderer.hpp>

#include <ui/backend/svg_calls.hpp>
#include <ui/box_pixels.hpp>
#include <ui/lru_cache.hpp>
#include <ui/shadow_blur.hpp>
#include <ui/text/shaper.hpp>
#include <ui/thread_priority.hpp>

#include <base/result.hpp>
#include <base/text_calls.hpp>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <tuple>

namespace ui {

namespace {

    constexpr std::size_t huge_page = std::size_t(2) << 20;

    // The length mapped for a large raster's bytes: whole pages.
    std::size_t mapped_length(std::size_t n)
    {
        return (n + 4095) & ~std::size_t(4095);
    }

}

bool RasterBytes::mapped(std::size_t n)
{
    return n >= huge_page;
}

std::uint8_t* RasterBytes::allocate(std::size_t n)
{
    if (!mapped(n))
        return std::allocator<std::uint8_t>().allocate(n);
    // Mapped a huge page longer, then trimmed to start on a huge page's boundary.
    std::size_t length = mapped_length(n);
    void* at
        = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(at);
    auto aligned = (start + huge_page - 1) & ~(huge_page - 1);
    if (aligned > start)
        ::munmap(at, aligned - start);
    if (auto end = start + length + huge_page; end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    // Best effort: without huge pages it is as the heap's.
    (void)::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(aligned);
}

void RasterBytes::deallocate(std::uint8_t* p, std::size_t n)
{
    if (n < huge_page)
        return std::allocator<std::uint8_t>().deallocate(p, n);
    ::munmap(p, mapped_length(n));
}

RasterImage::RasterImage(int width, int height, Format format)
    : m_width(width)
    , m_height(height)
    , m_stride(
          cairo_format_stride_for_width(format == Format::A8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width))
    , m_format(format)
    , m_pixels(std::size_t(m_stride) * std::size_t(std::max(0, height)))
{
    // A window's raster is mapped fresh, its pages zero until they are first written: writing zeros
    // over them first cost the first frame some 4 MB of stores.
    if (!RasterBytes::mapped(m_pixels.size()) && !m_pixels.empty())
        std::memset(m_pixels.data(), 0, m_pixels.size());
}

namespace {

    cairo_surface_t* surface_for(RasterImage const& img)
    {
        return cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(img.data()),
            img.format() == RasterImage::Format::A8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, img.width(),
            img.height(), img.stride());
    }

    void set_color(cairo_t* cr, Hsla c, float opacity = 1)
    {
        auto rgba = to_rgba(c);
        cairo_set_source_rgba(cr, rgba.r, rgba.g, rgba.b, rgba.a * opacity);
    }

    // A radius over half the shorter side is clamped, so 9999 gives pills and circles.
    Corners<float> clamp_radii(Corners<float> r, Size s)
    {
        float m = std::max(0.f, std::min(s.width, s.height) / 2);
        return { std::min(r.top_left, m), std::min(r.top_right, m), std::min(r.bottom_right, m),
            std::min(r.bottom_left, m) };
    }

    void rounded_rect(cairo_t* cr, Bounds b, Corners<float> r)
    {
        double x = b.left(), y = b.top(), w = b.size.width, h = b.size.height;
        rounded_box_path(cr, x, y, x + w, y + h, clamp_radii(r, b.size));
    }

} // namespace

// Where an entry in reach paints over all beneath it.
struct CairoRenderer::Over {
    std::size_t at; // the entry's place in reach
    Rect rect;
};

struct CairoRenderer::Cache {
    // Blurred shadow masks by (device size, radii, blur), with the rectangle inside them that is wholly
    // covered; pictures scaled to the device size they are drawn at. Both held to a number of bytes.
    using ShadowKey = std::tuple<int, int, int, int, int, int, int>;
    struct ShadowMask {
        std::shared_ptr<RasterImage> image;
        Rect solid;
    };
    using ScaledKey = std::tuple<RasterImage const*, int, int>;
    struct Scaled {
        std::weak_ptr<RasterImage const> source;
        std::shared_ptr<RasterImage> image;
    };
    LruCache<ShadowKey, ShadowMask> shadows { 32u << 20 };
    LruCache<ScaledKey, Scaled> scaled { 64u << 20 };
    // A redraw's own lists, their room kept between frames.
    std::vector<Opaque> opaque;
    std::vector<bool> found;
    std::vector<std::size_t> reach;
    std::vector<Over> over;
    std::vector<cairo_rectangle_int_t> cuts;
    // The runs of the frame's entries carried from the frame drawn last, in their order; per entry of
    // that frame, whether it was carried.
    struct Run {
        std::size_t at, from, count;
    };
    std::vector<Run> runs, spans; // spans: the diff's, in places between the frames' common ends
    // The last frame's runs carried to the places they came from: there the entries of the frame
    // before last, whose room the next frame's are written in, are already the last frame's.
    std::vector<Run> in_place, next_in_place;
    std::vector<char> taken;
    // The diff's: which entries between are paired, by fingerprint, or changed in place as texts.
    std::vector<char> old_kept, new_kept, old_done, new_done;
    std::vector<std::pair<std::uint64_t, std::size_t>> old_sorted, new_sorted;
    std::vector<std::size_t> old_left, new_left, old_texts, new_texts;
    // uncut_left's: the entries a side may not cut through across the rows it moves in.
    std::vector<Drawn const*> across;
    // Per block of the entries written this frame, whether any of its entries changed.
    std::vector<char> dirty;
    // Rounded boxes written straight, with the pixel cairo paints each colour as.
    BoxPixels boxes;
    // The surface and context of the pixels drawn last, kept for the next frame into them: a frame that
    // redraws a few pixels would spend more making them than drawing.
    struct Target {
        std::uint8_t* data = nullptr;
        int width = 0, height = 0, stride = 0;
        cairo_surface_t* surface = nullptr;
        cairo_t* cr = nullptr;
        Target() = default;
        Target(Target const&) = delete;
        Target& operator=(Target const&) = delete;
        ~Target() { drop(); }
        void drop()
        {
            if (cr)
                cairo_destroy(cr);
            if (surface)
                cairo_surface_destroy(surface);
            cr = nullptr, surface = nullptr, data = nullptr;
        }
        // A context in its first state over these pixels: each frame's drawing restores the state it
        // saved, and ends each path it makes (a text's current point is only a point). One in error (a
        // scale of 0) gives another target than its own, and is made anew.
        cairo_t* over(CairoRenderer::Pixels into)
        {
            if (cr
                && (into.data != data || into.width != width || into.height != height || into.stride != stride
                    || cairo_get_target(cr) != surface))
                drop();
            if (!cr) {
                data = into.data, width = into.width, height = into.height, stride = into.stride;
                surface
                    = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
                cr = cairo_create(surface);
            }
            return cr;
        }
    } target;
};

CairoRenderer::CairoRenderer()
    : m_cache(std::make_unique<Cache>())
{
}
CairoRenderer::~CairoRenderer() = default;

namespace {

    // A fingerprint of one Scene entry: what it draws and where, so two frames can be compared.
    struct Hasher {
        std::uint64_t h = 0x84222325cbf29ce4ull;
        void add(std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
        static std::uint64_t bits(float f)
        {
            std::uint32_t b;
            std::memcpy(&b, &f, sizeof b);
            return b;
        }
        void add(float f) { add(bits(f)); }
        // Floats two to a word: half the steps, each of which waits on the one before.
        void add(float a, float b) { add(bits(a) << 32 | bits(b)); }
        void add(Point p) { add(p.x, p.y); }
        void add(Bounds b) { add(b.origin), add(b.size.width, b.size.height); }
        void add(Hsla c) { add(c.h, c.s), add(c.l, c.a); }
        void add(void const* p) { add(std::uint64_t(reinterpret_cast<std::uintptr_t>(p))); }
        void add(Corners<float> c) { add(c.top_left, c.top_right), add(c.bottom_right, c.bottom_left); }
        void add(Edges<float> e) { add(e.top, e.right), add(e.bottom, e.left); }
    };

    Bounds outset(Bounds b, float d)
    {
        return { { b.left() - d, b.top() - d }, { b.size.width + 2 * d, b.size.height + 2 * d } };
    }

    std::uint64_t fingerprint(Scene::Entry const& e)
    {
        Hasher hs;
        hs.add(std::uint64_t(e.primitive.index()));
        hs.add(e.content_mask);
        hs.add(e.opacity);
        std::visit(
            [&](auto const& p) {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, Quad>) {
                    hs.add(p.bounds), hs.add(p.background), hs.add(p.border_widths), hs.add(p.border_color);
                    hs.add(std::uint64_t(p.border_style)), hs.add(p.radii);
                    if (p.gradient)
                        hs.add(p.gradient->from), hs.add(p.gradient->to);
                } else if constexpr (std::is_same_v<P, Shadow>) {
                    hs.add(p.bounds), hs.add(p.radii), hs.add(p.blur), hs.add(p.color);
                } else if constexpr (std::is_same_v<P, TextPrimitive>) {
                    // Shaped rows are immutable once made; the pointer is kept so the address is not reused.
                    hs.add(p.text.get()), hs.add(p.origin), hs.add(p.line_height);
                } else if constexpr (std::is_same_v<P, MonochromeSprite>) {
                    hs.add(p.bounds), hs.add(p.mask.get()), hs.add(p.color), hs.add(p.rotation);
                } else if constexpr (std::is_same_v<P, Picture>) {
                    hs.add(p.bounds), hs.add(p.image.get()), hs.add(p.radii);
                } else {
                    for (auto q : p.points)
                        hs.add(q);
                    hs.add(std::uint64_t(p.closed)), hs.add(p.stroke_width), hs.add(p.stroke);
                    if (p.fill)
                        hs.add(*p.fill);
                }
            },
            e.primitive);
        return hs.h;
    }

    // What an entry's fingerprint holds the address of: kept alive while it is drawn, so that the
    // address is not reused.
    std::shared_ptr<void const> kept_of(Primitive const& primitive)
    {
        if (auto const* t = std::get_if<TextPrimitive>(&primitive))
            return t->text;
        if (auto const* m = std::get_if<MonochromeSprite>(&primitive))
            return m->mask;
        if (auto const* p = std::get_if<Picture>(&primitive))
            return p->image;
        return nullptr;
    }

} // namespace

// Plain bytes, so that a frame's entries carried from the last are copied over as runs.
struct CairoRenderer::Drawn {
    static constexpr std::uint32_t none = UINT32_MAX;
    std::uint64_t hash = 0;
    Rect rect; // device px, clipped to the surface; empty when nothing shows
    // Where a rectangle's side may not cut through it, in device px from its own sides: a rounded
    // corner's width (its coverage along a cut would differ from its coverage drawn whole), or -1 where
    // no cut keeps its pixels (strokes, gradients).
    int curved = 0;
    std::uint32_t kept = none; // its place in m_kept, or none
    bool clipped = false; // reaches outside its content mask
    bool text = false;
};

// What a drawn entry keeps alive: a text's rows, a sprite's mask, a picture's image (its fingerprint
// holds their address). A text's place too, to find where its rows part from the rows drawn there before.
struct CairoRenderer::Kept {
    std::shared_ptr<void const> what;
    Point origin;
    float line_height = 0;
    Bounds mask;
    float opacity = 1;
};

// The rectangles around a block's entries and around its curved ones: the loops that look for the
// entries near a rectangle pass a block that is not, and a frame writes again only the few blocks whose
// entries changed.
struct CairoRenderer::Block {
    static constexpr std::size_t size = 16;
    Rect bounds, curved;
    static Block of(Drawn const* d, Drawn const* end)
    {
        struct Around {
            int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
            void add(Rect const& r)
            {
                x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
                x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
            }
            Rect rect() const { return x0 < x1 ? Rect { x0, y0, x1 - x0, y1 - y0 } : Rect {}; }
        } all, curved;
        for (; d != end; ++d)
            if (!d->rect.empty()) {
                all.add(d->rect);
                if (d->curved)
                    curved.add(d->rect);
            }
        return { all.rect(), curved.rect() };
    }
};

std::uint32_t CairoRenderer::keep(std::shared_ptr<void const> what)
{
    if (m_free_kept.empty()) {
        m_kept.emplace_back().what = std::move(what);
        return std::uint32_t(m_kept.size() - 1);
    }
    std::uint32_t at = m_free_kept.back();
    m_free_kept.pop_back();
    m_kept[at] = Kept {};
    m_kept[at].what = std::move(what);
    return at;
}

namespace {

    // Where a text of one row drawn in place of another begins to differ from it, in logical px from
    // its origin: the cluster before the first that differs (in its bytes, place or width), so that a
    // glyph shaped after what follows it (a kerned pair, a joined letter) is drawn again too. None when
    // the two cannot be compared so (rows, runs or alignment differ, or they part at the start).
    std::optional<float> parting_x(ShapedRows const& a, ShapedRows const& b)
    {
        if (a.rows.size() != 1 || b.rows.size() != 1 || a.font_size != b.font_size
            || a.runs.size() != b.runs.size() || a.runs.empty())
            return std::nullopt;
        for (std::size_t r = 0; r < a.runs.size(); ++r) {
            TextRun x = a.runs[r], y = b.runs[r];
            if (r + 1 == a.runs.size())
                x.len = y.len;
            if (!(x == y))
                return std::nullopt;
        }
        auto const &ra = a.rows[0], &rb = b.rows[0];
        if (!ra.ordered || !rb.ordered || ra.x_offset != rb.x_offset)
            return std::nullopt;
        // The bytes both begin with, eight at a time.
        std::size_t same = 0;
        std::size_t const both = std::min(a.text.size(), b.text.size());
        for (std::uint64_t x, y; same + 8 <= both; same += 8) {
            std::memcpy(&x, a.text.data() + same, 8), std::memcpy(&y, b.text.data() + same, 8);
            if (x != y)
                break;
        }
        while (same < both && a.text[same] == b.text[same])
            ++same;
        std::size_t na = ra.clusters.size(), nb = rb.clusters.size(), k = 0;
        // Over a row's own clusters, read in place; a borrowed one's are each found among its stretches.
        auto walk = [&](auto const& ca, auto const& cb) {
            for (; k < std::min(na, nb); ++k) {
                GlyphCluster x = ca[k], y = cb[k];
                std::size_t ea = k + 1 < na ? ca[k + 1].index : ra.end,
                            eb = k + 1 < nb ? cb[k + 1].index : rb.end;
                if (x.index != y.index || x.x != y.x || x.width != y.width || ea != eb || ea > same)
                    break;
            }
        };
        if (ra.clusters.own().size() == na && rb.clusters.own().size() == nb) {
            // Clusters are in byte order: a block alike in its bytes, followed by a cluster at the same
            // byte by `same`, passes the walk whole; sixteen at a time, then four.
            static_assert(sizeof(GlyphCluster) == sizeof(std::size_t) + 2 * sizeof(float));
            GlyphCluster const *pa = ra.clusters.own().data(), *pb = rb.clusters.own().data();
            std::size_t const n = std::min(na, nb);
            for (std::size_t block : { 16, 4 })
                while (k + block < n && pa[k + block].index == pb[k + block].index
                    && pa[k + block].index <= same
                    && std::memcmp(pa + k, pb + k, block * sizeof(GlyphCluster)) == 0)
                    k += block;
            walk(ra.clusters.own(), rb.clusters.own());
        } else
            walk(ra.clusters, rb.clusters);
        if (k < 2)
            return std::nullopt;
        return ra.x_offset + rb.clusters[k - 1].x;
    }

} // namespace

Bounds visual_bounds(Primitive const& primitive)
{
    return std::visit(
        [](auto const& p) -> Bounds {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, Quad> || std::is_same_v<P, Picture>)
                return outset(p.bounds, 1);
            else if constexpr (std::is_same_v<P, Shadow>)
                return outset(p.bounds, p.blur + 2);
            else if constexpr (std::is_same_v<P, MonochromeSprite>) {
                // A rotated icon reaches its circumscribed circle.
                float d
                    = p.rotation == 0 ? 1 : std::max(p.bounds.size.width, p.bounds.size.height) * 0.21f + 1;
                return outset(p.bounds, d);
            } else if constexpr (std::is_same_v<P, TextPrimitive>) {
                auto const& rows = *p.text;
                auto reach = rows.extent();
                float l = std::min(0.f, reach.left), r = std::max(0.f, reach.right);
                float h = float(std::max<std::size_t>(1, rows.rows.size())) * p.line_height;
                // Glyphs overhang their advance and line box (italics, tall scripts, wavy underlines).
                float pad = std::max(p.line_height, rows.font_size) / 2 + 1;
                return outset(Bounds { { p.origin.x + l, p.origin.y }, { r - l, h } }, pad);
            } else {
                if (p.points.empty())
                    return {};
                float l = p.points[0].x, t = p.points[0].y, r = l, b = t;
                for (auto q : p.points)
                    l = std::min(l, q.x), t = std::min(t, q.y), r = std::max(r, q.x), b = std::max(b, q.y);
                return outset(Bounds { { l, t }, { r - l, b - t } }, p.stroke_width + 1);
            }
        },
        primitive);
}

namespace {

    // int(std::floor(v)) and int(std::ceil(v)) wherever those are defined, in a few instructions: the
    // target has no instruction that rounds a float.
    int floor_int(float v)
    {
        int i = int(v);
        return i - int(float(i) > v);
    }
    int ceil_int(float v)
    {
        int i = int(v);
        return i + int(float(i) < v);
    }

} // namespace

CairoRenderer::Rect CairoRenderer::device_rect(Scene::Entry const& e, float scale, bool& clipped) const
{
    Bounds v = visual_bounds(e.primitive);
    Bounds const& m = e.content_mask;
    clipped = v.left() < m.left() || v.top() < m.top() || v.right() > m.right() || v.bottom() > m.bottom();
    Bounds b = v.intersect(m);
    if (b.is_empty())
        return {};
    int x0 = std::max(0, floor_int(b.left() * scale) - 1), y0 = std::max(0, floor_int(b.top() * scale) - 1);
    int x1 = std::min(m_width, ceil_int(b.right() * scale) + 1),
        y1 = std::min(m_height, ceil_int(b.bottom() * scale) + 1);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

namespace {

    // Device pixels of a box below which it is drawn whole, not in the pieces later boxes leave showing.
    constexpr std::size_t showing_area = 16384;

    bool overlaps(CairoRenderer::Rect const& a, CairoRenderer::Rect const& b)
    {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }

    CairoRenderer::Rect intersect(CairoRenderer::Rect const& a, CairoRenderer::Rect const& b)
    {
        int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
        int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
        if (x1 <= x0 || y1 <= y0)
            return {};
        return { x0, y0, x1 - x0, y1 - y0 };
    }

    std::size_t area(CairoRenderer::Rect const& r)
    {
        return r.empty() ? 0 : std::size_t(r.w) * std::size_t(r.h);
    }

} // namespace

namespace {

    int curved_width(Primitive const& primitive, float scale)
    {
        auto corner = [&](Corners<float> r, Size size) {
            float m = std::min({ std::max({ r.top_left, r.top_right, r.bottom_right, r.bottom_left }),
                size.width / 2, size.height / 2 });
            return m > 0 ? int(std::ceil(m * scale)) + 2 : 0;
        };
        if (auto const* q = std::get_if<Quad>(&primitive))
            return q->gradient || q->border_style == BorderStyle::Dashed ? -1
                                                                         : corner(q->radii, q->bounds.size);
        if (auto const* p = std::get_if<Picture>(&primitive))
            return corner(p->radii, p->bounds.size);
        return std::holds_alternative<PathPrimitive>(primitive) ? -1 : 0;
    }

} // namespace

// The left side moved left until it cuts no rounded corner, stroke or gradient of what is drawn there;
// none when that takes too long.
// The passes after the first look only at what the first found across the rectangle's rows.
std::optional<int> CairoRenderer::uncut_left(
    int x0, Rect const& r, std::vector<Drawn> const& drawn, std::vector<Block> const& blocks) const
{
    auto move = [&](Drawn const& d, bool& moved) {
        int left = d.rect.x, right = d.rect.x + d.rect.w;
        if (x0 <= left || x0 >= right)
            return;
        if (d.curved < 0 || x0 < left + d.curved)
            x0 = left, moved = true;
        else if (x0 > right - d.curved)
            x0 = right - d.curved, moved = true;
    };
    int const top = r.y, bottom = r.y + r.h;
    // The curved entries across the rows, in their order, where `keep` holds, read through locals the
    // list's stores cannot alias; a block whose curved entries are clear of the rows or of `keep` is
    // passed whole.
    Drawn const* const all = drawn.data();
    auto each = [&](auto&& keep, auto&& f) {
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            Rect const& box = blocks[b].curved;
            if (box.empty() || box.y >= bottom || box.y + box.h <= top || !keep(box))
                continue;
            for (Drawn const *d = all + b * Block::size,
                             *end = all + std::min(drawn.size(), (b + 1) * Block::size);
                 d != end; ++d)
                if (d->curved && !d->rect.empty() && d->rect.y < bottom && d->rect.y + d->rect.h > top
                    && keep(d->rect))
                    f(*d);
        }
    };
    // The first to move the side holds it inside: where none does, it stays.
    int const first = x0;
    bool moved = false;
    each([&](Rect const& box) { return box.x < first && first < box.x + box.w; },
        [&](Drawn const& d) {
            moved |= d.curved < 0 || first < d.rect.x + d.curved || first > d.rect.x + d.rect.w - d.curved;
        });
    if (!moved)
        return x0;
    // The side only moves left: one that starts right of it is never cut.
    auto& across = m_cache->across;
    across.clear();
    moved = false;
    each([&](Rect const& box) { return box.x < first; },
        [&](Drawn const& d) {
            across.push_back(&d);
            move(d, moved);
        });
    for (int pass = 1; moved && pass < 8; ++pass) {
        moved = false;
        for (auto const* d : across)
            move(*d, moved);
    }
    if (moved)
        return std::nullopt;
    return x0;
}

// A text changed in place after its first clusters (a character typed or taken back at its end): the
// rectangle from where the two part to the end of both, in place of both whole.
std::optional<CairoRenderer::Rect> CairoRenderer::changed_text(Drawn const& before, Drawn const& after) const
{
    Kept const &was = m_kept[before.kept], &is = m_kept[after.kept];
    if (was.origin != is.origin || was.line_height != is.line_height || !(was.mask == is.mask)
        || was.opacity != is.opacity)
        return std::nullopt;
    auto const& a = *static_cast<ShapedRows const*>(was.what.get());
    auto const& b = *static_cast<ShapedRows const*>(is.what.get());
    auto x = parting_x(a, b);
    if (!x)
        return std::nullopt;
    Rect r = before.rect.empty() ? after.rect
        : after.rect.empty()     ? before.rect
                                 : unite(before.rect, after.rect);
    // The glyphs before it may reach into it, as a text's bounds allow for.
    float pad = std::max(is.line_height, b.font_size) / 2 + 1;
    int x0 = std::max(r.x, int(std::floor((is.origin.x + *x - pad) * m_scale)) - 1);
    if (x0 >= r.x + r.w)
        return Rect {};
    return Rect { x0, r.y, r.x + r.w - x0, r.h };
}

// The entries both frames begin and end with, kept in place: how many at the head and at the tail.
// A run carried to the place it came from is alike throughout, and passed whole.
std::pair<std::size_t, std::size_t> CairoRenderer::common_ends(std::vector<Drawn> const& next) const
{
    auto const& c = *m_cache;
    std::size_t head = 0, tail = 0, run = 0;
    std::size_t const common = std::min(next.size(), m_drawn.size());
    while (head < common) {
        while (run < c.runs.size() && c.runs[run].at + c.runs[run].count <= head)
            ++run;
        if (run < c.runs.size() && c.runs[run].at <= head
            && c.runs[run].from + (head - c.runs[run].at) == head) {
            head = std::min(common, c.runs[run].at + c.runs[run].count);
            continue;
        }
        if (next[head].hash != m_drawn[head].hash)
            break;
        ++head;
    }
    // From the ends back the same: a run carried as far from the end as it came from is passed whole.
    for (std::size_t r = c.runs.size(); tail < common - head;) {
        std::size_t i = next.size() - 1 - tail, j = m_drawn.size() - 1 - tail;
        while (r > 0 && c.runs[r - 1].at > i)
            --r;
        if (r > 0 && i < c.runs[r - 1].at + c.runs[r - 1].count
            && c.runs[r - 1].from + (i - c.runs[r - 1].at) == j) {
            tail = std::min(common - head, tail + (i - c.runs[r - 1].at) + 1);
            continue;
        }
        if (next[i].hash != m_drawn[j].hash)
            break;
        ++tail;
    }
    return { head, tail };
}

// The carried runs, each cut to where both its entries and those they came from lie between the
// common ends, their entries paired in both frames: a span of pairs, in the order of the frame's entries.
void CairoRenderer::pair_carried(std::size_t head, std::size_t n_old, std::size_t n_new)
{
    auto& c = *m_cache;
    // What is looked at entry by entry reads and writes through pointers of its own: a store of a char
    // may alias the vectors' own, which the compiler would read again after each.
    char *old_k = c.old_kept.data(), *new_k = c.new_kept.data();
    auto& spans = c.spans;
    spans.clear();
    for (auto const& run : c.runs) {
        // New places [a, b) between, whose old places lie between too.
        std::size_t a = std::max(run.at, head), b = std::min(run.at + run.count, head + n_new);
        std::size_t old_a = run.from + (a - run.at);
        if (a >= b)
            continue;
        if (old_a < head)
            a += head - old_a, old_a = head;
        b = std::min(b, a + (head + n_old - std::min(head + n_old, old_a)));
        if (a >= b)
            continue;
        std::memset(new_k + (a - head), 1, b - a);
        std::memset(old_k + (old_a - head), 1, b - a);
        spans.push_back({ a - head, old_a - head, b - a });
    }
}

// The others are paired by fingerprint, the k-th of a fingerprint in one frame with the k-th in the
// other, by sorting both by fingerprint and place: no table of counts to build.
void CairoRenderer::pair_by_fingerprint(std::span<Drawn const> old_mid, std::span<Drawn const> new_mid)
{
    auto& c = *m_cache;
    auto &old_kept = c.old_kept, &new_kept = c.new_kept;
    auto &old_sorted = c.old_sorted, &new_sorted = c.new_sorted;
    old_sorted.clear(), new_sorted.clear();
    char *old_k = old_kept.data(), *new_k = new_kept.data();
    auto unpaired = [](std::span<Drawn const> s, char const* kept, auto& out) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            auto const* gap = static_cast<char const*>(std::memchr(kept + i, 0, s.size() - i));
            if (!gap)
                break;
            i = std::size_t(gap - kept);
            out.push_back({ s[i].hash, i });
        }
    };
    unpaired(new_mid, new_k, new_sorted);
    unpaired(old_mid, old_k, old_sorted);
    // Few (a typed frame's): each of this frame's, in its order, takes the first of the last frame's
    // with its fingerprint not yet taken, the same k-th with k-th as the sorting, in fewer steps.
    constexpr std::size_t few = 32;
    if (old_sorted.size() <= few && new_sorted.size() <= few) {
        for (auto const& [hash, j] : new_sorted)
            for (auto const& [was, i] : old_sorted)
                if (was == hash && !old_k[i]) {
                    old_k[i] = new_k[j] = 1;
                    break;
                }
        return;
    }
    std::sort(old_sorted.begin(), old_sorted.end());
    std::sort(new_sorted.begin(), new_sorted.end());
    for (std::size_t i = 0, j = 0; i < old_sorted.size() && j < new_sorted.size();) {
        if (old_sorted[i].first < new_sorted[j].first)
            ++i;
        else if (new_sorted[j].first < old_sorted[i].first)
            ++j;
        else
            old_kept[old_sorted[i++].second] = new_kept[new_sorted[j++].second] = true;
    }
}

// The entries left unpaired damage their rectangles. A text drawn again in place with a changed end
// damages only from where it changed; a few of them are looked for, not every pair of a frame that
// changed throughout.
void CairoRenderer::damage_unpaired(
    std::span<Drawn const> old_mid, std::span<Drawn const> new_mid, std::vector<Drawn>& next)
{
    auto& c = *m_cache;
    // The entries left unpaired, in their order: all that is looked at from here on but the order.
    auto left = [](auto const& sorted, std::vector<char> const& kept, std::vector<std::size_t>& out) -> auto&
    {
        out.clear();
        for (auto const& [hash, i] : sorted)
            if (!kept[i])
                out.push_back(i);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto& old_left = left(c.old_sorted, c.old_kept, c.old_left);
    auto& new_left = left(c.new_sorted, c.new_kept, c.new_left);
    auto &old_done = c.old_done, &new_done = c.new_done;
    old_done.assign(old_mid.size(), 0), new_done.assign(new_mid.size(), 0);
    auto &old_texts = c.old_texts, &new_texts = c.new_texts;
    old_texts.clear(), new_texts.clear();
    for (std::size_t i : old_left)
        if (old_mid[i].text)
            old_texts.push_back(i);
    for (std::size_t j : new_left)
        if (new_mid[j].text)
            new_texts.push_back(j);
    if (old_texts.size() <= 16 && new_texts.size() <= 16)
        for (std::size_t j : new_texts)
            for (std::size_t i : old_texts)
                if (!old_done[i])
                    if (auto r = changed_text(old_mid[i], new_mid[j])) {
                        auto x0 = r->empty() ? std::optional<int>(r->x)
                                             : uncut_left(r->x, *r, next, m_spare_blocks);
                        if (!x0)
                            break;
                        if (!r->empty())
                            m_damage.push_back({ *x0, r->y, r->x + r->w - *x0, r->h });
                        old_done[i] = new_done[j] = true;
                        break;
                    }
    for (std::size_t i : old_left)
        if (!old_done[i] && !old_mid[i].rect.empty())
            m_damage.push_back(old_mid[i].rect);
    for (std::size_t i : new_left)
        if (!new_done[i] && !new_mid[i].rect.empty())
            m_damage.push_back(new_mid[i].rect);
}

// The entries kept, in the same order in both frames, or everything is redrawn. A span met where
// both its ends are is passed whole: its pairs are copies.
void CairoRenderer::damage_reordered(std::span<Drawn const> old_mid, std::span<Drawn const> new_mid)
{
    auto const& c = *m_cache;
    auto const& spans = c.spans;
    char const *old_k = c.old_kept.data(), *new_k = c.new_kept.data();
    std::size_t const n_old = old_mid.size(), n_new = new_mid.size();
    Drawn const *old_d = old_mid.data(), *new_d = new_mid.data();
    std::size_t s = 0;
    for (std::size_t i = 0, j = 0;;) {
        while (i < n_old && !old_k[i])
            ++i;
        while (j < n_new && !new_k[j])
            ++j;
        if (i == n_old || j == n_new) {
            if (i != n_old || j != n_new)
                m_damage.assign(1, { 0, 0, m_width, m_height });
            return;
        }
        while (s < spans.size() && spans[s].at + spans[s].count <= j)
            ++s;
        if (s < spans.size() && spans[s].at <= j && spans[s].from + (j - spans[s].at) == i) {
            std::size_t n = spans[s].at + spans[s].count - j;
            i += n, j += n;
            continue;
        }
        if (old_d[i].hash != new_d[j].hash) {
            m_damage.assign(1, { 0, 0, m_width, m_height });
            return;
        }
        ++i, ++j;
    }
}

// Compares this frame's entries with the last drawn ones: entries only in one of them damage their
// rectangles; entries in both but in another order damage everything.
void CairoRenderer::diff(std::vector<Drawn>& next)
{
    // Only the entries between those both frames begin and end with are compared.
    auto [head, tail] = common_ends(next);
    std::span<Drawn const> old_mid(m_drawn.data() + head, m_drawn.size() - head - tail);
    std::span<Drawn const> new_mid(next.data() + head, next.size() - head - tail);
    if (old_mid.empty() && new_mid.empty())
        return;
    // An entry carried from the frame drawn last is paired with the entry it was carried from.
    // Bytes, not bits: these are read and written a few times for every entry between.
    m_cache->old_kept.assign(old_mid.size(), 0), m_cache->new_kept.assign(new_mid.size(), 0);
    pair_carried(head, old_mid.size(), new_mid.size());
    pair_by_fingerprint(old_mid, new_mid);
    damage_unpaired(old_mid, new_mid, next);
    damage_reordered(old_mid, new_mid);
}

// Overlapping rectangles become one; a damage over most of the surface becomes all of it.
void CairoRenderer::merge_damage()
{
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < m_damage.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < m_damage.size(); ++j)
                if (overlaps(m_damage[i], m_damage[j])) {
                    m_damage[i] = unite(m_damage[i], m_damage[j]);
                    m_damage.erase(m_damage.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
    }
    std::size_t area = 0;
    for (auto const& r : m_damage)
        area += std::size_t(r.w) * std::size_t(r.h);
    if (area * 10 > std::size_t(m_width) * std::size_t(m_height) * 6)
        m_damage.assign(1, { 0, 0, m_width, m_height });
}

namespace {

    bool contains(CairoRenderer::Rect const& outer, CairoRenderer::Rect const& inner)
    {
        return !outer.empty() && inner.x >= outer.x && inner.y >= outer.y
            && inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
    }

    // The device pixels wholly inside a rounded box, within a mask: the band across it between its
    // corners and the band down it between them.
    CairoRenderer::Opaque inside_bands(Bounds box, Corners<float> radii, Bounds mask, float scale)
    {
        auto r = clamp_radii(radii, box.size);
        float in = std::max({ r.top_left, r.top_right, r.bottom_right, r.bottom_left, 0.f });
        auto device = [&](float dx, float dy) -> CairoRenderer::Rect {
            Bounds b = Bounds {
                { box.left() + dx, box.top() + dy }, { box.size.width - 2 * dx, box.size.height - 2 * dy }
            }.intersect(mask);
            if (b.is_empty())
                return {};
            int x0 = ceil_int(b.left() * scale), y0 = ceil_int(b.top() * scale);
            int x1 = floor_int(b.right() * scale), y1 = floor_int(b.bottom() * scale);
            if (x1 <= x0 || y1 <= y0)
                return {};
            return { x0, y0, x1 - x0, y1 - y0 };
        };
        return { device(0, in), device(in, 0) };
    }

    // The device pixels an entry paints over whatever was beneath, whole: an opaque quad's inside, within
    // its content mask. Empty for anything else.
    bool paints_over(Scene::Entry const& e)
    {
        auto const* q = std::get_if<Quad>(&e.primitive);
        return q && e.opacity >= 1 && !q->gradient && q->background.a >= 1;
    }
    CairoRenderer::Opaque opaque_rects(Scene::Entry const& e, float scale)
    {
        if (!paints_over(e))
            return {};
        auto const& q = std::get<Quad>(e.primitive);
        return inside_bands(q.bounds, q.radii, e.content_mask, scale);
    }

    bool covers(CairoRenderer::Opaque const& o, CairoRenderer::Rect const& r)
    {
        return contains(o.across, r) || contains(o.down, r);
    }

} // namespace

namespace {

    // A box that paints its background colour and nothing else.
    bool plain_box(Quad const& q)
    {
        return !q.gradient && q.border_widths.top <= 0 && q.border_widths.right <= 0
            && q.border_widths.bottom <= 0 && q.border_widths.left <= 0;
    }

    // Each row's runs of alike cells, as rectangles by the value they hold (-1 to values - 2, at
    // [value + 1]); a run the row below repeats grows down into it, and a row alike with the one above
    // grows all of them. One pass for every value: the first frame's cells are some sixteen thousand.
    // The picture cut in square cells, each holding a colour's index or part_drawn.
    struct Cells {
        std::vector<int>& cells;
        int cols, cell, width, height;
    };
    constexpr int part_drawn = -1;

    // An opaque box over the cells it reaches (`at`, in cells): those wholly inside it but for its border
    // take its colour, whatever they held. Its border, and the corners the border follows, are bands along
    // its sides as wide as they reach; elsewhere it leaves a cell of its own colour as it was, its edge
    // blending that colour into itself.
    void paint_opaque_box(Cells const& g, Quad const& q, CairoRenderer::Opaque const& opaque, float scale,
        int colour, CairoRenderer::Rect at)
    {
        int const cell = g.cell, cols = g.cols;
        auto const& bw = q.border_widths;
        float round
            = std::max({ q.radii.top_left, q.radii.top_right, q.radii.bottom_left, q.radii.bottom_right });
        auto reach = [&](float width) { return width > 0 ? int(std::ceil((width + round) * scale)) + 2 : 0; };
        int x0 = int(std::floor(q.bounds.left() * scale)) - 1,
            y0 = int(std::floor(q.bounds.top() * scale)) - 1;
        int x1 = int(std::ceil(q.bounds.right() * scale)) + 1,
            y1 = int(std::ceil(q.bounds.bottom() * scale)) + 1;
        CairoRenderer::Rect inner { x0 + reach(bw.left), y0 + reach(bw.top),
            x1 - reach(bw.right) - x0 - reach(bw.left), y1 - reach(bw.bottom) - y0 - reach(bw.top) };
        bool bordered = !plain_box(q);
        // A cell (its sides clipped to the picture) lies within a rectangle where its rows and its
        // columns both do: the columns are those from the first whose left is inside to the last whose
        // right is, found once a box, the rows' part once a row.
        auto columns = [&](CairoRenderer::Rect const& o) -> std::pair<int, int> {
            int right = o.x + o.w;
            return { o.x <= 0 ? 0 : (o.x + cell - 1) / cell,
                right >= g.width ? cols
                    : right < 0  ? 0
                                 : right / cell };
        };
        auto [across0, across1] = columns(opaque.across);
        auto [down0, down1] = columns(opaque.down);
        auto [inner0, inner1] = columns(inner);
        for (int y = at.y; y < at.y + at.h; ++y) {
            int top = y * cell, bottom = std::min(top + cell, g.height);
            auto rows_in = [&](CairoRenderer::Rect const& o) {
                return !o.empty() && top >= o.y && bottom <= o.y + o.h;
            };
            bool across = rows_in(opaque.across), down = rows_in(opaque.down);
            bool in_rows = top >= inner.y && bottom <= inner.y + inner.h;
            int* row = g.cells.data() + std::ptrdiff_t(y) * cols;
            for (int x = at.x; x < at.x + at.w; ++x) {
                bool band = bordered && !(in_rows && x >= inner0 && x < inner1);
                bool covered = (across && x >= across0 && x < across1) || (down && x >= down0 && x < down1);
                if (covered && !band)
                    row[x] = colour;
                else if (row[x] != colour || band)
                    row[x] = part_drawn;
            }
        }
    }

    std::vector<std::vector<CairoRenderer::Rect>> runs(
        std::vector<int> const& cells, int values, int cols, int rows, int cell, int width, int height)
    {
        auto const count = static_cast<std::size_t>(values);
        std::vector<std::vector<CairoRenderer::Rect>> out(count);
        // Per value, indices into its rectangles of the runs the last row ended with.
        std::vector<std::vector<std::size_t>> open(count), next(count);
        for (int y = 0; y < rows; ++y) {
            int top = y * cell, h = std::min(cell, height - top);
            int const* row = cells.data() + std::size_t(y) * std::size_t(cols);
            if (y > 0 && std::memcmp(row, row - cols, std::size_t(cols) * sizeof(int)) == 0) {
                for (std::size_t v = 0; v < out.size(); ++v)
                    for (std::size_t i : open[v])
                        out[v][i].h += h;
                continue;
            }
            for (auto& n : next)
                n.clear();
            for (int x = 0; x < cols;) {
                int from = x, want = row[x];
                while (x < cols && row[x] == want)
                    ++x;
                auto v = std::size_t(want + 1);
                auto& rects = out[v];
                CairoRenderer::Rect r { from * cell, top, std::min(x * cell, width) - from * cell, h };
                auto above = std::find_if(open[v].begin(), open[v].end(), [&](std::size_t i) {
                    return rects[i].x == r.x && rects[i].w == r.w && rects[i].y + rects[i].h == top;
                });
                if (above != open[v].end()) {
                    rects[*above].h += h;
                    next[v].push_back(*above);
                } else {
                    rects.push_back(r);
                    next[v].push_back(rects.size() - 1);
                }
            }
            std::swap(open, next);
        }
        return out;
    }

}

std::optional<CairoRenderer::Parts> CairoRenderer::parts(Scene const& scene, int cell) const
{
    auto const& entries = scene.entries();
    if (entries.empty() || entries.size() != m_drawn.size() || m_width <= 0 || m_height <= 0 || cell <= 0)
        return std::nullopt;
    auto const* under = std::get_if<Quad>(&entries[0].primitive);
    if (!under || !plain_box(*under) || entries[0].opacity < 1 || under->background.a < 1
        || !covers(opaque_rects(entries[0], m_scale), { 0, 0, m_width, m_height }))
        return std::nullopt;
    int cols = (m_width + cell - 1) / cell, rows = (m_height + cell - 1) / cell;
    // Each cell's colour, an index into colours, or part_drawn: painted over in turn, as the entries are.
    std::vector<Hsla> colours { under->background };
    std::vector<int> cells(std::size_t(cols) * std::size_t(rows), 0);
    auto colour_of = [&](Hsla c) {
        auto at = std::find(colours.begin(), colours.end(), c);
        if (at != colours.end())
            return int(at - colours.begin());
        colours.push_back(c);
        return int(colours.size() - 1);
    };
    for (std::size_t i = 1; i < entries.size(); ++i) {
        Rect const& r = m_drawn[i].rect;
        if (r.empty())
            continue;
        // The cells r reaches.
        int ya = std::max(0, r.y / cell), yb = std::min(rows, (r.y + r.h + cell - 1) / cell);
        int xa = std::max(0, r.x / cell), xb = std::min(cols, (r.x + r.w + cell - 1) / cell);
        auto const* q = std::get_if<Quad>(&entries[i].primitive);
        auto opaque = opaque_rects(entries[i], m_scale);
        if (!q || opaque.across.empty()) {
            for (int y = ya; y < yb && xa < xb; ++y)
                std::fill_n(cells.begin() + std::ptrdiff_t(y) * cols + xa, xb - xa, part_drawn);
            continue;
        }
        paint_opaque_box({ cells, cols, cell, m_width, m_height }, *q, opaque, m_scale,
            colour_of(q->background), { xa, ya, xb - xa, yb - ya });
    }
    auto found = runs(cells, int(colours.size()) + 1, cols, rows, cell, m_width, m_height);
    Parts out;
    out.drawn = std::move(found[0]);
    for (std::size_t c = 1; c < found.size(); ++c)
        if (!found[c].empty()) {
            int x = found[c].front().x, y = found[c].front().y;
            out.fills.push_back({ std::move(found[c]), x, y });
        }
    return out;
}

std::pair<int, int> CairoRenderer::device_size(Size logical, float scale)
{
    return { std::max(1, int(std::ceil(logical.width * scale))),
        std::max(1, int(std::ceil(logical.height * scale))) };
}

RasterImage const& CairoRenderer::draw(Scene const& scene, Size logical, float scale, Hsla clear)
{
    auto [dw, dh] = device_size(logical, scale);
    bool fresh = !m_image || m_image->width() != dw || m_image->height() != dh;
    if (fresh)
        m_image = std::make_shared<RasterImage>(dw, dh, RasterImage::Format::Argb32);
    m_into = nullptr;
    redraw(scene, { m_image->data(), dw, dh, m_image->stride() }, scale, clear, fresh);
    return *m_image;
}

void CairoRenderer::reserve(Size logical, float scale)
{
    auto [dw, dh] = device_size(logical, scale);
    if (!m_image || m_image->width() != dw || m_image->height() != dh)
        m_image = std::make_shared<RasterImage>(dw, dh, RasterImage::Format::Argb32);
    m_invalid = true;
}

bool CairoRenderer::adopt(Pixels into)
{
    if (!m_image || m_image->width() != into.width || m_image->height() != into.height
        || m_width != into.width || m_height != into.height)
        return false;
    auto row = std::size_t(into.width) * 4;
    for (int y = 0; y < into.height; ++y)
        std::memcpy(into.data + std::ptrdiff_t(y) * into.stride,
            m_image->data() + std::ptrdiff_t(y) * m_image->stride(), row);
    m_image.reset();
    m_into = into.data;
    return true;
}

void CairoRenderer::draw(Scene const& scene, float scale, Pixels into, Hsla clear)
{
    bool fresh = m_image || into.data != m_into || into.width != m_width || into.height != m_height;
    m_image.reset();
    m_into = into.data;
    redraw(scene, into, scale, clear, fresh);
}

// Entries [k, k + n) of the last frame as entries [i, i + n) of the next, written over the frame before
// last's: a run carried in place twice running is there already (most of a typed frame's entries).
void CairoRenderer::carry_run(std::vector<Drawn>& next, std::size_t i, std::size_t k, std::size_t n)
{
    auto& c = *m_cache;
    auto copy = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return;
        std::copy_n(
            m_drawn.begin() + std::ptrdiff_t(k + (from - i)), to - from, next.begin() + std::ptrdiff_t(from));
        std::memset(c.dirty.data() + from / Block::size, 1, (to - 1) / Block::size - from / Block::size + 1);
    };
    std::size_t at = i, end = i + n;
    if (i == k)
        for (auto const& r : c.in_place) {
            std::size_t a = std::max(at, r.at), b = std::min(end, r.at + r.count);
            if (a >= b)
                continue;
            copy(at, a);
            at = b;
        }
    copy(at, end);
    if (i == k)
        c.next_in_place.push_back({ i, k, n });
}

// Of the run of n entries carried to i from k, those not taken yet, carried over: how many.
[[gnu::always_inline]] inline std::size_t CairoRenderer::carry_untaken(
    std::vector<Drawn>& next, std::size_t i, std::size_t k, std::size_t n)
{
    auto& taken = m_cache->taken;
    if (void const* again = std::memchr(taken.data() + k, 1, n))
        n = std::size_t(static_cast<char const*>(again) - (taken.data() + k));
    carry_run(next, i, k, n);
    std::memset(taken.data() + k, 1, n);
    m_cache->runs.push_back({ i, k, n });
    return n;
}

[[gnu::always_inline]] inline void CairoRenderer::find_in_place(Drawn& d, std::size_t i)
{
    // Mostly the entry the frame before last drew there, its block as it was.
    Drawn const& was = m_drawn[i];
    if (d.rect.x != was.rect.x || d.rect.y != was.rect.y || d.rect.w != was.rect.w || d.rect.h != was.rect.h
        || (d.curved != 0) != (was.curved != 0))
        m_cache->dirty[i / Block::size] = 1;
    d = m_drawn[i];
    m_cache->taken[i] = 1;
}

[[gnu::always_inline]] inline void CairoRenderer::find_anew(
    Drawn& d, Scene::Entry const& e, std::uint64_t hash, float scale)
{
    d = Drawn {};
    d.hash = hash;
    d.rect = device_rect(e, scale, d.clipped);
    d.curved = curved_width(e.primitive, scale);
    if (auto what = kept_of(e.primitive)) {
        d.kept = keep(std::move(what));
        if (auto const* t = std::get_if<TextPrimitive>(&e.primitive)) {
            auto& k = m_kept[d.kept];
            d.text = true;
            k.origin = t->origin;
            k.line_height = t->line_height;
            k.mask = e.content_mask;
            k.opacity = e.opacity;
        }
    }
}

// Damage: each of the scene's entries found again in the frame drawn last (carried with its run, drawn
// again at its place) or found anew, into next; the blocks of the entries written found again too.
void CairoRenderer::find_entries(Scene const& scene, std::vector<Drawn>& next, float scale, bool full)
{
    // The frame before last's entries are written over, not made anew.
    std::size_t const count = scene.entries().size();
    std::size_t const had = next.size();
    next.resize(count);
    // The blocks of entries written, or past those the frame before last had, are found again.
    std::size_t const blocks = (count + Block::size - 1) / Block::size;
    auto& dirty = m_cache->dirty;
    dirty.assign(blocks, full);
    for (std::size_t b = std::min(had, count) / Block::size; b < blocks; ++b)
        dirty[b] = 1;
    // An entry carried unchanged from the scene drawn last is what was found for it there: same size,
    // scale and surface, so the same fingerprint and rectangles, and what it keeps stays kept; the entry
    // it came from is compared as drawn last, by its fingerprint and place alone. A view's entries are
    // carried as a run, copied over as one.
    bool carried = !full && scene.carried_from() != 0 && scene.carried_from() == m_drawn_scene;
    m_drawn_scene = scene.serial();
    m_cache->runs.clear();
    m_cache->next_in_place.clear();
    std::size_t const before = m_drawn.size();
    // A scene carries each entry of the one before at most once (Scene::carry moves it over); one
    // carried again, or carried after it was found again at its place, is looked at afresh.
    auto& taken = m_cache->taken;
    taken.assign(full ? 0 : before, 0);
    auto const carried_runs = carried ? scene.carried_runs() : std::span<Scene::Run const> {};
    std::size_t run = 0;
    for (std::size_t i = 0; i < count;) {
        while (run < carried_runs.size() && carried_runs[run].at + carried_runs[run].count <= i)
            ++run;
        bool const in_run = run < carried_runs.size() && carried_runs[run].at <= i;
        if (std::size_t k = in_run ? carried_runs[run].from + (i - carried_runs[run].at) : before;
            k < before && !taken[k]) {
            i += carry_untaken(
                next, i, k, std::min(carried_runs[run].at + carried_runs[run].count - i, before - k));
            continue;
        }
        auto const& e = scene.entries()[i];
        std::uint64_t const hash = fingerprint(e);
        // Drawn again as it was at its place in the frame drawn last (its view rendered again around
        // a change): the same size and scale, so what was found for it there, and what it keeps.
        if (!full && i < before && !taken[i] && m_drawn[i].hash == hash)
            find_in_place(next[i], i);
        else {
            dirty[i / Block::size] = 1;
            find_anew(next[i], e, hash, scale);
        }
        ++i;
    }
    std::swap(m_cache->in_place, m_cache->next_in_place);
    m_spare_blocks.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        if (dirty[b])
            m_spare_blocks[b] = Block::of(
                next.data() + b * Block::size, next.data() + std::min(count, (b + 1) * Block::size));
}

// What the first `before` entries drawn last kept goes, but for those carried or found again.
void CairoRenderer::release_gone(std::size_t before)
{
    auto const& taken = m_cache->taken;
    for (std::size_t k = 0; k < before; ++k) {
        if (!taken.empty()) {
            auto const* gone = static_cast<char const*>(std::memchr(taken.data() + k, 0, before - k));
            if (!gone)
                break;
            k = std::size_t(gone - taken.data());
        }
        if (std::uint32_t at = m_drawn[k].kept; at != Drawn::none)
            m_kept[at].what.reset(), m_free_kept.push_back(at);
    }
}

void CairoRenderer::redraw(Scene const& scene, Pixels into, float scale, Hsla clear, bool fresh)
{
    int dw = into.width, dh = into.height;
    bool full = fresh || m_scale != scale || m_clear != clear || m_invalid;
    m_width = dw, m_height = dh, m_scale = scale, m_clear = clear, m_invalid = false;
    auto& next = m_spare;
    std::size_t const before = m_drawn.size();
    find_entries(scene, next, scale, full);
    // What the entries drawn last and not carried kept goes, once the diff has compared them.
    m_damage.clear();
    if (full)
        m_damage.push_back({ 0, 0, dw, dh });
    else {
        diff(next);
        merge_damage();
    }
    release_gone(before);
    std::swap(m_drawn, next);
    std::swap(m_blocks, m_spare_blocks);
    m_pixels_drawn = 0;
    for (auto const& r : m_damage)
        m_pixels_drawn += std::size_t(r.w) * std::size_t(r.h);
    if (m_damage.empty())
        return;
    composite(scene, into, scale, clear);
}

inline CairoRenderer::Opaque const& CairoRenderer::opaque_of(
    std::vector<Scene::Entry> const& entries, std::size_t i, float scale)
{
    auto& c = *m_cache;
    if (!c.found[i])
        c.opaque[i] = opaque_rects(entries[i], scale), c.found[i] = true;
    return c.opaque[i];
}

// Composite and present: each damaged rectangle redrawn on its own, with the entries that reach it, then
// the surface flushed.
void CairoRenderer::composite(Scene const& scene, Pixels into, float scale, Hsla clear)
{
    cairo_t* cr = m_cache->target.over(into);
    auto const& entries = scene.entries();
    // What each entry paints over whole, found when first asked for.
    m_cache->opaque.resize(entries.size());
    m_cache->found.assign(entries.size(), false);
    // What is drawn for a pixel is the same, and a path is filled over that rectangle rather than over the
    // box around all of them.
    for (auto const& d : m_damage)
        composite_rect(cr, entries, d, scale, clear);
    cairo_surface_flush(cairo_get_target(cr));
}

void CairoRenderer::composite_rect(
    cairo_t* cr, std::vector<Scene::Entry> const& entries, Rect const& d, float scale, Hsla clear)
{
    auto& reach = m_cache->reach;
    Drawn const* drawn = m_drawn.data();
    // An empty rectangle is {}, which overlaps none; a block that does not reach it holds none.
    reach.clear();
    for (std::size_t b = 0, n = entries.size(); b < m_blocks.size(); ++b)
        if (overlaps(d, m_blocks[b].bounds))
            for (std::size_t i = b * Block::size, end = std::min(n, i + Block::size); i < end; ++i)
                if (overlaps(d, drawn[i].rect))
                    reach.push_back(i);
    // Nothing under the last entry that paints over the whole rectangle shows, nor the clear.
    std::size_t from = 0;
    bool covered = false;
    // What an entry paints over whole lies within its rectangle: one that does not hold the rectangle
    // redrawn, or not a quarter of it, is not asked.
    for (std::size_t k = reach.size(); k-- > 0;)
        if (contains(m_drawn[reach[k]].rect, d) && covers(opaque_of(entries, reach[k], scale), d)) {
            from = k, covered = true;
            break;
        }
    // Where the rectangle's clip is all that changes (each entry restores what it sets), it is
    // reset after, which costs less than saving and restoring the whole state.
    bool const saved = !covered || scale != 1;
    if (saved)
        cairo_save(cr);
    // The whole surface needs no clip, and cairo takes every operation through one it is given.
    bool const clipped = d.x > 0 || d.y > 0 || d.w < m_width || d.h < m_height;
    if (clipped) {
        cairo_rectangle(cr, d.x, d.y, d.w, d.h);
        cairo_clip(cr);
    }
    if (!covered) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        set_color(cr, clear);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    // Not at 1: cairo then takes every point and glyph through the matrix.
    if (scale != 1)
        cairo_scale(cr, scale, scale);
    draw_reached(cr, entries, d, from, scale);
    if (saved)
        cairo_restore(cr);
    else if (clipped)
        cairo_reset_clip(cr);
}

// The entries reaching the rectangle from the `from`-th on, each drawn but where those over it hide it.
void CairoRenderer::draw_reached(
    cairo_t* cr, std::vector<Scene::Entry> const& entries, Rect const& d, std::size_t from, float scale)
{
    auto const& reach = m_cache->reach;
    auto& over = m_cache->over;
    over.clear();
    // Only large ones: the many small would cut what shows into many pieces. In a small rectangle, where
    // no box is drawn in pieces, one a quarter of it is left out of a box drawn under it.
    std::size_t const least_area = std::min<std::size_t>(4096, (area(d) + 3) / 4);
    bool const small = area(d) < showing_area;
    for (std::size_t k = from; k < reach.size(); ++k)
        if (area(intersect(m_drawn[reach[k]].rect, d)) >= least_area)
            for (Rect r :
                { opaque_of(entries, reach[k], scale).across, opaque_of(entries, reach[k], scale).down })
                if (r = intersect(r, d); area(r) >= least_area)
                    over.push_back({ k, r });
    std::size_t next_over = 0;
    for (std::size_t k = from; k < reach.size(); ++k) {
        std::size_t i = reach[k];
        while (next_over < over.size() && over[next_over].at <= k)
            ++next_over;
        if (std::holds_alternative<Quad>(entries[i].primitive)) {
            auto shows = draw_showing_part(cr, entries[i], intersect(m_drawn[i].rect, d),
                std::span<Over const>(over).subspan(next_over), scale, m_drawn[i].clipped, &d);
            if (shows != Showing::whole)
                continue;
        }
        if (auto const* sh = std::get_if<Shadow>(&entries[i].primitive)) {
            // A box's shadows come right before its background: where that is opaque, it hides them.
            std::size_t j = i + 1;
            while (j < entries.size() && std::holds_alternative<Shadow>(entries[j].primitive))
                ++j;
            Opaque hidden = j < entries.size() ? opaque_of(entries, j, scale) : Opaque {};
            draw_shadow_entry(cr, entries[i], *sh, scale, m_drawn[i].clipped, hidden);
            continue;
        }
        Rect const* hole = nullptr;
        if (small && std::holds_alternative<Quad>(entries[i].primitive))
            for (std::size_t o = next_over; o < over.size(); ++o)
                if (!hole || area(over[o].rect) > area(*hole))
                    hole = &over[o].rect;
        // What it paints over whole is its inside, found already.
        draw_entry(cr, entries[i], scale, m_drawn[i].clipped, &d, hole,
            paints_over(entries[i]) ? &opaque_of(entries, i, scale) : nullptr);
    }
}

std::shared_ptr<RasterImage> CairoRenderer::render(Scene const& scene, Size logical, float scale, Hsla clear)
{
    CairoRenderer once;
    once.m_cache = std::move(m_cache);
    auto const& image = once.draw(scene, logical, scale, clear);
    auto out = std::make_shared<RasterImage>(image);
    m_cache = std::move(once.m_cache);
    return out;
}

namespace {

    bool square(Corners<float> const& r)
    {
        return r.top_left <= 0 && r.top_right <= 0 && r.bottom_right <= 0 && r.bottom_left <= 0;
    }

    // A square box: cairo fills rectangles without scan-converting a path.
    void box(cairo_t* cr, Bounds b)
    {
        cairo_rectangle(cr, b.left(), b.top(), b.size.width, b.size.height);
    }

    // A rounded box's pixels written straight (BoxPixels), where cairo would scan-convert its path: within
    // `limit`, the rectangle being redrawn and the entry's mask where that clips it.
    struct Straight {
        BoxPixels& boxes;
        cairo_surface_t* target;
        CairoRenderer::Rect limit;

        // A small square box as cairo fills it, within the limit cairo is clipped to.
        bool fill_small(cairo_t* cr, Bounds box, float scale, Hsla colour) const
        {
            return boxes.fill_small(cr, target, box, scale, colour, { limit.x, limit.y, limit.w, limit.h });
        }

        bool fill(RoundedShape const& shape, Hsla colour, CairoRenderer::Rect const* hole) const
        {
            BoxPixels::Area h;
            if (hole)
                h = { hole->x, hole->y, hole->w, hole->h };
            return boxes.fill(
                target, shape, colour, { limit.x, limit.y, limit.w, limit.h }, hole ? &h : nullptr);
        }

        // Whole pixels painted in one colour within the limit, but for those of the hole.
        void fill(CairoRenderer::Rect area, Hsla colour, CairoRenderer::Rect const* hole) const
        {
            area = intersect(area, limit);
            CairoRenderer::Rect h = hole ? intersect(*hole, area) : CairoRenderer::Rect {};
            if (h.empty()) {
                if (!area.empty())
                    boxes.fill(target, { area.x, area.y, area.w, area.h }, colour);
                return;
            }
            int right = area.x + area.w, bottom = area.y + area.h;
            for (CairoRenderer::Rect r : { CairoRenderer::Rect { area.x, area.y, area.w, h.y - area.y },
                     CairoRenderer::Rect { area.x, h.y + h.h, area.w, bottom - h.y - h.h },
                     CairoRenderer::Rect { area.x, h.y, h.x - area.x, h.h },
                     CairoRenderer::Rect { h.x + h.w, h.y, right - h.x - h.w, h.h } })
                if (!r.empty())
                    boxes.fill(target, { r.x, r.y, r.w, r.h }, colour);
        }
    };

    // The device pixels of a box cairo fills as a rectangle at `scale` (its corner and its size each
    // through the matrix), where they are whole; else none.
    std::optional<CairoRenderer::Rect> whole_pixels(Bounds b, float scale)
    {
        double s = scale, x = b.left() * s, y = b.top() * s, w = b.size.width * s, h = b.size.height * s;
        constexpr double far = 1 << 24;
        for (double v : { x, y, w, h })
            if (!(std::abs(v) < far) || std::floor(v) != v)
                return std::nullopt;
        return CairoRenderer::Rect { int(x), int(y), int(w), int(h) };
    }

    // A rounded box in device pixels, as rounded_rect draws it at `scale`.
    RoundedShape device_shape(Bounds b, Corners<float> radii, float scale)
    {
        auto r = clamp_radii(radii, b.size);
        double s = scale, x = b.left(), y = b.top(), w = b.size.width, h = b.size.height;
        RoundedShape shape;
        shape.left = x * s, shape.top = y * s, shape.right = (x + w) * s, shape.bottom = (y + h) * s;
        shape.radii
            = { r.top_left * scale, r.top_right * scale, r.bottom_right * scale, r.bottom_left * scale };
        return shape;
    }

    // only: the device rectangle being redrawn, when the quad is drawn for it alone. Where it lies wholly
    // inside the rounded box, the box is filled plain and a border ring that does not reach it is left out.
    // hole: device pixels a later entry paints over whole, where the background is left out.
    // straight: where rounded boxes are written straight; none, cairo draws them.
    // inside: the box's inside_bands within its mask, where they were found before.
    void fill_quad(cairo_t* cr, Quad const& p, float op, Bounds mask = {}, float scale = 1,
        CairoRenderer::Rect const* only = nullptr, CairoRenderer::Rect const* hole = nullptr,
        Straight const* straight = nullptr, CairoRenderer::Opaque const* inside = nullptr)
    {
        auto const& bw = p.border_widths;
        bool border = (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0)
            && !p.border_color.is_transparent();
        bool sq = square(p.radii);
        if (p.gradient) {
            rounded_rect(cr, p.bounds, p.radii);
            cairo_pattern_t* g = cairo_pattern_create_linear(p.bounds.left(), 0, p.bounds.right(), 0);
            auto from = to_rgba(p.gradient->from), to = to_rgba(p.gradient->to);
            cairo_pattern_add_color_stop_rgba(g, 0, from.r, from.g, from.b, from.a * op);
            cairo_pattern_add_color_stop_rgba(g, 1, to.r, to.g, to.b, to.a * op);
            cairo_set_source(cr, g);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
        } else if (!p.background.is_transparent()) {
            // Filled whole over the rectangle being redrawn (looked at for a square box only where its
            // pixels can be written).
            bool covering = only && (!sq || straight)
                && covers(inside ? *inside : inside_bands(p.bounds, p.radii, mask, scale), *only);
            bool inside = !sq && covering;
            // Where the box is filled whole over the rectangle being redrawn, or is a rectangle on whole
            // pixels, its pixels are written straight: cairo would clip and composite each.
            std::optional<CairoRenderer::Rect> plain;
            if (straight && covering)
                plain = straight->limit;
            else if (straight && sq)
                plain = whole_pixels(p.bounds, scale);
            if (plain)
                straight->fill(*plain, p.background.opacity(op), hole);
            bool written = plain
                || (!sq && !inside && straight
                    && straight->fill(device_shape(p.bounds, p.radii, scale), p.background.opacity(op), hole))
                || (sq && straight && !hole
                    && straight->fill_small(cr, p.bounds, scale, p.background.opacity(op)));
            if (!written) {
                set_color(cr, p.background, op);
                if (sq || inside)
                    box(cr, p.bounds);
                else
                    rounded_rect(cr, p.bounds, p.radii);
                if (hole) {
                    // The hole on whole device pixels, whatever the scale.
                    cairo_matrix_t m;
                    cairo_get_matrix(cr, &m);
                    cairo_identity_matrix(cr);
                    cairo_rectangle(cr, hole->x, hole->y, hole->w, hole->h);
                    cairo_set_matrix(cr, &m);
                    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                }
                cairo_fill(cr);
                if (hole)
                    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            }
        }
        if (!border)
            return;
        Bounds inner { { p.bounds.left() + bw.left, p.bounds.top() + bw.top },
            { std::max(0.f, p.bounds.size.width - bw.left - bw.right),
                std::max(0.f, p.bounds.size.height - bw.top - bw.bottom) } };
        // cairo's colour is set only where cairo draws the border: a pattern made and dropped costs more
        // than the ring written straight.
        if (p.border_style == BorderStyle::Dashed) {
            set_color(cr, p.border_color, op);
            double w = std::max({ bw.top, bw.left, bw.right, bw.bottom });
            double dash[] = { 4 * w, 3 * w };
            cairo_set_dash(cr, dash, 2, 0);
            cairo_set_line_width(cr, w);
            Bounds mid { { p.bounds.left() + float(w / 2), p.bounds.top() + float(w / 2) },
                { p.bounds.size.width - float(w), p.bounds.size.height - float(w) } };
            rounded_rect(cr, mid, p.radii);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            return;
        }
        if (sq) {
            set_color(cr, p.border_color, op);
            // Four bands that do not overlap: the top and bottom across, the sides between them.
            float l = p.bounds.left(), t = p.bounds.top(), w = p.bounds.size.width, h = p.bounds.size.height;
            float mid = std::max(0.f, h - bw.top - bw.bottom);
            if (bw.top > 0)
                box(cr, { { l, t }, { w, std::min(bw.top, h) } });
            if (bw.bottom > 0 && h > bw.top)
                box(cr,
                    { { l, std::max(t + bw.top, t + h - bw.bottom) },
                        { w, std::min(bw.bottom, h - bw.top) } });
            if (bw.left > 0 && mid > 0)
                box(cr, { { l, t + bw.top }, { std::min(bw.left, w), mid } });
            if (bw.right > 0 && mid > 0 && w > bw.left)
                box(cr,
                    { { std::max(l + bw.left, l + w - bw.right), t + bw.top },
                        { std::min(bw.right, w - bw.left), mid } });
            cairo_fill(cr);
            return;
        }
        auto r = clamp_radii(p.radii, p.bounds.size);
        Corners<float> ir { std::max(0.f, r.top_left - std::max(bw.top, bw.left)),
            std::max(0.f, r.top_right - std::max(bw.top, bw.right)),
            std::max(0.f, r.bottom_right - std::max(bw.bottom, bw.right)),
            std::max(0.f, r.bottom_left - std::max(bw.bottom, bw.left)) };
        if (only && !inner.is_empty() && covers(inside_bands(inner, ir, mask, scale), *only))
            return;
        if (straight) {
            auto ring = device_shape(p.bounds, p.radii, scale);
            if (!inner.is_empty()) {
                auto in = device_shape(inner, ir, scale);
                ring.ring = true;
                ring.inner_left = in.left, ring.inner_top = in.top, ring.inner_right = in.right;
                ring.inner_bottom = in.bottom, ring.inner_radii = in.radii;
            }
            if (straight->fill(ring, p.border_color.opacity(op), nullptr))
                return;
        }
        set_color(cr, p.border_color, op);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        rounded_rect(cr, p.bounds, p.radii);
        if (!inner.is_empty())
            rounded_rect(cr, inner, ir);
        cairo_fill(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }

} // namespace

namespace {

    // Whether a box's edges, at this scale, lie on device pixel lines.
    bool on_whole_pixels(Bounds b, float scale)
    {
        auto whole = [&](float v) { return std::floor(v * scale) == v * scale; };
        return whole(b.left()) && whole(b.top()) && whole(b.right()) && whole(b.bottom());
    }

    // A box's device pixels, within a surface of this size before they are made whole: a box may reach
    // far past it (a long page's).
    CairoRenderer::Rect device_pixels(Bounds b, float scale, int width, int height)
    {
        auto at = [&](float v, int most) { return int(std::clamp(v * scale, 0.f, float(most))); };
        int x0 = at(b.left(), width), y0 = at(b.top(), height);
        return { x0, y0, at(b.right(), width) - x0, at(b.bottom(), height) - y0 };
    }

} // namespace

// A large box drawn only where the boxes painted after it leave it showing: the gallery's and the
// window's backgrounds lie mostly under cards, and their pixels are most of what a frame writes. A plain
// box on whole pixels is filled in the pieces that show; any other box leaves out the largest of the boxes
// over it. Where too little of it is hidden to gain, nothing is drawn here and `whole` is returned.
CairoRenderer::Showing CairoRenderer::draw_showing_part(cairo_t* cr, Scene::Entry const& entry, Rect box,
    std::span<Over const> over, float scale, bool clip, Rect const* only)
{
    auto const& q = std::get<Quad>(entry.primitive);
    if (area(box) < showing_area || q.gradient || entry.opacity < 1 || q.background.is_transparent())
        return Showing::whole;
    auto& cuts = m_cache->cuts;
    cuts.clear();
    std::size_t hidden = 0;
    Rect largest;
    for (auto const& o : over)
        if (auto r = intersect(o.rect, box); !r.empty()) {
            cuts.push_back({ r.x, r.y, r.w, r.h });
            hidden += area(r);
            if (area(r) > area(largest))
                largest = r;
        }
    if (hidden * 4 < area(box))
        return Showing::whole;
    bool plain = plain_box(q) && q.background.a >= 1 && square(q.radii) && on_whole_pixels(q.bounds, scale)
        && (!clip || on_whole_pixels(entry.content_mask, scale));
    if (!plain) {
        if (area(largest) * 4 < area(box))
            return Showing::whole;
        draw_entry(cr, entry, scale, clip, only, &largest);
        return Showing::part;
    }
    // The box's own pixels, within its mask where that cuts it, and within the damage.
    Rect own = intersect(device_pixels(q.bounds, scale, m_width, m_height), box);
    if (clip)
        own = intersect(own, device_pixels(entry.content_mask, scale, m_width, m_height));
    if (own.empty())
        return Showing::none;
    cairo_rectangle_int_t all { own.x, own.y, own.w, own.h };
    cairo_region_t* region = cairo_region_create_rectangle(&all);
    cairo_region_t* under = cairo_region_create_rectangles(cuts.data(), int(cuts.size()));
    cairo_region_subtract(region, under);
    cairo_region_destroy(under);
    int n = cairo_region_num_rectangles(region);
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(region, k, &c);
        m_cache->boxes.fill(cairo_get_target(cr), { c.x, c.y, c.width, c.height }, q.background);
    }
    cairo_region_destroy(region);
    return n > 0 ? Showing::part : Showing::none;
}

// The shadow's blurred mask, made once per size, radii and blur, composited at whole device pixels: the
// blur hides the fraction, and an unscaled mask at a whole-pixel offset is not resampled. The part of the
// mask that is wholly covered is filled as a plain rectangle.
void CairoRenderer::draw_shadow_entry(
    cairo_t* cr, Scene::Entry const& entry, Shadow const& p, float scale, bool clip, Opaque hidden)
{
    cairo_save(cr);
    if (clip) {
        Bounds m = entry.content_mask;
        cairo_rectangle(cr, m.left(), m.top(), m.size.width, m.size.height);
        cairo_clip(cr);
    }
    draw_shadow(cr, p, entry.opacity, scale, hidden);
    cairo_restore(cr);
}

namespace {

    // A shadow's mask: its box's shape, blurred, with `pad` pixels around it.
    std::shared_ptr<RasterImage> shadow_mask(Shadow const& p, int w, int h, int pad, float scale)
    {
        auto image = std::make_shared<RasterImage>(w, h, RasterImage::Format::A8);
        cairo_surface_t* ms = surface_for(*image);
        cairo_t* mc = cairo_create(ms);
        cairo_scale(mc, scale, scale);
        rounded_rect(mc, Bounds { { float(pad) / scale, float(pad) / scale }, p.bounds.size }, p.radii);
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_fill(mc);
        cairo_destroy(mc);
        cairo_surface_flush(ms);
        cairo_surface_destroy(ms);
        blur_shadow_mask({ image->data(), w, h, image->stride() }, std::max(1, pad / 2));
        return image;
    }

    // The part of a shadow's mask its blur leaves whole.
    CairoRenderer::Rect shadow_solid(Shadow const& p, Corners<float> const& r, int pad, float scale)
    {
        int blur = std::max(1, pad / 2);
        // Three passes reach 3 x blur; a point that far inside the box, past its largest corner, stays whole.
        int corner
            = int(std::ceil(std::max({ r.top_left, r.top_right, r.bottom_right, r.bottom_left }) * scale));
        int inset = pad + corner + 3 * blur + 1;
        int inner_w = int(std::floor(p.bounds.size.width * scale)) + 2 * pad - 2 * inset,
            inner_h = int(std::floor(p.bounds.size.height * scale)) + 2 * pad - 2 * inset;
        if (inner_w > 0 && inner_h > 0)
            return { inset, inset, inner_w, inner_h };
        return {};
    }

} // namespace

void CairoRenderer::draw_shadow(cairo_t* cr, Shadow const& p, float op, float scale, Opaque hidden)
{
    int pad = int(std::ceil(p.blur * scale));
    int sw = int(std::ceil(p.bounds.size.width * scale)), sh = int(std::ceil(p.bounds.size.height * scale));
    int w = sw + 2 * pad, h = sh + 2 * pad;
    if (w <= 0 || h <= 0)
        return;
    auto r = clamp_radii(p.radii, p.bounds.size);
    auto key = std::make_tuple(w, h, int(r.top_left * 4), int(r.top_right * 4), int(r.bottom_right * 4),
        int(r.bottom_left * 4), pad);
    auto* mask = m_cache->shadows.find(key);
    if (!mask) {
        Cache::ShadowMask made { shadow_mask(p, w, h, pad, scale), {} };
        made.solid = shadow_solid(p, r, pad, scale);
        std::size_t bytes = std::size_t(made.image->stride()) * std::size_t(h);
        mask = &m_cache->shadows.insert(key, std::move(made), bytes);
    }
    auto image = mask->image; // kept while drawn, whatever the cache does meanwhile
    Rect solid = mask->solid;
    double x = std::round(p.bounds.left() * scale) - pad, y = std::round(p.bounds.top() * scale) - pad;
    cairo_identity_matrix(cr);
    set_color(cr, p.color, op);
    cairo_surface_t* ms = surface_for(*image);
    // The mask is composited where neither its solid inside nor what is painted over later covers it.
    cairo_rectangle_int_t whole { int(x), int(y), w, h };
    cairo_region_t* ring = cairo_region_create_rectangle(&whole);
    Rect inside { int(x) + solid.x, int(y) + solid.y, solid.w, solid.h };
    for (Rect const& r : { solid.empty() ? Rect {} : inside, hidden.across, hidden.down })
        if (!r.empty()) {
            cairo_rectangle_int_t cut { r.x, r.y, r.w, r.h };
            cairo_region_subtract_rectangle(ring, &cut);
        }
    if (int n = cairo_region_num_rectangles(ring); n > 0) {
        cairo_save(cr);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(ring, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        cairo_clip(cr);
        cairo_mask_surface(cr, ms, x, y);
        cairo_restore(cr);
    }
    cairo_region_destroy(ring);
    if (!solid.empty() && !covers(hidden, inside)) {
        cairo_rectangle(cr, x + solid.x, y + solid.y, solid.w, solid.h);
        cairo_fill(cr);
    }
    cairo_surface_destroy(ms);
}

// A picture drawn at another size is scaled once to the device size it is drawn at, and kept; an
// unscaled copy then composites without filtering every frame.
void CairoRenderer::draw_picture(cairo_t* cr, Picture const& p, float op, float scale)
{
    int dw = int(std::lround(p.bounds.size.width * scale)),
        dh = int(std::lround(p.bounds.size.height * scale));
    std::shared_ptr<RasterImage const> src = p.image;
    if (dw > 0 && dh > 0 && (dw != src->width() || dh != src->height())) {
        auto key = std::make_tuple(p.image.get(), dw, dh);
        auto* hit = m_cache->scaled.find(key);
        if (hit && hit->source.lock() != p.image)
            hit = nullptr;
        if (!hit) {
            auto out = std::make_shared<RasterImage>(dw, dh, RasterImage::Format::Argb32);
            cairo_surface_t* os = surface_for(*out);
            cairo_surface_t* is = surface_for(*p.image);
            cairo_t* oc = cairo_create(os);
            cairo_scale(oc, double(dw) / p.image->width(), double(dh) / p.image->height());
            cairo_set_source_surface(oc, is, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(oc), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(oc), CAIRO_EXTEND_PAD);
            cairo_paint(oc);
            cairo_destroy(oc);
            cairo_surface_destroy(is);
            cairo_surface_flush(os);
            cairo_surface_destroy(os);
            m_cache->scaled.erase_if([](auto const&, Cache::Scaled const& s) { return s.source.expired(); });
            std::size_t bytes = std::size_t(out->stride()) * std::size_t(dh);
            hit = &m_cache->scaled.insert(key, { p.image, out }, bytes);
        }
        src = hit->image;
    }
    cairo_surface_t* is = surface_for(*src);
    if (!square(p.radii)) {
        rounded_rect(cr, p.bounds, p.radii);
        cairo_clip(cr);
    }
    cairo_translate(cr, p.bounds.left(), p.bounds.top());
    cairo_scale(cr, p.bounds.size.width / src->width(), p.bounds.size.height / src->height());
    cairo_set_source_surface(cr, is, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    if (op < 1)
        cairo_paint_with_alpha(cr, op);
    else {
        cairo_rectangle(cr, 0, 0, src->width(), src->height());
        cairo_fill(cr);
    }
    cairo_surface_destroy(is);
}

namespace {

    // The rectangle being redrawn within the surface, and within the entry's mask when that clips it.
    CairoRenderer::Rect redraw_limit(
        CairoRenderer::Rect const& only, bool clip, Bounds mask, float scale, int width, int height)
    {
        CairoRenderer::Rect limit = intersect(only, { 0, 0, width, height });
        if (clip)
            limit = intersect(limit, device_pixels(mask, scale, width, height));
        return limit;
    }

    bool unturned_at_size(MonochromeSprite const& m)
    {
        return m.rotation == 0 && m.mask->format() == RasterImage::Format::A8
            && m.bounds.size.width == float(m.mask->width())
            && m.bounds.size.height == float(m.mask->height());
    }

    // Composited straight within the limit: false when left to cairo.
    bool draw_sprite_straight(
        BoxPixels& boxes, cairo_t* cr, MonochromeSprite const& m, float op, CairoRenderer::Rect limit)
    {
        // Where cairo places it: by its centre, then back by half the mask.
        double x = double(m.bounds.left() + m.bounds.size.width / 2) - m.mask->width() / 2.0;
        double y = double(m.bounds.top() + m.bounds.size.height / 2) - m.mask->height() / 2.0;
        return limit.empty()
            || boxes.mask(cairo_get_target(cr), m.mask->data(), m.mask->width(), m.mask->height(),
                m.mask->stride(), x, y, m.color.opacity(op), { limit.x, limit.y, limit.w, limit.h });
    }

    // Through a group when it fades.
    void draw_text_at(cairo_t* cr, TextPrimitive const& p, float op)
    {
        if (op < 1)
            cairo_push_group(cr);
        p.text->draw(cr, p.origin, p.line_height);
        if (op < 1) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, op);
        }
    }

    // Its mask placed by its centre, turned and scaled to its bounds, tinted.
    void draw_sprite(cairo_t* cr, MonochromeSprite const& p, float op)
    {
        cairo_surface_t* ms = surface_for(*p.mask);
        cairo_translate(
            cr, p.bounds.left() + p.bounds.size.width / 2, p.bounds.top() + p.bounds.size.height / 2);
        if (p.rotation != 0)
            cairo_rotate(cr, p.rotation);
        cairo_scale(cr, p.bounds.size.width / p.mask->width(), p.bounds.size.height / p.mask->height());
        set_color(cr, p.color, op);
        cairo_mask_surface(cr, ms, -p.mask->width() / 2.0, -p.mask->height() / 2.0);
        cairo_surface_destroy(ms);
    }

    void draw_path(cairo_t* cr, PathPrimitive const& p, float op)
    {
        if (p.points.size() < 2)
            return;
        cairo_move_to(cr, p.points[0].x, p.points[0].y);
        for (std::size_t i = 1; i < p.points.size(); ++i)
            cairo_line_to(cr, p.points[i].x, p.points[i].y);
        if (p.closed)
            cairo_close_path(cr);
        if (p.fill) {
            set_color(cr, *p.fill, op);
            cairo_fill_preserve(cr);
        }
        set_color(cr, p.stroke, op);
        cairo_set_line_width(cr, p.stroke_width);
        cairo_stroke(cr);
    }

} // namespace

void CairoRenderer::draw_entry(cairo_t* cr, Scene::Entry const& entry, float scale, bool clip,
    Rect const* only, Rect const* hole, Opaque const* inside)
{
    float op = entry.opacity;
    // A quad's rounded box may be written straight within the rectangle being redrawn, and within its
    // mask where that clips it on whole pixels.
    std::optional<Straight> straight;
    if (only && std::holds_alternative<Quad>(entry.primitive)
        && (!clip || on_whole_pixels(entry.content_mask, scale))) {
        Rect limit = redraw_limit(*only, clip, entry.content_mask, scale, m_width, m_height);
        straight.emplace(Straight { m_cache->boxes, cairo_get_target(cr), limit });
    }
    Straight const* direct = straight ? &*straight : nullptr;
    // An unturned sprite at its mask's size, at scale 1, is composited straight, within the rectangle
    // being redrawn and its mask where that clips it on whole pixels: cairo's setting up of a composite
    // costs more than an icon's few hundred pixels, and at a fraction it samples them through its
    // general path.
    if (auto const* m = std::get_if<MonochromeSprite>(&entry.primitive); m && only && scale == 1
        && unturned_at_size(*m) && (!clip || on_whole_pixels(entry.content_mask, scale)))
        if (draw_sprite_straight(m_cache->boxes, cr, *m, op,
                redraw_limit(*only, clip, entry.content_mask, scale, m_width, m_height)))
            return;
    // Quads and text leave the state as they found it; the rest save and restore it.
    if (auto const* q = std::get_if<Quad>(&entry.primitive); q && !clip) {
        fill_quad(cr, *q, op, entry.content_mask, scale, only, hole, direct, inside);
        return;
    }
    if (auto const* t = std::get_if<TextPrimitive>(&entry.primitive); t && !clip && op >= 1) {
        t->text->draw(cr, t->origin, t->line_height);
        return;
    }
    cairo_save(cr);
    if (clip) {
        Bounds m = entry.content_mask;
        cairo_rectangle(cr, m.left(), m.top(), m.size.width, m.size.height);
        cairo_clip(cr);
    }
    std::visit(
        [&](auto const& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, Quad>) {
                fill_quad(cr, p, op, entry.content_mask, scale, only, hole, direct, inside);
            } else if constexpr (std::is_same_v<P, Shadow>) {
                draw_shadow(cr, p, op, scale, {});
            } else if constexpr (std::is_same_v<P, TextPrimitive>) {
                draw_text_at(cr, p, op);
            } else if constexpr (std::is_same_v<P, MonochromeSprite>) {
                draw_sprite(cr, p, op);
            } else if constexpr (std::is_same_v<P, Picture>) {
                draw_picture(cr, p, op, scale);
            } else if constexpr (std::is_same_v<P, PathPrimitive>) {
                draw_path(cr, p, op);
            }
        },
        entry.primitive);
    cairo_restore(cr);
}

std::expected<void, Error> write_png(RasterImage const& image, std::string const& path)
{
    cairo_surface_t* s = surface_for(image);
    auto status = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(
            Error(base::ErrorKind::io, std::string("write ") + path, cairo_status_to_string(status)));
    return {};
}

std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg(
    std::span<std::uint8_t const> svg, int width, int height)
{
    if (!svg_library())
        return std::unexpected(Error(base::ErrorKind::not_found, "read svg", "librsvg is not installed"));
    GError* err = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), gsize(svg.size()), &err);
    if (!handle) {
        std::string msg = err ? err->message : "unknown error";
        if (err)
            g_error_free(err);
        return std::unexpected(Error(base::ErrorKind::damaged, "read svg", msg));
    }
    auto img
        = std::make_shared<RasterImage>(std::max(1, width), std::max(1, height), RasterImage::Format::Argb32);
    cairo_surface_t* s = surface_for(*img);
    cairo_t* cr = cairo_create(s);
    RsvgRectangle viewport { 0, 0, double(img->width()), double(img->height()) };
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &err);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    g_object_unref(handle);
    if (!ok) {
        std::string msg = err ? err->message : "unknown error";
        if (err)
            g_error_free(err);
        return std::unexpected(Error(base::ErrorKind::damaged, "draw svg", msg));
    }
    return img;
}

namespace {

    // The icons' masks made ahead until the frame takes them, and those the frame made itself, which
    // are not made again.
    struct WarmedIcons {
        std::mutex mutex;
        std::map<std::tuple<std::string, int, int>, std::shared_ptr<RasterImage const>> made;
        std::set<std::tuple<std::string, int, int>> taken;
        bool warming = false;
    };

    WarmedIcons& warmed_icons()
    {
        static WarmedIcons* w = new WarmedIcons; // never destroyed: the thread may outlive main's return
        return *w;
    }

    void warm_icons(std::vector<WarmIcon> const& icons)
    {
        auto& w = warmed_icons();
        for (auto const& icon : icons) {
            auto key = std::make_tuple(icon.path, icon.width, icon.height);
            {
                std::lock_guard lock(w.mutex);
                if (w.taken.contains(key) || w.made.contains(key))
                    continue;
            }
            auto mask = rasterize_svg_mask(icon.svg, icon.width, icon.height);
            if (!mask)
                continue; // the frame draws it and says why
            std::lock_guard lock(w.mutex);
            if (!w.taken.contains(key))
                w.made.emplace(std::move(key), std::move(*mask));
        }
        std::lock_guard lock(w.mutex);
        w.warming = false;
        w.taken.clear();
    }

}

std::shared_future<void> warm_svg(std::vector<WarmIcon> icons)
{
    if (!icons.empty()) {
        std::lock_guard lock(warmed_icons().mutex);
        warmed_icons().warming = true;
    }
    auto made = std::make_shared<std::promise<void>>();
    auto ready = made->get_future().share();
    std::thread([icons = std::move(icons), made] {
        // The libraries at the UI's priority, the text stack's first (librsvg needs it, and its
        // opening would hold the loader's lock), librsvg once the fonts' thread has asked for the first
        // frame's fontsets, whose threads its opening would hold up: the first frame waits for all of them.
        base::open_text_libraries();
        wait_for_warm_fontsets();
        if (svg_library()) {
            static constexpr char dot[]
                = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><circle "
                  "cx='2' cy='2' r='2'/></svg>";
            // The icons given are the first frame's, which waits for them (or draws them itself, on
            // the UI thread): they are drawn at its priority. Nothing waits for a warming alone.
            if (icons.empty()) {
                run_below_ui_priority();
                (void)rasterize_svg(
                    std::span(reinterpret_cast<std::uint8_t const*>(dot), sizeof dot - 1), 4, 4);
            }
            warm_icons(icons);
        } else
            warm_icons({});
        made->set_value();
    }).detach();
    return ready;
}

std::shared_ptr<RasterImage const> take_warmed_icon(std::string const& path, int width, int height)
{
    auto& w = warmed_icons();
    auto key = std::make_tuple(path, width, height);
    std::lock_guard lock(w.mutex);
    if (auto node = w.made.extract(key))
        return std::move(node.mapped());
    if (w.warming)
        w.taken.insert(std::move(key));
    return nullptr;
}

std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg_mask(
    std::span<std::uint8_t const> svg, int width, int height)
{
    auto argb = TRY(rasterize_svg(svg, width, height));
    auto mask = std::make_shared<RasterImage>(argb->width(), argb->height(), RasterImage::Format::A8);
    for (int y = 0; y < argb->height(); ++y)
        for (int x = 0; x < argb->width(); ++x)
            mask->data()[y * mask->stride() + x] = argb->data()[y * argb->stride() + x * 4 + 3];
    return mask;
}

namespace {

    // What a picture from outside (a paste, a file) may cost. Its raster is made no larger than
    // drawn, at most `max_picture_side` a side; decoding it may take at most `max_decode_bytes`,
    // which a JPEG keeps far below (it decodes at an eighth, a quarter or half its size when drawn
    // smaller) but a PNG or a progressive JPEG takes whole: a bound by memory, which a camera's
    // 108-megapixel JPEG passes and a 20000 x 20000 PNG does not.
    constexpr int max_picture_side = 16384;
    constexpr double max_decode_bytes = 400.0 * 1024 * 1024;

    std::uint32_t be16_at(std::span<std::uint8_t const> b, std::size_t i)
    {
        return std::uint32_t(b[i]) << 8 | b[i + 1];
    }

    // What a JPEG's markers tell before it is decoded: whether its data reaches its end marker
    // (a file cut short does not, and decodes as grey below the cut), and for a progressive one the
    // bytes its decoder holds for the whole picture's coefficients.
    struct JpegLayout {
        bool complete = false;
        double coefficient_bytes = 0;
    };

    double progressive_coefficients(std::span<std::uint8_t const> b, std::size_t n)
    {
        double height = be16_at(b, n + 5), width = be16_at(b, n + 7);
        std::size_t count = b[n + 9];
        if (n + 10 + 3 * count > b.size())
            return 0;
        int h_max = 1, v_max = 1;
        for (std::size_t c = 0; c < count; ++c)
            h_max = std::max(h_max, b[n + 11 + 3 * c] >> 4), v_max = std::max(v_max, b[n + 11 + 3 * c] & 15);
        double bytes = 0;
        for (std::size_t c = 0; c < count; ++c) {
            int h = std::max(1, b[n + 11 + 3 * c] >> 4), v = std::max(1, b[n + 11 + 3 * c] & 15);
            // Whole blocks of 64 coefficients of two bytes each.
            bytes += std::ceil(width * h / h_max / 8) * 8 * std::ceil(height * v / v_max / 8) * 8 * 2;
        }
        return bytes;
    }

    JpegLayout jpeg_layout(std::span<std::uint8_t const> b)
    {
        JpegLayout out;
        std::size_t n = 2;
        while (n + 1 < b.size()) {
            // Bytes between segments are skipped to the next marker, as the decoder does.
            if (b[n] != 0xff) {
                ++n;
                continue;
            }
            std::uint8_t marker = b[n + 1];
            if (marker == 0xd9) {
                out.complete = true;
                return out;
            }
            if (marker == 0xff || marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
                n += marker == 0xff ? 1 : 2;
                continue;
            }
            if (n + 4 > b.size())
                break;
            std::size_t length = be16_at(b, n + 2);
            bool progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            if (progressive && length >= 8 && n + 10 <= b.size())
                out.coefficient_bytes = progressive_coefficients(b, n);
            n += 2 + length;
            // A scan's coded data runs to the next marker: a 0xFF followed by neither a stuffed 0 nor
            // a restart.
            if (marker == 0xda)
                while (n + 1 < b.size()
                    && !(b[n] == 0xff && b[n + 1] != 0 && !(b[n + 1] >= 0xd0 && b[n + 1] <= 0xd7)))
                    ++n;
        }
        return out;
    }

    struct PictureSize {
        int width = 0, height = 0;
        bool too_large = false;
        double decode_bytes = 0;
        std::size_t max_bytes = SIZE_MAX;
        std::optional<DrawnBox> box;
        // Set for a JPEG, from its markers.
        std::optional<JpegLayout> jpeg;
    };

    // The size a picture's raster is made at: inside the box it is drawn in, then within max_bytes.
    std::pair<double, double> raster_size(PictureSize const& size)
    {
        double w = size.width, h = size.height;
        if (auto const& box = size.box; box && box->width > 0 && box->height > 0) {
            if (box->contain) {
                double s = std::min({ 1.0, box->width / w, box->height / h });
                w = std::max(1.0, std::round(w * s)), h = std::max(1.0, std::round(h * s));
            } else
                w = std::min<double>(w, box->width), h = std::min<double>(h, box->height);
        }
        if (double bytes = 4.0 * w * h; bytes > double(size.max_bytes)) {
            // Scaled by one factor on both sides, rounded down, so the raster fits.
            double s = std::sqrt(double(size.max_bytes) / bytes);
            w = std::max(1.0, std::floor(w * s)), h = std::max(1.0, std::floor(h * s));
        }
        return { w, h };
    }

    // What decoding takes for a raster of w x h: a JPEG's loader decodes at the smallest of its
    // scales (1/8, 1/4, 1/2) still as large, another loader the whole picture, before scaling.
    double decode_bytes(PictureSize const& size, double w, double h)
    {
        double width = size.width, height = size.height, scale = 1;
        if (size.jpeg)
            while (scale < 8 && std::ceil(width / (scale * 2)) >= w && std::ceil(height / (scale * 2)) >= h)
                scale *= 2;
        double pixels = std::ceil(width / scale) * std::ceil(height / scale) * 4 + w * h * 4;
        return pixels + (size.jpeg ? size.jpeg->coefficient_bytes : 0);
    }

    // Called once the header is read, before the loader allocates: a size of 0 makes it stop.
    void check_picture_size(GdkPixbufLoader* loader, int width, int height, gpointer data)
    {
        auto& size = *static_cast<PictureSize*>(data);
        size.width = width, size.height = height;
        auto [w, h] = raster_size(size);
        size.decode_bytes = decode_bytes(size, w, h);
        size.too_large = w > max_picture_side || h > max_picture_side || size.decode_bytes > max_decode_bytes;
        if (size.too_large) {
            gdk_pixbuf_loader_set_size(loader, 0, 0);
            return;
        }
        if (int(w) != width || int(h) != height)
            gdk_pixbuf_loader_set_size(loader, int(w), int(h));
    }

    Error too_large(PictureSize const& size)
    {
        auto pixels = std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
        if (size.decode_bytes > max_decode_bytes)
            return Error(base::ErrorKind::refused, "decode picture",
                pixels + " would take " + std::to_string(std::llround(size.decode_bytes / (1 << 20)))
                    + " MiB to decode, more than a picture may ("
                    + std::to_string(int(max_decode_bytes / (1 << 20))) + " MiB)");
        return Error(base::ErrorKind::refused, "decode picture",
            pixels + " is more than a picture may have (" + std::to_string(max_picture_side) + " a side)");
    }

    // A PNG's or a JPEG's loader named by its signature, which picks the loader gdk-pixbuf's sniffing
    // would: the sniffing asks GIO for the bytes' content type, whose first answer reads the MIME
    // database (0.35 of the 0.9 ms of the home screen's first picture here, before its first frame on
    // one CPU). Other bytes are sniffed.
    GdkPixbufLoader* loader_for(std::span<std::uint8_t const> bytes)
    {
        static constexpr std::uint8_t png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        static constexpr std::uint8_t jpeg[] = { 0xff, 0xd8, 0xff };
        auto starts = [&](std::span<std::uint8_t const> signature) {
            return bytes.size() >= signature.size()
                && std::equal(signature.begin(), signature.end(), bytes.begin());
        };
        char const* type = starts(png) ? "png" : starts(jpeg) ? "jpeg" : nullptr;
        if (GdkPixbufLoader* named = type ? gdk_pixbuf_loader_new_with_type(type, nullptr) : nullptr)
            return named;
        return gdk_pixbuf_loader_new();
    }

} // namespace

std::expected<std::shared_ptr<RasterImage>, Error> decode_image(
    std::span<std::uint8_t const> bytes, std::size_t max_bytes, std::optional<DrawnBox> box)
{
    GdkPixbufLoader* loader = loader_for(bytes);
    PictureSize size;
    size.max_bytes = max_bytes;
    size.box = box;
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        size.jpeg = jpeg_layout(bytes);
    g_signal_connect(loader, "size-prepared", G_CALLBACK(check_picture_size), &size);
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), gsize(bytes.size()), &err);
    ok = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr) && ok;
    GdkPixbuf* pb = ok && !size.too_large ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (size.too_large || (pb && size.jpeg && !size.jpeg->complete)) {
        if (err)
            g_error_free(err);
        g_object_unref(loader);
        if (size.too_large)
            return std::unexpected(too_large(size));
        // The loader fills what is missing with grey and calls that a picture.
        return std::unexpected(
            Error(base::ErrorKind::damaged, "decode picture", "its data ends early: the file is cut short"));
    }
    if (!pb) {
        std::string msg = err ? err->message : "not a picture";
        if (err)
            g_error_free(err);
        g_object_unref(loader);
        return std::unexpected(Error(base::ErrorKind::damaged, "decode picture", msg));
    }
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb), n = gdk_pixbuf_get_n_channels(pb);
    int rs = gdk_pixbuf_get_rowstride(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    guchar const* src = gdk_pixbuf_read_pixels(pb);
    auto img = std::make_shared<RasterImage>(w, h, RasterImage::Format::Argb32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guchar const* s = src + y * rs + x * n;
            unsigned a = alpha ? s[3] : 255;
            auto* d = img->data() + y * img->stride() + x * 4;
            // Premultiplied, in cairo's native byte order (BGRA on little-endian).
            d[0] = std::uint8_t(s[2] * a / 255);
            d[1] = std::uint8_t(s[1] * a / 255);
            d[2] = std::uint8_t(s[0] * a / 255);
            d[3] = std::uint8_t(a);
        }
    g_object_unref(loader);
    return img;
}

} // namespace ui
