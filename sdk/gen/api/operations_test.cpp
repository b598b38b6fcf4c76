// Per API group: each operation's request as the engine received it, for a client
// working in /w, and what the operation made of the reply.

#include <sdk/gen/api/exchange_test_support.hpp>

#include <sdk/gen/api/auth.hpp>
#include <sdk/gen/api/global.hpp>
#include <sdk/gen/api/mcp.hpp>
#include <sdk/gen/api/question.hpp>
#include <sdk/gen/api/session.hpp>

#include <gtest/gtest.h>

using namespace velquin;
using api_test::Case;
using api_test::shown;
using client::Client;

namespace {

types::PartInput text_part(std::string text)
{
    types::TextPartInput part;
    part.text = std::move(text);
    return part;
}

}

TEST(SessionApi, EachOperationSendsItsRequest)
{
    types::SessionSummarizeBody summarize { "prov", "mod", std::nullopt, std::nullopt };
    types::SessionPromptBody prompt;
    prompt.model = types::ModelRef { "p", "m" };
    prompt.parts.push_back(text_part("hi"));
    types::SessionPromptBody empty_prompt;
    api_test::check({
        { "delete", [](Client const& c) { return shown(c.session().delete_("ses_1")); },
            "DELETE /session/ses_1?directory=%2Fw", std::nullopt, "true", "true" },
        { "abort", [](Client const& c) { return shown(c.session().abort("ses 1")); },
            "POST /session/ses%201/abort?directory=%2Fw", std::nullopt, "false", "false" },
        { "abort, empty reply", [](Client const& c) { return shown(c.session().abort("ses_1")); },
            "POST /session/ses_1/abort?directory=%2Fw", std::nullopt, "", "Decode" },
        { "summarize", [&](Client const& c) { return shown(c.session().summarize("ses_1", summarize)); },
            "POST /session/ses_1/summarize?directory=%2Fw", R"({"providerID":"prov","modelID":"mod"})",
            "true", "true" },
        { "prompt", [&](Client const& c) { return shown(c.session().prompt_async("ses_1", prompt)); },
            "POST /session/ses_1/prompt_async?directory=%2Fw",
            R"({"model":{"providerID":"p","modelID":"m"},"parts":[{"type":"text","text":"hi"}]})", "",
            "nothing" },
        { "prompt, parts always written",
            [&](Client const& c) { return shown(c.session().prompt_async("s", empty_prompt)); },
            "POST /session/s/prompt_async?directory=%2Fw", R"({"parts":[]})", "null\n", "nothing" },
        { "prompt, a body in the reply",
            [&](Client const& c) { return shown(c.session().prompt_async("s", empty_prompt)); },
            "POST /session/s/prompt_async?directory=%2Fw", R"({"parts":[]})", "{}", "Decode" },
    });
}

TEST(QuestionApi, EachOperationSendsItsRequest)
{
    api_test::check({
        { "reject", [](Client const& c) { return shown(c.question().reject("que/1")); },
            "POST /question/que%2F1/reject?directory=%2Fw", std::nullopt, "true", "true" },
        { "reject, empty id", [](Client const& c) { return shown(c.question().reject("")); },
            "POST /question//reject?directory=%2Fw", std::nullopt, "false", "false" },
    });
}

TEST(AuthApi, EachOperationSendsItsRequest)
{
    api_test::check({
        { "remove", [](Client const& c) { return shown(c.auth().remove("my prov/\xC3\xA9")); },
            "DELETE /auth/my%20prov%2F%C3%A9?directory=%2Fw", std::nullopt, " true \n", "true" },
        { "remove, empty id", [](Client const& c) { return shown(c.auth().remove("")); },
            "DELETE /auth/?directory=%2Fw", std::nullopt, "", "Decode" },
    });
}

TEST(McpApi, EachOperationSendsItsRequest)
{
    api_test::check({
        { "connect", [](Client const& c) { return shown(c.mcp().connect("my server/x")); },
            "POST /mcp/my%20server%2Fx/connect?directory=%2Fw", std::nullopt, "true", "true" },
        { "disconnect", [](Client const& c) { return shown(c.mcp().disconnect("\xC3\xA9")); },
            "POST /mcp/%C3%A9/disconnect?directory=%2Fw", std::nullopt, "false", "false" },
        { "connect, a number", [](Client const& c) { return shown(c.mcp().connect("a")); },
            "POST /mcp/a/connect?directory=%2Fw", std::nullopt, "1", "Decode" },
    });
}

TEST(GlobalApi, TheEventStreamSendsNothingUntilPolledAndNeverTheDirectory)
{
    api_test::Engine engine;
    engine.answer(404, "");
    Client client = Client(engine.base_url(), "t").with_directory("/w");
    events::StreamOptions options;
    options.max_retries = 0;
    auto stream = client.global().event_with(std::move(options));
    EXPECT_EQ(engine.count(), 0u);
    auto item = test_support::run(stream.next());
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(item->has_value());
    ASSERT_GE(engine.count(), 1u);
    EXPECT_EQ(engine.last()->line, "GET /global/event");
}
