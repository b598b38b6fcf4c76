/*
 * Checks how tool calls are grouped for display, how chapters are titled, how a reverted tail is
 * hidden, and how parts and times are labelled. Grouping and titles run on messages built in
 * memory by the helpers below. The transcript test loads JSON into a view model whose active
 * session and revert marker are set beforehand, since both are read as the transcript is
 * installed.
 */
#include <app/model/grouping.hpp>
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <tests/support/messages.hpp>

#include <gtest/gtest.h>

namespace {

using model::Message;
using model_test::json;

// Leaves the message's id and part ids unset, as neither grouping nor titles read them.
Message message(std::string role, std::vector<model::Part> parts)
{
    Message m;
    m.role = std::move(role);
    m.parts = std::move(parts);
    return m;
}

// Sets the name alone, which is what grouping tells tools apart by.
model::Part tool(std::string name)
{
    model::ToolPart t;
    t.tool = std::move(name);
    return t;
}

model::Part text(std::string t)
{
    return model::TextPart { std::move(t) };
}

using Steps = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(ViewModelChapters, GroupsToolCallsOfATurnIntoOneRun)
{
    using model::Item;
    using model::SinglePart;
    using model::StepRun;
    using model::TodoList;
    // The edit of message 2 joins the run begun in message 1, as step { 2, 0 }, and its own list
    // ends up empty. The text of message 3 stays an item by itself.
    auto grouped = model::group_transcript(
        { message("user", { text("go") }), message("assistant", { tool("read"), tool("grep") }),
            message("assistant", { tool("edit") }), message("assistant", { text("done") }) },
        false);
    EXPECT_EQ(grouped,
        (std::vector<std::vector<Item>> {
            {}, { StepRun { Steps { { 1, 0 }, { 1, 1 }, { 2, 0 } } } }, {}, { SinglePart { 0 } } }));

    // Text between two calls splits them. The later run is the last item of its message, so it is
    // the one that the next message's edit extends.
    grouped = model::group_transcript(
        { message("user", {}), message("assistant", { tool("read"), text("x"), tool("grep") }),
            message("assistant", { tool("edit") }) },
        false);
    EXPECT_EQ(grouped[1],
        (std::vector<Item> {
            StepRun { Steps { { 1, 0 } } }, SinglePart { 1 }, StepRun { Steps { { 1, 2 }, { 2, 0 } } } }));

    grouped = model::group_transcript(
        { message("assistant", { tool("read"), tool("todowrite"), tool("todoread"), tool("grep") }) }, false);
    EXPECT_EQ(grouped[0],
        (std::vector<Item> {
            StepRun { Steps { { 0, 0 } } }, TodoList { 1 }, StepRun { Steps { { 0, 3 } } } }));

    // Hidden reasoning does not split the run, so its steps go from part 0 to part 2. Shown, it
    // stands between two runs, which makes three items.
    std::vector<Message> thinking { message(
        "assistant", { tool("read"), model::ReasoningPart {}, tool("grep") }) };
    EXPECT_EQ(model::group_transcript(thinking, false)[0],
        (std::vector<Item> { StepRun { Steps { { 0, 0 }, { 0, 2 } } } }));
    EXPECT_EQ(model::group_transcript(thinking, true)[0].size(), 3u);

    // A user message ends the run even when it has no parts, so the grep starts a new one.
    grouped = model::group_transcript({ message("assistant", { tool("read") }), message("user", {}),
                                          message("assistant", { tool("grep") }) },
        false);
    EXPECT_EQ(grouped[2].size(), 1u);
}

TEST(ViewModelChapters, TitlesChaptersAndHidesTheRevertedTail)
{
    auto vm = model::ViewModel::from_stored({});
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    vm.switch_session("s");
    // Set before the transcript is loaded, because the tail is cut as it is installed.
    model::Testing::reverts(vm).insert_or_assign("s", qvx_api::SessionRevert { "m3", std::nullopt });
    // One character over the length a title may have.
    std::string long_line(61, 'a');
    // A finished call's state, of this input.
    auto done = [](char const* input) {
        return std::string(R"("state":{"status":"completed","input":)") + input
            + R"(,"output":"","title":"","metadata":{},"time":{"start":1,"end":2}})";
    };
    // The marker is on m3, so m3 to m5 are hidden. Message m1 starts with a blank line to be
    // passed over, m2 has no text to take a title from, and m4 calls the shell twice, once
    // directly and once through call_tool.
    vm.set_transcript(test_support::messages(R"([
        {"info":{"id":"m1","role":"user"},"parts":[
            {"id":"a","sessionID":"s","messageID":"m1","type":"text","text":"\n  Refactor the parser  \nmore"}]},
        {"info":{"id":"m2","role":"user"},"parts":[]},
        {"info":{"id":"m3","role":"user"},"parts":[
            {"id":"b","sessionID":"s","messageID":"m3","type":"text","text":"later"}]},
        {"info":{"id":"m4","role":"assistant"},"parts":[
            {"id":"c","sessionID":"s","messageID":"m4","callID":"c1","type":"tool","tool":"bash",)"
        + done("{}") + R"(},
            {"id":"d","sessionID":"s","messageID":"m4","callID":"c2","type":"tool","tool":"call_tool",)"
        + done(R"({"name":"bash","arguments":{}})") + R"(},
            {"id":"e","sessionID":"s","messageID":"m4","callID":"c3","type":"tool","tool":"read",)"
        + done("{}") + R"(}]},
        {"info":{"id":"m5","role":"assistant"},"parts":[]}
    ])"));
    EXPECT_EQ(vm.transcript().size(), 2u);
    // The marked message counts among the hidden ones. Of the three calls in m4 the two shell
    // calls count and the read does not.
    EXPECT_EQ(vm.message_count(), 3u);
    EXPECT_EQ(vm.call_count(), 2u);
    ASSERT_EQ(vm.chapters().size(), 2u);
    EXPECT_EQ(model::Testing::chapters(vm)[0].title, "Refactor the parser");
    // The number is the prompt's place among the user messages, here the second.
    EXPECT_EQ(model::Testing::chapters(vm)[1].title, "Prompt 2");
    EXPECT_EQ(vm.jump_chapter(1).value(), "m2");
    EXPECT_EQ(vm.jump_chapter(5).error().text(), "no chapter 5");
    // The refused jump to chapter 5 left the target of the jump before it.
    EXPECT_EQ(vm.scroll().message_id, "m2");

    EXPECT_EQ(model::Chapter::title_of(message("user", { text(long_line) }), 1), std::string(60, 'a') + "…");
    EXPECT_EQ(
        model::Chapter::title_of(message("user", { text(std::string(60, 'b')) }), 1), std::string(60, 'b'));
    // A reply that is no list is no transcript: it never reaches the view model.
    EXPECT_FALSE(qvx_api::message_list(json("{}")));
    EXPECT_EQ(vm.transcript().size(), 2u);
}

TEST(ViewModelChapters, LabelsPartsAndTimes)
{
    // The first two fields are the start and end in milliseconds, so 1000 to 3400 is 2.4 seconds.
    // The next case lasts 900 and shows no length. Without an end, the argument decides between
    // "Thinking" and "Thought".
    EXPECT_EQ(model::Part(model::ReasoningPart { 1000, 3400, "" }).thinking_label(false), "Thought for 2.4s");
    EXPECT_EQ(model::Part(model::ReasoningPart { 1000, 1900, "" }).thinking_label(true), "Thought");
    EXPECT_EQ(model::Part(model::ReasoningPart { 1000, std::nullopt, "" }).thinking_label(true), "Thinking");
    EXPECT_EQ(model::Part(model::ReasoningPart { 1000, std::nullopt, "" }).thinking_label(false), "Thought");
    // Just the first line is shown, and the carriage return goes with the line break.
    EXPECT_EQ(model::Part(model::ReasoningPart { {}, {}, "first\r\nsecond" }).display(), "Thinking: first");
    model::ToolPart t;
    t.tool = "bash", t.status = "running", t.title = "ls";
    EXPECT_EQ(model::Part(t).display(), "⚙ bash · running · ls");
    EXPECT_EQ(model::Part(model::FilePart { {}, "image/png", "", "" }).display(), "🖼 image/png");
    EXPECT_EQ(model::Part(model::OtherPart { "patch" }).display(), "[patch]");

    for (auto [seconds, text] : std::initializer_list<std::pair<std::uint64_t, char const*>> {
             { 0, "0s" }, { 59, "59s" }, { 60, "1m" }, { 61, "1m 1s" }, { 3661, "61m 1s" } })
        EXPECT_EQ(model::format_elapsed(seconds), text);
    // Noon leaves room to go three hours back without crossing midnight, which would change the
    // label.
    double const day = 86400000, noon = 20000 * day + day / 2;
    struct Ago {
        double then, now;
        char const* text;
    };
    // The time 20001 * day is a midnight. Three hours before it reads "Yesterday" a moment after
    // it, while 30 minutes before it still reads in minutes. The last case lies five seconds in
    // the future.
    for (auto const& a : { Ago { noon - 30000, noon, "Just now" }, Ago { noon - 300000, noon, "5m ago" },
             Ago { noon - 3 * 3600000.0, noon, "3h ago" },
             Ago { 20001 * day - 3600000 * 3, 20001 * day + 1, "Yesterday" },
             Ago { 20001 * day - 1800000, 20001 * day + 1, "30m ago" },
             Ago { noon - 2 * day, noon, "2d ago" }, Ago { noon + 5000, noon, "Just now" } })
        EXPECT_EQ(model::format_relative(a.then, a.now), a.text) << a.text;
}

}
