#include <app/model/testing.hpp>
#include <app/model/transcript.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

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

TEST(ViewModelTranscript, KeepsPictureBytesAndNumbersPictures)
{
    std::vector<std::uint8_t> bytes { 1, 2, 3 };
    auto look = model::FileLook::of_bytes("image/png", bytes);
    ASSERT_TRUE(look.picture);
    EXPECT_EQ(look.picture->bytes, bytes);
    EXPECT_EQ(look.size, bytes.size());
    EXPECT_FALSE(model::FileLook::of_bytes("application/octet-stream", bytes).picture);

    auto a = model::ToolImage::from_bytes("image/png", {});
    auto b = model::ToolImage::from_bytes("image/png", {});
    EXPECT_EQ(b->id, a->id + 1);
}

}
