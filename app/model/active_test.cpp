/*
 * Drives a view model built in memory through switching sessions, splitting the view, counting
 * usage, queuing prompts and naming what a retry or a fork acts on. Each of those tests starts
 * from the same projects and sessions, calls the operations in the order a user would cause them,
 * and reads the outcome through the public accessors. Where a test needs a state without going
 * through an operation, such as a typed draft or a loaded message, it writes the field through the
 * testing helper. The last test needs no view model: it checks how two id lists are turned into
 * one list change.
 */
#include <app/model/list_change.hpp>
#include <app/model/testing.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <gtest/gtest.h>

namespace {

using model::ViewModel;
using model_test::event;
using model_test::json;
using model_test::session;

// The projects nest on purpose: a's folder /p/sub/x lies under "/", "/p" and "/p/sub" at once, so
// a test can tell the longest match from the others. b's title is only spaces, which stands for an
// untitled session, and k is a child of a.
ViewModel three()
{
    auto vm = ViewModel::from_stored({});
    vm.add_project("/");
    vm.add_project("/home");
    vm.add_project("/p");
    vm.add_project("/p/sub");
    auto child = session("k", "child", "/p", 9);
    child.parent_id = "a";
    vm.set_sessions({ session("a", "A", "/p/sub/x", 3), session("b", "  ", "/home/x", 2), child });
    return vm;
}

TEST(ViewModelActive, CarriesDraftsPerSessionAndForNoSession)
{
    auto vm = three();
    model::Testing::composer(vm).text = "typed before any session";
    vm.switch_session("a");
    // The text typed with no session active was put aside, and a has no draft yet, so its composer
    // starts empty.
    EXPECT_EQ(vm.composer().text, "");
    model::Testing::composer(vm).text = "for a";
    model::Testing::composer(vm).attachments.push_back({ {}, "/f", {} });
    vm.switch_session("b");
    EXPECT_TRUE(vm.composer().attachments.empty());
    vm.switch_session("a");
    EXPECT_EQ(vm.composer().text, "for a");
    EXPECT_EQ(vm.composer().attachments.size(), 1u);
    // A draft is moved back into the composer rather than copied: while a is active, the drafts
    // hold no entry for it.
    EXPECT_FALSE(vm.drafts().contains("a"));
    // Both text and attachments must be empty here, since leaving a session with an empty composer
    // is expected to store no draft at all.
    model::Testing::composer(vm).text.clear();
    model::Testing::composer(vm).attachments.clear();
    vm.switch_session(std::nullopt);
    EXPECT_EQ(vm.composer().text, "typed before any session");
    EXPECT_FALSE(vm.drafts().contains("a"));
}

TEST(ViewModelActive, FollowsTheLongestProjectAndLeavesOutsideFolders)
{
    auto vm = three();
    vm.switch_session("a");
    vm.follow_active_session();
    EXPECT_EQ(vm.active_project(), "/p/sub");
    vm.switch_session("b");
    vm.follow_active_session();
    EXPECT_EQ(vm.active_project(), "/home");
    // One blank message makes it visible below whether the transcript was kept or cleared.
    model::Testing::transcript(vm).push_back({});
    // b lives in /home/x, inside /home, so it stays active; /p doesn't contain it, so the next
    // call deselects it and empties the transcript.
    EXPECT_FALSE(vm.leave_session_outside("/home"));
    EXPECT_EQ(vm.transcript().size(), 1u);
    EXPECT_TRUE(vm.leave_session_outside("/p"));
    EXPECT_FALSE(vm.active_session_id());
    EXPECT_TRUE(vm.transcript().empty());
}

TEST(ViewModelActive, SwitchingToTheSideSessionPutsThePreviousBesideIt)
{
    auto vm = three();
    vm.switch_session("a");
    EXPECT_TRUE(vm.open_split("b").value());
    EXPECT_EQ(vm.split().session_ids, (std::vector<std::string> { "a", "b" }));
    // Opening the session that is already at the side is no error: it gives false, while the
    // active session and an unknown id give errors.
    EXPECT_FALSE(vm.open_split("b").value());
    EXPECT_EQ(vm.open_split("a").error().text(), "that session is already the active one");
    EXPECT_EQ(vm.open_split("zz").error().text(), "no such session: zz");
    vm.switch_session("b");
    EXPECT_EQ(vm.split().session_ids, (std::vector<std::string> { "b", "a" }));
    // With a and b both on screen nothing is left to offer, although the child k is in the list
    // too.
    EXPECT_EQ(vm.split_candidate(), nullptr);
    vm.close_split();
    EXPECT_EQ(vm.split_candidate()->id, "a");
}

TEST(ViewModelActive, ComputesUsageAndQueuesPromptsSentWhileRunning)
{
    auto vm = three();
    vm.switch_session("a");
    for (auto const* info :
        { R"({"id":"m1","sessionID":"a","role":"assistant","cost":0,"providerID":"p","modelID":"small"})",
            R"({"id":"m2","sessionID":"a","role":"user"})",
            R"({"id":"m3","sessionID":"a","role":"assistant","cost":0.5,"tokens":{"input":1200},"providerID":"p","modelID":"big"})",
            R"({"id":"m4","sessionID":"a","role":"assistant","cost":0.25,"providerID":"p","modelID":"small"})" })
        vm.apply_message_event(
            event(std::string(R"({"type":"message.updated","properties":{"info":)") + info + "}}"));
    // The tokens come from m3, as the later m4 reports none, and the cost is the sum over the
    // session: 0 + 0.5 + 0.25 = 0.75. With no provider list yet, the limit is 200000.
    EXPECT_EQ(vm.usage(), (model::Usage { 1200, 200000, 0.75 }));
    qvx_api::ProviderList providers;
    providers.providers.push_back({ "p", "P", {} });
    providers.providers[0].models.insert_or_assign("big", qvx_api::Model { "big", "Big", { 64000, 0 } });
    vm.set_providers(providers, std::nullopt);
    // The limit follows big, the model of m3 that gave the token count, and not small, which
    // answered last.
    EXPECT_EQ(vm.usage().context_limit, 64000u);

    model::Testing::transcript(vm).push_back({ "m4", "assistant", {}, {}, 0 });
    vm.apply_status_event(
        event(R"({"type":"session.status","properties":{"sessionID":"a","status":{"type":"busy"}}})"));
    vm.note_send("a");
    model::Testing::transcript(vm).push_back({ "m5", "user", { model::TextPart { "next" } }, { "x" }, 0 });
    // A second send during the same turn must leave the queue's start after m4; if it moved to m5,
    // m5 would no longer be first in the queue.
    vm.note_send("a");
    model::Testing::transcript(vm).push_back({ "m6", "user", {}, {}, 0 });
    model::Testing::transcript(vm).push_back({ "m7", "user", { model::TextPart { "and" } }, { "y" }, 0 });
    auto queued = vm.queued_messages();
    // Three user messages follow m4, but only two count as queued; m6 is the one without parts.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->id, "m5");
    EXPECT_EQ(vm.stop_target().value(), "a");
    EXPECT_EQ(vm.rewind_target().error().text(), "the session is still running; stop it first");
    vm.mark_stopped("a");
    EXPECT_TRUE(vm.queued_messages().empty());
    EXPECT_EQ(vm.stop_target().error().text(), "no running turn");
}

TEST(ViewModelActive, NamesTheTargetsOfRetryAndFork)
{
    auto vm = three();
    EXPECT_EQ(vm.retry_target().error().text(), "no active session");
    vm.switch_session("b");
    model::Testing::transcript(vm)
        = { { "m1", "user", { model::TextPart { "a" }, model::FilePart {}, model::TextPart { "b" } }, {}, 0 },
              { "m2", "assistant", {}, {}, 0 } };
    auto retry = vm.retry_target().value();
    // The text parts are joined by a line break and the file part between them is skipped.
    EXPECT_EQ(retry.text, "a\nb");
    EXPECT_EQ(retry.revert_to, "m1");
    model::Testing::banners(vm).insert_or_assign("b", model::Banner {});
    // Once the session has a banner, the retry names no message to revert to.
    EXPECT_EQ(vm.retry_target().value().revert_to, std::nullopt);
    model::Testing::transcript(vm) = { { "m1", "user", { model::FilePart {} }, {}, 0 } };
    EXPECT_EQ(vm.retry_target().error().text(), "nothing to retry");
    EXPECT_EQ(vm.fork_target().value().title, "Session (fork)");
    vm.switch_session("a");
    EXPECT_EQ(vm.fork_target().value().title, "A (fork)");
}

// A splice holds the start and end of the replaced range in the old list, end excluded, then the
// number of new items. So { 1, 2, 1 } swaps one item at index 1, { 2, 2, 1 } inserts one at the
// end, and { 1, 2, 0 } only removes.
TEST(ViewModelActive, TurnsAnIdListChangeIntoASplice)
{
    using L = std::vector<std::string>;
    EXPECT_EQ(model::list_change(L { "a", "b", "c" }, L { "a", "x", "c" }),
        model::ListChange(model::Splice { 1, 2, 1 }));
    EXPECT_EQ(model::list_change(L { "a", "b" }, L { "a", "b", "c" }),
        model::ListChange(model::Splice { 2, 2, 1 }));
    EXPECT_EQ(model::list_change(L { "a", "b", "c" }, L { "a", "c" }),
        model::ListChange(model::Splice { 1, 2, 0 }));
    // With no common item at either end a splice would replace the whole list, so a rebuild is
    // asked for; an empty old list gives the same.
    EXPECT_EQ(model::list_change(L { "a" }, L { "b" }), model::ListChange(model::Rebuild {}));
    EXPECT_EQ(model::list_change(L {}, L { "a" }), model::ListChange(model::Rebuild {}));
    EXPECT_EQ(model::list_change(L { "a", "b" }, L { "a", "b" }), model::ListChange(model::Unchanged {}));
}

}
