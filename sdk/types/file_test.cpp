/*
 * Checks the file and terminal records through the shared case table, then two uses outside it:
 * reading a list of records and writing an enum into a URL query.
 */
#include <sdk/types/file.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/query.hpp>

#include <gtest/gtest.h>

using test_support::cases::run;

// Numbers are doubles, so `12` comes back as `12.0`, and negative or fractional counts are
// accepted. The open enums keep an unlisted string such as `stopped`, but a null is refused.
TEST(FileRecords, FollowTheRecordRules)
{
    std::string pty
        = R"({"id":"t","title":"sh","command":"bash","args":[],"cwd":"/w","status":"exited","pid":12})";
    run({
        { "FileDiff", R"({"file":"a.c","before":"","after":"x\n","additions":3,"deletions":0})",
            R"({"file":"a.c","before":"","after":"x\n","additions":3.0,"deletions":0.0})" },
        { "FileDiff",
            R"({"beforeUnknown":false,"deletions":1.5,"additions":-2,"after":"","before":"y","file":"b"})",
            R"({"file":"b","before":"y","after":"","additions":-2.0,"deletions":1.5,"beforeUnknown":false})" },
        { "FileDiff",
            R"({"file":"b","before":"","after":"","additions":0,"deletions":0,"beforeUnknown":null})",
            R"({"file":"b","before":"","after":"","additions":0.0,"deletions":0.0})" },
        { "FileDiff", "{}", "error: missing field `file` at line 1 column 2" },
        { "FileDiff", R"({"file":"b","before":"","after":"","additions":"2","deletions":0})",
            "error: invalid type: string \"2\", expected f64 at line 1 column 50" },
        { "Pty", pty,
            R"({"id":"t","title":"sh","command":"bash","args":[],"cwd":"/w","status":"exited","pid":12.0})" },
        { "Pty",
            R"({"id":"t","title":"sh","command":"bash","args":["-l"],"cwd":"/w","status":"stopped","pid":1})",
            R"({"id":"t","title":"sh","command":"bash","args":["-l"],"cwd":"/w","status":"stopped","pid":1.0})" },
        { "Pty", "{}", "error: missing field `id` at line 1 column 2" },
        { "Pty", R"({"id":"t","title":"sh","command":"bash","cwd":"/w","status":"running","pid":1})",
            "error: missing field `args` at line 1 column 78" },
        { "Pty", R"({"id":"t","title":"sh","command":"bash","args":[],"cwd":"/w","status":null,"pid":1})",
            "error: data did not match any variant of untagged enum PtyStatus at line 1 column 74" },
        { "Pty",
            R"({"id":"t","title":"sh","command":"bash","args":[],"cwd":"/w","status":"running","pid":null})",
            "error: invalid type: null, expected f64 at line 1 column 90" },
        { "FileNodeType", R"("directory")", R"("directory")" },
        { "FileNodeType", R"("Link")", R"("Link")" },
    });
}

// One bad item fails the whole list; the good first item is not handed back.
TEST(FileRecords, ListsFailWhole)
{
    auto list = base::json::read<std::vector<velquin::types::FileDiff>>(
        R"([{"file":"a","before":"","after":"","additions":1,"deletions":1},{"file":"b","before":"","after":"","additions":1}])");
    ASSERT_FALSE(list.has_value());
    // The column counts from the start of the list, not of the item: the bracket, 63 characters of
    // the first item and the comma make 65, and the second item closes 49 characters later.
    EXPECT_EQ(list.error().text(), "missing field `deletions` at line 1 column 114");
}

// An enum turns into a plain string value, which the query writer can take for known and unknown
// spellings alike.
TEST(FileRecords, NodeTypeIsAQueryValue)
{
    using velquin::types::FileNodeType;
    base::json::Value query = base::json::Object {};
    query.get_object().emplace(
        "type", base::json::to_value(FileNodeType(velquin::types::FileNodeTypeTraits::Known::directory)));
    EXPECT_EQ(base::json::write_query(query), "type=directory");
    // `other` carries a spelling outside the known ones. This one holds a space and an ampersand,
    // which must come out as `+` and `%26`, or the ampersand would start a new parameter.
    query.get_object()["type"] = base::json::to_value(FileNodeType::other("a b&c"));
    EXPECT_EQ(base::json::write_query(query), "type=a+b%26c");
}
