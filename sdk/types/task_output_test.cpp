/*
 * Checks the task output, health and file search records and the open enums against literal text.
 * The table cases read JSON by type name and write it back; the query test starts from C++ values
 * and goes one way, to a string. Unknown words must survive in an enum, while a number or boolean
 * in its place must fail.
 */
#include <sdk/types/task_output.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/query.hpp>

using test_support::cases::run;

// Keys may come in another order and unknown ones are dropped, but the output follows the table:
// status, first in the first input, is written last.
TEST(TaskOutputRecords, FollowTheirTables)
{
    // An enum is also read from an object with one key and a null, so {"aborted":null} is written
    // back as plain "aborted", while a bare null fails. An offset of 1.5 fails at its own column,
    // 24, before the missing end is noticed. With text and status both missing, text is named,
    // being first in the table.
    run({
        { "TaskOutput", R"({"status":"failed","size":-1,"end":2,"offset":0,"text":"t","x":1})",
            R"({"text":"t","offset":0,"end":2,"size":-1,"status":"failed"})" },
        { "TaskOutput", R"(["t",0,0,0,"Failed"])",
            R"({"text":"t","offset":0,"end":0,"size":0,"status":"Failed"})" },
        { "TaskOutput", R"({"text":"t","offset":0,"end":0,"size":0,"status":{"aborted":null}})",
            R"({"text":"t","offset":0,"end":0,"size":0,"status":"aborted"})" },
        { "TaskOutput", R"({"text":"t","offset":0,"end":0,"size":0,"status":3})",
            "error: data did not match any variant of untagged enum TaskStatus at line 1 column 50" },
        { "TaskOutput", R"({"text":"t","offset":0,"end":0,"size":0,"status":null})",
            "error: data did not match any variant of untagged enum TaskStatus at line 1 column 53" },
        { "TaskOutput", R"({"text":"t","offset":1.5})",
            "error: invalid type: floating point `1.5`, expected i64 at line 1 column 24" },
        { "TaskOutput", R"({"text":"t","offset":"1"})",
            "error: invalid type: string \"1\", expected i64 at line 1 column 24" },
        { "TaskOutput", R"({"text":"t","offset":0,"size":0,"status":"running"})",
            "error: missing field `end` at line 1 column 51" },
        { "TaskOutput", R"({"offset":0,"end":0,"size":0})",
            "error: missing field `text` at line 1 column 29" },
        { "GlobalHealthResponse", R"({"version":"1.2","healthy":true})",
            R"({"healthy":true,"version":"1.2"})" },
        { "GlobalHealthResponse", R"({"healthy":"true","version":"1"})",
            "error: invalid type: string \"true\", expected a boolean at line 1 column 17" },
        { "GlobalHealthResponse", R"({"healthy":false})",
            "error: missing field `version` at line 1 column 17" },
        { "FindFilesQueryDirs", R"("false")", R"("false")" },
        { "FindFilesQueryDirs", R"("maybe")", R"("maybe")" },
        { "FindFilesQueryDirs", R"(false)",
            "error: data did not match any variant of untagged enum FindFilesQueryDirs at line 1 column 5" },
        { "LogLevel", R"("WARN")", R"("WARN")" },
        { "LogLevel", R"("warn")", R"("warn")" },
        { "LogLevel", R"({"ERROR":null})", R"("ERROR")" },
        { "LogLevel", R"(true)",
            "error: data did not match any variant of untagged enum LogLevel at line 1 column 4" },
    });
    // Writing the text back cannot tell a known value from a kept word, so these compare with the
    // enum itself.
    EXPECT_EQ(velquin::types::LogLevel::from_text("WARN"), velquin::types::LogLevelTraits::Known::warn);
    EXPECT_EQ(velquin::types::FindFilesQueryDirs::from_text("true"),
        velquin::types::FindFilesQueryDirsTraits::Known::true_);
}

TEST(FindFilesQuery, WritesOnlyWhatIsSetInTableOrder)
{
    using velquin::types::FileNodeType;
    using velquin::types::FindFilesQuery;
    using velquin::types::FindFilesQueryDirs;
    FindFilesQuery all { "src/ma in&x", FindFilesQueryDirs::from_text("false"),
        FileNodeType::from_text("file"), 20 };
    // The slash becomes %2F, the space + and the ampersand %26, which keeps the value from ending
    // its own pair.
    EXPECT_EQ(base::json::to_query(all), "query=src%2Fma+in%26x&dirs=false&type=file&limit=20");
    // query is required, so its pair is written even when empty; the unset optionals leave none.
    EXPECT_EQ(base::json::to_query(FindFilesQuery { "", {}, {}, {} }), "query=");
    EXPECT_EQ(base::json::to_query(FindFilesQuery { "q", FindFilesQueryDirs::from_text("maybe"), {}, -1 }),
        "query=q&dirs=maybe&limit=-1");
}
