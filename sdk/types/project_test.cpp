/*
 * Reads project, time and worktree records from object and array texts, compares the rewritten
 * form or the error, and then writes worktree inputs straight from C++ values. The nested icon and
 * time appear in both forms, but output uses the object form.
 */
#include <sdk/types/project.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

using test_support::cases::run;

// A null icon vanishes from the output, whereas an empty icon object survives as {}, because it is
// present with nothing set. A time of [1,2,3.5] fills created, updated and initialized in turn;
// [1,2] is enough, as initialized is optional, but [1] fails because updated has no element.
TEST(ProjectRecords, FollowTheirTables)
{
    // Errors inside nested values are placed in the whole text: the 1 in sandboxes is at column
    // 53. With both worktree and time absent, worktree is named, being earlier in the table. The
    // repeated name row has a fourth entry, an outcome that gets past the duplicate and fails on
    // branch, with no position in its message.
    run({
        { "Project",
            R"({"sandboxes":[],"time":{"updated":2,"created":1},"worktree":"/w","id":"p","icon":null,"x":1})",
            R"({"id":"p","worktree":"/w","time":{"created":1.0,"updated":2.0},"sandboxes":[]})" },
        { "Project",
            R"({"id":"p","worktree":"/w","vcs":"git","name":"n","icon":{},"time":[1,2,3.5],"sandboxes":["s"],)"
            R"("approvedExternalIncludes":["a"]})",
            R"({"id":"p","worktree":"/w","vcs":"git","name":"n","icon":{},"time":{"created":1.0,"updated":2.0,"initialized":3.5},)"
            R"("sandboxes":["s"],"approvedExternalIncludes":["a"]})" },
        { "Project", R"({"id":"p","worktree":"/w","icon":["u","c"],"time":[1,2],"sandboxes":[]})",
            R"({"id":"p","worktree":"/w","icon":{"url":"u","color":"c"},"time":{"created":1.0,"updated":2.0},"sandboxes":[]})" },
        { "Project", R"({"id":"p","worktree":"/w","time":[1,2]})",
            "error: missing field `sandboxes` at line 1 column 39" },
        { "Project", R"({"id":"p","worktree":"/w","time":[1,2],"sandboxes":null})",
            "error: invalid type: null, expected a sequence at line 1 column 55" },
        { "Project", R"({"id":"p","worktree":"/w","time":[1,2],"sandboxes":[1]})",
            "error: invalid type: integer `1`, expected a string at line 1 column 53" },
        { "Project", R"({"id":"p","sandboxes":[]})", "error: missing field `worktree` at line 1 column 25" },
        { "Project", R"({"id":"p","worktree":"/w","time":null,"sandboxes":[]})",
            "error: invalid type: null, expected struct ProjectTime at line 1 column 37" },
        { "Project", R"({"id":"p","worktree":"/w","icon":"i","time":[1,2],"sandboxes":[]})",
            "error: invalid type: string \"i\", expected struct ProjectIcon at line 1 column 36" },
        { "ProjectTime", R"({"initialized":1})", "error: missing field `created` at line 1 column 17" },
        { "ProjectTime", R"([1])",
            "error: invalid length 1, expected struct ProjectTime with 3 elements at line 1 column 3" },
        { "Worktree", R"({"directory":"/d","name":"n","x":[],"branch":"b"})",
            R"({"name":"n","branch":"b","directory":"/d"})" },
        { "Worktree", R"(["n","b","/d"])", R"({"name":"n","branch":"b","directory":"/d"})" },
        { "Worktree", R"({"name":"n","directory":"/d"})",
            "error: missing field `branch` at line 1 column 29" },
        { "Worktree", R"({"name":"n","name":"m"})", "error: duplicate field `name` at line 1 column 18",
            "error: missing field `branch`" },
    });
    using velquin::types::WorktreeCreateInput;
    // With no field set, the result is an empty object, not a set of nulls.
    EXPECT_EQ(base::json::to_text(WorktreeCreateInput {}), "{}");
    // The members are given in declaration order, so the two nullopt values stand for name and
    // start_command.
    EXPECT_EQ(
        base::json::to_text(WorktreeCreateInput { std::nullopt, std::nullopt, "r" }), R"({"repo":"r"})");
    // With each field set, this pins the key order and the startCommand spelling.
    EXPECT_EQ(base::json::to_text(WorktreeCreateInput { "n", "c", "r" }),
        R"({"name":"n","startCommand":"c","repo":"r"})");
}
