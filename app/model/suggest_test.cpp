// A composer text read as a slash command and its arguments.

#include <app/model/suggest.hpp>

#include <gtest/gtest.h>

namespace {

TEST(SplitCommand, TheNameAfterTheSlashAndTheRestTrimmed)
{
    struct Case {
        std::string_view text;
        std::optional<suggest::SplitCommand> split;
    };
    // The first five rows give none: nothing after the slash, before or after trimming, white
    // space straight after it, an empty text, and a slash that is not first. In the others only
    // white space ends the name, so "/a/b c" keeps its second slash.
    Case const cases[] = {
        { "/", std::nullopt },
        { "/   ", std::nullopt },
        { "/ review", std::nullopt },
        { "", std::nullopt },
        { "please /review", std::nullopt },
        { "/clear", suggest::SplitCommand { "clear", "" } },
        { "  /clear  ", suggest::SplitCommand { "clear", "" } },
        { " /review\n  first line\nsecond line  ",
            suggest::SplitCommand { "review", "first line\nsecond line" } },
        { "/a/b c", suggest::SplitCommand { "a/b", "c" } },
        { "/Name\u3000rest",
            suggest::SplitCommand { "Name", "rest" } }, // any Unicode white space ends the name
        { "/r\u00e9sum\u00e9 x", suggest::SplitCommand { "r\u00e9sum\u00e9", "x" } },
    };
    for (auto const& c : cases) {
        // Names the text in a failure, which the comparison alone does not show.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(suggest::split_command(c.text), c.split);
    }
}

}
