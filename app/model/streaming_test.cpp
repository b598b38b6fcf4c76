/*
 * Feeds streamed part events to a view model with a two-message transcript and checks what is
 * merged, refused or made. streaming() builds that model, part_event() wraps a part's JSON and a
 * delta in an event, and the tests read the result back, partly through the testing access. The
 * ids leave gaps, m2 between the messages and p3 between the parts of m3, so an insertion shows
 * whether id order is kept.
 */
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <tests/support/messages.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using model::ViewModel;
using model_test::event;
using model_test::json;

// An empty delta leaves the key out, so the event then carries the part alone.
qvx_api::Event part_event(std::string_view part, std::string_view delta = {})
{
    auto value = json(R"({"type":"message.part.updated","properties":{}})");
    auto& p = value.as_object()["properties"].as_object();
    p["part"] = json(part);
    if (!delta.empty())
        p["delta"] = boost::json::string(delta);
    return event(value);
}

ViewModel streaming()
{
    auto vm = ViewModel::from_stored({});
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    // A session must be active before parts are sent: apply_part_event refuses every part when
    // none is, and takes only those whose session id equals the active one.
    vm.switch_session("s");
    vm.set_transcript(test_support::messages(R"([
        {"info":{"id":"m1","role":"user"},"parts":[
            {"id":"p1","sessionID":"s","messageID":"m1","type":"text","text":"Hello"}]},
        {"info":{"id":"m3","role":"assistant"},"parts":[
            {"id":"p2","sessionID":"s","messageID":"m3","type":"text","text":"Hi"},
            {"id":"p4","sessionID":"s","messageID":"m3","type":"reasoning","text":"hm","time":{"start":1}}]}
    ])"));
    return vm;
}

// Both numbers are positions, not ids, and the part must be of a kind that has text, since text()
// gives null for the others.
std::string text_of(ViewModel const& vm, std::size_t m, std::size_t p)
{
    return *vm.transcript().at(m).parts.at(p).text();
}

TEST(ViewModelStreaming, MergesPartsInPlace)
{
    auto vm = streaming();
    // The part names no text, so the delta is appended to the stored one: "Hi" and " there".
    EXPECT_TRUE(vm.apply_part_event(
        part_event(R"({"id":"p2","messageID":"m3","sessionID":"s","type":"text"})", " there")));
    EXPECT_EQ(text_of(vm, 1, 0), "Hi there");
    // This part names its whole text, which replaces the stored one, and the delta beside it is
    // not added.
    EXPECT_TRUE(vm.apply_part_event(part_event(
        R"({"id":"p2","messageID":"m3","sessionID":"s","type":"text","text":"Hello there"})", "ignored")));
    EXPECT_EQ(text_of(vm, 1, 0), "Hello there");
    // The first chunk of a part not stored yet is its text.
    EXPECT_TRUE(vm.apply_part_event(
        part_event(R"({"id":"p3","messageID":"m3","sessionID":"s","type":"text"})", "Fir")));
    // p3 sorts between p2 and p4, so it takes index 1 and p4 moves to index 2. part_ids and parts
    // are two lists kept in step, so the texts are read at the same positions.
    ASSERT_EQ(model::Testing::transcript(vm)[1].part_ids, (std::vector<std::string> { "p2", "p3", "p4" }));
    EXPECT_EQ(text_of(vm, 1, 1), "Fir");
    EXPECT_TRUE(vm.apply_part_event(
        part_event(R"({"id":"p4","messageID":"m3","sessionID":"s","type":"reasoning"})", "mm")));
    EXPECT_EQ(text_of(vm, 1, 2), "hmmm");

    // In turn: a message neither stored nor known from an info, a session that is not the active
    // one, a kind that gives the transcript no part, a part without an id, and an empty message
    // id.
    for (auto const* refused : {
             R"({"id":"p5","messageID":"m9","sessionID":"s","type":"text","text":"no such message"})",
             R"({"id":"p5","messageID":"m3","sessionID":"other","type":"text","text":"another session"})",
             R"({"id":"p5","messageID":"m3","sessionID":"s","type":"step-start"})",
             R"({"messageID":"m3","sessionID":"s","type":"text"})",
             R"({"id":"p5","messageID":"","sessionID":"s","type":"text"})",
         })
        EXPECT_FALSE(vm.apply_part_event(part_event(refused))) << refused;
}

TEST(ViewModelStreaming, MakesAMessageKnownFromItsInfoInIdOrder)
{
    auto vm = streaming();
    auto part = part_event(
        R"({"id":"q1","messageID":"m2","sessionID":"s","type":"text","text":"x","time":{"start":77}})");
    // m2 is not in the transcript and no info names it, so there is no role to make the message
    // with.
    EXPECT_FALSE(vm.apply_part_event(part));
    vm.apply_message_event(
        event(R"({"type":"message.updated","properties":{"info":{"id":"m2","sessionID":"s","role":""}}})"));
    // An info with an empty role is not enough either.
    EXPECT_FALSE(vm.apply_part_event(part));
    vm.apply_message_event(event(
        R"({"type":"message.updated","properties":{"info":{"id":"m2","sessionID":"s","role":"assistant"}}})"));
    EXPECT_TRUE(vm.apply_part_event(part));
    // m2 goes between m1 and m3. Its created time is the part's start, 77; a part without a start
    // would give the current time.
    ASSERT_EQ(vm.transcript().size(), 3u);
    EXPECT_EQ(model::Testing::transcript(vm)[1].id, "m2");
    EXPECT_EQ(model::Testing::transcript(vm)[1].created, 77);
}

// A streamed part the SDK's records refuse is placed by the head the SDK reads of it alone: its ids,
// whether it names its text, its start.
TEST(ViewModelStreaming, APartTheRecordsRefuseIsPlacedByItsHead)
{
    auto vm = streaming();
    vm.apply_message_event(event(
        R"({"type":"message.updated","properties":{"info":{"id":"m2","sessionID":"s","role":"assistant"}}})"));
    // A kind they do not know, of a message only its info names: the message is made at its start.
    EXPECT_TRUE(vm.apply_part_event(
        part_event(R"({"id":"q1","messageID":"m2","sessionID":"s","type":"hologram","time":{"start":55}})")));
    auto const& made = model::Testing::transcript(vm).at(1);
    EXPECT_EQ(made.id, "m2");
    EXPECT_EQ(made.created, 55);
    EXPECT_EQ(made.part_ids, (std::vector<std::string> { "q1" }));
    ASSERT_TRUE(made.parts.at(0).as<model::OtherPart>());
    EXPECT_EQ(made.parts.at(0).as<model::OtherPart>()->kind, "hologram");
    // A text that names its text is not made by the delta, though nothing of what it holds is kept.
    EXPECT_TRUE(vm.apply_part_event(part_event(
        R"({"id":"p3","messageID":"m3","sessionID":"s","type":"text","text":"Fir","synthetic":"yes"})",
        "st")));
    // m3 is at index 2 now, because m2 was made before it.
    ASSERT_EQ(model::Testing::transcript(vm)[2].part_ids, (std::vector<std::string> { "p2", "p3", "p4" }));
    EXPECT_EQ(text_of(vm, 2, 1), "");
    // A head whose ids are of another kind names no place.
    EXPECT_FALSE(
        vm.apply_part_event(part_event(R"({"id":5,"messageID":"m3","sessionID":"s","type":"text"})", "x")));
    EXPECT_FALSE(vm.apply_part_event(
        part_event(R"({"id":"p6","messageID":["m3"],"sessionID":"s","type":"text"})", "x")));
    // Neither refused part was stored: p2, p3 and p4 are still the only ones.
    EXPECT_EQ(model::Testing::transcript(vm)[2].parts.size(), 3u);
}

TEST(ViewModelStreaming, ResyncsChaptersForPromptsAndTakesNothingWhileRewound)
{
    auto vm = streaming();
    // p1 belongs to the prompt m1. No message is added here, so the title can only follow if a
    // changed prompt syncs the chapters by itself.
    vm.apply_part_event(
        part_event(R"({"id":"p1","messageID":"m1","sessionID":"s","type":"text","text":"Changed prompt"})"));
    EXPECT_EQ(vm.chapters().at(0).title, "Changed prompt");
    vm.apply_message_event(event(
        R"({"type":"message.updated","properties":{"info":{"id":"m5","sessionID":"s","role":"user"}}})"));
    vm.apply_part_event(
        part_event(R"({"id":"p9","messageID":"m5","sessionID":"s","type":"text","text":"Second"})"));
    EXPECT_EQ(vm.chapters().size(), 2u);

    // While the active session has a revert, a part is refused before the transcript is touched,
    // even one like this that would only append to the stored p2.
    model::Testing::reverts(vm)["s"] = { "m3", std::nullopt };
    EXPECT_FALSE(vm.apply_part_event(
        part_event(R"({"id":"p2","messageID":"m3","sessionID":"s","type":"text"})", "!")));
}

TEST(ViewModelStreaming, KeepsTheSharedPictureOfAFilePart)
{
    auto vm = streaming();
    std::string_view file
        = R"({"id":"f1","messageID":"m3","sessionID":"s","type":"file","mime":"image/png","filename":"a.png","url":"data:image/png;base64,iVBORw0KGgo="})";
    vm.apply_part_event(part_event(file));
    // "f1" sorts before "p2", so the file part comes first.
    ASSERT_EQ(model::Testing::transcript(vm)[1].part_ids[0], "f1");
    auto const* first = model::Testing::transcript(vm)[1].parts[0].as<model::FilePart>();
    ASSERT_TRUE(first && first->look.picture);
    // Copied out before the second event, which replaces the stored part that first points into.
    auto id = first->look.picture->id;
    vm.apply_part_event(part_event(file));
    // The url is the same, so the merge carries the stored look over to the new part and the
    // picture's id stays.
    EXPECT_EQ(model::Testing::transcript(vm)[1].parts[0].as<model::FilePart>()->look.picture->id, id);
}

TEST(ViewModelStreaming, HoldsOnlyPartsThatCarryNews)
{
    auto vm = streaming();
    struct Case {
        char const* part;
        bool newer;
    };
    // Against the stored "Hi" of 2 bytes, "Hi you" with 6 is news, while an equal text or a part
    // that names none is not. The last two rows are news because their part or message is not
    // stored at all.
    Case const cases[] = {
        { R"({"id":"p2","messageID":"m3","type":"text","text":"Hi you"})", true },
        { R"({"id":"p2","messageID":"m3","type":"text","text":"Hi"})", false },
        { R"({"id":"p2","messageID":"m3","type":"text"})", false },
        { R"({"id":"p7","messageID":"m3","type":"tool"})", true },
        { R"({"id":"p1","messageID":"m9","type":"text","text":"x"})", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(model::part_is_newer(vm.transcript(), model_test::part(c.part)), c.newer) << c.part;
    // The stored p2 becomes a call, which has no text. A part that brings text under the same id
    // then has nothing to be measured against and does not count as newer, however long it is.
    model::Testing::transcript(vm)[1].parts[0] = model::ToolPart {};
    EXPECT_FALSE(model::part_is_newer(
        vm.transcript(), model_test::part(R"({"id":"p2","messageID":"m3","text":"longer text"})")));
}

// What a frame works out from the whole transcript is kept while its revision stays: each
// operation that changes the transcript moves it, to a value no other view model had.
TEST(ViewModelStreaming, EachChangeOfTheTranscriptMovesItsRevision)
{
    auto vm = streaming();
    // Built just like vm, so the two can differ in revision only if the values come from one
    // source shared by all view models.
    auto other = streaming();
    EXPECT_NE(vm.transcript_revision(), other.transcript_revision());
    auto const reloaded
        = json(R"([{"info":{"id":"m1","role":"user"},"parts":[{"id":"p1","type":"text","text":"Hi"}]}])");
    // The changes run in this order on one model, each on what the one before left. The two
    // streamed parts must come before the rewind, since a part is refused while the session has a
    // revert, and the revision would then stay as it was.
    std::vector<std::pair<char const*, std::function<void()>>> changes {
        { "a streamed chunk",
            [&] {
                vm.apply_part_event(
                    part_event(R"({"id":"p2","messageID":"m3","sessionID":"s","type":"text"})", " there"));
            } },
        { "a new part",
            [&] {
                vm.apply_part_event(
                    part_event(R"({"id":"p9","messageID":"m3","sessionID":"s","type":"text","text":"x"})"));
            } },
        { "a reload", [&] { vm.set_transcript(test_support::messages(reloaded)); } },
        { "the turns ended", [&] { vm.end_turns("the engine stopped"); } },
        { "a rewind",
            [&] {
                vm.set_revert("s", qvx_api::SessionRevert { "m1", std::nullopt });
            } },
        { "a clear", [&] { vm.clear_transcript(); } },
        { "a test's write", [&] { model::Testing::transcript(vm).push_back({}); } },
    };
    for (auto const& [what, change] : changes) {
        auto before = vm.transcript_revision();
        change();
        EXPECT_NE(vm.transcript_revision(), before) << what;
        // A counter kept by each model would pass the check above but could meet the value of
        // other here.
        EXPECT_NE(vm.transcript_revision(), other.transcript_revision()) << what;
    }
}

}
