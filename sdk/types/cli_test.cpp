// The decode probe end to end: the built velquin-cli reads a record from its standard
// input by type name and writes it back, or tells why not, through its exit code.

#include <tests/support/child.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Tests sit in build/tests/, programs in build/bin/.
fs::path probe()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "velquin-cli";
}

// The probe with these words as its arguments; what it writes on standard error is not compared.
test_support::Finished run_probe(std::string const& words, std::string const& input)
{
    std::vector<std::string> args;
    for (auto word : std::views::split(std::string_view(words), ' '))
        args.emplace_back(std::string_view(word));
    return test_support::run_to_end(probe(), args, input, test_support::Child::Errors::discarded);
}

}

TEST(DecodeProbe, ReadsSessionsFromTextAndFromValues)
{
    ASSERT_TRUE(fs::exists(probe())) << probe();
    std::string const session
        = R"({"id":"ses_1","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1,"updated":2}})";
    std::string const written
        = R"({"id":"ses_1","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1.0,"updated":2.0}})";
    std::string const repeated
        = R"({"id":"a","id":"b","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1,"updated":2}})";
    struct Case {
        std::string args;
        std::string input;
        int code;
        std::string out;
    };
    Case const cases[] = {
        { "decode Session", session + "\n", 0, written + "\n" },
        { "decode-value Session", session, 0, written + "\n" },
        { "decode Session", R"({"id":"ses_1"})", 1, "missing field `projectID` at line 1 column 14\n" },
        { "decode-value Session", R"({"id":"ses_1"})", 1, "missing field `projectID`\n" },
        { "decode Session", repeated, 1, "duplicate field `id` at line 1 column 14\n" },
        { "decode-value Session", repeated, 0,
            R"({"id":"b","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1.0,"updated":2.0}})"
            "\n" },
        { "decode Session", "{\"id\":", 1, "EOF while parsing a value at line 1 column 6\n" },
        { "decode-value Session", "{\"id\":", 1, "EOF while parsing a value at line 1 column 6\n" },
        { "decode NoSuchType", session, 2, "" },
        { "decode-value NoSuchType", session, 2, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args + " < " + c.input);
        auto r = run_probe(c.args, c.input);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
    }
}
