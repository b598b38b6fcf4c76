#include <app/model/testing.hpp>
#include <app/model/transcript.hpp>

#include <api/json.hpp>
#include <sdk/types/part.hpp>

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

// Every field the transcript keeps of a part, as one line.
std::string described(std::optional<model::Part> const& p)
{
    if (!p)
        return "none";
    auto number = [](std::optional<double> d) { return d ? std::to_string(*d) : std::string("-"); };
    if (auto const* t = p->as<model::TextPart>())
        return "text " + t->text;
    if (auto const* r = p->as<model::ReasoningPart>())
        return "reasoning " + number(r->start) + " " + number(r->end) + " " + r->text;
    if (auto const* t = p->as<model::ToolPart>())
        return "tool " + number(t->start) + " " + t->tool + " " + t->status + " " + t->title + " " + t->output
            + " " + std::to_string(t->pictures.size()) + " " + base::json::write(t->input) + " "
            + base::json::write(t->metadata);
    if (auto const* f = p->as<model::FilePart>())
        return "file " + f->mime + " " + f->filename + " " + f->url + " "
            + (f->look.picture ? "picture" : "-");
    return "other " + p->as<model::OtherPart>()->kind;
}

TEST(ViewModelTranscript, ATypedPartIsThePartItsJsonGives)
{
    std::string const ids = R"("id":"p","sessionID":"s","messageID":"m",)";
    std::string const time = R"("time":{"start":1,"end":2})";
    std::string const cases[] = {
        "{" + ids + R"("type":"text","text":"hello")" + "}",
        "{" + ids + R"("type":"text","text":"hidden","synthetic":true)" + "}",
        "{" + ids + R"("type":"reasoning","text":"hm","time":{"start":1.5})" + "}",
        "{" + ids
            + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"pending","input":{"n":3.0},"raw":""})"
            + "}",
        "{" + ids
            + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"running","input":{},"title":"ls",)"
              R"("time":{"start":4}})"
            + "}",
        "{" + ids
            + R"("type":"tool","callID":"c","tool":"read","state":{"status":"completed","input":{"limit":2.0},)"
              R"("output":"done","title":"Read","metadata":{"lines":10.0},)"
            + time + R"(,"attachments":[)" + "{" + ids
            + R"("type":"file","mime":"image/png","url":"data:image/png;base64,aGk="}]})" + "}",
        "{" + ids
            + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"error","input":{},"error":"broke",)"
            + time + "}}",
        "{" + ids + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"later","title":"odd"})"
            + "}",
        "{" + ids
            + R"("type":"file","mime":"image/png","filename":"a.png","url":"data:image/png;base64,aGk=")"
            + "}",
        "{" + ids + R"("type":"step-start")" + "}",
        "{" + ids + R"("type":"patch","hash":"h","files":[])" + "}",
        // The SDK cannot read it: the part is read from the engine's JSON.
        R"({"id":"p","type":"text"})",
    };
    for (auto const& text : cases) {
        SCOPED_TRACE(text);
        auto typed = base::json::read<velquin::types::Part>(json(text)).value();
        auto written = base::json::to_value(typed);
        qvx_api::json::whole(written);
        EXPECT_EQ(described(model::part(typed)), described(model::part(written)));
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
