/*
 * Feeds session events, built from JSON, to a view model made from empty stored state, then reads
 * back the banners and notifications they leave. Banner, status, request and notify events go in
 * through separate calls, so a test makes each call it depends on, in the order it wants to
 * examine. Times are passed in as arguments, which makes the expected times exact.
 */
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <gtest/gtest.h>

namespace {

using model::Banner;
using model::BannerKind;
using model::ViewModel;
using model_test::event;
using model_test::json;

TEST(ViewModelBanners, BuildsRetryBannersFromTheStatus)
{
    struct Case {
        char const* status;
        BannerKind kind;
        char const* text;
        std::optional<double> retry_at;
    };
    // With now at 1000000, a next of 4000 counts as a delay and gives 1004000, while 1700000000000
    // is kept as a time of its own. Without next there is no retry time. The message is trimmed
    // and has a fallback, and an attempt that is missing or -1 is shown as 1.
    Case const cases[] = {
        { R"({"type":"retry","message":"429 Too Many Requests","attempt":2,"next":4000})",
            BannerKind::rate_limit, "429 Too Many Requests · retrying (attempt 2)", 1004000.0 },
        { R"({"type":"retry","message":"Over quota","attempt":3,"next":1700000000000})",
            BannerKind::rate_limit, "Over quota · retrying (attempt 3)", 1700000000000.0 },
        { R"({"type":"retry"})", BannerKind::retrying, "The provider failed · retrying (attempt 1)",
            std::nullopt },
        { R"({"type":"retry","message":"  overloaded  ","attempt":-1})", BannerKind::retrying,
            "overloaded · retrying (attempt 1)", std::nullopt },
        { "null", BannerKind::retrying, "The provider failed · retrying (attempt 1)", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        auto b = Banner::retry(json(c.status), 1000000.0);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.text, c.text);
        EXPECT_EQ(b.retry_at, c.retry_at);
    }
}

TEST(ViewModelBanners, WritesTheTextOfAFailedTurn)
{
    struct Case {
        char const* error;
        char const* text;
    };
    // The message in data comes before the outer one unless it is blank, which is why the third
    // case shows boom. The status code is added to the text, but not to one that already holds it,
    // such as "Error 529: Overloaded". The output length error ignores its message altogether.
    Case const cases[] = {
        { R"({"name":"APIError","data":{"message":"Overloaded","statusCode":529}})",
            "Overloaded (HTTP 529)" },
        { R"({"name":"APIError","data":{"message":"Error 529: Overloaded","statusCode":529}})",
            "Error 529: Overloaded" },
        { R"({"name":"APIError","data":{"message":"  ","statusCode":500},"message":"boom"})",
            "boom (HTTP 500)" },
        { R"({"message":"boom"})", "boom" },
        { R"({"name":"UnknownError"})", "The turn failed: UnknownError" },
        { R"({"name":"ProviderAuthError","data":{"providerID":"globex","message":"bad key"}})",
            "Authentication failed for globex: bad key" },
        { R"({"name":"MessageOutputLengthError","data":{"message":"x"}})",
            "The reply hit the output length limit" },
        { "null", "The turn failed" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case gets a fresh view model, so the banner of an earlier case cannot satisfy a
        // later one.
        auto vm = ViewModel::from_stored({});
        auto value = json(R"({"type":"session.error","properties":{"sessionID":"s"}})");
        // The error is set after parsing, so the null case has an error key that holds null, not
        // an event without the key.
        value.as_object()["properties"].as_object()["error"] = json(c.error);
        EXPECT_TRUE(vm.apply_banner_event(event(value)));
        // This has to stop the test on failure, because at() throws for a session without a
        // banner.
        ASSERT_TRUE(vm.banners().contains("s"));
        EXPECT_EQ(vm.banners().at("s").text, c.text);
        EXPECT_EQ(vm.banners().at("s").kind, BannerKind::error);
    }
}

// Takes one view model through the life of several banners. Each step starts from the state the
// step before it left, so the order matters.
TEST(ViewModelBanners, ShowTheActiveSessionsBannerAndGoAwayAsTheyShould)
{
    auto vm = ViewModel::from_stored({});
    // No session is active and the event names none, yet the error still reaches the banner on
    // show.
    vm.apply_banner_event(
        event(R"({"type":"session.error","properties":{"error":{"message":"no session yet"}}})"));
    ASSERT_TRUE(vm.banner());
    EXPECT_EQ(vm.banner()->text, "no session yet");

    // The session switched to has no banner of its own, so the earlier error must leave the active
    // copy.
    vm.set_sessions({ model_test::session("s", "S", "/p", 1) });
    vm.switch_session("s");
    vm.sync_active();
    EXPECT_FALSE(vm.banner());
    // An aborted message raises no banner, and with none to clear the call reports no change.
    EXPECT_FALSE(vm.apply_banner_event(event(
        R"({"type":"session.error","properties":{"sessionID":"s","error":{"name":"MessageAbortedError"}}})")));

    auto retry = event(
        R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"retry","message":"rate limit"}}})");
    auto part = [](char const* type) {
        return event(
            std::string(R"({"type":"message.part.updated","properties":{"part":{"sessionID":"s","type":")")
            + type + R"("}}})");
    };
    vm.apply_status_event(retry);
    ASSERT_TRUE(vm.banner());
    EXPECT_EQ(vm.banner()->kind, BannerKind::rate_limit);
    // A file part leaves the retry banner up, while a text part takes it down.
    EXPECT_FALSE(vm.apply_banner_event(part("file")));
    EXPECT_TRUE(vm.apply_banner_event(part("text")));
    EXPECT_FALSE(vm.banner());

    vm.apply_banner_event(
        event(R"({"type":"session.error","properties":{"sessionID":"s","error":{"message":"boom"}}})"));
    // An error banner outlasts both a tool part and an idle status, unlike a retry banner.
    EXPECT_FALSE(vm.apply_banner_event(part("tool")));
    vm.apply_status_event(
        event(R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"idle"}}})"));
    ASSERT_TRUE(vm.banner());
    EXPECT_EQ(vm.banner()->text, "boom");
    // The same abort that changed nothing above now returns true, because there is an error banner
    // to clear.
    EXPECT_TRUE(vm.apply_banner_event(event(
        R"({"type":"session.error","properties":{"sessionID":"s","error":{"name":"MessageAbortedError"}}})")));
    EXPECT_FALSE(vm.banner());

    // Retry banners go when the session turns idle, and also when the composer's text is taken.
    vm.apply_status_event(retry);
    vm.apply_status_event(
        event(R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"idle"}}})"));
    EXPECT_FALSE(vm.banner());
    vm.apply_status_event(retry);
    vm.take_composer();
    EXPECT_FALSE(vm.banner());
}

TEST(ViewModelBanners, NotifiesOncePerStretchOfWork)
{
    auto vm = ViewModel::from_stored({});
    vm.set_sessions({ model_test::session("s", "  Fix it  ", "/p", 1) });
    auto busy = event(R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy"}}})");
    auto idle = event(R"({"type":"session.idle","properties":{"sessionID":"s"}})");
    auto never = event(R"({"type":"session.idle","properties":{"sessionID":"quiet"}})");

    // A session that was never seen busy has no work to report as finished.
    EXPECT_FALSE(vm.apply_notify_event(never, 1));
    // The busy event goes through both calls, the notify call first, as it does in the next
    // stretch below.
    vm.apply_notify_event(busy, 1);
    vm.apply_status_event(busy);
    auto n = vm.apply_notify_event(idle, 2);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "velquin finished");
    EXPECT_EQ(n->body, "Fix it");
    EXPECT_EQ(n->at, 2u);
    // The first idle used up the stretch of work, so a second one without a busy between them is
    // silent.
    EXPECT_FALSE(vm.apply_notify_event(idle, 3));

    // Work that ends while notifications are off is used up as well. Turning them on again and
    // repeating the idle event raises nothing late, and the list keeps its single entry.
    model::Testing::settings(vm).user.notifications = false;
    vm.apply_notify_event(busy, 4);
    vm.apply_status_event(busy);
    EXPECT_FALSE(vm.apply_notify_event(idle, 5));
    model::Testing::settings(vm).user.notifications = true;
    EXPECT_FALSE(vm.apply_notify_event(idle, 6));
    EXPECT_EQ(vm.notifications().recent.size(), 1u);

    // These 60 requests have ids of their own and join the one entry already there, which makes
    // 61. The list keeps the newest 50, so the first entry and requests 0 to 9 drop out and the
    // front is the one raised at 110. The blank question falls back to a fixed text.
    for (std::uint64_t i = 0; i < 60; ++i)
        vm.apply_notify_event(
            event(R"({"type":"question.asked","properties":{"id":"q)" + std::to_string(i)
                + R"(","sessionID":"s","questions":[{"question":"   ","header":"","options":[]}]}})"),
            100 + i);
    ASSERT_EQ(vm.notifications().recent.size(), 50u);
    EXPECT_EQ(vm.notifications().recent.front().at, 110u);
    EXPECT_EQ(vm.notifications().recent.back().body, "The agent is waiting on your answer");
}

TEST(ViewModelBanners, AskingAgainForAPendingRequestDoesNotNotify)
{
    auto vm = ViewModel::from_stored({});
    // The active project is what shortens /p/src/a.rs to src/a.rs in the notification's body.
    model::Testing::active_project(vm) = "/p";
    auto asked
        = event(R"({"type":"permission.asked","properties":{"id":"per_1","sessionID":"s","permission":"edit",
        "patterns":[],"always":[],"metadata":{"filepath":"/p/src/a.rs"}}})");
    auto n = vm.apply_notify_event(asked, 1);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "velquin needs your approval");
    EXPECT_EQ(n->body, "Allow Velquin to edit src/a.rs?");
    // This call makes the request pending. It comes after the first notify call, as a request that
    // is already pending raises no notification.
    vm.apply_request_event(asked);
    EXPECT_FALSE(vm.apply_notify_event(asked, 2));
    EXPECT_TRUE(vm.needs_you("s"));
    // The reply names the request by requestID, and with it gone the session no longer needs the
    // user.
    vm.apply_request_event(event(
        R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"per_1","reply":"once"}})"));
    EXPECT_FALSE(vm.needs_you("s"));
}

}
