/*
 * Checks the reading of message lists element by element, first on a parsed value and then through
 * the error the SDK would return. Results are compared as a short outline, which shows for each
 * message whether it became a typed record or stayed unknown, and which parts it kept.
 */
#include <api/message_list.hpp>

#include <tests/support/json.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::json;
namespace types = velquin::types;

// "info kind: part kinds", each element on a line.
std::string outline(qvx_api::MessageList const& list)
{
    std::string out;
    for (auto const& m : list) {
        // An unknown info is printed with its raw JSON, so the test also proves that nothing of it
        // was lost.
        out += std::holds_alternative<types::UserMessage>(m.info) ? "user"
            : std::holds_alternative<types::AssistantMessage>(m.info)
            ? "assistant"
            : "unknown " + base::json::write(std::get<base::json::Unknown>(m.info).raw);
        out += ":";
        for (auto const& p : m.parts)
            out += " " + std::string(types::type_name(p));
        out += "\n";
    }
    return out;
}

}

// A list the SDK's records refuse as a whole is read element by element: each keeps what it has.
TEST(MessageList, AListTheRecordsRefuseKeepsEachElement)
{
    // Complete enough to become a UserMessage. The messages m2 and m3 below have only an id and a
    // role, so they stay unknown.
    auto const user = std::string(R"({"id":"m1","sessionID":"s","role":"user","time":{"created":1},)")
        + R"("agent":"build","model":{"providerID":"acme","modelID":"acme-large"}})";
    auto const text
        = std::string(R"({"id":"p1","sessionID":"s","messageID":"m1","type":"text","text":"hi"})");
    // Six elements give six lines of outline. The m3 element has no "info", so the whole object,
    // parts included, becomes its info, and its parts are read as well; the bare 3 becomes an
    // unknown info without parts.
    auto list = qvx_api::message_list(json(std::string("[") +
        // whole
        R"({"info":)" + user + R"(,"parts":[)" + text + R"(,{"id":"p2","type":"text"}]},)" +
        // no parts, parts that are no list
        R"({"info":)" + user + "}," + R"({"info":{"id":"m2","role":"assistant"},"parts":{}},)" +
        // an info alone, and no object at all
        user + R"(,{"id":"m3","role":"user","parts":[)" + text + "]},3]"));
    ASSERT_TRUE(list);
    EXPECT_EQ(outline(*list),
        "user: text text\n"
        "user:\n"
        R"(unknown {"id":"m2","role":"assistant"}:)"
        "\n"
        "user:\n"
        R"(unknown {"id":"m3","role":"user","parts":[{"id":"p1","sessionID":"s","messageID":"m1","type":"text","text":"hi"}]}: text)"
        "\n"
        "unknown 3:\n");
    // A single message object is no list, so there is no result at all, not a list of one.
    EXPECT_FALSE(qvx_api::message_list(json(R"({"info":{}})")));
}

TEST(MessageList, AReplyTheSdkCouldNotDecodeIsReadFromItsText)
{
    // Builds the error for a reply that arrived with status 200 but could not be decoded; only the
    // body differs between the calls.
    auto decode = [](std::string body) {
        velquin::error::Error::Decode d;
        d.url = "http://127.0.0.1/session/s/message";
        d.status = 200;
        d.body = std::move(body);
        return std::unexpected(velquin::error::Error { std::move(d) });
    };
    auto read = qvx_api::read_messages(decode(R"([{"info":{"id":"m1","role":"user"}}])"));
    ASSERT_TRUE(read);
    EXPECT_EQ(outline(*read), "unknown {\"id\":\"m1\",\"role\":\"user\"}:\n");
    // The first body parses but is no list, the second does not parse; both must end in the same
    // kind of message.
    for (auto const* body : { "{}", "not json" }) {
        SCOPED_TRACE(body);
        auto refused = qvx_api::read_messages(decode(body));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().text().starts_with("cannot read the server's reply ("));
    }
}
