#include <app/conversation/picture_files.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

namespace {

// A 2 x 3 picture, as a PNG and as a BMP.
std::vector<std::uint8_t> const& png_2x3()
{
    static auto const bytes = *model::data_url_bytes(
        "data:image/"
        "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/"
        "egAAAAABJRU5ErkJggg==");
    return bytes;
}

TEST(PictureFiles, ReadsSizesFromTheHeader)
{
    EXPECT_EQ(pictures::size_of(png_2x3()), (pictures::Size { 2, 3 }));
    EXPECT_FALSE(pictures::size_of(std::vector<std::uint8_t> { 1, 2, 3 }));
    auto shown = model::ToolImage::from_bytes("image/png", png_2x3());
    EXPECT_EQ(pictures::size_of(*shown), (pictures::Size { 2, 3 }));
    EXPECT_FALSE(pictures::size_of(*model::ToolImage::from_bytes("image/png", { 1, 2, 3 })));
}

// A PNG of about a kilobyte whose header declares 16384 x 16384 pixels once cost some 800 MB to
// measure: the loader decoded into a whole picture after telling the size.
TEST(PictureFiles, AHugeDeclaredSizeIsReadWithoutDecoding)
{
    auto crc = [](std::string const& s) {
        std::uint32_t c = 0xffffffff;
        for (unsigned char b : s) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? (c >> 1) ^ 0xedb88320u : c >> 1;
        }
        return ~c;
    };
    auto be32 = [](std::string& out, std::uint32_t v) {
        for (int i = 3; i >= 0; --i)
            out += static_cast<char>(v >> (8 * i));
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    auto chunk = [&](std::string const& type, std::string const& data) {
        be32(png, static_cast<std::uint32_t>(data.size()));
        png += type + data;
        be32(png, crc(type + data));
    };
    std::string header;
    be32(header, 16384);
    be32(header, 16384);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    chunk("IHDR", header);
    // The start of the pixels: a zlib stream with one stored block of 1000 zero bytes.
    chunk("IDAT", std::string("\x78\x01\x00\xe8\x03\x17\xfc", 7) + std::string(1000, '\0'));

    auto peak_kib = [] {
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    };
    auto before = peak_kib();
    std::vector<std::uint8_t> bytes(png.begin(), png.end());
    EXPECT_EQ(pictures::size_of(bytes), (pictures::Size { 16384, 16384 }));
    EXPECT_LT(peak_kib() - before, 64 * 1024) << "KiB more at the peak";
}

}
