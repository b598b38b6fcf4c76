// The tasks pane's rules apart from drawing, and the stop of a shell by signal.

#include <app/tasks/background.hpp>
#include <app/tasks/rules.hpp>

#include <gtest/gtest.h>

TEST(TasksPane, ToolPartTitlesAndFetching)
{
    model::Message m;
    model::ToolPart tool;
    tool.status = "running";
    tool.input = base::json::Object { { "command", "npm test" } };
    tool.metadata = base::json::Object { { "description", "Run the tests" }, { "output", "ok 1" } };
    m.parts.push_back(tool);
    m.part_ids.push_back("prt_1");
    // The message is passed only as the split transcript, so this also proves that a miss in the
    // active one goes on to the other.
    auto info = tasks::tool_info("prt_1", {}, { m });
    ASSERT_TRUE(info);
    // The input has no description, so the one in the metadata is used.
    EXPECT_EQ(info->description, "Run the tests");
    EXPECT_EQ(info->command, "npm test");
    EXPECT_EQ(info->output, "ok 1");
    EXPECT_FALSE(tasks::tool_info("prt_2", { m }, {}));

    tasks::Task shell;
    shell.title = "  npm test ";
    EXPECT_EQ(tasks::shown_title(shell, info), "Run the tests");
    // Without a tool part the title is used, with its surrounding blanks trimmed.
    EXPECT_EQ(tasks::shown_title(shell, std::nullopt), "npm test");
    shell.title.clear();
    EXPECT_EQ(tasks::shown_title(shell, std::nullopt), "shell");
    tasks::Task sub;
    sub.kind = tasks::TaskKind::subagent;
    EXPECT_EQ(tasks::shown_title(sub, std::nullopt), "subagent");
    sub.status = tasks::TaskStatus::error;
    // The end time decides the text: 42000 ms after the start gives 42s although `now` is 0.
    sub.started_ms = 0;
    sub.ended_ms = 42000;
    EXPECT_EQ(tasks::status_text(sub, 0), "failed · 42s");

    EXPECT_FALSE(tasks::fetch_output(shell, info, false, {}, 0)) << "the live output is the part's";
    // The same tool output no longer counts once the shell is in the background, so the first
    // fetch is due.
    shell.is_background = true;
    EXPECT_TRUE(tasks::fetch_output(shell, info, false, {}, 0));
    EXPECT_FALSE(tasks::fetch_output(shell, info, true, {}, 0));
    // At 2000 the stored output is 1000 ms old and kept; at 2600 it is 1600 ms old, past the limit
    // of 1500, and read again.
    EXPECT_FALSE(tasks::fetch_output(shell, info, false, { true, 1000 }, 2000));
    EXPECT_TRUE(tasks::fetch_output(shell, info, false, { true, 1000 }, 2600));
    shell.status = tasks::TaskStatus::completed;
    // Age does not matter once the shell has completed.
    EXPECT_FALSE(tasks::fetch_output(shell, info, false, { true, 1000 }, 99999));

    // 414 bytes and 6 line breaks make 420 bytes, one short of both limits.
    EXPECT_FALSE(tasks::brief_is_long(std::string(414, 'x') + "\n\n\n\n\n\n"));
    EXPECT_TRUE(tasks::brief_is_long(std::string(421, 'x')));
    // Only 14 bytes, but seven line breaks, so the second limit alone is enough.
    EXPECT_TRUE(tasks::brief_is_long("a\nb\nc\nd\ne\nf\ng\n"));
}

TEST(Tasks, PidsThatAreNoSingleProcessAreNeverSignalled)
{
    // 0 and 1 are below the lowest id allowed. As a signed 32-bit pid, 2147483648 would turn
    // negative and 4294967295 would become -1, which `kill` takes to mean every process it may
    // signal.
    for (std::uint32_t pid : { 0u, 1u, 2147483648u, 4294967295u }) {
        auto refused = tasks::stop_shell(pid);
        ASSERT_TRUE(refused) << pid;
        EXPECT_EQ(*refused, "could not stop process " + std::to_string(pid) + ": not a valid process id");
    }
    EXPECT_LE(tasks::pid_max(), 4194304u);
    // A pid no process holds: the system's own reason.
    auto gone = tasks::stop_shell(tasks::pid_max());
    // This number equals the upper bound and passes the range check, so the refusal comes from
    // `kill` itself. Only the start of the text is compared, because the rest is the system's
    // wording.
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->starts_with("could not stop process ")) << *gone;
}
