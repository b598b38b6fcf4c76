// What kind of failure an engine request was, from the failing step to the text shown: the kind
// decides (whether the request may still have reached the engine), the words are the SDK's.

#include <api/double_test_support.hpp>
#include <api/error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

TEST(ApiError, AFailedRequestKeepsItsKindUpToTheTextShown)
{
    struct Case {
        char const* name;
        std::string route; // the answer to POST /session; empty: no engine there
        base::ErrorKind kind;
        std::string shown; // a part of the shown text
        bool unconfirmed;
    };
    std::vector<Case> const cases = {
        { "refused", R"({"method": "POST", "path": "/session", "status": 500,
              "body": {"name": "UnknownError", "data": {"message": "no room"}}})",
            base::ErrorKind::refused, "cannot create session: no room", false },
        { "never answered", R"({"method": "POST", "path": "/session", "delay": 5, "body": {}})",
            base::ErrorKind::timed_out, "did not answer in time", true },
        { "not a session", R"({"method": "POST", "path": "/session", "raw": "not json"})",
            base::ErrorKind::damaged, "cannot create session: cannot read the server's reply", false },
        { "no engine", "", base::ErrorKind::unreachable, "cannot create session: cannot reach the server",
            false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        qvx_api::testing::Double engine(R"({"routes": [)" + c.route + "]}");
        ASSERT_TRUE(engine.client);
        auto client = engine.client->with_time_limit(1s);
        if (c.route.empty())
            // A port nothing listens on: the engine double's once it has gone.
            client = qvx_api::Client("http://127.0.0.1:1", "token");
        auto made = client.create_session(std::nullopt);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(base::kind_name(made.error().kind()), base::kind_name(c.kind)) << made.error().text();

        // A step above names itself and keeps the kind of the step that failed.
        base::Error step("cannot create session", std::move(made).error());
        EXPECT_EQ(step.kind(), c.kind);
        EXPECT_NE(step.text().find(c.shown), std::string::npos) << step.text();
        EXPECT_EQ(qvx_api::unconfirmed(step), c.unconfirmed);
    }
}
