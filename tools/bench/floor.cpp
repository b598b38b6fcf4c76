/*
 * Turns a scene into a flat list of cairo steps once, then replays that list onto an image surface
 * at each draw(). The constructor walks the entries in paint order, drops those that cannot show
 * and appends steps for the rest; draw() hands each step, in the same order, to its drawing
 * function in the unnamed namespace. Text, picture and path steps point into m_scene, and the
 * masks and images that steps use borrow their pixels from m_images, so both must stay unchanged
 * while the steps live. differing() reads whatever the last draw() left on the surface, so a
 * draw() has to come first.
 */
#include "floor.hpp"

#include <ui/renderer.hpp>
#include <ui/text/shaper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bench {

using namespace ui;

namespace {

    // Grows the box on all four sides: one from 10 to 30 with d = 3 runs from 7 to 33.
    Bounds outset(Bounds b, float d)
    {
        return { { b.left() - d, b.top() - d }, { b.size.width + 2 * d, b.size.height + 2 * d } };
    }

    // Edges that coincide count as inside, so an entry that just fills its mask is drawn without a
    // clip.
    bool inside(Bounds const& v, Bounds const& m)
    {
        return v.left() >= m.left() && v.top() >= m.top() && v.right() <= m.right()
            && v.bottom() <= m.bottom();
    }

    // A text's glyphs overhang their advance and line box by this much.
    float text_pad(TextPrimitive const& t)
    {
        // A line height of 20 with a font size of 14 gives 11.
        return std::max(t.line_height, t.text->font_size) / 2 + 1;
    }

    // No radius may pass half the shorter side, or neighbouring arcs would overlap: a 40x10 box
    // with radius 8 gets 5. The outer max keeps the limit at zero for a negative size.
    Corners<float> clamp_radii(Corners<float> r, Size s)
    {
        float m = std::max(0.f, std::min(s.width, s.height) / 2);
        return { std::min(r.top_left, m), std::min(r.top_right, m), std::min(r.bottom_right, m),
            std::min(r.bottom_left, m) };
    }

    bool square(Corners<float> const& r)
    {
        return r.top_left <= 0 && r.top_right <= 0 && r.bottom_right <= 0 && r.bottom_left <= 0;
    }

    // Only adds the outline to the current path; the caller fills, strokes or clips it. The arcs
    // run from the top right corner round to the top left, and cairo joins each to the next with a
    // straight edge.
    void rounded_rect(cairo_t* cr, Bounds b, Corners<float> r)
    {
        r = clamp_radii(r, b.size);
        double x = b.left(), y = b.top(), w = b.size.width, h = b.size.height;
        // Without this, cairo_arc would draw a line from the current point to the first arc, which
        // would join the two outlines of a border.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r.top_right, y + r.top_right, r.top_right, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r.bottom_right, y + h - r.bottom_right, r.bottom_right, 0, M_PI / 2);
        cairo_arc(cr, x + r.bottom_left, y + h - r.bottom_left, r.bottom_left, M_PI / 2, M_PI);
        cairo_arc(cr, x + r.top_left, y + r.top_left, r.top_left, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }

    void box(cairo_t* cr, Bounds b)
    {
        cairo_rectangle(cr, b.left(), b.top(), b.size.width, b.size.height);
    }

    // The opacity scales alpha alone, as cairo takes colours that are not premultiplied: alpha 0.5
    // at opacity 0.5 gives 0.25.
    void set_color(cairo_t* cr, Hsla c, float opacity)
    {
        auto rgba = to_rgba(c);
        cairo_set_source_rgba(cr, rgba.r, rgba.g, rgba.b, rgba.a * opacity);
    }

    // The whole device pixels inside a rounded box and its mask: the band across between its corners and
    // the band down between them.
    std::pair<Floor::Rect, Floor::Rect> inside_bands(Bounds b, Corners<float> radii, Bounds mask)
    {
        auto r = clamp_radii(radii, b.size);
        // The largest radius stands for all four corners, so with unequal corners the bands come
        // out too small rather than too large.
        float in = std::max({ r.top_left, r.top_right, r.bottom_right, r.bottom_left, 0.f });
        auto band = [&](float dx, float dy) -> Floor::Rect {
            Bounds c = Bounds {
                { b.left() + dx, b.top() + dy }, { b.size.width - 2 * dx, b.size.height - 2 * dy }
            }.intersect(mask);
            // Rounding goes inwards, so that pixels covered in part are left out: edges at 10.3
            // and 20.7 give 11 to 20.
            int x0 = int(std::ceil(c.left())), y0 = int(std::ceil(c.top()));
            int x1 = int(std::floor(c.right())), y1 = int(std::floor(c.bottom()));
            if (c.is_empty() || x1 <= x0 || y1 <= y0)
                return {};
            return { x0, y0, x1 - x0, y1 - y0 };
        };
        // A 100x60 box at the origin with radius 8 gives { 0, 8, 100, 44 } and { 8, 0, 84, 60 }.
        // With square corners both bands are the whole box.
        return { band(0, in), band(in, 0) };
    }

    // One band has to cover the surface alone; two that do so only together are not counted. The
    // width test passes over the empty band.
    bool covers(std::pair<Floor::Rect, Floor::Rect> const& bands, int w, int h)
    {
        auto whole
            = [&](Floor::Rect const& r) { return r.x <= 0 && r.y <= 0 && r.x + r.w >= w && r.y + r.h >= h; };
        return (bands.first.w > 0 && whole(bands.first)) || (bands.second.w > 0 && whole(bands.second));
    }

    // What an opaque quad paints over whole; nothing for anything else.
    std::pair<Floor::Rect, Floor::Rect> opaque_bands(Scene::Entry const& e)
    {
        auto const* q = std::get_if<Quad>(&e.primitive);
        // A gradient is turned down even when both its ends are opaque. A border needs no test,
        // since the background is painted beneath it too.
        if (!q || e.opacity < 1 || q->gradient || q->background.a < 1)
            return {};
        return inside_bands(q->bounds, q->radii, e.content_mask);
    }

    // cairo_clip can only narrow the clip, so the caller must have saved the state and must
    // restore it afterwards.
    void clip_to(cairo_t* cr, Floor::Clipped const& c)
    {
        if (c.clip) {
            box(cr, c.mask);
            cairo_clip(cr);
        }
    }

    // Draws the border in one of three ways: a dashed stroke, up to four boxes for square corners,
    // or the ring between two rounded outlines.
    void fill_border(cairo_t* cr, Quad const& p, float op)
    {
        auto const& bw = p.border_widths;
        set_color(cr, p.border_color, op);
        if (p.border_style == BorderStyle::Dashed) {
            // A dashed border has one width all round, that of its widest side. A width of 2 gives
            // dashes of 8 and gaps of 6.
            double w = std::max({ bw.top, bw.left, bw.right, bw.bottom });
            double dash[] = { 4 * w, 3 * w };
            cairo_set_dash(cr, dash, 2, 0);
            cairo_set_line_width(cr, w);
            // A stroke is centred on its path, so the path is pulled in by half the width: on a
            // 100 wide box with width 2 it runs from 1 to 99 and the ink from 0 to 100.
            Bounds mid { { p.bounds.left() + float(w / 2), p.bounds.top() + float(w / 2) },
                { p.bounds.size.width - float(w), p.bounds.size.height - float(w) } };
            rounded_rect(cr, mid, p.radii);
            cairo_stroke(cr);
            // draw_quad saves the state only for a clipped quad, so a dash left set here would
            // carry over to later strokes.
            cairo_set_dash(cr, nullptr, 0, 0);
            return;
        }
        float l = p.bounds.left(), t = p.bounds.top(), w = p.bounds.size.width, h = p.bounds.size.height;
        if (square(p.radii)) {
            // Top and bottom run the full width and the sides take the height left between them.
            // The top wins where there is too little room: height 5 with top 3 and bottom 4 gives
            // a top of 3, a bottom of 2 starting at 3, and no sides.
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
        Bounds inner { { l + bw.left, t + bw.top },
            { std::max(0.f, w - bw.left - bw.right), std::max(0.f, h - bw.top - bw.bottom) } };
        auto r = clamp_radii(p.radii, p.bounds.size);
        // Each inner radius is the outer one less the wider of the two sides that meet there,
        // never below zero: radius 8 with widths 1 and 3 gives 5.
        Corners<float> ir { std::max(0.f, r.top_left - std::max(bw.top, bw.left)),
            std::max(0.f, r.top_right - std::max(bw.top, bw.right)),
            std::max(0.f, r.bottom_right - std::max(bw.bottom, bw.right)),
            std::max(0.f, r.bottom_left - std::max(bw.bottom, bw.left)) };
        // Both outlines run the same way round, so the winding rule would fill the middle as well;
        // even-odd leaves it out. With no room inside, the outer outline is filled whole. The rule
        // is put back because the state may not be saved.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        rounded_rect(cr, p.bounds, p.radii);
        if (!inner.is_empty())
            rounded_rect(cr, inner, ir);
        cairo_fill(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }

    // An unclipped quad skips the save and restore, so whatever is drawn here has to undo any
    // state that a later step does not set for itself.
    void draw_quad(cairo_t* cr, Floor::QuadStep const& s)
    {
        auto const& p = s.quad;
        if (s.clip.clip) {
            cairo_save(cr);
            clip_to(cr, s.clip);
        }
        if (p.gradient) {
            rounded_rect(cr, p.bounds, p.radii);
            // The colour changes only from left to right, so the y of both end points does not
            // matter. The opacity goes into the stops.
            cairo_pattern_t* g = cairo_pattern_create_linear(p.bounds.left(), 0, p.bounds.right(), 0);
            auto from = to_rgba(p.gradient->from), to = to_rgba(p.gradient->to);
            cairo_pattern_add_color_stop_rgba(g, 0, from.r, from.g, from.b, from.a * s.opacity);
            cairo_pattern_add_color_stop_rgba(g, 1, to.r, to.g, to.b, to.a * s.opacity);
            cairo_set_source(cr, g);
            cairo_fill(cr);
            // The context holds its own reference to the pattern until another source is set.
            cairo_pattern_destroy(g);
        } else if (!p.background.is_transparent()) {
            if (square(p.radii))
                box(cr, p.bounds);
            else
                rounded_rect(cr, p.bounds, p.radii);
            set_color(cr, p.background, s.opacity);
            cairo_fill(cr);
        }
        auto const& bw = p.border_widths;
        if ((bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0) && !p.border_color.is_transparent())
            fill_border(cr, p, s.opacity);
        if (s.clip.clip)
            cairo_restore(cr);
    }

    // Paints the shadow's colour through the blurred mask in the ring, then plain over the solid
    // inside.
    void draw_shadow(cairo_t* cr, Floor::ShadowStep const& s)
    {
        cairo_save(cr);
        clip_to(cr, s.clip);
        set_color(cr, s.color, s.opacity);
        if (!s.ring.empty()) {
            // The clip to the ring must be gone before the solid inside is filled, as the two do
            // not overlap.
            cairo_save(cr);
            for (auto const& r : s.ring)
                cairo_rectangle(cr, r.x, r.y, r.w, r.h);
            cairo_clip(cr);
            // The mask scales the alpha of the current source, which is why it can be made without
            // knowing the shadow's colour.
            cairo_mask_surface(cr, s.mask, s.x, s.y);
            cairo_restore(cr);
        }
        for (auto const& r : s.solid)
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    void draw_text(cairo_t* cr, Floor::TextStep const& s)
    {
        auto const& t = *s.text;
        // The common case needs neither a clip nor a group, so it goes straight to the surface.
        if (!s.clip.clip && s.opacity >= 1) {
            t.text->draw_rows(cr, t.origin, t.line_height, s.first, s.last);
            return;
        }
        cairo_save(cr);
        clip_to(cr, s.clip);
        // draw_rows is given no opacity, so the rows are drawn into a group and that is blended
        // once as a whole; glyphs that overlap do not add up. The clip is set first and so bounds
        // the group.
        if (s.opacity < 1)
            cairo_push_group(cr);
        t.text->draw_rows(cr, t.origin, t.line_height, s.first, s.last);
        if (s.opacity < 1) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, s.opacity);
        }
        cairo_restore(cr);
    }

    void draw_sprite(cairo_t* cr, Floor::SpriteStep const& s)
    {
        cairo_save(cr);
        clip_to(cr, s.clip);
        // This replaces the whole transformation, so the clip, which is in device coordinates, has
        // to be set before it.
        cairo_set_matrix(cr, &s.matrix);
        set_color(cr, s.color, s.opacity);
        // The mask is centred on the origin, which the matrix carries to the middle of the
        // sprite's bounds, so a rotation turns it about its centre. A 16x16 mask is placed at -8,
        // -8.
        cairo_mask_surface(cr, s.mask, -cairo_image_surface_get_width(s.mask) / 2.0,
            -cairo_image_surface_get_height(s.mask) / 2.0);
        cairo_restore(cr);
    }

    void draw_picture(cairo_t* cr, Floor::PictureStep const& s)
    {
        auto const& p = *s.picture;
        int w = cairo_image_surface_get_width(s.image), h = cairo_image_surface_get_height(s.image);
        cairo_save(cr);
        clip_to(cr, s.clip);
        // This clip adds to that of the content mask: only what lies in both is painted.
        if (!square(p.radii)) {
            rounded_rect(cr, p.bounds, p.radii);
            cairo_clip(cr);
        }
        cairo_translate(cr, p.bounds.left(), p.bounds.top());
        // The image already has the rounded drawn size, so the scale only makes up the fraction:
        // 100 pixels over a width of 100.4 give 1.004.
        cairo_scale(cr, p.bounds.size.width / w, p.bounds.size.height / h);
        cairo_set_source_surface(cr, s.image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        if (s.opacity < 1)
            cairo_paint_with_alpha(cr, s.opacity);
        else {
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }

    void draw_path(cairo_t* cr, Floor::PathStep const& s)
    {
        auto const& p = *s.path;
        // A single point makes no line.
        if (p.points.size() < 2)
            return;
        cairo_save(cr);
        clip_to(cr, s.clip);
        cairo_move_to(cr, p.points[0].x, p.points[0].y);
        for (std::size_t i = 1; i < p.points.size(); ++i)
            cairo_line_to(cr, p.points[i].x, p.points[i].y);
        if (p.closed)
            cairo_close_path(cr);
        if (p.fill) {
            set_color(cr, *p.fill, s.opacity);
            // The path is kept for the stroke, which goes over the fill.
            cairo_fill_preserve(cr);
        }
        set_color(cr, p.stroke, s.opacity);
        cairo_set_line_width(cr, p.stroke_width);
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    // The picture at the whole device size it is drawn at, resampled as the frame resamples it once.
    std::shared_ptr<RasterImage const> at_drawn_size(Picture const& p)
    {
        int dw = int(std::lround(p.bounds.size.width)), dh = int(std::lround(p.bounds.size.height));
        auto const& src = *p.image;
        // The picture's own image is shared when no resampling is needed or the rounded size is
        // empty. A 64x64 image drawn at 32.4x31.6 is resampled to 32x32.
        if (dw <= 0 || dh <= 0 || (dw == src.width() && dh == src.height()))
            return p.image;
        auto out = std::make_shared<RasterImage>(dw, dh, RasterImage::Format::Argb32);
        cairo_surface_t* os
            = cairo_image_surface_create_for_data(out->data(), CAIRO_FORMAT_ARGB32, dw, dh, out->stride());
        // cairo wants a pointer it may write through, but this surface is only read as a source.
        cairo_surface_t* is = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(src.data()),
            CAIRO_FORMAT_ARGB32, src.width(), src.height(), src.stride());
        cairo_t* oc = cairo_create(os);
        cairo_scale(oc, double(dw) / src.width(), double(dh) / src.height());
        cairo_set_source_surface(oc, is, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(oc), CAIRO_FILTER_GOOD);
        // The filter reaches past the image at its edges; repeating the edge pixels keeps it from
        // mixing in transparency there.
        cairo_pattern_set_extend(cairo_get_source(oc), CAIRO_EXTEND_PAD);
        cairo_paint(oc);
        cairo_destroy(oc);
        cairo_surface_destroy(is);
        cairo_surface_destroy(os);
        return out;
    }

} // namespace

Floor::Floor(Scene kept, Size size)
    : m_scene(std::move(kept))
    , m_size(size)
    , m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height)))
{
    auto const& entries = m_scene.entries();
    int w = int(size.width), h = int(size.height);
    Bounds surface { { 0, 0 }, size };
    // Nothing under the last box that paints over the whole surface shows, nor the clear.
    std::size_t from = 0;
    // The search runs from the topmost entry down, so the first hit drops the most: with covering
    // boxes at 0 and 4, the steps start at 4. With no hit, all entries are looked at and the clear
    // stays.
    for (std::size_t i = entries.size(); i-- > 0;)
        if (covers(opaque_bands(entries[i]), w, h)) {
            from = i, m_clear = false;
            break;
        }
    for (std::size_t i = from; i < entries.size(); ++i) {
        auto const& e = entries[i];
        Bounds v = visual_bounds(e.primitive);
        // What shows must lie in the content mask and on the surface at once.
        if (v.intersect(e.content_mask).intersect(surface).is_empty())
            continue;
        // The clip is judged by the visual bounds rather than the entry's own box, since what it
        // paints may reach further.
        Clipped clip { !inside(v, e.content_mask), e.content_mask };
        if (auto const* q = std::get_if<Quad>(&e.primitive))
            m_steps.push_back(QuadStep { *q, e.opacity, clip });
        else if (auto const* s = std::get_if<Shadow>(&e.primitive))
            prepare_shadow(i, *s, clip);
        else if (auto const* t = std::get_if<TextPrimitive>(&e.primitive))
            prepare_text(e, *t);
        else if (auto const* m = std::get_if<MonochromeSprite>(&e.primitive)) {
            // cairo applies the call made last to the points first: the mask is scaled along its
            // own axes, then turned, then moved to the centre of the bounds. A mask 32 wide in
            // bounds 16 wide is scaled by 0.5.
            SpriteStep step { keep(m->mask), {}, m->color, e.opacity, clip };
            cairo_matrix_init_translate(&step.matrix, m->bounds.left() + m->bounds.size.width / 2,
                m->bounds.top() + m->bounds.size.height / 2);
            if (m->rotation != 0)
                cairo_matrix_rotate(&step.matrix, m->rotation);
            cairo_matrix_scale(&step.matrix, m->bounds.size.width / m->mask->width(),
                m->bounds.size.height / m->mask->height());
            m_steps.push_back(step);
        } else if (auto const* p = std::get_if<Picture>(&e.primitive))
            m_steps.push_back(PictureStep { p, keep(at_drawn_size(*p)), e.opacity, clip });
        else
            m_steps.push_back(PathStep { &std::get<PathPrimitive>(e.primitive), e.opacity, clip });
    }
}

Floor::~Floor()
{
    // The members are destroyed after this body, so each surface goes before the pixels in
    // m_images that it borrows.
    for (auto* s : m_kept)
        cairo_surface_destroy(s);
    cairo_surface_destroy(m_surface);
}

// The surface neither copies nor owns the pixels, so m_images holds the image for as long as the
// Floor lives. The caller must not destroy the surface it gets. Any format but A8 is taken as
// ARGB32, and the steps only read from the surface.
cairo_surface_t* Floor::keep(std::shared_ptr<RasterImage const> image)
{
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image->data()),
        image->format() == RasterImage::Format::A8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, image->width(),
        image->height(), image->stride());
    m_images.push_back(std::move(image));
    m_kept.push_back(s);
    return s;
}

// The mask is the frame's own: the shadow alone, opaque black on nothing, drawn by the renderer, its
// alpha cut out where the frame composites it (whole device pixels). The frame paints it where neither
// its solid inside nor the opaque box drawn over it covers it, and fills the solid inside plain.
void Floor::prepare_shadow(std::size_t i, Shadow const& p, Clipped clip)
{
    auto const& entries = m_scene.entries();
    int pad = int(std::ceil(p.blur));
    // The mask has room for the blur on every side: a 100x40 box with blur 6.5 gets a pad of 7 and
    // a mask of 114x54.
    int mw = int(std::ceil(p.bounds.size.width)) + 2 * pad,
        mh = int(std::ceil(p.bounds.size.height)) + 2 * pad;
    int x = int(std::round(p.bounds.left())) - pad, y = int(std::round(p.bounds.top())) - pad;
    if (mw <= 0 || mh <= 0)
        return;
    Scene alone;
    Shadow black_one = p;
    black_one.color = black();
    // The mask sits at a whole pixel and the fraction is kept within it: a left edge at 10.3 with
    // a pad of 7 gives x = 3 and an origin of 7.3.
    black_one.bounds.origin = { p.bounds.left() - float(x), p.bounds.top() - float(y) };
    // The content mask is huge so that nothing of the shadow is cut here; the real one is applied
    // through the step's clip.
    alone.push(black_one, Bounds { { -1e6f, -1e6f }, { 2e6f, 2e6f } }, 1);
    CairoRenderer r;
    auto const& drawn = r.draw(alone, { float(mw), float(mh) }, 1, transparent());
    auto mask = std::make_shared<RasterImage>(mw, mh, RasterImage::Format::A8);
    // Byte 3 of each four is the alpha of an ARGB32 pixel on a little-endian machine. The two
    // images have their own strides, as the mask takes one byte a pixel.
    for (int my = 0; my < mh; ++my)
        for (int mx = 0; mx < mw; ++mx)
            mask->data()[my * mask->stride() + mx] = drawn.data()[my * drawn.stride() + mx * 4 + 3];
    // The solid inside: past the blur's reach and the largest corner, as the frame reckons it.
    auto radii = clamp_radii(p.radii, p.bounds.size);
    int blur = std::max(1, pad / 2);
    int corner = int(
        std::ceil(std::max({ radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left })));
    // The inset counts from the mask's edge. Blur 12 and radius 8 give 12 + 8 + 3 * 6 + 1 = 39, so
    // a 300x200 box has a solid inside of 246x146. A 50x50 box comes to -4 and has none.
    int inset = pad + corner + 3 * blur + 1;
    Rect solid { x + inset, y + inset, int(std::floor(p.bounds.size.width)) + 2 * pad - 2 * inset,
        int(std::floor(p.bounds.size.height)) + 2 * pad - 2 * inset };
    // Shadows may be stacked under one box, so the search skips them to the first entry of another
    // kind. Unless that is an opaque quad, nothing is hidden.
    std::size_t j = i + 1;
    while (j < entries.size() && std::holds_alternative<Shadow>(entries[j].primitive))
        ++j;
    auto hidden = j < entries.size() ? opaque_bands(entries[j]) : std::pair<Rect, Rect> {};
    // Takes the cuts out of a rectangle and gives back what is left as rectangles that do not
    // overlap. Cutting a hole from the middle leaves four; a rectangle hidden whole leaves none.
    auto region_of = [&](Rect whole, bool cut_solid) {
        std::vector<Rect> out;
        if (whole.w <= 0 || whole.h <= 0)
            return out;
        cairo_rectangle_int_t all { whole.x, whole.y, whole.w, whole.h };
        cairo_region_t* region = cairo_region_create_rectangle(&all);
        // An empty rectangle stands for no cut.
        for (Rect const& c : { cut_solid ? solid : Rect {}, hidden.first, hidden.second })
            if (c.w > 0 && c.h > 0) {
                cairo_rectangle_int_t cut { c.x, c.y, c.w, c.h };
                cairo_region_subtract_rectangle(region, &cut);
            }
        for (int k = 0; k < cairo_region_num_rectangles(region); ++k) {
            cairo_rectangle_int_t c;
            cairo_region_get_rectangle(region, k, &c);
            out.push_back({ c.x, c.y, c.width, c.height });
        }
        cairo_region_destroy(region);
        return out;
    };
    ShadowStep step { keep(mask), x, y, p.color, entries[i].opacity, {}, {}, clip };
    // The ring leaves out the solid inside only when there is one. The two never share a pixel, so
    // a translucent shadow is not blended twice.
    step.ring = region_of({ x, y, mw, mh }, solid.w > 0 && solid.h > 0);
    if (solid.w > 0 && solid.h > 0)
        step.solid = region_of(solid, false);
    m_steps.push_back(std::move(step));
}

// A text wholly inside its mask is drawn whole; one that reaches past it row by row: rows wholly outside
// are left out, rows wholly inside drawn unclipped, the rows crossing its edge clipped to it.
void Floor::prepare_text(Scene::Entry const& e, TextPrimitive const& t)
{
    auto const& rows = t.text->rows;
    if (inside(visual_bounds(e.primitive), e.content_mask)) {
        m_steps.push_back(TextStep { &t, 0, rows.size(), e.opacity, {} });
        return;
    }
    float pad = text_pad(t);
    // Gives 1 for a row wholly inside the mask, 2 for one that crosses its edge and 0 for one
    // outside. With the origin at 100, a line height of 20 and a font size of 14, row 3 spans 160
    // to 180 and is judged as 149 to 191.
    auto kind = [&](std::size_t i) {
        auto const& row = rows[i];
        Bounds b = outset(Bounds { { t.origin.x + row.x_offset, t.origin.y + float(i) * t.line_height },
                              { row.width, t.line_height } },
            pad);
        return inside(b, e.content_mask) ? 1 : b.intersects(e.content_mask) ? 2 : 0;
    };
    // Neighbouring rows of one kind share a step: kinds 0 0 2 1 1 1 2 0 give the steps [2, 3), [3,
    // 6) and [6, 7).
    for (std::size_t i = 0; i < rows.size();) {
        int k = kind(i);
        std::size_t end = i + 1;
        while (end < rows.size() && kind(end) == k)
            ++end;
        if (k)
            m_steps.push_back(TextStep { &t, i, end, e.opacity, { k == 2, e.content_mask } });
        i = end;
    }
}

void Floor::draw() const
{
    // A new context for each draw starts from cairo's default state, so nothing carries over from
    // the draw before.
    cairo_t* cr = cairo_create(m_surface);
    if (m_clear) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    for (auto const& step : m_steps)
        std::visit(
            [cr](auto const& s) {
                using S = std::decay_t<decltype(s)>;
                // The last branch takes whatever is not named above it, so a type added to Step
                // needs a branch of its own.
                if constexpr (std::is_same_v<S, QuadStep>)
                    draw_quad(cr, s);
                else if constexpr (std::is_same_v<S, ShadowStep>)
                    draw_shadow(cr, s);
                else if constexpr (std::is_same_v<S, TextStep>)
                    draw_text(cr, s);
                else if constexpr (std::is_same_v<S, SpriteStep>)
                    draw_sprite(cr, s);
                else if constexpr (std::is_same_v<S, PictureStep>)
                    draw_picture(cr, s);
                else
                    draw_path(cr, s);
            },
            step);
    cairo_destroy(cr);
    // Pending drawing has to be finished before differing() reads the bytes directly.
    cairo_surface_flush(m_surface);
}

double Floor::differing(RasterImage const& frame, int levels) const
{
    // Only the area both images share, from the top left corner, is compared. The frame is read as
    // four bytes a pixel.
    int w = std::min(frame.width(), cairo_image_surface_get_width(m_surface));
    int h = std::min(frame.height(), cairo_image_surface_get_height(m_surface));
    int stride = cairo_image_surface_get_stride(m_surface);
    auto const* mine = cairo_image_surface_get_data(m_surface);
    std::size_t differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto const* a = mine + y * stride + x * 4;
            auto const* b = frame.data() + y * frame.stride() + x * 4;
            // A difference of just `levels` still passes: with 2, 100 against 102 is the same and
            // 103 is not. The break counts a pixel once, however many of its channels differ.
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(a[c]) - int(b[c])) > levels) {
                    ++differ;
                    break;
                }
        }
    // 50 pixels out of 100x50 give 0.01. With no shared area the result is 0 rather than a
    // division by zero.
    return w > 0 && h > 0 ? double(differ) / (double(w) * double(h)) : 0;
}

}
