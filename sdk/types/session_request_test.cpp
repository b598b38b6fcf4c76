/*
 * Checks the exact text that session requests become. Tagged records are read by type name through
 * the shared case table, which compares what is written back or the error. Bodies and queries are
 * built in C++, turned into text with json::to_text or json::to_query and compared with a literal,
 * so key order, left-out fields and number form all count.
 */
#include <sdk/types/session_request.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/query.hpp>

#include <limits>

namespace {

namespace json = base::json;
namespace types = velquin::types;
using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

}

// A retry object that lacks `next` is no error here: it comes back as it was, its attempt still 2.
// With its fields complete it is read as a retry, and its numbers are written as floats, 2.0.
TEST(SessionStatusRecords, ReadsEveryValueAndWritesTheTagFirst)
{
    // A row holds a type name, the text to read and the text expected back; same() is for text
    // that must come back unchanged. Broken JSON still fails, and so does SessionStatusRetry read
    // by its own name, at column 27, its closing brace.
    run({
        { "SessionStatus", R"({"type":"idle","since":5})", R"({"type":"idle"})" },
        same("SessionStatus", R"({"type":"busy"})"),
        { "SessionStatus", R"({"next":1700000000000,"message":"overloaded","attempt":2,"type":"retry"})",
            R"({"type":"retry","attempt":2.0,"message":"overloaded","next":1700000000000.0})" },
        same("SessionStatus", R"({"type":"retry","attempt":2,"message":"overloaded"})"),
        same("SessionStatus", R"({"type":"retry","attempt":"2","message":"m","next":1})"),
        same("SessionStatus", R"({"type":"IDLE"})"),
        same("SessionStatus", R"({"state":"idle"})"),
        same("SessionStatus", R"("idle")"),
        same("SessionStatus", "null"),
        same("SessionStatus", "3"),
        same("SessionStatus", "[]"),
        { "SessionStatus", "{", "error: EOF while parsing an object at line 1 column 1" },
        { "SessionStatusRetry", R"({"attempt":2,"message":"m"})",
            "error: missing field `next` at line 1 column 27" },
        // The structured output request: its tag written first, any `type` ignored when read.
        { "OutputFormat", R"({"type":"xml","schema":{}})", R"({"type":"json_schema","schema":{}})" },
        same("OutputFormat",
            R"({"type":"json_schema","schema":{"type":"object","required":["a"]},"name":"answer","retries":2})"),
        { "OutputFormat", R"({"name":"n"})", "error: missing field `schema` at line 1 column 12" },
        { "OutputFormat", R"({"schema":[]})",
            "error: invalid type: sequence, expected a map at line 1 column 10" },
        { "OutputFormat", R"({"schema":{},"retries":2.0})",
            "error: invalid type: floating point `2.0`, expected i64 at line 1 column 26" },
    });
}

TEST(SessionRequestBodies, WriteCompactTextInTableOrder)
{
    // parts is written even when empty, while the unset fields leave no key.
    types::SessionPromptBody prompt;
    EXPECT_EQ(json::to_text(prompt), R"({"parts":[]})");
    prompt.model = types::ModelRef { "prov", "mod" };
    // The optional must hold a map before -> may be used on it. The map keeps insertion order, so
    // write comes before bash in the text.
    prompt.tools = json::OrderedMap<bool> {};
    prompt.tools->insert_or_assign("write", true);
    prompt.tools->insert_or_assign("bash", false);
    prompt.format = types::OutputFormat {};
    prompt.max_steps = 2;
    // A whole budget still gets a fraction in a body, 2.0, where the step count above stays 2.
    prompt.max_budget_usd = 2;
    types::TextPartInput text;
    text.text = "hi \"you\"\n";
    types::SubtaskPartInput subtask;
    subtask.prompt = "p";
    subtask.description = "d";
    subtask.agent = "a";
    // The image part is carried as parsed JSON and written unchanged between its typed neighbours,
    // so the order of the list holds.
    prompt.parts = { text, json::Unknown { *json::parse(R"({"type":"image","n":1})") }, subtask };
    // Set to false is not the same as unset: the key is written, and in second place although it
    // is assigned last.
    prompt.no_reply = false;

    types::SessionRevertBody revert;
    revert.message_id = "msg_1";
    // Copied once message_id is set and before anything else is, so each variant differs from
    // revert just by what is assigned to it next.
    types::SessionRevertBody revert_other = revert;
    revert_other.part_id = "prt_1";
    revert_other.mode = types::SessionRevertMode::other("hard");
    types::SessionRevertBody revert_files = revert;
    revert_files.mode = types::SessionRevertMode::Known::files;
    types::SessionSummarizeBody summarize { "p", "m", true, "short" };

    types::SessionCreateBody create_titled;
    create_titled.title = "New";
    // Filled by position: id, parent, title, permission. Members put in another order would send
    // these strings under the wrong keys.
    types::SessionCreateBody create_full { "ses_9", "ses_1", "t", {} };
    create_full.permission
        = std::vector<types::PermissionRule> { { "bash", "*", types::PermissionAction::Known::deny },
              { "edit", "src/*", types::PermissionAction::other("review") } };
    types::SessionUpdateBody update_time;
    // A time that is set but empty gives "time":{}, whereas a body with no time gives {}.
    update_time.time = types::SessionUpdateBodyTime {};
    types::SessionUpdateBody update_full { "t", types::SessionUpdateBodyTime { 5 },
        types::PermissionMode::Known::plan };
    types::SessionCommandBody command;
    command.arguments = "a b";
    command.command = "review";
    command.model = "p/m";
    command.max_steps = 2;
    command.max_budget_usd = 0.5;
    types::CommandPartInput attached;
    attached.mime = "text/plain";
    attached.url = "file:///a.txt";
    command.parts = std::vector<types::CommandPartInput> { attached };

    struct Case {
        std::string text;
        std::string expected;
    };
    Case const cases[] = {
        { json::to_text(prompt),
            R"({"model":{"providerID":"prov","modelID":"mod"},"noReply":false,"tools":{"write":true,"bash":false},"format":{"type":"json_schema","schema":{}},"maxSteps":2,"maxBudgetUsd":2.0,"parts":[{"type":"text","text":"hi \"you\"\n"},{"type":"image","n":1},{"type":"subtask","prompt":"p","description":"d","agent":"a"}]})" },
        { json::to_text(types::SessionCreateBody {}), "{}" },
        { json::to_text(create_titled), R"({"title":"New"})" },
        { json::to_text(create_full),
            R"({"id":"ses_9","parentID":"ses_1","title":"t","permission":[{"permission":"bash","pattern":"*","action":"deny"},{"permission":"edit","pattern":"src/*","action":"review"}]})" },
        { json::to_text(types::SessionUpdateBody {}), "{}" },
        { json::to_text(update_time), R"({"time":{}})" },
        { json::to_text(update_full), R"({"title":"t","time":{"archived":5.0},"permissionMode":"plan"})" },
        { json::to_text(command),
            R"({"model":"p/m","arguments":"a b","command":"review","maxSteps":2,"maxBudgetUsd":0.5,"parts":[{"type":"file","mime":"text/plain","url":"file:///a.txt"}]})" },
        { json::to_text(types::SessionForkBody {}), "{}" },
        { json::to_text(types::SessionForkBody { "msg_1" }), R"({"messageID":"msg_1"})" },
        { json::to_text(revert), R"({"messageID":"msg_1"})" },
        { json::to_text(revert_other), R"({"messageID":"msg_1","partID":"prt_1","mode":"hard"})" },
        { json::to_text(revert_files), R"({"messageID":"msg_1","mode":"files"})" },
        { json::to_text(summarize),
            R"({"providerID":"p","modelID":"m","auto":true,"customInstructions":"short"})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

// Queries write a whole double without a fraction, unlike bodies: a limit of 50 gives 50, not
// 50.0. At 9007199254740992, which is 2 to the 53rd, the .0 is back, and the infinities and NaN
// are written as words.
TEST(SessionQueries, WriteTheirPairsWithTheOneNumberForm)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string query;
        std::string expected;
    };
    // Rows fill the query by position, with {} for unset; for the list that is start, search,
    // limit, include_archived, search_content. A set 0 or false is still written, and the largest
    // int64 keeps its 19 digits, which a double could not hold.
    Case const cases[] = {
        { json::to_query(types::SessionListQuery {}), "" },
        { json::to_query(types::SessionListQuery { 1700000000000, {}, 50, true, {} }),
            "start=1700000000000&limit=50&include_archived=true" },
        { json::to_query(types::SessionListQuery { {}, "fix bug&more", 2.5, {}, false }),
            "search=fix+bug%26more&limit=2.5&search_content=false" },
        { json::to_query(types::SessionListQuery { 9007199254740992.0, {}, -3, {}, {} }),
            "start=9007199254740992.0&limit=-3" },
        { json::to_query(types::SessionListQuery { 1e300, {}, -inf, {}, {} }), "start=1e300&limit=-inf" },
        { json::to_query(
              types::SessionListQuery { std::numeric_limits<double>::quiet_NaN(), {}, inf, {}, {} }),
            "start=NaN&limit=inf" },
        { json::to_query(types::SessionTaskOutputQuery { 0, -1 }), "offset=0&limit=-1" },
        { json::to_query(types::SessionTaskOutputQuery { {}, 9223372036854775807 }),
            "limit=9223372036854775807" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.query, c.expected);
    }
}
