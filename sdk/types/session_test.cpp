/*
 * Runs session JSON through the reader and the writer and compares the text that comes back, or
 * the error with its column. The strings below are pieces of one object that the cases join with
 * extra keys, so changing the length of a piece moves the expected columns. The first test goes
 * through the shared table by type name; the second reads whole lists with json::read.
 */
#include <sdk/types/session.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

namespace {

namespace json = base::json;
using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

// An object left open, 51 characters long and with no comma at its end, so a case can go on with
// its own keys. With a share whose url is null, the bad value ends at 51 + 20 = column 71.
std::string const head = R"({"id":"ses_1","projectID":"prj","directory":"/work")";
// Closes time but not the session, so that more keys can follow.
std::string const tail
    = R"("title":"Fix it","version":"1.2.0","time":{"created":1700000000000.0,"updated":1700000000500.0})";
// head and tail must stand above this: globals of one file are initialised in the order they are
// defined. The result is 51 + 1 + 95 + 1 = 148 characters long.
std::string const minimal = head + "," + tail + "}";

// The minimal session with more keys before its title or after its time.
std::string session(std::string const& before_title, std::string const& after_time = "")
{
    // Both arguments bring their own leading comma, and an empty one adds nothing; the comma
    // before tail is added here.
    return head + before_title + "," + tail + after_time + "}";
}

}

// A missing key is noticed at the closing brace of its object, as column 2 for {} shows. A value
// of the wrong type is reported where it ends: true as the cost ends at 147 + 8 + 4 = column 159.
TEST(SessionRecords, ReadAndWriteBackByTheirTables)
{
    // Whole numbers carry .0 because the case that uses this expects its own text back.
    std::string const diff = R"({"file":"a.cpp","before":"x","after":"y","additions":1.0,"deletions":0.0})";
    // An array gives the values in table order, with null for an unset optional. Nine values reach
    // time, the last required one, and the five after it may be left out, so 9 are read and 8
    // fail. The repeated parentID is reported at the end of the second key: 51 + 15 + 1 + 10 = 77.
    run({
        // Minimal and full, keys in table order, whole times written as floats.
        same("Session", minimal),
        { "Session",
            R"({"time":{"updated":2,"created":1},"version":"v","title":"t","directory":"/d","projectID":"p","id":"s"})",
            R"({"id":"s","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1.0,"updated":2.0}})" },
        same("Session",
            session(R"(,"parentID":"ses_0","summary":{"additions":3.0,"deletions":0.0,"files":1.0,"diffs":[)"
                    + diff + R"(]},"share":{"url":"https://x/s/1"})",
                R"(,"cost":0.25,"permission":[{"permission":"bash","pattern":"git *","action":"allow"}],"permissionMode":"plan","contentReplacements":[{"kind":"tool-result","toolUseId":"call_1","replacement":"[cut]"}],"revert":{"messageID":"msg_1","partID":"prt_1","snapshot":"abc","diff":"--- a"})")),
        // Nulls and unknown keys, at the top and inside, are dropped.
        { "Session",
            session(
                R"(,"parentID":null,"summary":{"additions":3,"deletions":0,"files":1,"x":1},"share":{"url":"u","x":1},"x":[{}])",
                R"(,"cost":null,"revert":{"messageID":"m","partID":null,"x":1})"),
            session(R"(,"summary":{"additions":3.0,"deletions":0.0,"files":1.0},"share":{"url":"u"})",
                R"(,"revert":{"messageID":"m"})") },
        { "Session",
            head
                + R"(,"title":"t","version":"v","time":{"created":1,"updated":2,"compacting":null,"archived":3,"x":1}})",
            head + R"(,"title":"t","version":"v","time":{"created":1.0,"updated":2.0,"archived":3.0}})" },
        // Open enums keep any string.
        same("Session",
            session("",
                R"(,"permissionMode":"yolo","contentReplacements":[{"kind":"tool-output","toolUseId":"c","replacement":"r"}])")),
        same("Session", session("", R"(,"permission":[{"permission":"edit","pattern":"*","action":"Ask"}])")),
        // The first missing key in table order, then wrong types, each failing the whole session.
        { "Session",
            R"({"version":"v","time":{"created":1,"updated":2},"id":"s","projectID":"p","directory":"/d"})",
            "error: missing field `title` at line 1 column 90" },
        { "Session", R"({})", "error: missing field `id` at line 1 column 2" },
        { "Session", head + R"(,"title":"t","version":"v","time":{"updated":2}})",
            "error: missing field `created` at line 1 column 98" },
        { "Session", head + R"(,"title":"t","version":"v","time":"now"})",
            "error: invalid type: string \"now\", expected struct SessionTime at line 1 column 90" },
        { "Session", head + R"(,"title":"t","version":"v","time":{"created":"1","updated":2}})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 99" },
        { "Session", session(R"(,"share":{"url":null})"),
            "error: invalid type: null, expected a string at line 1 column 71" },
        { "Session", session(R"(,"summary":{"additions":3,"deletions":0})"),
            "error: missing field `files` at line 1 column 91" },
        { "Session", session("", R"(,"permissionMode":7)"),
            "error: data did not match any variant of untagged enum PermissionMode at line 1 column 166" },
        { "Session", session("", R"(,"contentReplacements":[{"kind":1,"toolUseId":"c","replacement":"r"}])"),
            "error: data did not match any variant of untagged enum SessionContentReplacementKind at line 1 "
            "column 180" },
        { "Session", session("", R"(,"cost":true)"),
            "error: invalid type: boolean `true`, expected f64 at line 1 column 159" },
        // A repeated key fails only when read from text.
        { "Session", session(R"(,"parentID":"a","parentID":"b")"),
            "error: duplicate field `parentID` at line 1 column 77", session(R"(,"parentID":"b")") },
        // The positional form: nine values at least.
        { "Session", R"(["s","p","/d",null,null,null,"t","v",[1,2]])",
            R"({"id":"s","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1.0,"updated":2.0}})" },
        { "Session", R"(["s","p","/d",null,null,null,"t","v"])",
            "error: invalid length 8, expected struct Session with 14 elements at line 1 column 37" },
        { "SessionTime", R"([1])",
            "error: invalid length 1, expected struct SessionTime with 4 elements at line 1 column 3" },
        { "SessionSummary", R"([1,2])",
            "error: invalid length 2, expected struct SessionSummary with 4 elements at line 1 column 5" },
        { "SessionShare", R"([])",
            "error: invalid length 0, expected struct SessionShare with 1 element at line 1 column 2" },
        { "SessionRevert", R"([])",
            "error: invalid length 0, expected struct SessionRevert with 4 elements at line 1 column 2" },
        { "SessionContentReplacement", R"(["tool-input","c"])",
            "error: invalid length 2, expected struct SessionContentReplacement with 3 elements at line 1 "
            "column 18" },
        { "SessionContentReplacementKind", R"("tool-input")", R"("tool-input")" },
    });
}

// One bad element gives no list at all, not a shorter one, even when the element before it is
// good.
TEST(SessionRecords, ListFailsWholeOnItsFirstBadSession)
{
    auto const* entry = json::find_type("Session");
    ASSERT_NE(entry, nullptr);
    auto list = json::read<std::vector<velquin::types::Session>>("[" + minimal + "," + minimal + "]");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 2u);
    auto bad = json::read<std::vector<velquin::types::Session>>("[" + minimal + R"(,{"id":"s"}])");
    ASSERT_FALSE(bad.has_value());
    // projectID is the first key missing in table order. The column counts through the whole text,
    // not the element: the bracket, 148 characters, a comma and the 10 of the short object make
    // 160.
    EXPECT_EQ(bad.error().text(), "missing field `projectID` at line 1 column 160");
}
