/*
 * Checks how picture sizes are read from bytes and how pasted pictures reach the disk, using one
 * tiny picture in two formats. Raw bytes and a ToolImage must give the same size, and bytes that
 * are no picture give none. The saving test shares one folder throughout, so its order matters:
 * number 1 must be written before it can be refused as taken.
 */
#include <app/transcript/picture_files.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

// The pixel data is three rows of 8 bytes, 24 in all, after a 54-byte header, which makes 78
// bytes.
std::vector<std::uint8_t> bmp_2x3()
{
    std::vector<std::uint8_t> b
        = { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 24, 0,
              0, 0, 0, 0, 0, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (int row = 0; row < 3; ++row)
        b.insert(b.end(), { 0, 0, 255, 0, 255, 0, 0, 0 }); // two pixels and two bytes of padding
    auto size = static_cast<std::uint32_t>(b.size());
    // The total goes into bytes 2 to 5, lowest byte first, so 78 is stored as 78, 0, 0, 0.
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

TEST(PictureFiles, SavesPastedPicturesPrivately)
{
    auto folder = pictures::pasted_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, *pictures::pasted_folder());
    // The mask leaves out the file type and compares the permission bits alone.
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
    // A pasted BMP also gets a .png name, so the file is read back to show that its size survived.
    std::ifstream in(*bmp, std::ios::binary);
    std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(pictures::size_of(saved), (std::pair<std::uint32_t, std::uint32_t> { 2, 3 }));

    auto broken = pictures::save_pasted(
        model::PictureFormat::tiff, std::vector<std::uint8_t> { 1, 2, 3 }, *folder, 3);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("cannot read the pasted picture: ")) << broken.error();
    // A refused picture must leave no file under its number.
    EXPECT_FALSE(std::filesystem::exists(*folder / "Pasted image 3.png"));

    // An existing name is never written through.
    auto again = pictures::save_pasted(model::PictureFormat::png, png_2x3(), *folder, 1);
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().starts_with("cannot save the pasted picture: "));
    // No fixture owns this folder, so the test removes it itself.
    std::filesystem::remove_all(*folder);
}

}
