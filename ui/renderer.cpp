#include <ui/renderer.hpp>

#include <ui/text/shaper.hpp>

#include <base/result.hpp>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace ui {

RasterImage::RasterImage(int width, int height, Format format)
    : m_width(width)
    , m_height(height)
    , m_stride(cairo_format_stride_for_width(format == Format::A8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width))
    , m_format(format)
    , m_pixels(std::size_t(m_stride) * std::size_t(std::max(0, height)), 0)
{
}

namespace {

cairo_surface_t* surface_for(RasterImage const& img)
{
    return cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(img.data()),
        img.format() == RasterImage::Format::A8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, img.width(), img.height(),
        img.stride());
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
    return { std::min(r.top_left, m), std::min(r.top_right, m), std::min(r.bottom_right, m), std::min(r.bottom_left, m) };
}

void rounded_rect(cairo_t* cr, Bounds b, Corners<float> r)
{
    r = clamp_radii(r, b.size);
    double x = b.left(), y = b.top(), w = b.size.width, h = b.size.height;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r.top_right, y + r.top_right, r.top_right, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r.bottom_right, y + h - r.bottom_right, r.bottom_right, 0, M_PI / 2);
    cairo_arc(cr, x + r.bottom_left, y + h - r.bottom_left, r.bottom_left, M_PI / 2, M_PI);
    cairo_arc(cr, x + r.top_left, y + r.top_left, r.top_left, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void box_blur(RasterImage& img, int radius)
{
    if (radius <= 0)
        return;
    int w = img.width(), h = img.height(), stride = img.stride();
    std::vector<std::uint8_t> tmp(std::size_t(std::max(w, h)));
    auto* d = img.data();
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            int sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += d[y * stride + std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                tmp[std::size_t(x)] = std::uint8_t(sum / (2 * radius + 1));
                sum += d[y * stride + std::clamp(x + radius + 1, 0, w - 1)] - d[y * stride + std::clamp(x - radius, 0, w - 1)];
            }
            std::memcpy(d + y * stride, tmp.data(), std::size_t(w));
        }
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += d[std::clamp(y, 0, h - 1) * stride + x];
            for (int y = 0; y < h; ++y) {
                tmp[std::size_t(y)] = std::uint8_t(sum / (2 * radius + 1));
                sum += d[std::clamp(y + radius + 1, 0, h - 1) * stride + x] - d[std::clamp(y - radius, 0, h - 1) * stride + x];
            }
            for (int y = 0; y < h; ++y)
                d[y * stride + x] = tmp[std::size_t(y)];
        }
    }
}

} // namespace

struct CairoRenderer::Cache {
    // Blurred masks by (device size, radii, blur).
    std::map<std::tuple<int, int, int, int, int, int, int>, std::shared_ptr<RasterImage>> shadows;
};

CairoRenderer::CairoRenderer() : m_cache(std::make_unique<Cache>()) { }
CairoRenderer::~CairoRenderer() = default;

std::shared_ptr<RasterImage> CairoRenderer::render(Scene const& scene, Size logical, float scale, Hsla clear)
{
    int dw = int(std::ceil(logical.width * scale)), dh = int(std::ceil(logical.height * scale));
    auto image = std::make_shared<RasterImage>(dw, dh, RasterImage::Format::Argb32);
    cairo_surface_t* surface = surface_for(*image);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    set_color(cr, clear);
    cairo_paint(cr);

    for (auto const& entry : scene.entries()) {
        cairo_save(cr);
        Bounds m = entry.content_mask;
        cairo_rectangle(cr, m.left(), m.top(), m.size.width, m.size.height);
        cairo_clip(cr);
        float op = entry.opacity;
        std::visit(
            [&](auto const& p) {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, Quad>) {
                    auto const& bw = p.border_widths;
                    bool border = (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0) && !p.border_color.is_transparent();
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
                        rounded_rect(cr, p.bounds, p.radii);
                        set_color(cr, p.background, op);
                        cairo_fill(cr);
                    }
                    if (border) {
                        Bounds inner { { p.bounds.left() + bw.left, p.bounds.top() + bw.top },
                            { std::max(0.f, p.bounds.size.width - bw.left - bw.right), std::max(0.f, p.bounds.size.height - bw.top - bw.bottom) } };
                        auto r = clamp_radii(p.radii, p.bounds.size);
                        Corners<float> ir { std::max(0.f, r.top_left - std::max(bw.top, bw.left)), std::max(0.f, r.top_right - std::max(bw.top, bw.right)),
                            std::max(0.f, r.bottom_right - std::max(bw.bottom, bw.right)), std::max(0.f, r.bottom_left - std::max(bw.bottom, bw.left)) };
                        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                        rounded_rect(cr, p.bounds, p.radii);
                        if (!inner.is_empty())
                            rounded_rect(cr, inner, ir);
                        set_color(cr, p.border_color, op);
                        if (p.border_style == BorderStyle::Dashed) {
                            cairo_new_path(cr);
                            double w = std::max({ bw.top, bw.left, bw.right, bw.bottom });
                            double dash[] = { 4 * w, 3 * w };
                            cairo_set_dash(cr, dash, 2, 0);
                            cairo_set_line_width(cr, w);
                            Bounds mid { { p.bounds.left() + float(w / 2), p.bounds.top() + float(w / 2) },
                                { p.bounds.size.width - float(w), p.bounds.size.height - float(w) } };
                            rounded_rect(cr, mid, p.radii);
                            cairo_stroke(cr);
                        } else
                            cairo_fill(cr);
                    }
                } else if constexpr (std::is_same_v<P, Shadow>) {
                    int pad = int(std::ceil(p.blur * scale));
                    int w = int(std::ceil(p.bounds.size.width * scale)) + 2 * pad, h = int(std::ceil(p.bounds.size.height * scale)) + 2 * pad;
                    auto r = clamp_radii(p.radii, p.bounds.size);
                    auto key = std::make_tuple(w, h, int(r.top_left * 4), int(r.top_right * 4), int(r.bottom_right * 4), int(r.bottom_left * 4), pad);
                    auto& mask = m_cache->shadows[key];
                    if (!mask) {
                        mask = std::make_shared<RasterImage>(w, h, RasterImage::Format::A8);
                        cairo_surface_t* ms = surface_for(*mask);
                        cairo_t* mc = cairo_create(ms);
                        cairo_scale(mc, scale, scale);
                        rounded_rect(mc, Bounds { { float(pad) / scale, float(pad) / scale }, p.bounds.size }, p.radii);
                        cairo_set_source_rgba(mc, 0, 0, 0, 1);
                        cairo_fill(mc);
                        cairo_destroy(mc);
                        cairo_surface_flush(ms);
                        cairo_surface_destroy(ms);
                        box_blur(*mask, std::max(1, pad / 2));
                    }
                    cairo_surface_t* ms = surface_for(*mask);
                    cairo_save(cr);
                    cairo_translate(cr, p.bounds.left() - float(pad) / scale, p.bounds.top() - float(pad) / scale);
                    cairo_scale(cr, 1 / scale, 1 / scale);
                    set_color(cr, p.color, op);
                    cairo_mask_surface(cr, ms, 0, 0);
                    cairo_restore(cr);
                    cairo_surface_destroy(ms);
                } else if constexpr (std::is_same_v<P, TextPrimitive>) {
                    if (op < 1)
                        cairo_push_group(cr);
                    p.text->draw(cr, p.origin, p.line_height);
                    if (op < 1) {
                        cairo_pop_group_to_source(cr);
                        cairo_paint_with_alpha(cr, op);
                    }
                } else if constexpr (std::is_same_v<P, MonochromeSprite>) {
                    cairo_surface_t* ms = surface_for(*p.mask);
                    cairo_save(cr);
                    cairo_translate(cr, p.bounds.left() + p.bounds.size.width / 2, p.bounds.top() + p.bounds.size.height / 2);
                    if (p.rotation != 0)
                        cairo_rotate(cr, p.rotation);
                    cairo_scale(cr, p.bounds.size.width / p.mask->width(), p.bounds.size.height / p.mask->height());
                    set_color(cr, p.color, op);
                    cairo_mask_surface(cr, ms, -p.mask->width() / 2.0, -p.mask->height() / 2.0);
                    cairo_restore(cr);
                    cairo_surface_destroy(ms);
                } else if constexpr (std::is_same_v<P, Picture>) {
                    cairo_surface_t* is = surface_for(*p.image);
                    cairo_save(cr);
                    rounded_rect(cr, p.bounds, p.radii);
                    cairo_clip(cr);
                    cairo_translate(cr, p.bounds.left(), p.bounds.top());
                    cairo_scale(cr, p.bounds.size.width / p.image->width(), p.bounds.size.height / p.image->height());
                    cairo_set_source_surface(cr, is, 0, 0);
                    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                    cairo_paint_with_alpha(cr, op);
                    cairo_restore(cr);
                    cairo_surface_destroy(is);
                } else if constexpr (std::is_same_v<P, PathPrimitive>) {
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
            },
            entry.primitive);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return image;
}

std::expected<void, Error> write_png(RasterImage const& image, std::string const& path)
{
    cairo_surface_t* s = surface_for(image);
    auto status = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(Error { std::string("write ") + path + ": " + cairo_status_to_string(status) });
    return {};
}

std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg(std::span<std::uint8_t const> svg, int width, int height)
{
    GError* err = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), gsize(svg.size()), &err);
    if (!handle) {
        std::string msg = err ? err->message : "unknown error";
        if (err)
            g_error_free(err);
        return std::unexpected(Error { "read svg: " + msg });
    }
    auto img = std::make_shared<RasterImage>(std::max(1, width), std::max(1, height), RasterImage::Format::Argb32);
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
        return std::unexpected(Error { "draw svg: " + msg });
    }
    return img;
}

std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg_mask(std::span<std::uint8_t const> svg, int width, int height)
{
    auto argb = TRY(rasterize_svg(svg, width, height));
    auto mask = std::make_shared<RasterImage>(argb->width(), argb->height(), RasterImage::Format::A8);
    for (int y = 0; y < argb->height(); ++y)
        for (int x = 0; x < argb->width(); ++x)
            mask->data()[y * mask->stride() + x] = argb->data()[y * argb->stride() + x * 4 + 3];
    return mask;
}

std::expected<std::shared_ptr<RasterImage>, Error> decode_image(std::span<std::uint8_t const> bytes)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), gsize(bytes.size()), &err);
    ok = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr) && ok;
    GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pb) {
        std::string msg = err ? err->message : "not a picture";
        if (err)
            g_error_free(err);
        g_object_unref(loader);
        return std::unexpected(Error { "decode picture: " + msg });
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
