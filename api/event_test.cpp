// The application's records made from the SDK's typed records of an event, against the same
// records read from the SDK's records written back as JSON (the path replies take).

#include <api/event.hpp>
#include <api/json.hpp>

#include <tests/support/json.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::json;

// Reads one literal as an SDK record. A failed read is reported with its text but does not stop
// the test: the caller goes on with a default Sdk, so that type must be default constructible.
template<class Sdk> Sdk sdk_record(std::string_view text)
{
    auto read = base::json::read<Sdk>(json(text));
    EXPECT_TRUE(read.has_value()) << text;
    return read.value_or(Sdk {});
}

// Gives the expected side of the comparisons: the SDK record becomes a JSON value, is normalised,
// and is read as App. The result is empty when App refuses the value, and an empty optional never
// equals a plain record, so such a case fails.
template<class App, class Sdk> std::optional<App> through_json(Sdk const& sdk)
{
    auto value = base::json::to_value(sdk);
    // Must come before the read: an integer field refuses a float such as 3.0 even though it is
    // whole.
    qvx_api::json::whole(value);
    auto read = base::json::read<App>(value);
    if (!read)
        return std::nullopt;
    return std::move(*read);
}

TEST(EventRecords, ASessionIsTheRecordItsJsonGives)
{
    // The rows cover a session with float times and no optional fields, one with a parent, a mode
    // and a full revert, and one with the mode "sideways" and a revert that lacks its partID.
    char const* const cases[] = {
        R"({"id":"ses_1","projectID":"p","directory":"/p","title":"One","version":"1",
            "time":{"created":1.0,"updated":2.5}})",
        R"({"id":"ses_2","projectID":"p","directory":"/p","parentID":"ses_1","title":"","version":"1",
            "time":{"created":1,"updated":2},"permissionMode":"plan","revert":{"messageID":"m","partID":"x"}})",
        R"({"id":"ses_3","projectID":"p","directory":"/p","title":"T","version":"1",
            "time":{"created":1,"updated":2},"permissionMode":"sideways","revert":{"messageID":"m"}})",
    };
    for (auto const* text : cases) {
        auto sdk = sdk_record<velquin::types::Session>(text);
        EXPECT_EQ(qvx_api::session_of(sdk), through_json<qvx_api::Session>(sdk)) << text;
    }
}

TEST(EventRecords, AMessageOfEveryKindIsTheRecordItsJsonGives)
{
    // The assistant row has 3.0 reasoning tokens, a whole float, next to a cost of 0.0125 that has
    // to stay a fraction.
    char const* const cases[] = {
        R"({"id":"m1","sessionID":"s","role":"user","time":{"created":1},"agent":"build",
            "model":{"providerID":"acme","modelID":"acme-large"}})",
        R"({"id":"m2","sessionID":"s","role":"assistant","time":{"created":1},"parentID":"m1",
            "modelID":"acme-large","providerID":"acme","mode":"build","agent":"build",
            "path":{"cwd":"/p","root":"/p"},"cost":0.0125,
            "tokens":{"input":900,"output":100,"reasoning":3.0,"cache":{"read":1,"write":2}}})",
        // Neither kind reads: the record is read from the engine's JSON.
        R"({"id":"m3","sessionID":"s","role":"system","cost":2})",
    };
    for (auto const* text : cases) {
        auto sdk = sdk_record<velquin::types::Message>(text);
        EXPECT_EQ(qvx_api::message_info_of(sdk), through_json<qvx_api::MessageInfo>(sdk)) << text;
    }
    // The SDK's read still succeeds, keeping the object as Unknown. The second read, into
    // MessageInfo, fails on an object with nothing but a role, and the result is empty.
    EXPECT_FALSE(qvx_api::message_info_of(sdk_record<velquin::types::Message>(R"({"role":"user"})")));
}

TEST(EventRecords, RequestsAndTodosAreTheRecordsTheirJsonGives)
{
    // The limit of 3.0 and the nested n of 1.0 reach the metadata loop: request_of has to turn
    // them into 3 and 1, as through_json does, at both depths.
    auto permission = sdk_record<velquin::types::PermissionRequest>(
        R"({"id":"per_1","sessionID":"s","permission":"bash","patterns":["ls *"],
            "metadata":{"command":"ls","limit":3.0,"nested":{"n":1.0}},"always":["ls"],
            "tool":{"messageID":"m","callID":"c"}})");
    EXPECT_EQ(qvx_api::request_of(permission), through_json<qvx_api::PermissionRequest>(permission));
    // Without a tool the optional stays empty, and empty patterns, metadata and always stay empty
    // too.
    auto bare = sdk_record<velquin::types::PermissionRequest>(
        R"({"id":"per_2","sessionID":"s","permission":"edit","patterns":[],"metadata":{},"always":[]})");
    EXPECT_EQ(qvx_api::request_of(bare), through_json<qvx_api::PermissionRequest>(bare));

    // The second question has no multiple and no options, so it has to come out as false with an
    // empty list.
    auto question = sdk_record<velquin::types::QuestionRequest>(
        R"({"id":"que_1","sessionID":"s","questions":[{"question":"Which?","header":"Pick",
            "options":[{"label":"a","description":"the first"},{"label":"b","description":""}],"multiple":true},
            {"question":"And?","header":"","options":[]}],"tool":{"messageID":"m","callID":"c"}})");
    EXPECT_EQ(qvx_api::request_of(question), through_json<qvx_api::QuestionRequest>(question));

    auto todos = sdk_record<std::vector<velquin::types::Todo>>(
        R"([{"content":"List files","status":"completed","priority":"high","id":"1","activeForm":"Listing"},
            {"content":"Explain","status":"pending","priority":"low","id":"2"}])");
    EXPECT_EQ(qvx_api::todos_of(todos), through_json<std::vector<qvx_api::Todo>>(todos));
}

}
