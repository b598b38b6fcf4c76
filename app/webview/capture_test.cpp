// Page captures: the clip in surface pixels, the triangle resample and the encoders.

#include <app/webview/capture.hpp>

#include <gtest/gtest.h>

namespace {

using webview::Cut;
using webview::Picture;

Picture solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px)
{
    Picture p { w, h, {} };
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        p.rgba.insert(p.rgba.end(), px.begin(), px.end());
    return p;
}

TEST(Capture, ClipsInSurfacePixels)
{
    struct Case {
        webview::CaptureRequest::Clip clip;
        std::uint32_t width, height;
        double zoom, view_width;
        Cut cut;
    };
    // In the first case 2560 over 1280 doubles every value; in the second the zoom of 0.5 cancels
    // that. The fourth starts past the right edge, so its width is 0 while its height stays 10.
    // The fifth rounds 0.2 to 0 and is raised to 1; the last is trimmed from 50 to the 10 pixels
    // left.
    Case const cases[] = {
        { { 100, 50, 200, 100 }, 2560, 1600, 1.0, 1280, { 200, 100, 400, 200 } },
        { { 100, 50, 200, 100 }, 2560, 1600, 0.5, 1280, { 100, 50, 200, 100 } },
        { { 100, 50, 200, 100 }, 2560, 1600, 1.0, 0, { 100, 50, 200, 100 } }, // no width: scale 1
        { { 5000, 0, 10, 10 }, 2560, 1600, 1.0, 2560, { 2560, 0, 0, 10 } },
        { { 0, 0, 0.2, 0.2 }, 100, 100, 1.0, 100, { 0, 0, 1, 1 } },
        { { 90, 90, 50, 50 }, 100, 100, 1.0, 100, { 90, 90, 10, 10 } },
    };
    for (auto const& c : cases) {
        auto got = webview::clip_cut(c.clip, c.width, c.height, c.zoom, c.view_width);
        EXPECT_EQ(got, c.cut) << c.clip.x << " " << got.x << "," << got.y << "," << got.width << ","
                              << got.height;
    }
}

TEST(Capture, ResamplesToExactSizes)
{
    // Sizes down, up and across; a flat picture stays flat at every size.
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    // The last case asks for 0 by 0 and must give 1 by 1.
    Case const cases[]
        = { { 8, 8, 4, 4 }, { 3, 5, 7, 2 }, { 1, 1, 9, 9 }, { 100, 40, 33, 77 }, { 5, 5, 0, 0 } };
    for (auto const& c : cases) {
        auto out = webview::resample(solid(c.w, c.h, { 10, 200, 30, 255 }), c.tw, c.th);
        EXPECT_EQ(out.width, std::max(c.tw, 1u));
        EXPECT_EQ(out.height, std::max(c.th, 1u));
        ASSERT_EQ(out.rgba.size(), std::size_t(out.width) * out.height * 4);
        // Checks the green channel alone; an exact 200 shows that the weights add up to 1 at the
        // edges as well.
        for (std::size_t i = 0; i < out.rgba.size(); i += 4)
            ASSERT_EQ(out.rgba[i + 1], 200) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
    }
    // Two halves, black and white, halved: the middle column blends, the edges stay.
    Picture halves { 4, 1, {} };
    for (int x = 0; x < 4; ++x)
        for (int ch = 0; ch < 4; ++ch)
            halves.rgba.push_back(x < 2 ? 0 : 255);
    // By the weights, the left pixel is 255/7, about 36, and the right one 255 × 6/7, about 219;
    // the bounds leave room on both sides.
    auto half = webview::resample(halves, 2, 1);
    EXPECT_LT(half.rgba[0], 64);
    EXPECT_GT(half.rgba[4], 192);
    // The same size copies exactly; an empty picture becomes zeros of the size asked.
    EXPECT_EQ(webview::resample(halves, 4, 1).rgba, halves.rgba);
    auto empty = webview::resample(Picture { 0, 3, {} }, 2, 2);
    EXPECT_EQ(empty.rgba, std::vector<std::uint8_t>(16, 0));
}

TEST(Capture, JpegQualityAndEncoders)
{
    EXPECT_EQ(webview::jpeg_quality(0.8), 80);
    EXPECT_EQ(webview::jpeg_quality(1.7), 100);
    EXPECT_EQ(webview::jpeg_quality(-1), 0);
    // Fully transparent, so the JPEG path is also run on pixels whose alpha it discards.
    auto pic = solid(16, 8, { 0, 0, 0, 0 });
    auto png = webview::encode_png(pic);
    ASSERT_TRUE(png) << png.error().text();
    // A PNG signature has these letters as its second to fourth bytes.
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
    auto jpeg = webview::encode_jpeg(pic, 80);
    ASSERT_TRUE(jpeg) << jpeg.error().text();
    // FF D8 is the marker that starts a JPEG stream.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
}

}
