/*
 * Checks how session records read from JSON text and what they write back, and which permission
 * mode spellings are accepted. The record test is a table: each row names a registered type, gives
 * an input, and states either the JSON written after reading or the exact error with its position.
 * Some rows add a second expected outcome for the same input, as where a duplicate id is an error
 * one way and the last id wins the other way. The mode test calls the parser directly and then
 * goes back from the mode to its text.
 */
#include <api/json.hpp>

#include <api/session.hpp>
#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// What a session with only an id writes. The defaulted keys are always written, while an empty
// parentID, permissionMode or revert leaves no key at all. Rows that expect this text therefore
// also prove that those three stayed empty.
constexpr char const* bare_session
    = R"({"id":"s1","title":"","directory":"","time":{"created":0.0,"updated":0.0}})";

// Lenient means that absent and unknown keys are accepted, not that wrong types are. Null shows
// the difference: "parentID":null reads as empty because the key is optional, but "title":null
// fails, since a default only stands in for an absent key. An unknown mode such as "Plan" reads as
// empty, while the number 1 in its place fails.
TEST(SessionRecord, ReadsLeniently)
{
    // The positional rows pin the key order: id, title, directory, parentID, time, permissionMode,
    // revert. Nested records may be arrays too, so [1,2] is a time and ["m1","p1"] a revert
    // marker. A short array takes defaults for the rest, as ["s1"] does, but an empty one lacks
    // the id and an eighth element is one too many. Inserting or moving a key in the record breaks
    // these rows.
    run_cases({
        { "qvx_api::Session", R"({"id":"s1"})", bare_session },
        { "qvx_api::Session", R"(["s1"])", bare_session },
        { "qvx_api::Session", R"({})", "error: missing field `id` at line 1 column 2" },
        { "qvx_api::Session", R"({"id":null})",
            "error: invalid type: null, expected a string at line 1 column 10" },
        { "qvx_api::Session", R"({"id":7})",
            "error: invalid type: integer `7`, expected a string at line 1 column 7" },
        { "qvx_api::Session", R"({"id":"s1","title":null})",
            "error: invalid type: null, expected a string at line 1 column 23" },
        { "qvx_api::Session", R"({"id":"s1","parentID":null})", bare_session },
        { "qvx_api::Session", R"({"id":"s1","parentID":"p"})",
            R"({"id":"s1","title":"","directory":"","parentID":"p","time":{"created":0.0,"updated":0.0}})" },
        // The mode: six spellings, anything else unknown, a non-string fails.
        { "qvx_api::Session", R"({"id":"s1","permissionMode":"plan"})",
            R"({"id":"s1","title":"","directory":"","time":{"created":0.0,"updated":0.0},"permissionMode":"plan"})" },
        { "qvx_api::Session", R"({"id":"s1","permissionMode":"Plan"})", bare_session },
        { "qvx_api::Session", R"({"id":"s1","permissionMode":""})", bare_session },
        { "qvx_api::Session", R"({"id":"s1"})", bare_session },
        { "qvx_api::Session", R"({"id":"s1","permissionMode":1})",
            "error: invalid type: integer `1`, expected a string at line 1 column 29" },
        { "qvx_api::Session", R"({"id":"s1","permissionMode":true})",
            "error: invalid type: boolean `true`, expected a string at line 1 column 32" },
        // The revert marker.
        { "qvx_api::Session", R"({"id":"s1","revert":null})", bare_session },
        { "qvx_api::Session", R"({"id":"s1","revert":{"partID":"p1"}})",
            "error: missing field `messageID` at line 1 column 35" },
        { "qvx_api::Session", R"({"id":"s1","revert":{"messageID":"m1","snapshot":"x"}})",
            R"({"id":"s1","title":"","directory":"","time":{"created":0.0,"updated":0.0},"revert":{"messageID":"m1"}})" },
        // Times.
        { "qvx_api::Session", R"({"id":"s1","time":{"created":1700000000000}})",
            R"({"id":"s1","title":"","directory":"","time":{"created":1700000000000.0,"updated":0.0}})" },
        { "qvx_api::Session", R"({"id":"s1","time":{"created":"1"}})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 32" },
        { "qvx_api::Session", R"({"id":"s1","time":null})",
            "error: invalid type: null, expected struct SessionTime at line 1 column 22" },
        // As the engine sends it, with keys this record drops.
        { "qvx_api::Session",
            R"({"id":"s1","projectID":"pr","directory":"/w","title":"T","version":"1","summary":{"additions":1,"deletions":0,"files":1},)"
            R"("share":{"url":"u"},"time":{"created":1.5,"updated":2,"compacting":3,"archived":4},"cost":0.25,"permission":[],)"
            R"("permissionMode":"dontAsk","contentReplacements":[]})",
            R"({"id":"s1","title":"T","directory":"/w","time":{"created":1.5,"updated":2.0},"permissionMode":"dontAsk"})" },
        { "qvx_api::Session", R"({"id":"s1","id":"s2"})", "error: duplicate field `id` at line 1 column 15",
            R"({"id":"s2","title":"","directory":"","time":{"created":0.0,"updated":0.0}})" },
        // The positional form.
        { "qvx_api::Session", R"([])",
            "error: invalid length 0, expected struct Session with 7 elements at line 1 column 2" },
        { "qvx_api::Session", R"(["s1","T","/w",null,[1,2],"auto",["m1","p1"]])",
            R"({"id":"s1","title":"T","directory":"/w","time":{"created":1.0,"updated":2.0},"permissionMode":"auto","revert":{"messageID":"m1","partID":"p1"}})" },
        { "qvx_api::Session", R"(["s1","","",null,[],null,null,8])",
            "error: trailing characters at line 1 column 31",
            "error: invalid length 8, expected fewer elements in array" },
        { "qvx_api::SessionTime", R"([1,2,3])", "error: trailing characters at line 1 column 6",
            "error: invalid length 3, expected fewer elements in array" },
        { "qvx_api::SessionRevert", R"([])",
            "error: invalid length 0, expected struct SessionRevert with 2 elements at line 1 column 2" },
        { "qvx_api::Session", R"("s1")",
            "error: invalid type: string \"s1\", expected struct Session at line 1 column 4" },
        // A list fails whole.
        { "qvx_api::Session[]", R"([{"id":"a"},{"title":"b"}])",
            "error: missing field `id` at line 1 column 25" },
    });
}

// Matching is exact: a change of letter case or a blank on either side gives no mode, and so does
// empty text. Nothing is trimmed or folded.
TEST(PermissionMode, ParsesTheSixSpellingsExactly)
{
    using qvx_api::PermissionMode;
    struct Case {
        std::string_view text;
        // Empty where the text must be rejected.
        std::optional<PermissionMode> mode;
    };
    Case const cases[] = {
        { "default", PermissionMode::default_ },
        { "acceptEdits", PermissionMode::accept_edits },
        { "plan", PermissionMode::plan },
        { "auto", PermissionMode::auto_ },
        { "bypassPermissions", PermissionMode::bypass_permissions },
        { "dontAsk", PermissionMode::dont_ask },
        { "AcceptEdits", std::nullopt },
        { "acceptedits", std::nullopt },
        { " plan", std::nullopt },
        { "plan ", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        // Names the row in a failure message, since all rows share the same expectations below.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PermissionMode::parse(c.text), c.mode);
        // Rejected spellings have no mode to go back from, and reading the empty optional would be
        // undefined.
        if (c.mode) {
            EXPECT_EQ(c.mode->spelling(), c.text);
            // Adding the quotes by hand is enough because none of the six spellings holds a
            // character that JSON escapes. For plan the expected text is "plan" with its quotes.
            EXPECT_EQ(base::json::to_text(*c.mode), "\"" + std::string(c.text) + "\"");
        }
    }
}

}
