/*
 * Checks that the lines found don't depend on where the bytes are cut, and that a finished line
 * leaves no memory reserved in the reader. lines_of runs one text through a new reader in two
 * feeds and a finish, and the table test repeats that for every cut.
 */
#include <app/automation/framing.hpp>

#include <gtest/gtest.h>

namespace {

using automation::Line;
using automation::LineReader;

// Every line of the text, however the bytes are cut.
std::vector<std::string> lines_of(std::string_view text, std::size_t cap, std::size_t cut)
{
    LineReader reader(cap);
    std::vector<Line> out;
    reader.feed(text.substr(0, cut), out);
    reader.feed(text.substr(cut), out);
    if (auto last = reader.finish())
        out.push_back(*last);
    std::vector<std::string> shown;
    for (auto const& l : out)
        shown.push_back(l.too_long ? "<too long>" : l.text);
    return shown;
}

TEST(AutomationFraming, SplitsLinesWhereverTheBytesAreCut)
{
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    // The table runs with a cap of 8: "12345678" just fits, a ninth digit makes the line too long,
    // and 24 digits are still reported only once.
    Case const cases[] = {
        { "a\nb\n", { "a", "b" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "a\r\r\n", { "a\r" } },
        { "\n\n", { "", "" } },
        { "a\nlast", { "a", "last" } },
        { "x\r", { "x" } },
        { "12345678\nok\n", { "12345678", "ok" } },
        { "123456789\nok\n", { "<too long>", "ok" } },
        { "123456789012345678901234\nok", { "<too long>", "ok" } },
        { "123456789", { "<too long>" } },
    };
    for (auto const& c : cases)
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            SCOPED_TRACE(std::string(c.text) + " cut at " + std::to_string(cut));
            EXPECT_EQ(lines_of(c.text, 8, cut), c.lines);
        }
}

TEST(AutomationFraming, KeepsNothingOfALineOnceItIsDone)
{
    std::size_t const cap = std::size_t(1) << 20;
    std::string const piece(8192, 'x');
    for (std::size_t size : { cap / 2, cap * 2 }) {
        SCOPED_TRACE(size);
        LineReader reader(cap);
        std::vector<Line> out;
        // Half the cap takes 64 pieces and stays a normal line; twice the cap takes 256, and the
        // 129th turns it into a too-long one.
        for (std::size_t fed = 0; fed < size; fed += piece.size())
            reader.feed(piece, out);
        reader.feed("\n", out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].too_long, size > cap);
        EXPECT_LT(reader.held(), 64u);
    }
}

}
