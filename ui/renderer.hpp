#pragma once

#include <cstdint>

#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/scene.hpp>

#include <algorithm>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;

namespace ui {

// Replays a Scene with cairo into an ARGB image at device size (logical size x scale). The image is kept
// between frames and redrawn only inside the rectangles whose entries changed since the last draw.
class CairoRenderer {
public:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool empty() const { return w <= 0 || h <= 0; }
    };
    // The rectangle around both.
    static Rect unite(Rect const& a, Rect const& b)
    {
        int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
        return { x0, y0, x1 - x0, y1 - y0 };
    }
    // What an opaque box paints over whole: a band across it and a band down it, clear of its corners.
    struct Opaque {
        Rect across, down;
    };

    // Pixels the renderer draws into and does not own, in its image's layout (ARGB32, premultiplied).
    struct Pixels {
        std::uint8_t* data = nullptr;
        int width = 0, height = 0, stride = 0;
    };

    CairoRenderer();
    ~CairoRenderer();
    // The kept image, brought up to date with the scene.
    RasterImage const& draw(Scene const& scene, Size logical, float scale, Hsla clear = white());
    // The same into pixels their owner keeps between frames (a window's own image), at their size:
    // the kept image goes, and a draw into other pixels than the last one's redraws everything.
    void draw(Scene const& scene, float scale, Pixels into, Hsla clear = white());
    // The kept image made ahead at this size, its pages written, for a first draw that then does not
    // stop at each of them; the next draw redraws everything.
    void reserve(Size logical, float scale);
    // Pixels that now hold the kept image's picture, copied there by this call: the next draw goes
    // into them as if the last had. False, and nothing changed, where the sizes differ.
    bool adopt(Pixels into);
    // The last draw's picture parted into cells of `cell` device px: those that hold one opaque box's
    // colour alone, a fill for each colour (at `sample` among its rectangles), and the rest, where
    // an entry painted anything else (`drawn`), each as rectangles. None where the scene does not
    // start with an opaque plain box under all of it.
    struct Fill {
        std::vector<Rect> rects;
        int sample_x = 0, sample_y = 0;
    };
    struct Parts {
        std::vector<Rect> drawn;
        std::vector<Fill> fills;
    };
    std::optional<Parts> parts(Scene const& scene, int cell) const;
    // The image of the last draw; none before the first, nor after a draw into pixels of another's.
    std::shared_ptr<RasterImage const> image() const { return m_image; }
    // The device size a draw at this logical size and scale gives.
    static std::pair<int, int> device_size(Size logical, float scale);
    // The next draw redraws everything.
    void invalidate() { m_invalid = true; }
    // The device rectangles the last draw redrew.
    std::vector<Rect> const& damage() const { return m_damage; }
    std::pair<std::size_t, std::size_t> last_damage() const
    {
        return { m_pixels_drawn, std::size_t(m_width) * std::size_t(m_height) };
    }
    // A whole frame into an image of its own.
    std::shared_ptr<RasterImage> render(Scene const& scene, Size logical, float scale, Hsla clear = white());

private:
    struct Cache;
    struct Drawn;
    struct Kept;
    struct Block;
    // A place in m_kept for what a drawn entry keeps alive.
    std::uint32_t keep(std::shared_ptr<void const> what);
    // fresh: the pixels hold nothing of the last draw.
    void redraw(Scene const& scene, Pixels into, float scale, Hsla clear, bool fresh);
    Rect device_rect(Scene::Entry const& e, float scale, bool& clipped) const;
    // The damage: each entry found again in the frame drawn last or anew, then the two frames compared.
    void find_entries(Scene const& scene, std::vector<Drawn>& next, float scale, bool full);
    std::size_t carry_untaken(std::vector<Drawn>& next, std::size_t i, std::size_t k, std::size_t n);
    void find_in_place(Drawn& d, std::size_t i);
    void find_anew(Drawn& d, Scene::Entry const& e, std::uint64_t hash, float scale);
    void carry_run(std::vector<Drawn>& next, std::size_t i, std::size_t k, std::size_t n);
    void release_gone(std::size_t before);
    void diff(std::vector<Drawn>& next);
    std::pair<std::size_t, std::size_t> common_ends(std::vector<Drawn> const& next) const;
    void pair_carried(std::size_t head, std::size_t n_old, std::size_t n_new);
    void pair_by_fingerprint(std::span<Drawn const> old_mid, std::span<Drawn const> new_mid);
    void damage_unpaired(
        std::span<Drawn const> old_mid, std::span<Drawn const> new_mid, std::vector<Drawn>& next);
    void damage_reordered(std::span<Drawn const> old_mid, std::span<Drawn const> new_mid);
    std::optional<Rect> changed_text(Drawn const& before, Drawn const& after) const;
    std::optional<int> uncut_left(
        int x0, Rect const& r, std::vector<Drawn> const& drawn, std::vector<Block> const& blocks) const;
    void merge_damage();
    // only: the damaged rectangle it is drawn for, none when drawn whole.
    // hole: for a quad, device pixels a later entry paints over whole, left out of its background.
    // inside: for an opaque quad, what it paints over whole, where found before.
    void draw_entry(cairo_t* cr, Scene::Entry const& entry, float scale, bool clip,
        Rect const* only = nullptr, Rect const* hole = nullptr, Opaque const* inside = nullptr);
    // hidden: device pixels a later entry paints over whole, where the shadow need not be drawn.
    void draw_shadow(cairo_t* cr, Shadow const& shadow, float opacity, float scale, Opaque hidden);
    // Of a quad's device rectangle `box`, what the entries after it (over) leave showing.
    enum class Showing { whole, part, none };
    struct Over;
    Showing draw_showing_part(cairo_t* cr, Scene::Entry const& entry, Rect box, std::span<Over const> over,
        float scale, bool clip, Rect const* only);
    void draw_shadow_entry(
        cairo_t* cr, Scene::Entry const& entry, Shadow const& shadow, float scale, bool clip, Opaque hidden);
    void draw_picture(cairo_t* cr, Picture const& picture, float opacity, float scale);
    // The composite: each damaged rectangle drawn again from the entries that reach it.
    void composite(Scene const& scene, Pixels into, float scale, Hsla clear);
    void composite_rect(
        cairo_t* cr, std::vector<Scene::Entry> const& entries, Rect const& d, float scale, Hsla clear);
    void draw_reached(
        cairo_t* cr, std::vector<Scene::Entry> const& entries, Rect const& d, std::size_t from, float scale);
    // What an entry paints over whole, found when first asked for.
    Opaque const& opaque_of(std::vector<Scene::Entry> const& entries, std::size_t i, float scale);

    std::unique_ptr<Cache> m_cache;
    std::shared_ptr<RasterImage> m_image;
    std::uint8_t const* m_into = nullptr; // the pixels of another's the last draw went into
    std::vector<Drawn> m_drawn;
    std::vector<Drawn> m_spare; // the frame before last's, its room kept for the next frame's entries
    std::vector<Block> m_blocks, m_spare_blocks; // of m_drawn's entries and of m_spare's
    std::vector<Kept> m_kept; // what the entries of m_drawn keep alive, and places free among them
    std::vector<std::uint32_t> m_free_kept;
    std::vector<Rect> m_damage;
    std::size_t m_pixels_drawn = 0;
    int m_width = 0, m_height = 0;
    float m_scale = 0;
    Hsla m_clear;
    bool m_invalid = false;
    std::uint64_t m_drawn_scene = 0; // the serial of the scene m_drawn describes
};

std::expected<void, Error> write_png(RasterImage const& image, std::string const& path);

// Decoders behind the Scene's bitmaps.
std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg_mask(
    std::span<std::uint8_t const> svg, int width, int height);
std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg(
    std::span<std::uint8_t const> svg, int width, int height);
// An icon the first frame draws: its document and its size in device pixels.
struct WarmIcon {
    std::string path;
    std::vector<std::uint8_t> svg;
    int width = 0, height = 0;
};
// Opens librsvg on a thread of its own, so that the first icons find it open, and rasters the icons
// given there, in their order, for the frame that draws them to take; ready once that is done.
std::shared_future<void> warm_svg(std::vector<WarmIcon> icons = {});
// The mask warm_svg made of an icon at a size, once; else null, and warm_svg no longer makes it.
std::shared_ptr<RasterImage const> take_warmed_icon(std::string const& path, int width, int height);
// The box a picture is drawn in, in device pixels: it is decoded no larger than the box shows it,
// each side at most the box's, or inside the box in its own shape when contained; never enlarged.
struct DrawnBox {
    int width = 0, height = 0;
    bool contain = false;
};
// A picture whose raster would take more than max_bytes is decoded scaled down to fit them.
std::expected<std::shared_ptr<RasterImage>, Error> decode_image(
    std::span<std::uint8_t const> bytes, std::size_t max_bytes = SIZE_MAX, std::optional<DrawnBox> box = {});

} // namespace ui
