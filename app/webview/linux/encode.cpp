/*
 * Takes a cairo snapshot of the page to encoded image bytes. The pixels are copied into a tightly
 * packed RGBA picture, which is then cut, scaled and encoded as the request asks; a failure at any
 * checked step returns an error instead.
 */
#include <app/webview/capture.hpp>
#include <app/webview/linux/encode.hpp>

#include <cairo.h>

#include <algorithm>
#include <memory>

namespace webview::linux_ {

Captured encode(cairo_surface_t* surface, CaptureRequest const& request, double zoom, double view_width)
{
    // Takes ownership before the first check, so each early return releases the surface too.
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> owned(surface, cairo_surface_destroy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return std::unexpected(base::Error(base::ErrorKind::other, "Failed to borrow with Cairo error",
            cairo_status_to_string(cairo_surface_status(surface))));
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return std::unexpected(
            base::Error(base::ErrorKind::damaged, {}, "the page's capture is not an image"));
    // Pending drawing has to reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    auto w = std::uint32_t(std::max(0, cairo_image_surface_get_width(surface)));
    auto h = std::uint32_t(std::max(0, cairo_image_surface_get_height(surface)));
    // Source rows may be padded, so they are stepped by stride, not by width × 4.
    auto stride = std::size_t(std::max(0, cairo_image_surface_get_stride(surface)));
    unsigned char const* data = cairo_image_surface_get_data(surface);
    if (!data && w && h)
        return std::unexpected(base::Error(base::ErrorKind::other, {}, "Can't get exclusive access"));
    Picture p { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4) };
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // cairo's ARGB32 is native-endian: blue, green, red, alpha in memory here.
            auto const* s = data + y * stride + std::size_t(x) * 4;
            auto* d = p.rgba.data() + (std::size_t(y) * w + x) * 4;
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        }
    // Cut before scaling: the clip is measured in the snapshot's pixels, and the output size
    // applies to the clipped part.
    if (request.clip)
        p = crop(p, clip_cut(*request.clip, w, h, zoom, view_width));
    if (request.output)
        p = resample(p, request.output->first, request.output->second);
    return request.jpeg ? encode_jpeg(p, jpeg_quality(request.quality)) : encode_png(p);
}

}
