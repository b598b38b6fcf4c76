/*
 * Turns a captured page picture into the image bytes to hand back. A clip is first mapped to a
 * rectangle of whole pixels inside the picture, the rectangle is copied out, the result is scaled
 * one axis at a time with precomputed weights, and an encoder writes PNG or JPEG. The steps share
 * no state: each takes a picture and returns a new value, so a caller may leave out the cut or the
 * scaling. The copy does no bounds checks and relies on the rectangle having been fitted to the
 * same picture.
 */
#include <app/webview/capture.hpp>

#include <base/text_calls.hpp>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace webview {

namespace {

    std::uint32_t to_u32(double v)
    {
        double r = std::round(v); // half away from zero
        // Written as a negated test so that not-a-number lands here too, along with zero and
        // negatives; converting any of these but zero straight to unsigned could be undefined.
        if (!(r > 0))
            return 0;
        return r >= 4294967295.0 ? 4294967295u : std::uint32_t(r);
    }

    // One pass of the triangle filter over `n` source samples to `m`, for each of `lines` lines
    // whose samples sit `step` floats apart and whose lines start `stride` floats apart.
    struct Weights {
        // Index of the first source sample used; w[k] belongs to sample left + k.
        std::size_t left;
        std::vector<float> w;
    };

    // Both sizes must be above zero, which resample sees to before calling. For 4 samples to 2,
    // ratio and support are 2; output 0 is centred at 1 and takes samples 0 to 2 with raw weights
    // 0.75, 0.75 and 0.25, which become 3/7, 3/7 and 1/7.
    std::vector<Weights> weights(std::uint32_t n, std::uint32_t m)
    {
        std::vector<Weights> out(m);
        double ratio = double(n) / double(m);
        // Shrinking widens the triangle so that the source samples between outputs still
        // contribute; enlarging keeps it at 1, which blends neighbouring samples.
        double support = std::max(ratio, 1.0);
        for (std::uint32_t o = 0; o < m; ++o) {
            double c = (o + 0.5) * ratio;
            auto left = std::int64_t(std::floor(c - support));
            auto right = std::int64_t(std::ceil(c + support));
            // Clamping left first and right against it keeps at least one sample in range, even at
            // the edges.
            left = std::clamp<std::int64_t>(left, 0, std::int64_t(n) - 1);
            right = std::clamp<std::int64_t>(right, left + 1, std::int64_t(n));
            auto& row = out[o];
            row.left = std::size_t(left);
            float sum = 0;
            for (auto i = left; i < right; ++i) {
                float w = float(std::max(0.0, 1.0 - std::abs((double(i) - c + 0.5) / support)));
                row.w.push_back(w);
                sum += w;
            }
            // Near an edge part of the triangle is cut off; dividing by the sum makes the weights
            // add up to 1 again, so borders do not darken.
            if (sum > 0)
                for (auto& w : row.w)
                    w /= sum;
        }
        return out;
    }

    struct PngSink {
        std::vector<std::uint8_t> bytes;
    };

}

Cut clip_cut(
    CaptureRequest::Clip const& c, std::uint32_t width, std::uint32_t height, double zoom, double view_width)
{
    double s = view_width > 0 ? double(width) / view_width : 1.0;
    Cut cut { to_u32(c.x * zoom * s), to_u32(c.y * zoom * s), std::max(1u, to_u32(c.width * zoom * s)),
        std::max(1u, to_u32(c.height * zoom * s)) };
    // The origin is limited before the size, so the unsigned subtractions below cannot wrap. An
    // origin of 5000 in a width of 2560 becomes 2560 and leaves a width of 0, despite the minimum
    // of 1 above.
    cut.x = std::min(cut.x, width);
    cut.y = std::min(cut.y, height);
    cut.width = std::min(cut.width, width - cut.x);
    cut.height = std::min(cut.height, height - cut.y);
    return cut;
}

// The cut must lie inside the picture, as clip_cut leaves it for the same width and height. Rows
// are copied one by one because the source rows are longer than the cut's.
Picture crop(Picture const& p, Cut const& c)
{
    Picture out { c.width, c.height, std::vector<std::uint8_t>(std::size_t(c.width) * c.height * 4) };
    for (std::uint32_t y = 0; y < c.height; ++y)
        std::memcpy(out.rgba.data() + std::size_t(y) * c.width * 4,
            p.rgba.data() + (std::size_t(c.y + y) * p.width + c.x) * 4, std::size_t(c.width) * 4);
    return out;
}

Picture resample(Picture const& p, std::uint32_t tw, std::uint32_t th)
{
    tw = std::max(tw, 1u);
    th = std::max(th, 1u);
    if (p.width == 0 || p.height == 0)
        return { tw, th, std::vector<std::uint8_t>(std::size_t(tw) * th * 4) };
    if (p.width == tw && p.height == th)
        return p;
    // Along the height: p.width × th.
    auto wy = weights(p.height, th);
    // Floats between the passes keep the fractions, so rounding to bytes happens once, at the end.
    std::vector<float> mid(std::size_t(p.width) * th * 4);
    for (std::uint32_t o = 0; o < th; ++o)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                float acc = 0;
                for (std::size_t k = 0; k < wy[o].w.size(); ++k)
                    acc += wy[o].w[k] * float(p.rgba[((wy[o].left + k) * p.width + x) * 4 + std::size_t(ch)]);
                mid[(std::size_t(o) * p.width + x) * 4 + std::size_t(ch)] = acc;
            }
    // Along the width: tw × th.
    auto wx = weights(p.width, tw);
    Picture out { tw, th, std::vector<std::uint8_t>(std::size_t(tw) * th * 4) };
    for (std::uint32_t y = 0; y < th; ++y)
        for (std::uint32_t o = 0; o < tw; ++o)
            for (int ch = 0; ch < 4; ++ch) {
                float acc = 0;
                for (std::size_t k = 0; k < wx[o].w.size(); ++k)
                    acc += wx[o].w[k]
                        * mid[(std::size_t(y) * p.width + wx[o].left + k) * 4 + std::size_t(ch)];
                out.rgba[(std::size_t(y) * tw + o) * 4 + std::size_t(ch)]
                    = std::uint8_t(std::clamp(std::round(acc), 0.f, 255.f));
            }
    return out;
}

int jpeg_quality(double q)
{
    return int(std::lround(std::clamp(q, 0.0, 1.0) * 100));
}

base::Expected<std::vector<std::uint8_t>> encode_png(Picture const& p)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_RGBA;
    // The simplified writer: fast compression, adaptive filtering by libpng's own choice.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // The first call has no buffer and only reports the size needed; the second writes, and sets
    // the size to what it wrote, hence the resize after it.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, p.rgba.data(), 0, nullptr))
        return std::unexpected(base::Error(base::ErrorKind::other, {}, image.message));
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, p.rgba.data(), 0, nullptr))
        return std::unexpected(base::Error(base::ErrorKind::other, {}, image.message));
    out.resize(size);
    return out;
}

base::Expected<std::vector<std::uint8_t>> encode_jpeg(Picture const& p, int quality)
{
    if (p.width == 0 || p.height == 0)
        return std::unexpected(base::Error(base::ErrorKind::other, {}, "the picture to encode is empty"));
    if (auto missing = base::open_jpeg_library())
        return std::unexpected(base::Error(base::ErrorKind::not_found, "cannot encode a JPEG", *missing));
    // The manager must stay the first member: error_exit gets a pointer to it and casts that back
    // to the whole struct.
    struct Errors {
        jpeg_error_mgr mgr;
        std::jmp_buf jump;
        char text[JMSG_LENGTH_MAX];
    } errors {};
    jpeg_compress_struct c {};
    c.err = jpeg_std_error(&errors.mgr);
    // libjpeg's default handler ends the process; this one keeps the message and jumps back to the
    // setjmp below.
    errors.mgr.error_exit = [](j_common_ptr info) {
        auto* e = reinterpret_cast<Errors*>(info->err);
        (*info->err->format_message)(info, e->text);
        std::longjmp(e->jump, 1);
    };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Made before setjmp, so a jump back does not skip its destructor.
    std::vector<std::uint8_t> row(std::size_t(p.width) * 3);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return std::unexpected(base::Error(base::ErrorKind::other, {}, errors.text));
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = p.width;
    c.image_height = p.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Must follow jpeg_set_defaults, which would reset the tables; the lower bound lifts the 0
    // that jpeg_quality can return to 1.
    jpeg_set_quality(&c, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        auto const* src = p.rgba.data() + std::size_t(c.next_scanline) * p.width * 4;
        // Copies three bytes of every four: alpha is dropped, not blended against a background.
        for (std::uint32_t x = 0; x < p.width; ++x)
            std::memcpy(row.data() + std::size_t(x) * 3, src + std::size_t(x) * 4, 3);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // Read after jpeg_finish_compress, which writes the last bytes and settles the buffer and
    // size; copied before the buffer is freed.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

}
