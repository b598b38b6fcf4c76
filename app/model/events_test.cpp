// A whole turn recorded as server events, applied the way the dispatcher applies
// them, with and without a transcript load in flight.

#include <app/model/coalesced.hpp>
#include <app/model/json_read.hpp>
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <base/json/value.hpp>

#include <tests/support/messages.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using base::json::Value;
using model::ViewModel;
using model_test::event;
using model_test::json;

// The recorded events, each read by the SDK as the event stream reads it.
std::vector<qvx_api::Event> recorded(std::string const& name)
{
    std::ifstream in("app/model/testdata/" + name);
    std::vector<qvx_api::Event> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(event(line));
    return out;
}

// The same events as the engine wrote them.
std::vector<Value> recorded_json(std::string const& name)
{
    std::ifstream in("app/model/testdata/" + name);
    std::vector<Value> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(json(line));
    return out;
}

// The dispatcher's row for one event; true when its part was merged.
bool dispatch(ViewModel& vm, qvx_api::Event const& event)
{
    bool merged = vm.apply_part_event(event);
    vm.apply_event_records(event, 5000);
    return merged;
}

ViewModel fresh_session()
{
    auto vm = ViewModel::from_stored({});
    vm.start_in("/home/me/p");
    vm.set_sessions({ model_test::session("ses_1", "List files", "/home/me/p", 900) });
    vm.switch_session("ses_1");
    vm.sync_active();
    return vm;
}

// Times of day are not part of what the turn decides.
Value settled(ViewModel const& vm)
{
    return vm.snapshot();
}

TEST(ViewModelEvents, AWholeTurnGivesTheExpectedState)
{
    auto vm = fresh_session();
    std::vector<std::string> asked;
    for (auto const& event : recorded("turn.jsonl"))
        dispatch(vm, event);
    auto s = settled(vm);

    auto const& transcript = s.at("transcript").as_array();
    ASSERT_EQ(transcript.size(), 2u);
    EXPECT_EQ(base::json::write(transcript[0]),
        R"({"id":"msg_01","role":"user","parts":[{"type":"text","text":"List the files\nand explain"}]})");
    EXPECT_EQ(base::json::write(transcript[1]),
        R"({"id":"msg_02","role":"assistant","parts":[{"type":"reasoning","text":"I should run ls."},)"
        R"({"type":"tool","tool":"bash","status":"completed","title":"ls -la"},)"
        R"({"type":"text","text":"There are two files: a.txt and b.txt."}]})");
    EXPECT_EQ(base::json::write(s.at("chapters")), R"([{"messageId":"msg_01","title":"List the files"}])");
    EXPECT_EQ(base::json::write(s.at("pending")),
        R"({"permission":null,"question":{"id":"que_1","sessionID":"ses_1","questions":[{"question":"Open one of them?",)"
        R"("header":"Next","options":[{"label":"a.txt","description":""},{"label":"b.txt","description":""}],)"
        R"("multiple":false}],"tool":null},"plan":null})");
    EXPECT_EQ(base::json::write(s.at("todos")),
        R"([{"id":"1","content":"List files","status":"completed","priority":"high"}])");
    EXPECT_EQ(base::json::write(s.at("usage")),
        R"({"contextTokens":1000,"contextLimit":200000,"sessionCost":0.0125})");
    EXPECT_EQ(s.at("sessions").at(0).at("running"), false);
    EXPECT_TRUE(vm.needs_you("ses_1"));
    EXPECT_TRUE(vm.busy_since().empty());
    EXPECT_TRUE(vm.diff_stale("ses_1"));
    EXPECT_EQ(base::json::write(s.at("notifications")),
        R"([{"title":"velquin needs your approval","body":"Allow Velquin to run this command?","at":5000},)"
        R"({"title":"velquin has a question","body":"Open one of them?","at":5000},)"
        R"({"title":"velquin finished","body":"List files","at":5000}])");
    EXPECT_EQ(s.at("settings").at("model"), "acme/acme-large");
}

TEST(ViewModelEvents, HeldPartsOfALoadInFlightGiveTheSameState)
{
    auto events = recorded("turn.jsonl");
    auto plain = fresh_session();
    for (auto const& event : events)
        dispatch(plain, event);

    // The load starts after the reasoning's first chunks and lands after the last
    // chunk of the reply; the engine's copy is as old as the load's start.
    constexpr std::size_t load_starts = 7, load_lands = 16;
    auto loaded = json(R"([
        {"info":{"id":"msg_01","sessionID":"ses_1","role":"user","time":{"created":1000},
                 "model":{"providerID":"acme","modelID":"acme-large"}},
         "parts":[{"id":"prt_01","sessionID":"ses_1","messageID":"msg_01","type":"text","text":"List the files\nand explain"}]},
        {"info":{"id":"msg_02","sessionID":"ses_1","role":"assistant","providerID":"acme","modelID":"acme-large",
                 "time":{"created":1100}},
         "parts":[{"id":"prt_02","sessionID":"ses_1","messageID":"msg_02","type":"step-start"},
                  {"id":"prt_03","sessionID":"ses_1","messageID":"msg_02","type":"reasoning","text":"I should ","time":{"start":1100}}]}
    ])");
    auto vm = fresh_session();
    model::Coalesced load;
    std::vector<qvx_api::Event> held;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i == load_starts) {
            load = { "ses_1", false };
            held.clear();
        }
        if (dispatch(vm, events[i]) && load.session_id)
            held.push_back(events[i]);
        if (i == load_lands) {
            auto done = load.done("ses_1");
            ASSERT_TRUE(done.matched);
            vm.set_transcript(test_support::messages(loaded));
            vm.apply_held_parts(held);
            held.clear();
        }
    }
    EXPECT_EQ(base::json::write(settled(vm)), base::json::write(settled(plain)));
}

// The engine's own copy of the messages once it has sent the first `count` events: what a load it
// answers then reads. A part's event carries it whole, or a delta of its text.
Value engine_copy(std::vector<Value> const& events, std::size_t count)
{
    base::json::Array messages;
    auto message = [&](std::string_view id) -> base::json::Object* {
        for (auto& m : messages)
            if (m.as_object().at("info").as_object().at("id") == Value(id))
                return &m.as_object();
        return nullptr;
    };
    for (std::size_t i = 0; i < count && i < events.size(); ++i) {
        auto type = model::text_of(model::member(events[i], "type"));
        if (type == "message.updated") {
            auto const& info = *model::pointer(events[i], "/properties/info");
            if (auto* m = message(model::text_of(model::member(info, "id"))))
                (*m)["info"] = info;
            else
                messages.push_back(
                    base::json::Object { { "info", info }, { "parts", base::json::Array {} } });
        } else if (type == "message.part.updated") {
            auto part = *model::pointer(events[i], "/properties/part");
            auto* m = message(model::text_of(model::member(part, "messageID")));
            if (!m)
                continue;
            auto& parts = (*m)["parts"].as_array();
            auto same = std::find_if(parts.begin(), parts.end(),
                [&](Value const& p) { return p.as_object().at("id") == part.as_object().at("id"); });
            if (auto delta = model::string_of(model::pointer(events[i], "/properties/delta"));
                delta && !model::member(part, "text"))
                part.as_object()["text"]
                    = (same == parts.end() ? std::string() : model::s(*same, "text")) + std::string(*delta);
            if (same == parts.end())
                parts.push_back(std::move(part));
            else
                *same = std::move(part);
        }
    }
    return messages;
}

// Each call of the transcript with its state, in order.
std::string calls(ViewModel const& vm)
{
    std::string out;
    for (auto const& m : vm.transcript())
        for (std::size_t i = 0; i < m.parts.size(); ++i)
            if (auto const* call = m.parts[i].as<model::ToolPart>())
                out += m.part_ids[i] + " " + call->status + " " + call->title + " " + call->output + "\n";
    return out;
}

// A load may start at any event and land at any later one, the engine answering it at any moment
// after its start, even with a state whose event is still on its way: once it has landed each call
// shows the state of the last event or of the answer, whichever came later, or another load
// follows. A call can wait long on its next event (a permission, a slow command), so nothing else
// would mend a stale one; and a call that went back a state would flicker.
TEST(ViewModelEvents, ACallHeldDuringALoadShowsItsLatestStateWheneverTheEngineAnswered)
{
    auto events = recorded("turn.jsonl");
    auto raw = recorded_json("turn.jsonl");
    std::size_t const n = events.size();
    for (std::size_t start = 0; start < n; ++start)
        for (std::size_t land = start; land < n; ++land)
            for (std::size_t answered = start; answered <= n; ++answered) {
                auto plain = fresh_session();
                for (std::size_t i = 0; i < std::max(land + 1, answered); ++i)
                    dispatch(plain, events[i]);
                auto vm = fresh_session();
                model::Coalesced load { "ses_1", false };
                std::vector<qvx_api::Event> held;
                for (std::size_t i = 0; i <= land; ++i) {
                    bool merged = dispatch(vm, events[i]);
                    auto type = model::text_of(model::member(raw[i], "type"));
                    // What the dispatcher does while the load is out: hold a merged part, ask for
                    // another load on any other message or session event.
                    if (i >= start && merged)
                        held.push_back(events[i]);
                    else if (i >= start && (type.starts_with("message.") || type.starts_with("session.")))
                        load.again = true;
                }
                auto done = load.done("ses_1");
                vm.set_transcript(test_support::messages(engine_copy(raw, answered)));
                vm.apply_held_parts(held);
                if (done.again)
                    continue;
                EXPECT_EQ(calls(vm), calls(plain)) << "load from event " << start << ", answered after "
                                                   << answered << ", landed at " << land;
            }
}

TEST(ViewModelEvents, ALoadResultForAnotherSessionLeavesTheRecord)
{
    model::Coalesced load { "ses_1", true };
    auto other = load.done("ses_2");
    EXPECT_FALSE(other.matched);
    EXPECT_FALSE(other.again);
    EXPECT_EQ(load.session_id, "ses_1");
    auto mine = load.done("ses_1");
    EXPECT_TRUE(mine.matched);
    EXPECT_TRUE(mine.again);
    EXPECT_FALSE(load.session_id);
    EXPECT_FALSE(load.again);
}

}
