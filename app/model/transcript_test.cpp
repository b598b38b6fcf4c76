#include <app/model/testing.hpp>
#include <app/model/transcript.hpp>

#include <api/json.hpp>
#include <sdk/types/part.hpp>

#include <tests/support/messages.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

namespace {

using model_test::json;

std::vector<model::Message> read(std::string_view text)
{
    return model::messages_of(test_support::messages(text));
}

TEST(ViewModelTranscript, ReadsMessagesAndKeepsOnlyShownParts)
{
    auto messages = read(R"([
        {"info":{"id":"m1","role":"user","time":{"created":5}},"parts":[
            {"id":"a","sessionID":"s","messageID":"m1","type":"text","text":"shown","synthetic":false},
            {"id":"b","sessionID":"s","messageID":"m1","type":"text","text":"hidden","synthetic":true},
            {"id":"c","type":"step-start"},{"id":"d","type":"step-finish"},
            {"id":"e","type":"patch"},{"id":"f","type":7},{"id":"g"},
            {"id":"h","sessionID":"s","messageID":"m1","type":"reasoning","text":"hm","time":{"start":1,"end":2.5}}]},
        {"id":"m2","role":"assistant","time":{"created":5.0},"parts":[{"type":"text"}]},
        {"info":{"id":"m3","time":{"created":"5"}}},
        7
    ])");
    ASSERT_EQ(messages.size(), 4u);
    // Markers are never shown, read or not; a patch its record refuses is still shown by its kind.
    EXPECT_EQ(messages[0].part_ids, (std::vector<std::string> { "a", "e", "h" }));
    EXPECT_EQ(*messages[0].parts[0].text(), "shown");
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
        std::string state;
        char const* output;
        std::size_t pictures;
    };
    // The attachments as the engine sends them: file parts of their own.
    auto file = [](char const* mime, char const* url) {
        return std::string(R"({"id":"prt_2","sessionID":"ses_1","messageID":"msg_1","type":"file","mime":")")
            + mime + R"(","url":")" + url + R"("})";
    };
    std::string const attachments = "[" + file("IMAGE/PNG", "data:image/png;base64,aGk=") + ","
        + file("image/png", "https://x/y.png") + "," + file("text/plain", "data:text/plain;base64,aGk=")
        + "]";
    Case const cases[] = {
        { R"({"status":"error","error":"it broke"})", "it broke", 0 },
        { R"({"status":"completed","output":"","error":"it broke"})", "", 0 },
        { R"({"status":"completed","attachments":)" + attachments + "}", "", 1 },
        // An attachment that is no file part leaves the state unread: the call keeps its status alone.
        { R"({"status":"completed","output":"lost","attachments":[3]})", "", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.state);
        auto p = model::part(test_support::tool_part("bash", c.state));
        ASSERT_TRUE(p);
        auto const* tool = p->as<model::ToolPart>();
        EXPECT_EQ(tool->output, c.output);
        EXPECT_EQ(tool->pictures.size(), c.pictures);
    }
    auto unread = model::part(test_support::tool_part("bash", cases[3].state));
    EXPECT_EQ(unread->as<model::ToolPart>()->status, "completed");
    EXPECT_TRUE(unread->as<model::ToolPart>()->input.is_null());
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

// A view model showing session "s" with one assistant message "m" of these parts.
model::ViewModel showing(std::string const& parts)
{
    auto vm = model::ViewModel::from_stored({});
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    vm.switch_session("s");
    vm.set_transcript(
        test_support::messages(R"([{"info":{"id":"m","role":"assistant"},"parts":[)" + parts + "]}]"));
    return vm;
}

std::vector<std::string> described_parts(model::ViewModel const& vm)
{
    std::vector<std::string> out;
    for (auto const& m : vm.transcript())
        for (std::size_t i = 0; i < m.parts.size(); ++i)
            out.push_back(m.part_ids.at(i) + ": " + described(m.parts[i]));
    return out;
}

TEST(ViewModelTranscript, ALoadedPartIsThePartStreamed)
{
    // The parts as the engine sends them, ids in order; a pending or failed call with a title
    // and metadata its record does not hold, and whole numbers written with a fraction.
    auto ids = [](char const* id) {
        return std::string(R"("id":")") + id + R"(","sessionID":"s","messageID":"m",)";
    };
    std::string const time = R"("time":{"start":1,"end":2})";
    std::vector<std::string> const parts = {
        "{" + ids("p01") + R"("type":"text","text":"hello")" + "}",
        "{" + ids("p02") + R"("type":"text","text":"hidden","synthetic":true)" + "}",
        "{" + ids("p03") + R"("type":"reasoning","text":"hm","time":{"start":1.5,"end":4.0})" + "}",
        "{" + ids("p04")
            + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"pending","input":{"n":3.0},"raw":"",)"
              R"("title":"early","metadata":{"k":1}})"
            + "}",
        "{" + ids("p05")
            + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"running","input":{},"title":"ls",)"
              R"("metadata":{"output":"a\n","lines":2.0},"time":{"start":4}})"
            + "}",
        "{" + ids("p06")
            + R"("type":"tool","callID":"c","tool":"read","state":{"status":"completed","input":{"limit":2.0},)"
              R"("output":"done","title":"Read","metadata":{"lines":10.0},)"
            + time + R"(,"attachments":[)" + "{" + ids("p06a")
            + R"("type":"file","mime":"image/png","url":"data:image/png;base64,aGk="}]})" + "}",
        "{" + ids("p07")
            + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"error","input":{"n":1.0},)"
              R"("error":"broke","title":"Ran","metadata":{"exit":2.0},)"
            + time + "}}",
        "{" + ids("p08")
            + R"("type":"tool","callID":"c","tool":"bash","state":{"status":"later","title":"odd"})" + "}",
        "{" + ids("p09")
            + R"("type":"file","mime":"image/png","filename":"a.png","url":"data:image/png;base64,aGk=")"
            + "}",
        "{" + ids("p10") + R"("type":"step-start")" + "}",
        "{" + ids("p11") + R"("type":"patch","hash":"h","files":[])" + "}",
        // Records the SDK cannot read: a text without its text, a call without its call id.
        "{" + ids("p12") + R"("type":"text")" + "}",
        "{" + ids("p13") + R"("type":"tool","tool":"bash","state":{"status":"completed","input":{"n":5.0}})"
            + "}",
    };
    std::string all;
    for (auto const& p : parts)
        all += (all.empty() ? "" : ",") + p;
    auto loaded = showing(all);
    auto streamed = showing("");
    for (auto const& p : parts) {
        auto event = json(R"({"type":"message.part.updated","properties":{}})");
        event.as_object()["properties"].as_object()["part"] = json(p);
        streamed.apply_part_event(test_support::event(event));
    }
    auto shown = described_parts(loaded);
    EXPECT_EQ(shown, described_parts(streamed));
    // The pending call holds no title or metadata, the failed one no title, as their records say;
    // numbers are whole.
    std::vector<std::string> const expected = {
        "p01: text hello",
        "p03: reasoning 1.500000 4.000000 hm",
        R"(p04: tool - bash pending   0 {"n":3} null)",
        R"(p05: tool 4.000000 bash running ls  0 {} {"output":"a\n","lines":2})",
        R"(p06: tool 1.000000 read completed Read done 1 {"limit":2} {"lines":10})",
        R"(p07: tool 1.000000 bash error  broke 0 {"n":1} {"exit":2})",
        // A state of a status the records do not know: the call under that status, and no more.
        "p08: tool - bash later   0 null null",
        "p09: file image/png a.png data:image/png;base64,aGk= picture",
        "p11: other patch",
        // A part the records refuse keeps its kind and nothing it holds: a text stays a text, for
        // its words may come as deltas; a call is shown as a part of its kind.
        "p12: text ",
        "p13: other tool",
    };
    EXPECT_EQ(shown, expected);
}

// A loaded message whose info the SDK's records refuse keeps what its JSON names of its id, role
// and time, and its info is read by the application's record, as a streamed info is; one that
// reads neither way is still a message, with no info.
TEST(ViewModelTranscript, AnInfoTheRecordsRefuseIsReadFromItsJson)
{
    auto vm = model::ViewModel::from_stored({});
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    vm.switch_session("s");
    vm.set_transcript(test_support::messages(R"([
        {"info":{"id":"m1","sessionID":"s","role":"user","time":{"created":1},"agent":"build",
                 "model":{"providerID":"acme","modelID":"acme-large"}},"parts":[]},
        {"info":{"id":"m2","role":"assistant","time":{"created":2.0},"cost":0.5,"agent":"plan"},"parts":[]},
        {"info":{"role":"user","time":{"created":"soon"}},"parts":[]},
        {"info":"m4","parts":[]}])"));
    std::vector<std::string> shown;
    for (auto const& m : vm.transcript())
        shown.push_back(m.id + " " + m.role + " " + std::to_string(m.created));
    EXPECT_EQ(shown,
        (std::vector<std::string> {
            "m1 user 1.000000", "m2 assistant 2.000000", " user 0.000000", "  0.000000" }));
    auto const& infos = vm.message_infos().at("s");
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].model, (qvx_api::ModelRef { "acme", "acme-large" }));
    EXPECT_EQ(infos[0].agent, "build");
    EXPECT_EQ(infos[1].id, "m2");
    EXPECT_EQ(infos[1].role, "assistant");
    EXPECT_EQ(infos[1].cost, 0.5);
    EXPECT_EQ(infos[1].agent, "plan");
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
