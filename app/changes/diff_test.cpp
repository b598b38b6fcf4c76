// Line diffs against git's own on the same files, the rules where ours differ on purpose, the
// merging of changed-file records and the changes rebuilt from edit tool calls.

#include <app/changes/diff.hpp>

#include <tests/support/child.hpp>
#include <tests/support/json.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using diff::Row;
using diff::RowKind;

// One row written as text: "@@ ..." for a header, else sign, old number, new number and text.
std::string show(Row const& row)
{
    // A header row carries its whole "@@ ..." text and skips the sign and number form below, so
    // expected lists can hold headers and lines side by side.
    if (row.kind == RowKind::hunk)
        return row.text;
    char sign = row.kind == RowKind::added ? '+' : row.kind == RowKind::removed ? '-' : ' ';
    // A side without a number prints as ".", which keeps "no such line" apart from any real
    // number: a removed first line "x" shows as "-1|.|x", a context line "a" as " 1|1|a".
    auto number = [](std::optional<std::uint32_t> n) { return n ? std::to_string(*n) : std::string("."); };
    return std::string(1, sign) + number(row.old_line) + "|" + number(row.new_line) + "|" + row.text;
}

std::vector<std::string> show(std::vector<Row> const& rows)
{
    std::vector<std::string> out;
    for (auto const& r : rows)
        out.push_back(show(r));
    return out;
}

// git's unified diff of the two files as the same rows: headers cut after their second "@@",
// lines numbered from each header's starts, "\ No newline" markers left out.
std::vector<std::string> git_rows(
    std::string const& old_text, std::string const& new_text, std::size_t& added, std::size_t& removed)
{
    // The folder belongs to this call, so the cases of one test can't see each other's files.
    test_support::TempDir dir;
    auto a = dir.write("a", old_text);
    auto b = dir.write("b", new_text);
    // Each option pins something a user's git configuration could change: three lines of context,
    // the Myers algorithm, no shifting of hunks towards indentation, no colour codes. "--no-index"
    // compares two plain files without a repository, and "--text" makes git print line rows even
    // for bytes it would otherwise report as binary.
    auto done = test_support::run_to_end("/usr/bin/git",
        { "-c", "core.quotepath=off", "diff", "--no-index", "--text", "-U3", "--diff-algorithm=myers",
            "--no-indent-heuristic", "--no-color", a.native(), b.native() },
        "");
    // git diff exits with 1 when the files differ and 0 when they are equal, so both are good
    // runs; a higher code is a real failure, and its output is printed.
    EXPECT_TRUE(done.code == 0 || done.code == 1) << done.out;
    std::vector<std::string> out;
    std::size_t start = 0, old_n = 0, new_n = 0;
    // Stays false through git's preamble. The "--- a" and "+++ b" lines there begin with the same
    // signs as removed and added rows and would be counted as such.
    bool in_hunks = false;
    added = removed = 0;
    while (start < done.out.size()) {
        auto end = done.out.find('\n', start);
        if (end == std::string::npos)
            end = done.out.size();
        // The last line may lack a line feed; then end is the output's size, and start moves one
        // past it, which ends the loop.
        std::string line = done.out.substr(start, end - start);
        start = end + 1;
        // Content rows always carry a leading space, "-" or "+", so a file line that itself begins
        // with "@@ " can't be mistaken for a header here.
        if (line.starts_with("@@ ")) {
            in_hunks = true;
            // Searching from 3 skips the opening "@@ ". What git writes after the second "@@" is
            // the enclosing function's line, which is cut off before the comparison.
            auto close = line.find(" @@", 3);
            line = line.substr(0, close + 3);
            unsigned long os = 0, oc = 0, ns = 0, nc = 0;
            // A count of 1 is left out by git; ours always writes it.
            if (std::sscanf(line.c_str(), "@@ -%lu,%lu +%lu,%lu @@", &os, &oc, &ns, &nc) != 4) {
                // The three shorter forms are tried in turn, and a form counts only when all its
                // numbers were read. For "@@ -1 +1,2 @@" the four-number scan stops after one, the
                // next form reads 1, 1 and 2, and the row becomes "@@ -1,1 +1,2 @@".
                unsigned long x = 0, y = 0, z = 0;
                if (std::sscanf(line.c_str(), "@@ -%lu +%lu,%lu @@", &x, &y, &z) == 3)
                    os = x, oc = 1, ns = y, nc = z;
                else if (std::sscanf(line.c_str(), "@@ -%lu,%lu +%lu @@", &x, &y, &z) == 3)
                    os = x, oc = y, ns = z, nc = 1;
                else if (std::sscanf(line.c_str(), "@@ -%lu +%lu @@", &x, &y) == 2)
                    os = x, oc = 1, ns = y, nc = 1;
            }
            out.push_back("@@ -" + std::to_string(os) + "," + std::to_string(oc) + " +" + std::to_string(ns)
                + "," + std::to_string(nc) + " @@");
            // The counters hold the last line already passed, because rows increment before they
            // print: "-7,3" sets 6, and the first row prints 7. With a count of 0 git's start
            // already names the line before the gap, as in "-0,0" for a new file, so nothing is
            // subtracted.
            old_n = oc == 0 ? os : os - 1;
            new_n = nc == 0 ? ns : ns - 1;
            continue;
        }
        // An empty line of the file still arrives as a single space, so a truly empty output line
        // is no row.
        if (!in_hunks || line.empty() || line[0] == '\\')
            continue;
        std::string rest = line.substr(1);
        // Context advances both counters, a removal the old one and an addition the new one; that
        // is how the numbers stay in step without git printing them.
        if (line[0] == ' ')
            out.push_back(" " + std::to_string(++old_n) + "|" + std::to_string(++new_n) + "|" + rest);
        else if (line[0] == '-')
            out.push_back("-" + std::to_string(++old_n) + "|.|" + rest), ++removed;
        else if (line[0] == '+')
            out.push_back("+.|" + std::to_string(++new_n) + "|" + rest), ++added;
    }
    return out;
}

std::string numbered(int from, int to, std::string const& prefix = "line ")
{
    std::string out;
    for (int i = from; i <= to; ++i)
        out += prefix + std::to_string(i) + "\n";
    return out;
}

TEST(LineDiff, AgreesWithGitOnTheSameFiles)
{
    std::string long_old = numbered(1, 400);
    std::string long_new = long_old;
    long_new.replace(long_new.find("line 10\n"), 8, "line ten\n");
    long_new.replace(long_new.find("line 200\n"), 9, "");
    long_new.replace(long_new.find("line 390\n"), 0, "inserted a\ninserted b\n");

    std::string function_a = "int a()\n{\n    return 1;\n}\n";
    std::string function_b = "int b()\n{\n    return 2;\n}\n";
    std::string rest = "\nint main()\n{\n    return a() + b();\n}\n";

    // The texts are std::string, not char pointers, since one case holds NUL bytes; it passes an
    // explicit length, as a plain literal would end at the first NUL.
    struct Case {
        char const* name;
        std::string old_text, new_text;
    };
    Case const cases[] = {
        { "both empty", "", "" },
        { "new file", "", "one\ntwo\nthree\n" },
        { "deleted file", "one\ntwo\nthree\n", "" },
        { "one line added", "a\n", "a\nb\n" },
        { "identical", "a\nb\n", "a\nb\n" },
        { "no final newline, middle changed", "a\nb\nc", "a\nB\nc" },
        { "no final newline, last line changed", "x\ny", "x\nz" },
        { "CRLF lines, one changed", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n" },
        { "a carriage return added", "a\nb\nc\n", "a\nb\r\nc\n" },
        { "binary-looking bytes", std::string("head\n\x01\x02\xff\xfe\n\0nul\0\ntail\n", 20),
            std::string("head\n\x01\x03\xff\xfe\n\0nul\0\ntail\n", 20) },
        { "invalid UTF-8 line removed", "ok\n\xc3\x28\nend\n", "ok\nend\n" },
        { "moved block", "A\nB\nC\nD\nE\n", "C\nD\nE\nA\nB\n" },
        { "moved function", function_a + "\n" + function_b + rest, function_b + "\n" + function_a + rest },
        { "replaced line 10 of 20", numbered(1, 20),
            [] {
                auto t = numbered(1, 20);
                return t.replace(t.find("line 10\n"), 8, "LINE 10\n");
            }() },
        { "changes 6 lines apart share a hunk", numbered(1, 20),
            [] {
                auto t = numbered(1, 20);
                t.replace(t.find("line 1\n"), 7, "one\n");
                return t.replace(t.find("line 8\n"), 7, "eight\n");
            }() },
        { "changes 7 lines apart split", numbered(1, 20),
            [] {
                auto t = numbered(1, 20);
                t.replace(t.find("line 1\n"), 7, "one\n");
                return t.replace(t.find("line 9\n"), 7, "nine\n");
            }() },
        { "long file, three changes", long_old, long_new },
        { "long file rewritten", numbered(1, 300, "old "), numbered(1, 300, "new ") },
        { "empty lines", "a\n\n\nb\n", "a\n\nb\n\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t git_added = 0, git_removed = 0;
        auto expected = git_rows(c.old_text, c.new_text, git_added, git_removed);
        auto rows = diff::unified(c.old_text, c.new_text);
        EXPECT_EQ(show(rows), expected);
        // Counts of 0 and 0 leave the counting to diff::files, so the checks below compare its own
        // totals with git's signs.
        auto files = diff::files({ qvx_api::FileDiff { "/p/f", c.old_text, c.new_text, 0, 0 } }, "/p");
        // Equal texts must still yield one entry, with no rows and zero counts. The assertion is
        // fatal because the next lines index the list.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].additions, git_added);
        EXPECT_EQ(files[0].deletions, git_removed);
    }
}

TEST(LineDiff, RulesOfItsOwn)
{
    struct Case {
        char const* name;
        std::string old_text, new_text;
        std::vector<std::string> rows;
    };
    // Expected rows are written by hand, as git can't serve as the reference for these. An empty
    // list means no hunk at all, and an empty side is headed "0,0". A final line feed closes a
    // line and opens none, so "a\n" is one line and "a\n\n" two.
    Case const cases[] = {
        // git reports a missing final newline as a change; the pane does not.
        { "only the final newline differs", "a\nb", "a\nb\n", {} },
        { "a line without newline gains one after it", "a", "a\nb",
            { "@@ -1,1 +1,2 @@", " 1|1|a", "+.|2|b" } },
        // With equal-length answers the removal comes first.
        { "swapped lines", "x\ny\n", "y\nx\n", { "@@ -1,2 +1,2 @@", "-1|.|x", " 2|1|y", "+.|2|x" } },
        { "new file of three lines", "", "a\nb\nc\n", { "@@ -0,0 +1,3 @@", "+.|1|a", "+.|2|b", "+.|3|c" } },
        { "deleted file of three lines", "a\nb\nc\n", "",
            { "@@ -1,3 +0,0 @@", "-1|.|a", "-2|.|b", "-3|.|c" } },
        { "two final line feeds make an empty line", "a\n", "a\n\n",
            { "@@ -1,1 +1,2 @@", " 1|1|a", "+.|2|" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(diff::unified(c.old_text, c.new_text)), c.rows);
    }
}

TEST(LineDiff, AMiddlePastTheTableCapIsAllRemovedThenAllAdded)
{
    auto expect_table = [](int n, int m, bool table) {
        SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(m));
        // Every other line is shared, so the table finds context rows and the cheap form none.
        std::string a, b;
        // Odd lines match at the same index and even ones differ by "old" and "new". Two texts of
        // 2000 lines thus share 1000 lines that a real comparison can find.
        for (int i = 0; i < n; ++i)
            a += (i % 2 ? "same " : "old ") + std::to_string(i) + "\n";
        for (int i = 0; i < m; ++i)
            b += (i % 2 ? "same " : "new ") + std::to_string(i) + "\n";
        // The shared first and last lines frame the differing middle, so n and m are the sizes of
        // the middle alone. They are also the two context rows that remain when nothing inside is
        // matched.
        auto rows = diff::unified("top\n" + a + "bottom\n", "top\n" + b + "bottom\n");
        std::size_t context = 0, removed = 0, added = 0, first_added = 0;
        for (std::size_t v = 0; v < rows.size(); ++v) {
            context += rows[v].kind == RowKind::context;
            removed += rows[v].kind == RowKind::removed;
            // The post-increment both counts the row and detects the first addition, whose index
            // is kept to look at the row before it.
            if (rows[v].kind == RowKind::added && added++ == 0)
                first_added = v;
        }
        // More than two context rows means matches were found beyond "top" and "bottom".
        if (table) {
            EXPECT_GT(context, 2u);
        } else {
            EXPECT_EQ(removed, static_cast<std::size_t>(n));
            EXPECT_EQ(added, static_cast<std::size_t>(m));
            EXPECT_EQ(rows[first_added - 1].kind, RowKind::removed)
                << "all removals come before the additions";
            // With no context inside the middle a single hunk spans both files, and its counts
            // include the two framing lines: for 2001 by 2000 it reads "@@ -1,2003 +1,2002 @@".
            EXPECT_EQ(
                show(rows[0]), "@@ -1," + std::to_string(n + 2) + " +1," + std::to_string(m + 2) + " @@");
        }
    };
    // The pair holds the limit from both sides: 2000 by 2000 is still compared line by line, and
    // one more old line tips it into the cheap form. A change of the cap has to change these
    // numbers too.
    expect_table(2000, 2000, true);
    expect_table(2001, 2000, false);
}

TEST(ChangedFiles, PathsCountsAndMergedRecords)
{
    // The two records of a.rs are kept apart by another file, so merging can't rely on neighbours.
    // The last path begins with the same characters as the project folder without lying in it, and
    // the second is relative already.
    std::vector<qvx_api::FileDiff> records {
        { "/work/p/src/a.rs", "x\n", "y\n", 0, 0 },
        { "other/b.rs", "", "1\n2\n", 5, 0 },
        { "/work/p/src/a.rs", "m\n", "m\nn\n", 0, 0 },
        { "/work/pp/c.rs", "", "c\n", 0, 0 },
    };
    auto first_rows = diff::unified("x\n", "y\n");
    auto files = diff::files(std::move(records), "/work/p/");
    // Four records give three files, each at the place of its first record.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, "src/a.rs");
    // Totals add up over the merged records: "y" and "n" are added, "x" is removed.
    EXPECT_EQ(files[0].additions, 2u);
    EXPECT_EQ(files[0].deletions, 1u);
    auto merged = show(*files[0].rows);
    EXPECT_EQ(merged,
        (std::vector<std::string> {
            "@@ -1,1 +1,1 @@", "-1|.|x", "+.|1|y", "@@ -1,1 +1,2 @@", " 1|1|m", "+.|2|n" }))
        << "each record keeps its own headers and numbers";
    EXPECT_EQ(files[1].path, "other/b.rs");
    EXPECT_EQ(files[1].additions, 5u) << "counts given by the engine stand";
    EXPECT_EQ(files[1].deletions, 0u);
    EXPECT_EQ(files[2].path, "/work/pp/c.rs") << "a sibling folder is not inside the project";

    auto copy = files[0];
    EXPECT_EQ(copy.rows.get(), files[0].rows.get()) << "copies share their rows";
    auto lossy = diff::files({ { "/p\xff/a", "", "a\n", 0, 0 } }, "/p\xff");
    EXPECT_EQ(lossy[0].path, "/p\xff/a") << "an invalid folder name is replaced before it is compared";
}

using test_support::json;

std::string tool(std::string_view name, std::string_view status, std::string_view state)
{
    // The state argument is spliced into the "state" object after the status, so callers pass bare
    // members such as "input":{...} without outer braces. Nothing is escaped here; the arguments
    // must be valid JSON text already.
    return R"({"type":"tool","tool":")" + std::string(name) + R"(","state":{"status":")" + std::string(status)
        + "\"," + std::string(state) + "}}";
}

std::string message(std::string_view id, std::vector<std::string> const& parts)
{
    std::string out = R"({"info":{"id":")" + std::string(id) + R"("},"parts":[)";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? "," : "") + parts[i];
    return out + "]}";
}

TEST(ToolCallChanges, EditsWritesChainsAndTheRevertMarker)
{
    // The first message mixes calls that count with ones that must vanish: an edit still running,
    // one whose old and new strings are equal, a read and a text part. The a.rs edits continue in
    // the second message, and the last message has no parts at all.
    auto messages = json("["
        + message("m1",
            { tool("write", "completed", R"("input":{"filePath":"/p/w.txt","content":"one\n"})"),
                tool("edit", "completed",
                    R"("input":{"filePath":"/p/w.txt","oldString":"zzz","newString":"two"})"),
                tool(
                    "edit", "completed", R"("input":{"filePath":"/p/a.rs","oldString":"x","newString":"y"})"),
                tool("edit", "running", R"("input":{"filePath":"/p/r.rs","oldString":"x","newString":"y"})"),
                tool("edit", "completed",
                    R"("input":{"filePath":"/p/same.rs","oldString":"s","newString":"s"})"),
                tool("read", "completed", R"("input":{"filePath":"/p/read.rs"})"),
                R"({"type":"text","text":"hello"})" })
        + ","
        + message("m2",
            { tool("edit", "completed", R"("input":{"filePath":"/p/a.rs","oldString":"y","newString":"z"})"),
                tool("edit", "completed", R"("input":{"filePath":"/p/n.rs","newString":"fresh\nlines"})"),
                tool("patch", "completed",
                    R"("input":{},"metadata":{"filediff":{"file":"/p/m.rs","before":"b","after":"c"}})") })
        + ","
        + message("m3",
            { tool(
                "edit", "completed", R"("input":{"filePath":"/p/late.rs","oldString":"","newString":"x"})") })
        + "," + R"({"info":{"id":"m4"}})" + "]");

    auto all = diff::from_tool_calls(messages, std::nullopt);
    std::vector<std::string> shown;
    for (auto const& d : all)
        shown.push_back(d.file + ": " + d.before + " -> " + d.after);
    // The second a.rs edit starts from the "y" the first one left, so the two join into "x -> z"
    // at the first one's place. The edit of w.txt looks for "zzz", which isn't what the write
    // left, and stays a record of its own.
    EXPECT_EQ(shown,
        (std::vector<std::string> {
            "/p/w.txt:  -> one\n",
            "/p/w.txt: zzz -> two",
            "/p/a.rs: x -> z",
            "/p/n.rs:  -> fresh\nlines",
            "/p/m.rs: b -> c",
            "/p/late.rs:  -> x",
        }));

    // Of the six records above only late.rs comes from m3, so five remain.
    auto rewound = diff::from_tool_calls(messages, std::string_view("m3"));
    EXPECT_EQ(rewound.size(), 5u) << "the revert message and later ones are left out";
    EXPECT_TRUE(diff::from_tool_calls(json(R"({"not":"a list"})"), std::nullopt).empty());

    // The two w.txt records merge into one file here, which puts n.rs at index 2 behind w.txt and
    // a.rs.
    auto files = diff::files(std::move(all), "/p");
    EXPECT_EQ(files[0].path, "w.txt");
    EXPECT_EQ(
        show(*files[2].rows), (std::vector<std::string> { "@@ -0,0 +1,2 @@", "+.|1|fresh", "+.|2|lines" }))
        << "an edit without oldString is pure additions numbered from 1";
}

}
