/*
 * Drives a view model with hand-written engine events and full listings, then checks which
 * requests are left pending. The tests start from a model with "s" as its active session, feed it
 * changes in a set order, and read the outcome both from the by-session lists and from pending(),
 * the active session's view of them. A stamp taken between two events marks the moment a listing
 * is taken to have started, so where request_stamp() is called decides what the later listing may
 * overrule. The return value of apply_request_event is checked too, as it tells an accepted event
 * from an ignored one.
 */
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

namespace {

using model::PermissionMode;
using model::ViewModel;
using model_test::event;
using model_test::json;

qvx_api::Event asked(std::string_view id, std::string_view session, std::string_view permission = "bash",
    std::string_view metadata = "{}")
{
    // The arguments are spliced into the JSON as they are, without escaping, so ids must hold no
    // quotes or backslashes and metadata must itself be a JSON object.
    return event(std::string(R"({"type":"permission.asked","properties":{"id":")") + std::string(id)
        + R"(","sessionID":")" + std::string(session) + R"(","permission":")" + std::string(permission)
        + R"(","patterns":[],"always":[],"metadata":)" + std::string(metadata) + "}}");
}

qvx_api::PermissionRequest request(std::string_view id, std::string_view session)
{
    qvx_api::PermissionRequest r;
    r.id = id;
    r.session_id = session;
    r.permission = "bash";
    return r;
}

std::vector<std::string> ids(ViewModel const& vm, std::string const& session)
{
    std::vector<std::string> out;
    // A session with no entry and one with an empty list both give an empty result; tests that
    // care about the difference ask contains() instead.
    if (auto list = vm.permissions().find(session); list != vm.permissions().end())
        for (auto const& r : list->second)
            out.push_back(r.id);
    return out;
}

ViewModel active()
{
    // pending() shows the active session's requests, so the session is listed, made active and
    // synced before a test sends its first event.
    auto vm = ViewModel::from_stored({});
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    vm.switch_session("s");
    vm.sync_active();
    return vm;
}

TEST(ViewModelRequests, KeepsOnePendingRequestPerIdAtTheEnd)
{
    auto vm = active();
    EXPECT_TRUE(vm.apply_request_event(asked("a", "s")));
    EXPECT_TRUE(vm.apply_request_event(asked("b", "s")));
    // Asking "a" again replaces the first "a" and moves it to the end: a, b becomes b, a, with the
    // newer "edit" kept. The pending one is the front of the list, so it is now "b".
    EXPECT_TRUE(vm.apply_request_event(asked("a", "s", "edit")));
    EXPECT_EQ(ids(vm, "s"), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(vm.permissions().at("s").back().permission, "edit");
    EXPECT_EQ(vm.pending().permission->id, "b");
    // A reply to an id that is not pending is still accepted as a request event, but it leaves
    // both requests in place.
    EXPECT_TRUE(vm.apply_request_event(event(
        R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"zz","reply":"once"}})")));
    EXPECT_EQ(ids(vm, "s").size(), 2u);
    EXPECT_FALSE(vm.apply_request_event(event(R"({"type":"permission.asked","properties":{"id":"x"}})")));
    EXPECT_FALSE(vm.apply_request_event(event(R"({"type":"todo.updated","properties":{"sessionID":"s"}})")));
    EXPECT_TRUE(vm.apply_request_event(
        event(R"({"type":"todo.updated","properties":{"sessionID":"s","todos":[]}})")));
    EXPECT_TRUE(vm.session_todos().contains("s"));
    EXPECT_FALSE(vm.apply_request_event(event(R"({"type":"session.idle","properties":{}})")));
}

TEST(ViewModelRequests, AFullListingReplacesEverything)
{
    auto vm = active();
    vm.apply_request_event(asked("old", "s"));
    // Given without a stamp, the listing drops "old" although an event had asked it, and is split
    // by session with its order kept.
    vm.set_permissions({ request("a", "s"), request("b", "t"), request("c", "s") });
    EXPECT_EQ(ids(vm, "s"), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(ids(vm, "t"), (std::vector<std::string> { "b" }));

    vm.set_questions({});
    vm.apply_request_event(
        event(R"({"type":"question.asked","properties":{"id":"q","sessionID":"s","questions":[]}})"));
    EXPECT_TRUE(vm.pending().question);
    vm.apply_request_event(
        event(R"({"type":"question.rejected","properties":{"sessionID":"s","requestID":"q"}})"));
    EXPECT_FALSE(vm.pending().question);
    // The session keeps its entry in the map after its only question is rejected.
    EXPECT_TRUE(vm.questions().contains("s"));
}

TEST(ViewModelRequests, AListingInFlightKeepsWhatEventsChangedMeanwhile)
{
    auto vm = active();
    vm.apply_request_event(asked("gone", "s"));
    auto stamp = vm.request_stamp();
    // While the listing runs: one request is asked, one is answered.
    vm.apply_request_event(asked("new", "s"));
    vm.forget_permission("s", "gone");
    // The listing still names "gone" and does not know "new". Replaying the changes made after the
    // stamp removes the first and appends the second, which gives listed, new.
    vm.set_permissions({ request("gone", "s"), request("listed", "s") }, stamp);
    EXPECT_EQ(ids(vm, "s"), (std::vector<std::string> { "listed", "new" }));

    // This stamp is newer than both changes, so nothing is replayed and "new" goes because the
    // listing does not name it.
    auto later = vm.request_stamp();
    vm.set_permissions({ request("listed", "s") }, later);
    EXPECT_EQ(ids(vm, "s"), (std::vector<std::string> { "listed" }));
}

TEST(ViewModelRequests, RemembersPlansAndLeavesPlanMode)
{
    auto vm = active();
    vm.apply_request_event(asked("plan1", "s", "exit_plan_mode", R"({"plan":"1. Read\n2. Write"})"));
    ASSERT_TRUE(vm.pending_plan_request());
    EXPECT_EQ(vm.pending().plan->text, "1. Read\n2. Write");
    EXPECT_FALSE(vm.pending().permission);
    vm.apply_request_event(event(
        R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"plan1","reply":"once"}})"));
    EXPECT_FALSE(vm.pending_plan_request());
    EXPECT_EQ(vm.plan()->text, "1. Read\n2. Write");
    // A plan request without a text overwrites the remembered plan with an empty one, so the text
    // of plan1 is not taken for that of plan2.
    vm.apply_request_event(asked("plan2", "s", "exit_plan_mode"));
    EXPECT_EQ(vm.plans().at("s"), "");

    model::Testing::session_modes(vm).insert_or_assign("s", PermissionMode::plan);
    EXPECT_EQ(vm.leave_plan(), PermissionMode::default_);
    // Outside plan mode there is nothing to leave, hence no mode to give back.
    model::Testing::session_modes(vm).insert_or_assign("s", PermissionMode::accept_edits);
    EXPECT_EQ(vm.leave_plan(), std::nullopt);

    // Entering plan through the agent saves the mode that leaving gives back.
    EXPECT_EQ(vm.set_agent("plan").value(), PermissionMode::plan);
    model::Testing::session_modes(vm).insert_or_assign("s", PermissionMode::plan);
    EXPECT_EQ(vm.leave_plan(), PermissionMode::accept_edits);

    // With no active session the mode comes from the model's own field, and with none saved the
    // default is given back.
    auto none = ViewModel::from_stored({});
    model::Testing::mode(none) = PermissionMode::plan;
    EXPECT_EQ(none.leave_plan(), PermissionMode::default_);
}

}

namespace {

TEST(ViewModelRequests, AnEndedTurnsRequestIsShownEndedUntilTheNextTurnAndNeverAnsweredAgain)
{
    auto vm = active();
    EXPECT_TRUE(vm.apply_request_event(asked("a", "s")));
    // Taken while "a" is still pending, so the listing below counts as started before the turn
    // ended.
    auto stamp = vm.request_stamp();
    // This must come before the reply: the reply takes "a" off the pending list, and what was
    // noted here is what end_requests can still show as ended.
    vm.note_stopping("s");
    // The engine refuses it on its way to stopping, before the Stop is answered.
    vm.apply_request_event(event(
        R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"a","reply":"reject"}})"));
    vm.end_requests("s");
    EXPECT_FALSE(vm.pending().permission);
    ASSERT_TRUE(vm.pending().ended_permission);
    EXPECT_EQ(vm.pending().ended_permission->id, "a");
    EXPECT_FALSE(vm.needs_you("s"));

    // A listing, or an event, that still names it does not make it answerable again.
    vm.set_permissions({ request("a", "s") }, stamp);
    EXPECT_FALSE(vm.apply_request_event(asked("a", "s")));
    EXPECT_FALSE(vm.pending().permission);
    EXPECT_TRUE(ids(vm, "s").empty());

    // The session's next turn: the ended card goes, and a new request is answered as ever.
    vm.apply_status_event(
        event(R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy"}}})"));
    EXPECT_FALSE(vm.pending().ended_permission);
    EXPECT_TRUE(vm.apply_request_event(asked("b", "s")));
    EXPECT_EQ(vm.pending().permission->id, "b");
}

}
