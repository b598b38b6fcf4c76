// The emulator against hostile output: control sequences with more parameters than libvterm keeps and
// long string sequences, whole and split at every byte, leave the screen as if they were not there;
// only the queries the terminal answers get an answer; and a fuzz run of random bytes and sequences,
// fed in random pieces with resizes and scrolling between them, never breaks it
// (QVX_TERMINAL_FUZZ_ROUNDS sets how many rounds, QVX_TERMINAL_FUZZ_SEED the first seed).

#include <app/terminal/emulator.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using terminal::Emulator;

// Row `row` as text, blanks as spaces, trailing blanks cut.
std::string row_text(Emulator const& e, int row)
{
    std::string out;
    for (int c = 0; c < e.cols(); ++c) {
        auto cell = e.cell(row, c);
        if (!cell)
            break;
        if (!cell->right_half)
            out += cell->text.empty() ? std::string(" ") : cell->text;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string params(int n, std::string const& each, char separator = ';')
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? std::string(1, separator) : std::string()) + each;
    return out;
}

struct Seen {
    std::string row0 = {}, row1 = {};
    std::pair<int, int> cursor = {};
    bool bold = false; // the cell at the cursor's left
    std::string replies = {};
    friend bool operator==(Seen const&, Seen const&) = default;
};

std::ostream& operator<<(std::ostream& os, Seen const& s)
{
    return os << "rows [" << s.row0 << "] [" << s.row1 << "] cursor " << s.cursor.first << ","
              << s.cursor.second << (s.bold ? " bold" : "") << " replies "
              << testing::PrintToString(s.replies);
}

// What the bytes leave, fed in pieces cut at `cuts`.
Seen after(std::string const& bytes, std::vector<std::size_t> cuts = {})
{
    Emulator e(5, 40, 100);
    std::size_t at = 0;
    cuts.push_back(bytes.size());
    for (auto cut : cuts) {
        e.feed(std::string_view(bytes).substr(at, cut - at));
        at = cut;
    }
    Seen s { row_text(e, 0), row_text(e, 1), e.cursor(), false, e.take_replies() };
    if (s.cursor.second > 0)
        s.bold = e.cell(s.cursor.first, s.cursor.second - 1)->bold;
    return s;
}

// The same whole and split once at every byte.
void expect_everywhere(std::string const& bytes, Seen const& want, std::string const& name)
{
    EXPECT_EQ(after(bytes), want) << name << " whole";
    for (std::size_t cut = 1; cut < bytes.size(); ++cut)
        ASSERT_EQ(after(bytes, { cut }), want) << name << " split at " << cut;
    std::vector<std::size_t> each;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        each.push_back(i);
    EXPECT_EQ(after(bytes, each), want) << name << " a byte at a time";
}

TEST(TerminalSequences, TooManyParametersOrAStringLeaveTheScreenAsIfTheyWereNotThere)
{
    struct Case {
        std::string name, bytes;
        Seen want;
    };
    std::string const huge(3000, 't');
    for (auto const& c : {
             // The seventeenth parameter is where libvterm 0.1.4 writes past its array.
             Case { "17 parameters", "\x1b[" + params(17, "1") + "mafter", { "after", "", { 0, 5 } } },
             Case { "16 parameters apply", "\x1b[" + params(15, "0") + ";1mafter",
                 { "after", "", { 0, 5 }, true } },
             Case { "sub-parameters count", "\x1b[" + params(40, "1", ':') + "mX", { "X", "", { 0, 1 } } },
             Case { "any final byte", "ab\x1b[" + params(30, "2") + "Hc", { "abc", "", { 0, 3 } } },
             Case { "a private one", "\x1b[?" + params(20, "1049") + "hX", { "X", "", { 0, 1 } } },
             Case {
                 "huge numbers", "\x1b[" + params(64, "99999999999999999999") + "@X", { "X", "", { 0, 1 } } },
             Case { "with intermediates", "\x1b[" + params(17, "1") + " $mX", { "X", "", { 0, 1 } } },
             // The controls in it still act, as they do in any sequence.
             Case { "a line feed inside", "a\x1b[" + params(10, "1") + "\n" + params(10, "1") + "mb",
                 { "a", " b", { 1, 2 } } },
             Case { "ended by an invalid byte", "\x1b[" + params(20, "1") + "?x", { "x", "", { 0, 1 } } },
             Case { "ended by ESC", "\x1b[" + params(20, "1") + "\x1b[2Cx", { "  x", "", { 0, 3 } } },
             Case { "ended by CAN", "\x1b[" + params(20, "1") + "\x18x", { "x", "", { 0, 1 } } },
             Case { "then a good one", "\x1b[" + params(17, "1") + "m\x1b[1mB", { "B", "", { 0, 1 }, true } },
             Case { "a long title",
                 "\x1b]0;" + huge
                     + "\x07"
                       "after",
                 { "after", "", { 0, 5 } } },
             Case { "a title ended by ST", "\x1b]2;" + huge + "\x1b\\after", { "after", "", { 0, 5 } } },
             Case { "a long DCS", "\x1bP" + huge + "\x1b\\after", { "after", "", { 0, 5 } } },
             Case { "a string left by another sequence", "\x1b]0;title\x1b[2Cx", { "  x", "", { 0, 3 } } },
             Case { "a string left by CAN", "\x1b]0;title\x18x", { "x", "", { 0, 1 } } },
             Case { "a line feed in a string", "a\x1b]0;ti\ntle\x07x", { "a", " x", { 1, 2 } } },
             Case { "ESC ESC in a string", "\x1b]0;ti\x1b\x1b[2Cx", { "  x", "", { 0, 3 } } },
             // libvterm 0.1.4 moves the cursor back for these, off the screen from the first column.
             Case { "a C1 control in UTF-8",
                 "ab\xc2\x9b"
                 "c\xc2\x80\xc2\x9f"
                 "d",
                 { "abcd", "", { 0, 4 } } },
             Case { "one at the start",
                 "\xc2\x9b"
                 "x\xc2\xa9",
                 { "x\xc2\xa9", "", { 0, 2 } } },
             // A lone first byte is left out; what follows a control is then a stray second byte.
             Case { "one around a control",
                 "\xc2\x7f\x85"
                 "a\xc2\n\x9b"
                 "b",
                 { "\xef\xbf\xbd"
                   "a",
                     "  \xef\xbf\xbd"
                     "b",
                     { 1, 4 } } },
             // REP, which libvterm 0.1.4 would loop on for ever after a character without width.
             Case { "a repeat", "ab\x1b[3bc", { "abbbbc", "", { 0, 6 } } },
             Case { "a repeat of a wide character", "\xe4\xb8\xad\x1b[3b.",
                 { "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad.", "", { 0, 7 } } },
             Case { "a repeat to the end of the row", "a\x1b[99bc", { std::string(40, 'a'), "c", { 1, 1 } } },
             Case { "a repeat with nothing before", "\x1b[b\xe2\x80\x8b\x1b[5bx", { "x", "", { 0, 1 } } },
             Case { "an escape's intermediate before [", "\x1b([" + params(17, "1") + "mX",
                 { "X", "", { 0, 1 } } },
         }) {
        expect_everywhere(c.bytes, c.want, c.name);
    }
    // libvterm 0.1.4 copies a title it gets in one write onto its stack.
    EXPECT_EQ(after("\x1b]0;" + std::string(std::size_t(32) << 20, 't')
                  + "\x07"
                    "after"),
        (Seen { "after", "", { 0, 5 } }));
}

TEST(TerminalSequences, OnlyTheDeviceAttributesAndTheStatusAndCursorReportsAreAnswered)
{
    struct Case {
        std::string query, answer;
    };
    for (auto const& c : {
             Case { "\x1b[c", "\x1b[?1;2c" },
             Case { "\x1b[0c", "\x1b[?1;2c" },
             Case { "\x1b[;1c", "\x1b[?1;2c" },
             Case { "\x1b[1c", "" },
             Case { "\x1b[>c", "" },
             Case { "\x1b[=c", "" },
             Case { "\x1b[5n", "\x1b[0n" },
             Case { "abc\x1b[6n", "\x1b[1;4R" },
             Case { "abc\x1b[2;7H\x1b[6n", "\x1b[2;7R" },
             Case { "\x1b[?6n", "" },
             Case { "\x1b[?5n", "" },
             Case { "\x1b[n", "" },
             Case { "\x1b[1 n", "" },
             Case { "\x1b[?1$p", "" },
             Case { "\x1b[4$p", "" },
             Case { "\x1bP$qm\x1b\\", "" },
             Case { "\x1b[5n\x1b[c\x1b[6n", "\x1b[0n\x1b[?1;2c\x1b[1;1R" },
         }) {
        auto whole = after(c.query);
        EXPECT_EQ(whole.replies, c.answer) << testing::PrintToString(c.query);
        for (std::size_t cut = 1; cut < c.query.size(); ++cut)
            EXPECT_EQ(after(c.query, { cut }).replies, c.answer)
                << testing::PrintToString(c.query) << " split at " << cut;
    }
}

std::uint64_t env_number(char const* name, std::uint64_t otherwise)
{
    char const* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

// One round's output: random bytes, text with wide characters, and sequences of every kind with
// long or broken parameter lists and strings.
std::string hostile(std::mt19937_64& rng)
{
    auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
    auto number = [&] {
        switch (pick(4)) {
        case 0:
            return std::string();
        case 1:
            return std::to_string(pick(10));
        case 2:
            return std::to_string(pick(70000));
        default:
            return std::string(1 + pick(30), static_cast<char>('0' + pick(10)));
        }
    };
    std::string out;
    auto pieces = 1 + pick(60);
    for (std::size_t p = 0; p < pieces; ++p) {
        switch (pick(10)) {
        case 0: // any bytes
            for (auto n = pick(200); n--;)
                out += static_cast<char>(rng());
            break;
        case 1: // text, wide characters and line ends
            for (auto n = pick(100); n--;) {
                static char const* const words[] = { "word ", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\r\n",
                    "\t", "\xe2\x80\x8b", "e\xcc\x81", "\xc2\x9b", "\b" };
                out += words[pick(std::size(words))];
            }
            break;
        case 2:
        case 3:
        case 4: { // CSI
            out += "\x1b[";
            if (pick(3) == 0)
                out += "?>=<"[pick(4)];
            auto count = pick(4) == 0 ? pick(300) : pick(20);
            for (std::size_t i = 0; i < count; ++i)
                out += (i ? std::string(1, pick(4) ? ';' : ':') : std::string()) + number();
            if (pick(4) == 0)
                out += static_cast<char>(0x20 + pick(16));
            if (pick(20))
                out += static_cast<char>(0x40 + pick(0x3f));
            break;
        }
        case 5: { // OSC or DCS, of any length, ended or not
            out += pick(2) ? "\x1b]" : "\x1bP";
            out += std::to_string(pick(120)) + ";";
            auto length = pick(8) == 0 ? pick(70000) : pick(300);
            for (std::size_t i = 0; i < length; ++i)
                out += static_cast<char>(0x20 + pick(0x5f));
            static char const* const ends[] = { "\x07", "\x1b\\", "\x1b[", "\x18", "" };
            out += ends[pick(std::size(ends))];
            break;
        }
        case 6: { // escapes
            out += '\x1b';
            for (auto n = pick(3); n--;)
                out += static_cast<char>(0x20 + pick(16));
            out += static_cast<char>(0x30 + pick(0x4f));
            break;
        }
        case 7: { // the modes and screens programs switch
            static char const* const modes[] = { "\x1b[?1049h", "\x1b[?1049l", "\x1b[?25l", "\x1b[?25h",
                "\x1b[?1h", "\x1b[?2004h", "\x1b[r", "\x1b[3;4r", "\x1b[2J", "\x1b[3J", "\x1b[L", "\x1b[99M",
                "\x1b[99@", "\x1b[99P", "\x1b[99X", "\x1bM",
                "\x1b"
                "c",
                "\x1b[38;2;1;2;3;48;5;200m", "\x1b[4:3m", "\x1b[99999;99999H", "\x1b[6n", "\x1b[c",
                "\x1b[5n" };
            out += modes[pick(std::size(modes))];
            break;
        }
        default: // many lines, to push lines into the scrollback
            for (auto n = pick(40); n--;)
                out += "line\r\n";
        }
    }
    return out;
}

void check_readable(Emulator const& e)
{
    ASSERT_GE(e.rows(), 2);
    ASSERT_GE(e.cols(), 10);
    auto [row, col] = e.cursor();
    ASSERT_GE(row, 0);
    ASSERT_LT(row, e.rows());
    ASSERT_GE(col, 0);
    ASSERT_LE(col, e.cols());
    ASSERT_LE(e.scrolled_back(), static_cast<int>(e.kept()));
    // A line kept from a narrower screen has fewer cells.
    std::size_t text = 0;
    for (int r = 0; r < e.rows(); ++r)
        for (int c = 0; c < e.cols(); ++c)
            if (auto cell = e.cell(r, c))
                text += cell->text.size();
    EXPECT_LE(text, std::size_t(e.rows() * e.cols()) * 4 * 6);
}

TEST(TerminalSequences, FuzzedOutputInRandomPiecesNeverBreaksTheScreen)
{
    auto rounds = env_number("QVX_TERMINAL_FUZZ_ROUNDS", 300);
    auto seed = env_number("QVX_TERMINAL_FUZZ_SEED", 20261217);
    for (std::uint64_t round = 0; round < rounds; ++round) {
        std::mt19937_64 rng(seed + round);
        SCOPED_TRACE("seed " + std::to_string(seed + round));
        auto size = [&] {
            int rows = 2 + static_cast<int>(rng() % 40);
            return std::pair { rows, 10 + static_cast<int>(rng() % 120) };
        };
        auto [rows, cols] = size();
        Emulator e(rows, cols, 50);
        for (int part = 0; part < 8; ++part) {
            auto bytes = hostile(rng);
            for (std::size_t at = 0; at < bytes.size();) {
                auto n = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 5000);
                e.feed(std::string_view(bytes).substr(at, n));
                at += n;
            }
            auto replies = e.take_replies();
            // Answers are only ever ones the terminal gives.
            for (std::size_t at = 0; (at = replies.find('\x1b', at)) != std::string::npos; ++at)
                ASSERT_EQ(replies.compare(at, 2, "\x1b["), 0) << testing::PrintToString(replies);
            switch (rng() % 4) {
            case 0: {
                auto [r, c] = size();
                e.set_size(r, c);
                break;
            }
            case 1:
                e.set_scrolled_back(static_cast<int>(rng() % 100));
                break;
            default:
                break;
            }
            check_readable(e);
            if (HasFatalFailure())
                return;
        }
    }
}

}
