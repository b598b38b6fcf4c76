/*
 * Checks the parser against a trace file of inputs and expected messages, and against events too
 * large to keep. Each trace input is parsed whole, then in two pieces at every possible cut, then
 * in random small pieces, and the printed messages must not change. `load` reads the cases, `run`
 * parses the pieces with a fresh parser, and `print` makes the messages comparable as text.
 */
#include <sdk/sse_parser.hpp>

#include <base/text.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> expected;
};

std::string unescape(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            out += '\0';
            break;
        case 'x':
            // Exactly two hex digits are expected after the x: "\x41" gives 'A', and i moves past
            // both digits.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A "case " line has to come before the first "> " or "= " line, since those add to the last case.
// Input lines are joined without a newline, so the trace spells out each line end as an escape.
// Lines with another start are ignored.
std::vector<Case> load(char const* path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("case "))
            cases.push_back({ line.substr(5), {}, {} });
        else if (line.starts_with("> "))
            cases.back().input += unescape(line.substr(2));
        else if (line.starts_with("= "))
            cases.back().expected.push_back(line.substr(2));
    }
    return cases;
}

// An absent event or id prints as a bare dash, while an empty one prints as a quoted empty string,
// so the two stay distinct.
std::string print(velquin::events::SseMessage const& m)
{
    auto q = [](std::string const& s) { return base::text::quoted(s); };
    return q(m.data) + " " + (m.event ? q(*m.event) : "-") + " " + (m.id ? q(*m.id) : "-");
}

std::vector<std::string> run(std::vector<std::string_view> const& pieces)
{
    velquin::events::SseParser parser;
    std::vector<velquin::events::SseMessage> messages;
    for (auto piece : pieces)
        parser.feed(piece, messages);
    std::vector<std::string> lines;
    for (auto const& m : messages)
        lines.push_back(print(m));
    return lines;
}

}

TEST(SseParser, TraceCasesGiveTheSameMessagesWhereverTheBodyIsCut)
{
    auto cases = load("sdk/testdata/sse_parser.trace");
    ASSERT_FALSE(cases.empty());
    // The fixed seed makes a failing split come up again on the next run.
    std::mt19937 random(7);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view in = c.input;
        auto whole = run({ in });
        ASSERT_EQ(whole, c.expected);
        // Both ends are included, so an empty first or second chunk is tried too.
        for (std::size_t cut = 0; cut <= in.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            ASSERT_EQ(run({ in.substr(0, cut), in.substr(cut) }), whole);
        }
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string_view> pieces;
            std::string_view rest = in;
            while (!rest.empty()) {
                std::size_t n = std::uniform_int_distribution<std::size_t>(1, 4)(random);
                pieces.push_back(rest.substr(0, n));
                // The piece may be shorter than n at the end, and remove_prefix past the end is
                // undefined.
                rest.remove_prefix(std::min(n, rest.size()));
            }
            ASSERT_EQ(run(pieces), whole);
        }
    }
}

TEST(SseParser, AnEventPastTheLimitIsDroppedAndTheNextOneRead)
{
    // 100 MB of one data line, a megabyte at a time, then an ordinary event; and a block of many
    // short data lines that together pass the limit.
    std::string const mega(1 << 20, 'x');
    struct Case {
        std::string name;
        std::string head;
        std::string line;
        std::size_t times;
    };
    // Both cases pass the 64 MiB limit at the 64th piece: the first in m_line, through the 6 bytes
    // of "data: ", the second in m_data, through the joining newlines.
    Case const cases[] = {
        { "one long line", "id: 1\ndata: ", mega, 100 },
        { "many lines", "id: 1\n", "data: " + mega + "\n", 100 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        velquin::events::SseParser parser;
        std::vector<velquin::events::SseMessage> out;
        parser.feed(c.head, out);
        for (std::size_t k = 0; k < c.times; ++k)
            parser.feed(c.line, out);
        parser.feed("\n\nid: 2\ndata: {\"after\":true}\n\n", out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_TRUE(out[0].oversized);
        EXPECT_EQ(out[0].data, "");
        EXPECT_EQ(out[0].id, "1");
        EXPECT_FALSE(out[1].oversized);
        EXPECT_EQ(out[1].data, R"({"after":true})");
        EXPECT_EQ(out[1].id, "2");
    }
}
