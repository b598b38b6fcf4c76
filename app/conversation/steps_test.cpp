// The steps' reading of tool calls: one table of titles, icons, line deltas and state markers
// over every kind of call; the summaries of runs; kinds, members and outcomes; output cleaning,
// capping, shell tokens, read lines, diff rows and picture sizes; the files a turn changed.

#include <app/conversation/steps.hpp>

#include <app/model/transcript.hpp>

#include <base/json/value.hpp>

#include <tests/support/event.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using steps::Call;
using steps::Kind;

// A tool call as the engine sends it, its state completed from what the case names.
model::Part part_of(std::string const& tool, std::string const& state)
{
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. A state that isn't read is recorded as a failure and an empty part is handed back, so
    // the caller still runs.
    auto p = model::part(test_support::tool_part(tool, state));
    EXPECT_TRUE(p.has_value());
    return p ? *p : model::Part {};
}

// One row of the titles table: a call, then what the steps should read from it. The fields after
// the state stand in the order in which the checks go through them, and the trailing delta can be
// left out.
struct Step {
    std::string tool;
    std::string state;
    // Expected.
    std::string text;
    // No value means that the title stands alone, as a description or a browser sentence does.
    // Otherwise this is the verb shown with the text, such as Ran or Edited.
    std::optional<std::string> label;
    bool mono = false;
    std::string icon;
    // Lines added, then lines removed. No value means that the call has no line counts at all,
    // which isn't the same as zero and zero.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> delta = std::nullopt;
};

// The project folder that titles are made relative to.
constexpr char const* folder = "/p";

// Blank strings count as missing: a command of two spaces falls through to the title, whose first
// line is then trimmed to git log. Verbs follow the status, so an edit is Editing while it runs
// and Edited when completed. A write says Updated only if metadata.exists is the JSON value true;
// the string yes still reads as Created. A tool outside the known kinds uses its own name with a
// capital as the label, and mcp__acmehub without a tool part is treated that way too.
TEST(StepTitles, EveryKindOfCallReadsAsItsTitleIconAndDelta)
{
    // How the deltas come out: content a, b, c with a final newline is 3 lines, as the newline
    // opens no fourth. An edit from x, y to x, z, w keeps x, so it adds 2 and removes 1. A
    // multiedit sums its edits: a to b is 1 and 1, nothing to c, d is 2 and 0, together 3 and 1.
    // Without strings the counts come from metadata.filediff. Both spellings, oldString and
    // old_string, are read.
    std::vector<Step> const table = {
        // Shell: a description wins; else the command's first line; else the title.
        { "bash", R"({"status":"completed","input":{"description":"  List files  ","command":"ls"}})",
            "List files", std::nullopt, false, "square-terminal" },
        { "bash", R"({"status":"completed","input":{"command":"make -j4\nmake install"}})", "make -j4", "Ran",
            true, "square-terminal" },
        { "bash", R"({"status":"completed","title":"  git log\r\nmore","input":{"command":"  "}})", "git log",
            "Ran", true, "square-terminal" },
        { "shell", R"({"status":"completed","input":{"command":"agent-browser open 'docs/start'"}})",
            "Opened docs/start", std::nullopt, false, "square-terminal" },
        // Writes, edits and reads by the file name.
        { "write", R"({"status":"completed","input":{"filePath":"/p/src/new.rs","content":"a\nb\nc\n"}})",
            "new.rs", "Created", false, "file-plus", std::pair<std::uint64_t, std::uint64_t> { 3, 0 } },
        { "write",
            R"({"status":"completed","input":{"filePath":"/p/src/old.rs","content":"a\nb"},"metadata":{"exists":true}})",
            "old.rs", "Updated", false, "file-pen", std::pair<std::uint64_t, std::uint64_t> { 2, 0 } },
        { "write",
            R"({"status":"completed","input":{"filePath":"x.rs","content":"a"},"metadata":{"exists":"yes"}})",
            "x.rs", "Created", false, "file-plus", std::pair<std::uint64_t, std::uint64_t> { 1, 0 } },
        { "edit",
            R"({"status":"completed","input":{"filePath":"/p/a.rs","oldString":"x\ny\n","newString":"x\nz\nw\n"}})",
            "a.rs", "Edited", false, "file-pen", std::pair<std::uint64_t, std::uint64_t> { 2, 1 } },
        { "edit",
            R"({"status":"completed","input":{"filePath":"a.rs"},"metadata":{"filediff":{"additions":7,"deletions":0}}})",
            "a.rs", "Edited", false, "file-pen", std::pair<std::uint64_t, std::uint64_t> { 7, 0 } },
        // A call that has not finished (a turn stopped while it waited for a permission) says what it
        // is doing, not what it did.
        { "edit",
            R"({"status":"running","input":{"filePath":"/p/NOTES.md","oldString":"","newString":"# Notes\n"}})",
            "NOTES.md", "Editing", false, "file-pen", std::pair<std::uint64_t, std::uint64_t> { 1, 0 } },
        { "write", R"({"status":"pending","input":{"filePath":"/p/new.rs","content":"a\nb"}})", "new.rs",
            "Creating", false, "file-plus", std::pair<std::uint64_t, std::uint64_t> { 2, 0 } },
        { "bash", R"({"status":"running","input":{"command":"make all"}})", "make all", "Running", true,
            "square-terminal" },
        { "multiedit",
            R"({"status":"completed","input":{"filePath":"m.rs","edits":[{"oldString":"a","newString":"b"},{"old_string":"","new_string":"c\nd"}]}})",
            "m.rs", "Edited", false, "file-pen", std::pair<std::uint64_t, std::uint64_t> { 3, 1 } },
        { "read", R"({"status":"completed","input":{"filePath":"/p/docs/a b.md"}})", "a b.md", "Read", false,
            "file-text" },
        { "read", R"({"status":"completed","input":{"filePath":" "},"title":"notes.md"})", "notes.md", "Read",
            false, "file-text" },
        { "read",
            R"({"status":"completed","input":{"filePath":"/p/shot.png"},"attachments":[{"id":"prt_2","sessionID":"ses_1","messageID":"msg_1","type":"file","mime":"image/png","url":"data:image/png;base64,iVBORw0KGgo="}]})",
            "shot.png", "Read", false, "images" },
        // Searches: the pattern or the title; a glob lists.
        { "grep", R"({"status":"completed","input":{"pattern":"TODO"}})", "TODO", "Searched for", true,
            "search" },
        { "grep", R"({"status":"completed","title":"state title","input":{"pattern":"","query":"q"}})",
            "state title", "Searched for", true, "search" },
        { "codesearch", R"({"status":"completed","input":{"query":"how"}})", "how", "Searched for", true,
            "search" },
        { "glob", R"({"status":"completed","input":{"pattern":"**/*.rs"}})", "**/*.rs",
            "Listed files matching", true, "search" },
        { "list", R"({"status":"completed","input":{}})", ".", "Listed", true, "folder" },
        { "ls", R"({"status":"completed","input":{"path":"/p/src"}})", "src", "Listed", true, "folder" },
        { "webfetch", R"({"status":"completed","input":{"url":"https://a.dev/x"}})", "https://a.dev/x",
            "Fetched", false, "globe" },
        { "websearch", R"({"status":"completed","title":"t","input":{"query":" "}})", "t",
            "Searched the web for", false, "globe" },
        // The browser by its sentences.
        { "mcp__builtin_browser__click", R"({"status":"completed","input":{"ref":"e12"}})", "Clicked e12",
            std::nullopt, false, "globe" },
        { "browser_run",
            R"({"status":"completed","input":{"code":"page.click('#submit') // send the form"}})",
            "Clicked #submit", std::nullopt, false, "globe" },
        { "browser_run",
            R"j({"status":"completed","input":{"code":"page.goto('https://www.x.org/'); page.type('hi'); page.click(3, 4)"}})j",
            "Opened a page, typed, clicked in 3 steps", std::nullopt, false, "globe" },
        { "task", R"({"status":"completed","input":{"description":"Survey the tests"}})", "Survey the tests",
            "Ran subagent", false, "bot" },
        { "question", R"({"status":"completed","input":{"questions":[{"question":"Which one?"}]}})",
            "Which one?", "Asked", false, "message-circle-question" },
        // Other tools: invalid, tool search, MCP, the verb and the target.
        { "invalid", R"({"status":"completed","input":{"tool":"frobnicate"}})", "frobnicate", "Couldn't call",
            true, "wrench" },
        { "invalid", R"({"status":"completed","input":{}})", "a tool", "Couldn't call", true, "wrench" },
        { "tool_search", R"({"status":"completed","input":{"query":" ","names":"x"}})", "", "Looked up tools",
            false, "wrench" },
        { "mcp__acmehub__create_issue", R"({"status":"completed","input":{}})", "create issue",
            "Used acmehub", false, "plug" },
        { "mcp__acmehub", R"({"status":"completed","title":"t","input":{}})", "t", "Mcp__acmehub", false,
            "wrench" },
        { "mcp__builtin_browser", R"({"status":"completed","title":"t","input":{}})", "t",
            "Mcp__builtin_browser", false, "wrench" },
        { "notes", R"({"status":"completed","title":"today","input":{}})", "today", "Notes", false,
            "wrench" },
        // A wrapped call reads as the call it wraps; a bad wrapper stays itself.
        { "call_tool", R"({"status":"completed","input":{"name":"read","arguments":{"filePath":"/p/x.rs"}}})",
            "x.rs", "Read", false, "file-text" },
        { "call_tool", R"({"status":"completed","title":"t","input":{"name":"","arguments":{}}})", "t",
            "Call_tool", false, "wrench" },
        { "call_tool", R"({"status":"completed","title":"t","input":{"name":"read"}})", "t", "Call_tool",
            false, "wrench" },
    };
    for (auto const& s : table) {
        // Names the row in a failure message, since the checks below are the same lines for the
        // whole table.
        SCOPED_TRACE(s.tool + " " + s.state);
        auto p = part_of(s.tool, s.state);
        auto call = Call::of(p);
        // Fatal, because the lines below dereference the call. The checks after it aren't, so one
        // run reports all that differs in a row.
        ASSERT_TRUE(call);
        auto title = steps::step_title(*call, folder);
        EXPECT_EQ(title.text, s.text);
        EXPECT_EQ(title.label, s.label);
        EXPECT_EQ(title.monospace, s.mono);
        // Icons are compared by name, so a failure prints a readable word.
        EXPECT_EQ(icons::name(steps::step_icon(*call)), s.icon);
        EXPECT_EQ(steps::line_delta(*call), s.delta);
    }
}

// Packs the calls into a single assistant message with the id m, in the order given. Helpers below
// rely on there being exactly one message, also when there are no calls.
std::vector<model::Message> messages_of(std::vector<std::pair<std::string, std::string>> calls)
{
    model::Message m;
    m.id = "m";
    m.role = "assistant";
    for (auto const& [tool, state] : calls) {
        m.parts.push_back(part_of(tool, state));
        // The size is read before the push, so the ids run p0, p1 and on, one for each part.
        m.part_ids.push_back("p" + std::to_string(m.part_ids.size()));
    }
    return { m };
}

// Makes one run of all the parts of the first message and returns the entries that would be shown.
// The list must not be empty, as ms[0] is read unchecked; messages_of meets that.
std::vector<steps::Entry> entries_of(std::vector<model::Message> const& ms)
{
    std::vector<steps::Place> run;
    // A place is the message's index and then the part's index within it.
    for (std::size_t i = 0; i < ms[0].parts.size(); ++i)
        run.emplace_back(0, i);
    // No place is given to leave out. KindsMembersAndOutcomes passes one to see it dropped.
    return steps::shown_entries(ms, run, std::nullopt);
}

TEST(StepTitles, RunsAreSummarisedAndIconedByTheirCalls)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> calls;
        std::string summary;
        std::string icon;
    };
    // A completed call without input, so the summary has no file name to use and must fall back to
    // a phrase such as Read a file.
    std::string const done = R"({"status":"completed","input":{}})";
    // Calls are gathered by kind in order of first appearance, so grep, bash, bash, grep gives
    // searches before commands, and just the first phrase is capitalised. Reads count distinct
    // files: b.rs read twice is one file and is named, while a and b become 2 files. grep and glob
    // share one count, as do list and ls. Tools of one MCP server are named once by their server.
    // The icon is that of the first call, and an empty run gets the wrench.
    std::vector<Case> const table = {
        { {}, "Used tools", "wrench" },
        { { { "bash", done }, { "bash", done },
              { "edit", R"({"status":"completed","input":{"filePath":"src/a.rs"}})" },
              { "read", R"({"status":"completed","input":{"filePath":"src/b.rs"}})" },
              { "read", R"({"status":"completed","input":{"filePath":"src/b.rs"}})" } },
            "Ran 2 commands, edited a file, read b.rs", "square-terminal" },
        { { { "websearch", done }, { "webfetch", done }, { "webfetch", done }, { "webfetch", done } },
            "Searched the web, fetched 3 pages", "globe" },
        { { { "task", done }, { "task", done } }, "Ran 2 subagents", "bot" },
        { { { "grep", done }, { "bash", done }, { "bash", done }, { "grep", done } },
            "Ran 2 searches, ran 2 commands", "search" },
        { { { "grep", done }, { "glob", done } }, "Ran 2 searches", "search" },
        { { { "read", R"({"status":"completed","input":{"filePath":"a"}})" },
              { "read", R"({"status":"completed","input":{"filePath":"b"}})" } },
            "Read 2 files", "file-text" },
        { { { "read", done } }, "Read a file", "file-text" },
        { { { "write", done } }, "Created a file", "file-plus" },
        { { { "list", done }, { "ls", done } }, "Listed 2 folders", "folder" },
        { { { "browser_run", done }, { "browser_run", done } }, "Used the browser 2 times", "globe" },
        { { { "question", done } }, "Asked a question", "message-circle-question" },
        { { { "mcp__acmehub__a", done }, { "mcp__acmehub__b", done }, { "notes", done } },
            "Used acmehub, notes", "plug" },
    };
    for (auto const& c : table) {
        SCOPED_TRACE(c.summary);
        // The messages stay in a variable of their own while the entries made from them are read.
        auto ms = messages_of(c.calls);
        auto entries = entries_of(ms);
        EXPECT_EQ(steps::group_summary(entries, "/p"), c.summary);
        EXPECT_EQ(icons::name(steps::group_icon(entries)), c.icon);
    }
    // The singular is passed as a finished phrase and returned as it is; the plural gets the count
    // put in front.
    EXPECT_EQ(steps::plural(1, "1 file", "files"), "1 file");
    EXPECT_EQ(steps::plural(3, "1 file", "files"), "3 files");
}

TEST(StepCalls, KindsMembersAndOutcomes)
{
    // The part is a temporary that lives to the end of the full expression, so the kind has to be
    // read within that same expression.
    auto kind = [](std::string tool, std::string state = R"({"status":"completed","input":{}})") {
        return Call::of(part_of(tool, state))->kind();
    };
    EXPECT_EQ(kind("bash-persistent"), Kind::Shell);
    EXPECT_EQ(kind("apply_patch"), Kind::Edit);
    // The name ends in the double underscore with no tool after it and still counts as the
    // browser. In the titles table the same name without those underscores is an ordinary tool.
    EXPECT_EQ(kind("mcp__builtin_browser__"), Kind::Browser);
    // Tool names are matched by case: Bash is not bash.
    EXPECT_EQ(kind("Bash"), Kind::Other);
    EXPECT_EQ(kind("symbols"), Kind::Search);

    // Unlike kind, this returns the call itself, so the part is kept in a static vector that
    // outlives it. A later push can move the parts kept before, so each result is used up before
    // the next call.
    auto call = [](std::string state) {
        static std::vector<model::Part> keep;
        keep.push_back(part_of("bash", state));
        return *Call::of(keep.back());
    };
    // The first key that holds a string decides, even if the string is blank: query is two quotes
    // around a space, so names is not tried.
    EXPECT_EQ(call(R"({"status":"completed","input":{"query":" ","names":"x"}})").arg({ "query", "names" }),
        std::nullopt);
    // A value that isn't a string is passed over, so here names is reached.
    EXPECT_EQ(
        call(R"({"status":"completed","input":{"query":5,"names":"x"}})").arg({ "query", "names" }), "x");
    // The number under filePath is skipped in favour of path. The folder may end in a slash: /p/
    // taken off /p/a/b leaves a/b.
    EXPECT_EQ(call(R"({"status":"completed","input":{"filePath":5,"path":"/p/a/b"}})").file("/p/"), "a/b");
    EXPECT_EQ(call(R"({"status":"completed","input":{}})").file("/p"), std::nullopt);

    // What a state should count as. A stopped call is also a failed one, so the two flags are not
    // alternatives.
    struct Outcome {
        std::string state;
        bool failed, stopped;
        std::string marker;
    };
    // An exit code marks a failure only as a whole number, and neither 0 nor -1 does. An error
    // status comes before the exit code: with exit 2 it still reads as Failed. An error text that
    // speaks of aborting, in whatever case, means that the call was stopped. Pending and running
    // calls have a marker although they haven't failed.
    std::vector<Outcome> const outcomes = {
        { R"({"status":"completed","metadata":{"exit":0}})", false, false, "" },
        { R"({"status":"completed","metadata":{"exit":-1}})", false, false, "" },
        { R"({"status":"completed","metadata":{"exit":2.5}})", false, false, "" },
        // Read from the engine, a whole number is an integer however it is written.
        { R"({"status":"completed","metadata":{"exit":2.0}})", true, false, "Exit 2" },
        { R"({"status":"completed","metadata":{"exit":2}})", true, false, "Exit 2" },
        { R"({"status":"error","error":"Tool execution ABORTED","metadata":{"exit":2}})", true, true,
            "Stopped" },
        { R"({"status":"error","error":"no such file","metadata":{"exit":2}})", true, false, "Failed" },
        { R"({"status":"pending"})", false, false, "Waiting" },
        { R"({"status":"running"})", false, false, "ring" },
    };
    theme::Theme t;
    for (auto const& o : outcomes) {
        SCOPED_TRACE(o.state);
        auto c = call(o.state);
        EXPECT_EQ(c.failed(), o.failed);
        EXPECT_EQ(c.stopped(), o.stopped);
        // Compares only whether there is a marker. The words in the table tell the reader which
        // one is meant, and ring stands for the one of a running call.
        EXPECT_EQ(steps::tool_state(c, t).has_value(), !o.marker.empty());
    }
    // An invalid call counts as failed although its status is completed and it has no exit code.
    EXPECT_TRUE(Call::of(part_of("invalid", R"({"status":"completed","input":{}})"))->failed());
    // An exit code is an integer: a record holding a float, even a whole one, has none.
    model::ToolPart floating;
    floating.tool = "bash";
    floating.status = "completed";
    // Parsed directly, 2.0 stays a float. The row with 2.0 in the table goes through part_of,
    // where it becomes the integer 2 and so a failure.
    floating.metadata = base::json::parse(R"({"exit":2.0})").value();
    EXPECT_FALSE(Call::of(floating).failed());

    // A question that still waits is left to its card.
    auto ms = messages_of(
        { { "question", R"({"status":"pending","input":{}})" }, { "bash", R"({"status":"running"})" } });
    // Keys are the message id and the part's index, not the part's id. The bash call keeps index 1
    // although the question before it is hidden, so its key doesn't change when the question is
    // answered.
    EXPECT_TRUE(entries_of(ms).size() == 1 && entries_of(ms)[0].key == "m:1");
    std::vector<steps::Place> run { { 0, 0 }, { 0, 1 } };
    // With the bash call left out by its place and the question still waiting, nothing remains.
    EXPECT_TRUE(steps::shown_entries(ms, run, steps::Place { 0, 1 }).empty());
    // Once completed, the question is an entry like any other, so both parts are shown.
    ms[0].parts[0] = part_of("question", R"({"status":"completed","input":{}})");
    EXPECT_EQ(entries_of(ms).size(), 2u);
}

TEST(StepOutput, CleaningCappingAndBrowserText)
{
    // The colour codes go, the reminder goes together with its tags, and the blank lines at the
    // end are trimmed. The space after the closing tag stays and separates before from after.
    EXPECT_EQ(
        steps::clean_output("\x1b[31mok\x1b[0m before<system-reminder>x</system-reminder> after\n\n  \n"),
        "ok before after");
    // A block that is not closed is cut through to the end of the text, including its later lines.
    EXPECT_EQ(steps::clean_output("keep<bash_metadata>exit 1\nmore"), "keep");
    // Each block ends at its own closing tag, so the b between the two survives. A match running
    // to the last closing tag would lose it.
    EXPECT_EQ(
        steps::clean_output("a<task_metadata>1</task_metadata>b<task_metadata>2</task_metadata>c"), "abc");
    // An escape byte without a bracket after it is dropped alone, so (B stays as text; the one at
    // the very end goes as well.
    EXPECT_EQ(steps::clean_output("\x1b(B\x1b"), "(B");
    // A bracket sequence that is cut off before its final letter is dropped whole, digits
    // included.
    EXPECT_EQ(steps::clean_output("x\x1b[12"), "x");
    // The note about an image and the line of a click inside a frame are dropped. The result line
    // [clicked] stays, and so does a line that begins like a frame click but has no closing
    // bracket.
    EXPECT_EQ(
        steps::browser_text("(an image is attached)\n[click in frame]\n[clicked]\n[click in docs\ntext"),
        "[clicked]\n[click in docs\ntext");

    // Exactly at the limit: 2000 lines, each with its newline. The last newline does not count as
    // one more line, so nothing is hidden, and it is missing from the returned text.
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "l" + std::to_string(i) + "\n";
    auto two_thousand = steps::capped(lines);
    EXPECT_EQ(two_thousand.hidden, 0u);
    EXPECT_EQ(two_thousand.text, lines.substr(0, lines.size() - 1));
    auto over = steps::capped(lines + "last\n");
    EXPECT_EQ(over.hidden, 1u);
    EXPECT_EQ(over.text, two_thousand.text);
    // Only newlines are trimmed from the end; the carriage return stays.
    EXPECT_EQ(steps::capped("a\r\n\n").text, "a\r");
}

TEST(StepOutput, ShellTokens)
{
    using K = steps::TokenKind;
    // Turns the tokens back into text through their offsets, where end is one past the last
    // character. Spaces belong to no token, so they don't appear in the lists below.
    auto words = [](std::string_view command) {
        std::vector<std::pair<std::string, K>> out;
        for (auto const& t : steps::shell_tokens(command))
            out.emplace_back(std::string(command.substr(t.start, t.end - t.start)), t.kind);
        return out;
    };
    using W = std::vector<std::pair<std::string, K>>;
    // A command is expected at the start and again after && or a pipe. The assignment FOO=1 is a
    // plain word and doesn't use up that place, so make is still the command. The digit of 2>
    // belongs to the operator, and a comment runs to the end as one token.
    EXPECT_EQ(words("cd src && FOO=1 make -j4 2>/dev/null | tee log # build"),
        (W { { "cd", K::Command }, { "src", K::Word }, { "&&", K::Operator }, { "FOO=1", K::Word },
            { "make", K::Command }, { "-j4", K::Word }, { "2>", K::Operator }, { "/dev/null", K::Word },
            { "|", K::Operator }, { "tee", K::Command }, { "log", K::Word }, { "# build", K::Comment } }));
    // A glob star is cut out as a token of its own. The rest of the word follows as a word, not as
    // a command.
    EXPECT_EQ(words("ls *.rs"), (W { { "ls", K::Command }, { "*", K::Expansion }, { ".rs", K::Word } }));
    // A number is a token made of digits alone; the 4 in -j4 above stays part of its word.
    EXPECT_EQ(words("echo $HOME 42"),
        (W { { "echo", K::Command }, { "$HOME", K::Expansion }, { "42", K::Number } }));
    // A quoted text is one token with its quotes and the space inside. The whole of 2>&1 is one
    // operator, with the target included.
    EXPECT_EQ(words("grep \"a b\" f 2>&1"),
        (W { { "grep", K::Command }, { "\"a b\"", K::Word }, { "f", K::Word }, { "2>&1", K::Operator } }));
    // An opening parenthesis and a line break each lead to a new command, though the line break
    // itself gives no token.
    EXPECT_EQ(words("(a)\nb"),
        (W { { "(", K::Operator }, { "a", K::Command }, { ")", K::Operator }, { "b", K::Command } }));

    theme::Theme t;
    // An empty text still gets one run, so the caller has something to lay out.
    EXPECT_EQ(steps::colored_runs(0, {}, t.text, t).size(), 1u);
    // The runs must cover the whole text without gaps. Spans 0 to 2 and 3 to 5 leave position 2
    // open, which is filled by a run of length 1 in the base colour: 2 + 1 + 2 = 5.
    std::vector<steps::Span> spans { { 0, 2, t.accent }, { 3, 5, t.danger } };
    auto runs = steps::colored_runs(5, spans, t.text, t);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].len, 1u);
    EXPECT_EQ(runs[2].color, t.danger);
}

TEST(StepOutput, ReadLinesDiffRowsAndPictureSizes)
{
    using L = std::vector<std::pair<std::uint64_t, std::string>>;
    // The digits before the bar give the line number, so 00012 is 12, and one space after the bar
    // is dropped if there is one. Lines without a bar or without a number are left out.
    EXPECT_EQ(steps::read_lines("00012| let x = 1\n00013|y\nno bar\n|x\n"),
        (L { { 12, "let x = 1" }, { 13, "y" } }));

    // The two file header lines and the no-newline note give no row. The broken second hunk header
    // still gives a hunk row, but without numbers to count from, the line after it is dropped.
    // That makes hunk, context, added, removed, hunk: five rows.
    auto rows = steps::unified_rows(
        "--- a\n+++ b\n@@ -10,3 +10,4 @@\n ctx\n+add\n-del\n\\ No newline\n@@ -x +y @@\n ignored\n");
    ASSERT_EQ(rows.size(), 5u);
    // Both sides start at 10 as the hunk header says, and the context line uses that number up on
    // each. The added line takes new 11 and leaves the old side alone, so the removed line is old
    // 11.
    EXPECT_EQ(rows[1].old_line, 10u);
    EXPECT_EQ(rows[1].new_line, 10u);
    EXPECT_EQ(rows[2].new_line, 11u);
    EXPECT_EQ(rows[3].old_line, 11u);
    EXPECT_EQ(rows[4].kind, diff::RowKind::hunk);

    // A hunk row becomes a gap only between lines. The first one has nothing above it and is
    // dropped, so four rows give three lines.
    std::vector<diff::Row> mixed { { diff::RowKind::hunk, {}, {}, "@@" },
        { diff::RowKind::context, 1, 1, "a" }, { diff::RowKind::hunk, {}, {}, "@@" },
        { diff::RowKind::added, std::nullopt, 9, "b" } };
    auto lines = steps::diff_lines(mixed);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, steps::LineKind::Context);
    EXPECT_EQ(lines[1].kind, steps::LineKind::Gap);
    // An added line has no old number and shows its new one.
    EXPECT_EQ(lines[2].number, 9u);

    // A "/diff" without "@@" falls through to the input's strings.
    auto p = part_of("edit",
        R"({"status":"completed","input":{"oldString":"a","newString":"b"},"metadata":{"diff":"no hunks"}})");
    // The rows built from the two strings also begin with a hunk row.
    EXPECT_EQ(steps::diff_rows(*Call::of(p)).front().kind, diff::RowKind::hunk);

    using S = std::optional<std::pair<float, float>>;
    // The size is found anywhere in the first line as two numbers around an x, and fractions are
    // allowed. A size of zero counts as none, and a size on a later line is not looked for.
    EXPECT_EQ(steps::image_size("Image 1280x720 (png)"), (S { { 1280.f, 720.f } }));
    EXPECT_EQ(steps::image_size("12.5x8"), (S { { 12.5f, 8.f } }));
    EXPECT_EQ(steps::image_size("0x0"), S {});
    EXPECT_EQ(steps::image_size("no size\n10x10"), S {});
}

// Changes are merged by file, with /p/n.rs and n.rs taken as the same path. The fields of a result
// are the path, the lines added, the lines removed and whether the turn created the file.
TEST(StepChanges, FilesChangedByATurn)
{
    using F = std::vector<steps::FileChange>;
    auto changes = [](std::vector<std::pair<std::string, std::string>> calls) {
        auto ms = messages_of(std::move(calls));
        return steps::turn_file_changes(ms, "/p");
    };
    // For a file created in this turn the later edit is folded into its size: 10 written + 2 added
    // - 3 removed = 9. None is reported as removed, since nothing existed before the turn.
    EXPECT_EQ(
        changes({ { "write",
                      R"({"status":"completed","input":{"filePath":"/p/n.rs","content":"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"}})" },
            { "edit",
                R"({"status":"completed","input":{"filePath":"n.rs"},"metadata":{"filediff":{"additions":2,"deletions":3}}})" } }),
        (F { { "n.rs", 9, 0, true } }));
    // The doubled backslash puts the two characters \n into the JSON, where a real line break
    // would not be allowed inside a string.
    std::string forty; // forty lines, escaped for JSON
    for (int i = 0; i < 40; ++i)
        forty += "x\\n";
    // For a file that was there before, the counts are added up: 5 + 40 = 45 lines added and 2
    // removed. The write has metadata.exists true, so the file is not marked as created.
    EXPECT_EQ(
        changes(
            { { "edit",
                  R"({"status":"completed","input":{"filePath":"/p/e.rs"},"metadata":{"filediff":{"additions":5,"deletions":2}}})" },
                { "write",
                    R"({"status":"completed","input":{"filePath":"e.rs","content":")" + forty
                        + R"("},"metadata":{"exists":true}})" } }),
        (F { { "e.rs", 45, 2, false } }));
    // Left out are the call with an error, the one with exit code 1, the read, and paths with a
    // .velquin folder at the top or deeper down. A folder named velquin without the dot is
    // counted. The wrapped edit is counted as the edit inside it, and the files come in the order
    // of their calls.
    EXPECT_EQ(
        changes({ { "edit", R"({"status":"error","input":{"filePath":"a"}})" },
            { "edit", R"({"status":"completed","input":{"filePath":"b"},"metadata":{"exit":1}})" },
            { "read", R"({"status":"completed","input":{"filePath":"c"}})" },
            { "edit",
                R"({"status":"completed","input":{"filePath":"/p/.velquin/plan.md","oldString":"","newString":"x"}})" },
            { "edit",
                R"({"status":"completed","input":{"filePath":"/p/sub/.velquin/x","oldString":"","newString":"x"}})" },
            { "edit",
                R"({"status":"completed","input":{"filePath":"/p/velquin/x","oldString":"","newString":"x"}})" },
            { "call_tool",
                R"({"status":"completed","input":{"name":"edit","arguments":{"filePath":"w.rs","oldString":"","newString":"y"}}})" } }),
        (F { { "velquin/x", 1, 0, false }, { "w.rs", 1, 0, false } }));
    // Here the turn is a message without parts, not an empty list of messages.
    EXPECT_TRUE(changes({}).empty());
    // A call that never finished changed nothing.
    EXPECT_TRUE(changes(
        { { "edit",
              R"({"status":"running","input":{"filePath":"/p/NOTES.md","oldString":"","newString":"x"}})" },
            { "write", R"({"status":"pending","input":{"filePath":"/p/n.rs","content":"a"}})" } })
                    .empty());
}

}
