#include <app/model/pictures.hpp>
#include <app/model/testing.hpp>
#include <app/model/transcript.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using model_test::json;

std::vector<model::Message> read(std::string_view text)
{
    auto v = json(text);
    return model::messages_from_json(std::span(v.as_array().data(), v.as_array().size()));
}

TEST(ViewModelTranscript, ReadsMessagesAndKeepsOnlyShownParts)
{
    auto messages = read(R"([
        {"info":{"id":"m1","role":"user","time":{"created":5}},"parts":[
            {"id":"a","type":"text","text":"shown","synthetic":false},
            {"id":"b","type":"text","text":"hidden","synthetic":true},
            {"id":"c","type":"step-start"},{"id":"d","type":"step-finish"},
            {"id":"e","type":"patch"},{"id":"f","type":7},{"id":"g"},
            {"id":"h","type":"reasoning","text":"hm","time":{"start":1,"end":2.5}}]},
        {"id":"m2","role":"assistant","time":{"created":5.0},"parts":[{"type":"text"}]},
        {"info":{"id":"m3","time":{"created":"5"}}},
        7
    ])");
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].part_ids, (std::vector<std::string> { "a", "e", "h" }));
    EXPECT_EQ(messages[0].parts[1].as<model::OtherPart>()->kind, "patch");
    EXPECT_EQ(messages[0].parts[2].as<model::ReasoningPart>()->end, 2.5);
    EXPECT_EQ(messages[0].created, messages[1].created);
    EXPECT_EQ(messages[1].role, "assistant");
    EXPECT_EQ(messages[1].part_ids, (std::vector<std::string> { "" }));
    EXPECT_EQ(messages[2].created, 0.0);
    EXPECT_EQ(messages[3].id, "");
}

TEST(ViewModelTranscript, ReadsToolCallsWithTheirOutputAndPictures)
{
    struct Case {
        char const* state;
        char const* output;
        std::size_t pictures;
    };
    Case const cases[] = {
        { R"({"status":"error","error":"it broke"})", "it broke", 0 },
        { R"({"status":"completed","output":"","error":"it broke"})", "", 0 },
        { R"({"attachments":[{"mime":"IMAGE/PNG","url":"data:image/png;base64,aGk="},
                             {"mime":"image/png","url":"https://x/y.png"},
                             {"mime":"text/plain","url":"data:text/plain;base64,aGk="}, 3]})",
            "", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.state);
        auto p = model::part(json(std::string(R"({"type":"tool","tool":"bash","state":)") + c.state + "}"));
        ASSERT_TRUE(p);
        auto const* tool = p->as<model::ToolPart>();
        EXPECT_EQ(tool->output, c.output);
        EXPECT_EQ(tool->pictures.size(), c.pictures);
        EXPECT_TRUE(tool->input.is_null());
    }
}

TEST(ViewModelTranscript, DecodesOnlyStrictBase64DataUrls)
{
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(model::data_url_bytes("data:image/png;base64,  aGk=  "), (Bytes { 'h', 'i' }));
    EXPECT_EQ(model::data_url_bytes("data:;base64,aGk="), (Bytes { 'h', 'i' }));
    for (auto const* refused :
        { "data:image/png,aGk=", "DATA:image/png;base64,aGk=", "data:image/png;base64,aGk",
            "data:image/png;base64,aGl=", "data:image/png;base64,a Gk=", "data:", "data:x;base64" })
        EXPECT_FALSE(model::data_url_bytes(refused)) << refused;
    EXPECT_EQ(model::image_format("image/JPG"), model::PictureFormat::jpeg);
    EXPECT_EQ(model::image_format("image/png; charset=x"), std::nullopt);
}

TEST(ViewModelTranscript, TellsTheLookOfAFile)
{
    auto pdf = model::FileLook::of("application/pdf", "data:application/pdf;base64,AAAA");
    EXPECT_EQ(pdf.size, 3u);
    EXPECT_FALSE(pdf.picture);
    EXPECT_EQ(model::FileLook::of("application/pdf", "data:application/pdf;base64,AA==").size, 1u);
    EXPECT_FALSE(model::FileLook::of("image/png", "https://example.com/a.png").size);

    test_support::TempDir dir;
    auto local = dir.write("model-look test.png", "12345");
    auto look = model::FileLook::of(
        "image/png", "file://" + std::string(local.parent_path()) + "/model-look%20test.png");
    EXPECT_EQ(look.path, local);
    EXPECT_EQ(look.size, 5u);
    EXPECT_FALSE(look.picture);
    EXPECT_FALSE(model::FileLook::of("image/png", "file://otherhost" + local.string()).path);
    EXPECT_FALSE(model::FileLook::of("image/png", "file://127.0.0.1" + local.string()).path);
    EXPECT_EQ(model::FileLook::of("image/png", "file://localhost/tmp/x.png").path,
        std::filesystem::path("/tmp/x.png"));
}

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

TEST(ViewModelTranscript, ReadsPictureSizesAndNumbersPictures)
{
    auto look = model::FileLook::of_bytes("image/png", png_2x3());
    EXPECT_EQ(look.dimensions, (std::pair<std::uint32_t, std::uint32_t> { 2, 3 }));
    ASSERT_TRUE(look.picture);
    EXPECT_EQ(look.size, png_2x3().size());
    EXPECT_FALSE(model::FileLook::of_bytes("application/octet-stream", png_2x3()).picture);
    EXPECT_FALSE(model::FileLook::of_bytes("image/png", { 1, 2, 3 }).dimensions);

    auto a = model::ToolImage::from_bytes("image/png", {});
    auto b = model::ToolImage::from_bytes("image/png", {});
    EXPECT_EQ(b->id, a->id + 1);
}

TEST(ViewModelTranscript, SavesPastedPicturesPrivately)
{
    auto folder = model::pasted_picture_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, *model::pasted_picture_folder());
    EXPECT_EQ(std::filesystem::status(*folder).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    auto png = model::save_pasted_picture(model::PictureFormat::png, png_2x3(), *folder, 1);
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png->filename(), "Pasted image 1.png");
    EXPECT_EQ(std::filesystem::file_size(*png), png_2x3().size());
    EXPECT_EQ(std::filesystem::status(*png).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto bmp = model::save_pasted_picture(model::PictureFormat::bmp, bmp_2x3(), *folder, 2);
    ASSERT_TRUE(bmp.has_value()) << bmp.error();
    EXPECT_EQ(bmp->filename(), "Pasted image 2.png");
    std::ifstream in(*bmp, std::ios::binary);
    std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(model::FileLook::of_bytes("image/png", saved).dimensions,
        (std::pair<std::uint32_t, std::uint32_t> { 2, 3 }));

    auto broken = model::save_pasted_picture(
        model::PictureFormat::tiff, std::vector<std::uint8_t> { 1, 2, 3 }, *folder, 3);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("cannot read the pasted picture: ")) << broken.error();
    EXPECT_FALSE(std::filesystem::exists(*folder / "Pasted image 3.png"));

    // An existing name is never written through.
    auto again = model::save_pasted_picture(model::PictureFormat::png, png_2x3(), *folder, 1);
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().starts_with("cannot save the pasted picture: "));
    std::filesystem::remove_all(*folder);
}

}
