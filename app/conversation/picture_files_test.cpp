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

std::vector<std::uint8_t> bmp_2x3()
{
    std::vector<std::uint8_t> b
        = { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 24, 0,
              0, 0, 0, 0, 0, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (int row = 0; row < 3; ++row)
        b.insert(b.end(), { 0, 0, 255, 0, 255, 0, 0, 0 }); // two pixels and two bytes of padding
    auto size = static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 4; ++i)
        b[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return b;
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

TEST(PictureFiles, SavesPastedPicturesPrivately)
{
    auto folder = pictures::pasted_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, *pictures::pasted_folder());
    EXPECT_EQ(std::filesystem::status(*folder).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    auto png = pictures::save_pasted(model::PictureFormat::png, png_2x3(), *folder, 1);
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png->filename(), "Pasted image 1.png");
    EXPECT_EQ(std::filesystem::file_size(*png), png_2x3().size());
    EXPECT_EQ(std::filesystem::status(*png).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto bmp = pictures::save_pasted(model::PictureFormat::bmp, bmp_2x3(), *folder, 2);
    ASSERT_TRUE(bmp.has_value()) << bmp.error();
    EXPECT_EQ(bmp->filename(), "Pasted image 2.png");
    std::ifstream in(*bmp, std::ios::binary);
    std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(pictures::size_of(saved), (std::pair<std::uint32_t, std::uint32_t> { 2, 3 }));

    auto broken = pictures::save_pasted(
        model::PictureFormat::tiff, std::vector<std::uint8_t> { 1, 2, 3 }, *folder, 3);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("cannot read the pasted picture: ")) << broken.error();
    EXPECT_FALSE(std::filesystem::exists(*folder / "Pasted image 3.png"));

    // An existing name is never written through.
    auto again = pictures::save_pasted(model::PictureFormat::png, png_2x3(), *folder, 1);
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().starts_with("cannot save the pasted picture: "));
    std::filesystem::remove_all(*folder);
}

}
