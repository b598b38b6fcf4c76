// The emulator against hostile output: control sequences with more parameters than libvterm keeps and
// long string sequences, whole and split at every byte, leave the screen as if they were not there;
// only the queries the terminal answers get an answer; and a fuzz run of random bytes and sequences,
// fed in random pieces with resizes and scrolling between them, never breaks it nor leaves text that is
// not UTF-8 (QVX_TERMINAL_FUZZ_ROUNDS sets how many rounds, QVX_TERMINAL_FUZZ_SECONDS for how long
// instead, QVX_TERMINAL_FUZZ_SEED the first seed); and the
// same output, and output that moves what is on the screen, leaves every cell as libvterm's own
// screen leaves it.

#include <app/terminal/emulator.hpp>
#include <app/terminal/guard.hpp>
#include <app/terminal/terminal.hpp>

#include <base/text.hpp>

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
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
        // A view row can have fewer cells than the screen is wide, and `cell` then gives none. The
        // text ends there instead of being padded.
        if (!cell)
            break;
        // A wide character's text sits in its left cell. Without skipping the right half, which
        // has no text of its own, each wide character would be followed by a space that is not on
        // the screen.
        if (!cell->right_half)
            out += cell->text.empty() ? std::string(" ") : cell->text;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Repeats one parameter with the separator between the copies only: params(3, "1") gives "1;1;1",
// and ':' as the separator makes them sub-parameters. A count of 0 gives an empty list.
std::string params(int n, std::string const& each, char separator = ';')
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? std::string(1, separator) : std::string()) + each;
    return out;
}

// What one run is judged by. The defaults let a case name only its rows and cursor, and leaving
// out the rest is itself a check: no bold cell and no reply. The tests that send SGR 1 in a
// sequence to be dropped rely on that, since an applied 1 would show as bold.
struct Seen {
    std::string row0 = {}, row1 = {};
    std::pair<int, int> cursor = {};
    bool bold = false; // the cell at the cursor's left
    std::string replies = {};
    friend bool operator==(Seen const&, Seen const&) = default;
};

// GoogleTest prints both sides of a failed comparison through this. The replies go through
// PrintToString because they hold escape sequences, which would otherwise act on the terminal that
// shows the test's log.
std::ostream& operator<<(std::ostream& os, Seen const& s)
{
    return os << "rows [" << s.row0 << "] [" << s.row1 << "] cursor " << s.cursor.first << ","
              << s.cursor.second << (s.bold ? " bold" : "") << " replies "
              << testing::PrintToString(s.replies);
}

// What the bytes leave, fed in pieces cut at `cuts`.
Seen after(std::string const& bytes, std::vector<std::size_t> cuts = {})
{
    // A fresh emulator for each call, so no half-read sequence or pen from one way of cutting the
    // bytes reaches the next. The expected cursors and wraps in the cases depend on the 40
    // columns.
    Emulator e(5, 40, 100);
    std::size_t at = 0;
    // The end of the bytes is the last cut, so the loop also feeds the tail, and no cuts at all
    // means one whole write. The cuts have to ascend, since each piece is `cut - at` long: "abc"
    // cut at 1 is fed as "a" and then "bc".
    cuts.push_back(bytes.size());
    for (auto cut : cuts) {
        e.feed(std::string_view(bytes).substr(at, cut - at));
        at = cut;
    }
    Seen s { row_text(e, 0), row_text(e, 1), e.cursor(), false, e.take_replies() };
    // At column 0 there is no cell to the left, so bold stays false there. Anywhere else the cell
    // is on the screen, and the optional can be read without a check.
    if (s.cursor.second > 0)
        s.bold = e.cell(s.cursor.first, s.cursor.second - 1)->bold;
    return s;
}

// The same whole and split once at every byte.
void expect_everywhere(std::string const& bytes, Seen const& want, std::string const& name)
{
    EXPECT_EQ(after(bytes), want) << name << " whole";
    // An assertion, unlike the check before it, so the first bad cut ends this helper. One broken
    // sequence then gives one message instead of one for each byte of a string thousands of bytes
    // long.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut)
        ASSERT_EQ(after(bytes, { cut }), want) << name << " split at " << cut;
    // With a cut after each byte, nothing may depend on seeing two bytes together. This finds what
    // a single split cannot, such as state lost at the second or third cut within one sequence.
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
    // Most of the dropped sequences are made of 1s, so a sequence that was applied after all would
    // leave bold text. The case with sixteen shows the limit from the other side: fifteen 0s and
    // then a 1 must give bold. In "a line feed inside" the line feed falls within a number, so the
    // two runs of ten make nineteen parameters; the sequence is dropped, but the cursor has moved
    // down a row and "b" lands at row 1, column 1. Literals are split where a hex digit follows a
    // \x escape, which would take it in.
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
    // A leading empty parameter counts as 0, so "\x1b[;1c" is answered like "\x1b[c", while an
    // explicit 1 is not. Private markers and intermediates make it another query, which gets
    // silence. The cursor report counts from 1: after "abc" the cursor is at row 0, column 3, and
    // the answer says 1;4. The last case holds that several answers come out in the order of their
    // queries.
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
        // The answer must come once and complete wherever the query is cut, neither doubled by the
        // second piece nor lost with the first.
        for (std::size_t cut = 1; cut < c.query.size(); ++cut)
            EXPECT_EQ(after(c.query, { cut }).replies, c.answer)
                << testing::PrintToString(c.query) << " split at " << cut;
    }
}

std::uint64_t env_number(char const* name, std::uint64_t otherwise)
{
    char const* v = std::getenv(name);
    // An unset or empty variable gives the fallback. Text that does not start with a number reads
    // as 0, which for the number of rounds means that none are run.
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

// One round's output: random bytes (unless `any_bytes` is false), text with wide characters, and
// sequences of every kind with long or broken parameter lists and strings.
std::string hostile(std::mt19937_64& rng, bool any_bytes = true)
{
    // Gives 0 to n - 1, so `n` must not be 0. All choices are drawn from the caller's generator,
    // which is what lets a seed bring a round back.
    auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
    // An empty parameter, one digit, a number up to 69999, or up to thirty copies of one digit.
    // The last kind goes far past what 32 or 64 bits hold, so the parsing of numbers meets
    // overflow.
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
        auto kind = pick(10);
        // Without raw bytes kind 0 becomes text, which then comes up twice in ten instead of once.
        switch (kind == 0 && !any_bytes ? 1 : kind) {
        case 0: // any bytes
            for (auto n = pick(200); n--;)
                out += static_cast<char>(rng());
            break;
        case 1: // text, wide characters and line ends
            for (auto n = pick(100); n--;) {
                // Beside plain and wide text these hold a zero width space, a combining accent, a
                // C1 control written in UTF-8, a value past U+10FFFF, a surrogate and a five-byte
                // form. The last three are not valid UTF-8, so text can be malformed even when
                // `any_bytes` is false.
                static char const* const words[] = { "word ", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\r\n",
                    "\t", "\xe2\x80\x8b", "e\xcc\x81", "\xc2\x9b", "\b", "\xf4\x90\x80\x80", "\xed\xa0\x80",
                    "\xf8\x88\x80\x80\x80" };
                out += words[pick(std::size(words))];
            }
            break;
        case 2:
        case 3:
        case 4: { // CSI
            out += "\x1b[";
            if (pick(3) == 0)
                out += "?>=<"[pick(4)];
            // A quarter of the sequences may have up to 299 parameters, far over the sixteen that
            // are kept. The others have up to 19, so both sides of the limit come up often, and so
            // does an empty list.
            auto count = pick(4) == 0 ? pick(300) : pick(20);
            for (std::size_t i = 0; i < count; ++i)
                out += (i ? std::string(1, pick(4) ? ';' : ':') : std::string()) + number();
            // An intermediate byte, 0x20 to 0x2F, in a quarter of the sequences.
            if (pick(4) == 0)
                out += static_cast<char>(0x20 + pick(16));
            // Any final byte from 0x40 to 0x7E. One time in twenty there is none, and whatever
            // piece comes next is read as more of this sequence.
            if (pick(20))
                out += static_cast<char>(0x40 + pick(0x3f));
            break;
        }
        case 5: { // OSC or DCS, of any length, ended or not
            out += pick(2) ? "\x1b]" : "\x1bP";
            out += std::to_string(pick(120)) + ";";
            auto length = pick(8) == 0 ? pick(70000) : pick(300);
            // Only 0x20 to 0x7E, so the body cannot end the string by itself and the choice of
            // ending below decides how it is left.
            for (std::size_t i = 0; i < length; ++i)
                out += static_cast<char>(0x20 + pick(0x5f));
            // BEL, ST, the start of another sequence, CAN, or nothing. In the last case the string
            // stays open and swallows what follows, possibly into the next write.
            static char const* const ends[] = { "\x07", "\x1b\\", "\x1b[", "\x18", "" };
            out += ends[pick(std::size(ends))];
            break;
        }
        case 6: { // escapes
            out += '\x1b';
            for (auto n = pick(3); n--;)
                out += static_cast<char>(0x20 + pick(16));
            // Final bytes 0x30 to 0x7E include '[', ']' and 'P'. An escape made here can thus open
            // a CSI, OSC or DCS that the next piece goes on with.
            out += static_cast<char>(0x30 + pick(0x4f));
            break;
        }
        case 7: { // the modes and screens programs switch
            // Full resets, regions, erases and counts far larger than the screen are mixed in, so
            // a switch of mode or screen can fall between any of the other pieces.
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

// Every cell's text, and the screen's text the snapshot gives, is UTF-8 whatever the output was.
void check_text(Emulator const& e)
{
    for (int r = 0; r < e.rows(); ++r)
        for (int c = 0; c < e.cols(); ++c)
            if (auto cell = e.cell(r, c)) {
                ASSERT_TRUE(base::text::is_valid_utf8(cell->text))
                    << "row " << r << " col " << c << ": " << testing::PrintToString(cell->text);
            }
    // The snapshot is put together from the cells by other code, so it is checked as well and not
    // taken as valid because the cells are.
    auto text = terminal::screen_text(e);
    ASSERT_TRUE(base::text::is_valid_utf8(text)) << testing::PrintToString(text);
}

// Holds what must be true of the screen after any output. The assertions leave only this function,
// so the caller has to ask HasFatalFailure before it goes on. The least size, 2 by 10, is the
// smallest the fuzz run ever asks for.
void check_readable(Emulator const& e)
{
    ASSERT_GE(e.rows(), 2);
    ASSERT_GE(e.cols(), 10);
    auto [row, col] = e.cursor();
    ASSERT_GE(row, 0);
    ASSERT_LT(row, e.rows());
    ASSERT_GE(col, 0);
    // The column may equal the width, one past the last cell, while the row must lie on the
    // screen.
    ASSERT_LE(col, e.cols());
    ASSERT_LE(e.scrolled_back(), static_cast<int>(e.kept()));
    // A line kept from a narrower screen has fewer cells.
    std::size_t text = 0;
    for (int r = 0; r < e.rows(); ++r)
        for (int c = 0; c < e.cols(); ++c)
            if (auto cell = e.cell(r, c))
                text += cell->text.size();
    // Six is the number of characters libvterm keeps in a cell and four the longest UTF-8 form of
    // one, so a screen of 2 by 10 holds at most 480 bytes. Combining marks piled on one cell must
    // not grow it past that.
    EXPECT_LE(text, std::size_t(e.rows() * e.cols()) * 4 * 6);
    check_text(e);
}

TEST(TerminalText, BytesThatAreNotUtf8AndSurrogatesBecomeTheReplacementCharacter)
{
    std::string const bad = "\xEF\xBF\xBD";
    struct Case {
        std::string name, bytes, row;
    };
    // Each malformed sequence gives one replacement character, not one for each byte: the six
    // bytes from FD on become a single one, and the two halves of a surrogate pair become two. In
    // the case with the combining mark, the accent stays with its "e" and the surrogate after it
    // gets a character of its own.
    for (auto const& c : {
             Case { "past U+10FFFF",
                 "A\xf4\x90\x80\x80"
                 "B",
                 "A" + bad + "B" },
             Case { "a lead byte past F4",
                 "\xf5\x80\x80\x80"
                 "C",
                 bad + "C" },
             Case { "a surrogate", "x\xed\xa0\x80y", "x" + bad + "y" },
             Case { "a surrogate pair", "x\xed\xa0\xbd\xed\xb8\x80y", "x" + bad + bad + "y" },
             Case { "five and six bytes", "p\xf8\x88\x80\x80\x80q\xfd\xbf\xbf\xbf\xbf\xbfr",
                 "p" + bad + "q" + bad + "r" },
             Case { "a surrogate after a combining mark", "e\xcc\x81\xed\xb0\x80z", "e\xcc\x81" + bad + "z" },
             Case { "valid text as it is", "\xe4\xb8\xad\xf0\x9f\x98\x80!", "\xe4\xb8\xad\xf0\x9f\x98\x80!" },
         }) {
        SCOPED_TRACE(c.name);
        // Whole, and a byte at a time, as a read may cut a sequence.
        for (bool bytewise : { false, true }) {
            Emulator e(5, 40, 10);
            if (bytewise)
                for (char b : c.bytes)
                    e.feed(std::string_view(&b, 1));
            else
                e.feed(c.bytes);
            e.feed("\r\n");
            check_text(e);
            EXPECT_EQ(row_text(e, 0), c.row);
            // The line end fed above has put the cursor on an empty row, yet the snapshot must be
            // the first row alone, with no trailing line ends.
            EXPECT_EQ(terminal::screen_text(e), c.row);
        }
    }
}

TEST(TerminalScreen, FaintIsKeptAndAFullResetClearsEveryMode)
{
    struct Case {
        std::string bytes;
        bool dim;
    };
    // A 2 means faint only where it stands as an attribute. In 38;5;2 it is a colour's index and
    // in 38;2;2;2;2 it is the colour's form and its parts, while in 38;5;9;2 the colour is
    // complete after the 9 and the 2 is faint again. SGR 22, 0 and an empty list take faint away,
    // SGR 1 does not, and a private "?2m" is no attribute at all.
    for (auto const& c : {
             Case { "\x1b[2mx", true },
             Case { "\x1b[1;2;31mx", true },
             Case { "\x1b[2;0mx", false },
             Case { "\x1b[2m\x1b[22mx", false },
             Case { "\x1b[2m\x1b[mx", false },
             Case { "\x1b[2m\x1b[1mx", true },
             Case { "\x1b[38;5;2mx", false },
             Case { "\x1b[38;2;2;2;2mx", false },
             Case { "\x1b[38:2:2:2:2mx", false },
             Case { "\x1b[38;5;9;2mx", true },
             Case { "\x1b[?2mx", false },
             Case { "\x1b[2mx\x1b"
                    "c",
                 false },
         }) {
        // Whole, and a byte at a time.
        for (bool bytewise : { false, true }) {
            Emulator e(5, 20, 10);
            if (bytewise)
                for (char b : c.bytes)
                    e.feed(std::string_view(&b, 1));
            else
                e.feed(c.bytes);
            // The "y" is written with whatever pen the sequence left, so its cell shows the state
            // after the sequence, also in the cases where a later one undoes the faint of the "x".
            e.feed("y");
            // Normally "y" is the second character. The one case that ends in "c" ends in a full
            // reset, which clears the screen and homes the cursor, so there "y" takes the first
            // cell.
            auto x = e.cell(0, 0), y = e.cell(0, c.bytes.ends_with("c") ? 0 : 1);
            ASSERT_TRUE(x && y);
            EXPECT_EQ(y->dim, c.dim) << testing::PrintToString(c.bytes)
                                     << (bytewise ? " a byte at a time" : "");
        }
    }

    // Every mode a program switches is off after RIS, reverse video of the whole screen too.
    Emulator e(5, 20, 10);
    e.feed("\x1b[?5h\x1b[?25l\x1b[?1h\x1b[?2004h\x1b[?1049h\x1b[7;2mx");
    ASSERT_TRUE(e.alt_screen() && e.cursor_hidden() && e.application_cursor_keys() && e.bracketed_paste());
    // Nothing was written to this cell, so its reverse comes from the mode for the whole screen
    // and not from the pen's SGR 7.
    EXPECT_TRUE(e.cell(1, 0)->reverse);
    e.feed("\x1b"
           "cy");
    EXPECT_FALSE(e.alt_screen());
    EXPECT_FALSE(e.cursor_hidden());
    EXPECT_FALSE(e.application_cursor_keys());
    EXPECT_FALSE(e.bracketed_paste());
    // The cell just written, its neighbour and a blank one further on. The first would show a pen
    // that outlived the reset, the others a reverse mode that did.
    for (int col : { 0, 1, 10 }) {
        auto cell = e.cell(0, col);
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->reverse) << col;
        EXPECT_FALSE(cell->dim) << col;
    }
    EXPECT_EQ(e.cell(0, 0)->text, "y");
}

// The lines of output "1" to "n", each ended.
std::string numbered(int from, int to)
{
    // Since the last line is ended too, the cursor stands on an empty row afterwards: a screen of
    // 30 rows shows at most 29 of the numbers. The expected counts in the scrollback test build on
    // this.
    std::string out;
    for (int i = from; i <= to; ++i)
        out += std::to_string(i) + "\r\n";
    return out;
}

TEST(TerminalScrollback, TheOldestLineInViewIsTheOldestKeptEachLineOnce)
{
    struct Case {
        std::string name;
        std::size_t limit;
        std::string before, bytes;
        std::size_t kept;
        int first; // the top row, scrolled back as far as it goes
    };
    for (auto const& c : {
             Case { "a cleared scrollback", 2000, numbered(1, 50) + "$ sh cleared\r\n",
                 "\x1b[H\x1b[2J\x1b[3J" + numbered(1, 150), 121, 1 },
             Case { "a cleared scrollback, the sequence cut", 2000, numbered(1, 50),
                 std::string("\x1b[H\x1b[2J\x1b[") + "3" + "J" + numbered(1, 150), 121, 1 },
             Case { "a full scrollback", 2000, "", numbered(1, 3000), 2000, 972 },
             Case { "a full scrollback after a clear", 100, numbered(1, 500), "\x1b[3J" + numbered(1, 300),
                 100, 172 },
         }) {
        SCOPED_TRACE(c.name);
        Emulator e(30, 80, c.limit);
        e.feed(c.before);
        // Fed in pieces of 7 bytes, as reads may cut it.
        for (std::size_t at = 0; at < c.bytes.size(); at += 7)
            e.feed(std::string_view(c.bytes).substr(at, 7));
        EXPECT_EQ(e.kept(), c.kept);
        // Far more than is kept, so the emulator has to hold it to the oldest line. At least 100
        // lines are kept in each case, so all 30 rows in view come from the scrollback.
        e.set_scrolled_back(100000);
        for (int r = 0; r < 30; ++r)
            EXPECT_EQ(row_text(e, r), std::to_string(c.first + r)) << "row " << r;
        // The line end is compared too; without it a first line of 10 would pass for 1. It also
        // holds that the snapshot follows the scrolled view and not the live screen.
        EXPECT_EQ(terminal::screen_text(e).substr(0, std::to_string(c.first).size() + 1),
            std::to_string(c.first) + "\n");
    }
}

TEST(TerminalSequences, FuzzedOutputInRandomPiecesNeverBreaksTheScreen)
{
    auto rounds = env_number("QVX_TERMINAL_FUZZ_ROUNDS", 300);
    auto seed = env_number("QVX_TERMINAL_FUZZ_SEED", 20261217);
    // By hand, for as long as QVX_TERMINAL_FUZZ_SECONDS says, however many rounds that is.
    auto seconds = env_number("QVX_TERMINAL_FUZZ_SECONDS", 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // A time limit, where one is set, replaces the number of rounds altogether.
    auto more = [&](std::uint64_t round) {
        return seconds ? std::chrono::steady_clock::now() < until : round < rounds;
    };
    std::uint64_t round = 0;
    for (; more(round); ++round) {
        // Each round has a generator of its own, seeded with the first seed plus the round. A
        // failure in round 40 is thus repeated by giving the traced seed as the first one and
        // running a single round, without the 40 before it.
        std::mt19937_64 rng(seed + round);
        SCOPED_TRACE("seed " + std::to_string(seed + round));
        auto size = [&] {
            int rows = 2 + static_cast<int>(rng() % 40);
            return std::pair { rows, 10 + static_cast<int>(rng() % 120) };
        };
        auto [rows, cols] = size();
        // One emulator lives through all eight parts, so a string or sequence left open by one
        // part runs on into the next, across the resizes and scrolling between them.
        Emulator e(rows, cols, 50);
        for (int part = 0; part < 8; ++part) {
            auto bytes = hostile(rng);
            for (std::size_t at = 0; at < bytes.size();) {
                // The pieces are cut without regard to sequences or characters, from 1 to 5000
                // bytes.
                auto n = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 5000);
                e.feed(std::string_view(bytes).substr(at, n));
                at += n;
            }
            // Taken after each part, so a bad reply is reported near the output that caused it. An
            // ESC as the last byte fails as well, since the comparison then finds one character
            // where it wants two.
            auto replies = e.take_replies();
            // Answers are only ever ones the terminal gives.
            for (std::size_t at = 0; (at = replies.find('\x1b', at)) != std::string::npos; ++at)
                ASSERT_EQ(replies.compare(at, 2, "\x1b["), 0) << testing::PrintToString(replies);
            // A quarter of the parts end in a resize, a quarter in scrolling, and half in neither.
            // Scrolling asks for up to 99 lines where at most 50 are kept, so the upper bound is
            // met regularly.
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
            // A failed assertion in the helper returns only from the helper. Without this the
            // round would go on with a screen already known to be broken and bury the first
            // message.
            if (HasFatalFailure())
                return;
        }
    }
    // In a timed run the number of rounds is known only at the end; with the first seed it gives
    // the range of seeds that was covered.
    if (seconds)
        std::printf("%llu rounds from seed %llu\n", static_cast<unsigned long long>(round),
            static_cast<unsigned long long>(seed));
}

// libvterm's own screen, as the emulator kept it before it kept the cells itself: the reference the
// emulator's screen is held to, cell by cell, whatever the output.
class Reference {
public:
    // The order matters: the callbacks and the alternate screen are in place before the reset, so
    // it already reports through them. Unless the alternate screen is enabled, libvterm's screen
    // layer does not keep one, and programs that switch would write over the main screen.
    Reference(int rows, int cols, std::size_t limit)
        : m_limit(limit)
    {
        m_vt = vterm_new(rows, cols);
        vterm_set_utf8(m_vt, 1);
        // Answers to queries are dropped here. The comparison covers only what is on the screen.
        vterm_output_set_callback(
            m_vt, [](char const*, std::size_t, void*) {}, nullptr);
        m_screen = vterm_obtain_screen(m_vt);
        // libvterm keeps the pointer to this table and does not copy it, so the table is static
        // and outlives each screen. It is the same for all of them, as the object itself comes in
        // through the user pointer.
        static VTermScreenCallbacks const callbacks = [] {
            VTermScreenCallbacks c {};
            c.settermprop = &Reference::set_prop;
            c.sb_pushline = &Reference::push_line;
            c.sb_popline = &Reference::pop_line;
            return c;
        }();
        vterm_screen_set_callbacks(m_screen, &callbacks, this);
        vterm_screen_enable_altscreen(m_screen, 1);
        vterm_screen_reset(m_screen, 1);
    }
    // This frees the screen and the state as well; both belong to the VTerm. Copying is deleted
    // because a copy would free them a second time, and because the callbacks hold this object's
    // address.
    ~Reference() { vterm_free(m_vt); }
    Reference(Reference const&) = delete;
    Reference& operator=(Reference const&) = delete;

    void feed(std::string_view bytes)
    {
        // The guard stays from one call to the next, as a piece may end inside a sequence, while
        // the sink is needed only during the scan. What the guard lets through reaches libvterm by
        // `pass`; what it wants done otherwise comes by `ask`.
        Sink sink { *this };
        m_guard.scan(bytes, sink);
    }

    void set_size(int rows, int cols)
    {
        // An unchanged size must change nothing: going on would reset the margins and cut off a
        // sequence still being read.
        if (rows == this->rows() && cols == this->cols())
            return;
        vterm_set_size(m_vt, rows, cols);
        // CAN makes libvterm drop a half-read sequence. Without it the bytes `keep_cursor` writes
        // next would be read as the rest of that sequence. The guard is asked before it is
        // replaced below, and the fresh one then starts outside any sequence, as libvterm now
        // does.
        if (m_guard.in_sequence())
            vterm_input_write(m_vt, "\x18", 1);
        keep_cursor(true);
        m_guard = terminal::Guard {};
    }

    int rows() const
    {
        int r = 0, c = 0;
        vterm_get_size(m_vt, &r, &c);
        return r;
    }
    int cols() const
    {
        int r = 0, c = 0;
        vterm_get_size(m_vt, &r, &c);
        return c;
    }
    std::pair<int, int> cursor() const
    {
        VTermPos pos {};
        vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
        return { pos.row, pos.col };
    }
    bool alt_screen() const { return m_alt; }
    bool cursor_hidden() const { return !m_visible; }
    // The main screen's lines stay in `m_lines` while the alternate screen is shown; only the view
    // of them is hidden. `m_offset` stays too, so leaving the alternate screen brings the scrolled
    // view back, and setting it is ignored meanwhile.
    std::size_t kept() const { return m_alt ? 0 : m_lines.size(); }
    int scrolled_back() const { return m_alt ? 0 : m_offset; }
    void set_scrolled_back(int lines)
    {
        if (!m_alt)
            m_offset = std::clamp(lines, 0, static_cast<int>(m_lines.size()));
    }

    std::optional<terminal::Cell> cell(int row, int col) const
    {
        if (row < 0 || col < 0 || row >= rows() || col >= cols())
            return std::nullopt;
        int back = scrolled_back();
        if (row < back) {
            auto const& line = m_lines[m_lines.size() - static_cast<std::size_t>(back - row)];
            // A kept line has the width of the screen it was scrolled off, so on a wider screen
            // the cells past its end do not exist.
            if (col >= static_cast<int>(line.size()))
                return std::nullopt;
            return cell_of(line[static_cast<std::size_t>(col)]);
        }
        VTermScreenCell c {};
        if (!vterm_screen_get_cell(m_screen, VTermPos { row - back, col }, &c))
            return std::nullopt;
        return cell_of(c);
    }

private:
    using Line = std::vector<VTermScreenCell>;

    struct Sink final : terminal::Guard::Sink {
        Reference& r;
        explicit Sink(Reference& r)
            : r(r)
        {
        }
        void pass(std::string_view bytes) override { vterm_input_write(r.m_vt, bytes.data(), bytes.size()); }
        // Turns the guard's requests into actions on libvterm and the kept lines; other requests
        // are left alone. On a reset the switch back to the main screen has to come first, since
        // the erase after it clears whichever screen is shown. Erasing the saved lines also zeroes
        // the offset, which must not exceed the number kept.
        void ask(terminal::Guard::Query q, std::uint32_t count) override
        {
            if (q == terminal::Guard::Query::repeat)
                r.repeat(count);
            else if (q == terminal::Guard::Query::restored)
                r.keep_cursor(false);
            else if (q == terminal::Guard::Query::erase_saved)
                r.m_lines.clear(), r.m_offset = 0;
            else if (q == terminal::Guard::Query::reset)
                pass("\x1b[?1047l\x1b[?5l\x1b[2J");
        }
    };

    static terminal::Color color_of(VTermColor const& c, bool fg)
    {
        using terminal::Color;
        // The default is a flag on top of an indexed or direct colour, so it has to be tested
        // first. Otherwise a default colour would come out as the actual value libvterm stores
        // with it.
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return {};
        if (VTERM_COLOR_IS_INDEXED(&c))
            return { Color::Kind::indexed, c.indexed.idx };
        return { Color::Kind::rgb, 0, c.rgb.red, c.rgb.green, c.rgb.blue };
    }

    static terminal::Cell cell_of(VTermScreenCell const& c)
    {
        terminal::Cell out;
        // libvterm marks the cell behind a wide character with this value instead of a character.
        // The loop below would otherwise encode it as text. Colours and attributes are left at
        // their defaults for such a cell.
        if (c.chars[0] == 0xFFFFFFFF) {
            out.right_half = true;
            return out;
        }
        // The characters end at a zero or at the full array, so the bound is needed for a cell
        // with as many marks as fit. A blank cell starts with zero and gives empty text.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            base::text::append_utf8(out.text, static_cast<char32_t>(c.chars[i]));
        out.wide = c.width == 2;
        out.fg = color_of(c.fg, true);
        out.bg = color_of(c.bg, false);
        out.bold = c.attrs.bold;
        out.italic = c.attrs.italic;
        // Single, double and curly underlines all become the one flag the view knows.
        out.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
        out.reverse = c.attrs.reverse;
        return out;
    }

    void keep_cursor(bool margins)
    {
        // The position is read before anything is written, because resetting the margins with CSI
        // r sends the cursor home. Without `margins` nothing is sent while the cursor is on the
        // screen, and a column equal to the width counts as off it.
        auto [row, col] = cursor();
        if (!margins && row >= 0 && row < rows() && col >= 0 && col < cols())
            return;
        // The sequence counts from 1, hence the added 1 after clamping. On a screen of 8 by 20 a
        // cursor at row 9, column 25 is held to 7 and 19 and sent as "8;20".
        auto move = std::string(margins ? "\x1b[r" : "") + "\x1b["
            + std::to_string(std::clamp(row, 0, rows() - 1) + 1) + ";"
            + std::to_string(std::clamp(col, 0, cols() - 1) + 1) + "H";
        vterm_input_write(m_vt, move.data(), move.size());
    }

    void repeat(std::uint32_t count)
    {
        auto [row, col] = cursor();
        VTermScreenCell cell {};
        // Finds the character left of the cursor: one cell back, or two if that cell is the right
        // half of a wide one. At the left edge, or where nothing is found, there is nothing to
        // repeat.
        for (int back = 1; back <= 2; ++back) {
            if (col - back < 0 || !vterm_screen_get_cell(m_screen, VTermPos { row, col - back }, &cell))
                return;
            if (cell.chars[0] != 0xFFFFFFFF)
                break;
        }
        // A blank cell or one without width is not repeated. The loop below steps by the width and
        // would never end with a step of 0.
        if (cell.width < 1 || cell.chars[0] == 0 || cell.chars[0] == 0xFFFFFFFF)
            return;
        std::string glyph;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            base::text::append_utf8(glyph, static_cast<char32_t>(cell.chars[i]));
        // The count is measured in columns and stops at the end of the row, so a huge count costs
        // no more than one row; 0 is taken as 1. After "ab" in 40 columns a count of 99 gives 38
        // more. A wide character ending at column 2 with a count of 3 has its end at 5, so it is
        // written at 2 and 4: two copies.
        auto end = std::min<std::int64_t>(col + std::max<std::uint32_t>(count, 1), cols());
        std::string out;
        for (std::int64_t at = col; at < end; at += cell.width)
            out += glyph;
        vterm_input_write(m_vt, out.data(), out.size());
    }

    static int push_line(int cols, VTermScreenCell const* cells, void* user)
    {
        auto& r = *static_cast<Reference*>(user);
        // With no scrollback the line is let go. This has to come before the size check, which
        // would be true at 0 and take a line from an empty deque.
        if (r.m_limit == 0)
            return 1;
        if (r.m_lines.size() >= r.m_limit)
            r.m_lines.pop_front();
        else if (r.m_offset > 0)
            ++r.m_offset;
        r.m_lines.emplace_back(cells, cells + cols);
        return 1;
    }

    static int pop_line(int cols, VTermScreenCell* cells, void* user)
    {
        auto& r = *static_cast<Reference*>(user);
        // Returning 0 tells libvterm there is no line to give back, and the screen is filled
        // without one.
        if (r.m_lines.empty())
            return 0;
        auto const& line = r.m_lines.back();
        // Filling for a line narrower than the screen. The colours need a valid type as well as
        // the default flag, or `color_of` would not report them as default.
        VTermScreenCell blank {};
        blank.width = 1;
        vterm_color_rgb(&blank.fg, 0, 0, 0);
        blank.fg.type |= VTERM_COLOR_DEFAULT_FG;
        vterm_color_rgb(&blank.bg, 0, 0, 0);
        blank.bg.type |= VTERM_COLOR_DEFAULT_BG;
        for (int i = 0; i < cols; ++i)
            cells[i] = i < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(i)] : blank;
        // Where the line is cut at the new width, a wide character in the last column has lost its
        // right half. It is blanked so that no character reaches past the edge.
        if (cols > 0 && cells[cols - 1].width > 1)
            cells[cols - 1] = blank;
        // Only now, since `line` refers into the deque and is read until here. The offset is then
        // held to the shorter scrollback, or the view would reach before the first line.
        r.m_lines.pop_back();
        r.m_offset = std::min(r.m_offset, static_cast<int>(r.m_lines.size()));
        return 1;
    }

    static int set_prop(VTermProp prop, VTermValue* value, void* user)
    {
        auto& r = *static_cast<Reference*>(user);
        if (prop == VTERM_PROP_ALTSCREEN)
            r.m_alt = value->boolean != 0;
        else if (prop == VTERM_PROP_CURSORVISIBLE)
            r.m_visible = value->boolean != 0;
        return 1;
    }

    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
    std::size_t m_limit;
    std::deque<Line> m_lines;
    // Lines the main screen's view is scrolled back, from 0 to the size of `m_lines`.
    int m_offset = 0;
    bool m_alt = false;
    bool m_visible = true;
    terminal::Guard m_guard;
};

std::string describe(std::optional<terminal::Cell> const& c)
{
    if (!c)
        return "none";
    // The kind's number, then index, then red, green and blue: indexed colour 123 shows as
    // 1/123/0,0,0 and the default as 0/0/0,0,0.
    auto color = [](terminal::Color k) {
        return std::to_string(static_cast<int>(k.kind)) + "/" + std::to_string(k.index) + "/"
            + std::to_string(k.r) + "," + std::to_string(k.g) + "," + std::to_string(k.b);
    };
    return testing::PrintToString(c->text) + (c->wide ? " wide" : "") + (c->right_half ? " right-half" : "")
        + " fg " + color(c->fg) + " bg " + color(c->bg) + (c->bold ? " bold" : "")
        + (c->italic ? " italic" : "") + (c->underline ? " underline" : "") + (c->reverse ? " reverse" : "");
}

bool same_cell(std::optional<terminal::Cell> const& a, std::optional<terminal::Cell> const& b)
{
    // Two missing cells are the same, a missing and a present one are not. A line from a narrower
    // screen must therefore end at the same column in both.
    if (!a || !b)
        return !a && !b;
    return a->text == b->text && a->wide == b->wide && a->right_half == b->right_half && a->fg == b->fg
        && a->bg == b->bg && a->bold == b->bold && a->italic == b->italic && a->underline == b->underline
        && a->reverse == b->reverse;
    // libvterm's own screen keeps no faint attribute: TerminalScreen.FaintIsKeptAndAFullResetClearsEveryMode
    // holds it.
}

// Everything the view reads of both, the same: the size, modes, cursor, what is kept, and every
// cell of the view scrolled to `back` lines.
void expect_same(Emulator& e, Reference& r, int back)
{
    // The sizes come first because the loops below use the emulator's for both screens. They are
    // assertions so that a mismatch stops here instead of being reported for each cell.
    ASSERT_EQ(e.rows(), r.rows());
    ASSERT_EQ(e.cols(), r.cols());
    ASSERT_EQ(e.cursor(), r.cursor());
    ASSERT_EQ(e.alt_screen(), r.alt_screen());
    ASSERT_EQ(e.cursor_hidden(), r.cursor_hidden());
    ASSERT_EQ(e.kept(), r.kept());
    // Scrolled only after the kept lines were found equal, so both hold the value to the same
    // bound. Neither is scrolled back again: the caller has to do so if it wants the live screen.
    e.set_scrolled_back(back);
    r.set_scrolled_back(back);
    ASSERT_EQ(e.scrolled_back(), r.scrolled_back());
    for (int row = 0; row < e.rows(); ++row)
        for (int col = 0; col < e.cols(); ++col) {
            auto a = e.cell(row, col), b = r.cell(row, col);
            ASSERT_TRUE(same_cell(a, b))
                << "row " << row << " col " << col << " scrolled back " << back << ": " << describe(a)
                << " where libvterm's screen has " << describe(b);
        }
}

// Output that moves what is on the screen: margins, inserted and deleted lines and characters,
// scrolls, wide and combining characters, colours, reverse video, double-width lines, protected
// cells and selective erases, and enough lines to fill the scrollback.
std::string moves(std::mt19937_64& rng)
{
    auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
    // Mostly 0 to 5, so regions and positions fall inside even a small screen and overlap often; a
    // quarter go up to 59 and can lie past its edges. The pairs are not sorted, so a region may
    // also have its top below its bottom.
    auto n = [&] { return std::to_string(pick(4) == 0 ? pick(60) : pick(6)); };
    std::string out;
    for (auto pieces = 1 + pick(80); pieces--;) {
        switch (pick(12)) {
        case 0:
            out += "\x1b[" + n() + ";" + n() + "r";
            break;
        case 1:
            out += "\x1b[" + n() + ";" + n() + "H";
            break;
        case 2: {
            static char const* const finals[]
                = { "L", "M", "@", "P", "S", "T", "X", "K", "J", "?J", "?K", "1K", "2J", "1J", "b" };
            out += "\x1b[" + n() + finals[pick(std::size(finals))];
            break;
        }
        case 3: {
            static char const* const modes[] = { "\x1b[?69h", "\x1b[?69l", "\x1b[?5h", "\x1b[?5l",
                "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[?1047h", "\x1b[?1047l",
                "\x1b[?6h", "\x1b[?6l", "\x1b[?7l", "\x1b[?7h", "\x1b[1\"q", "\x1b[0\"q", "\x1b#6", "\x1b#3",
                "\x1b#4", "\x1b#5", "\x1bM",
                "\x1b"
                "D",
                "\x1b"
                "E",
                "\x1b"
                "7",
                "\x1b"
                "8",
                "\x1b[4h", "\x1b[4l", "\x1b(0", "\x1b(A", "\x1b(B", "\x1b)0", "\x1b*A", "\x1b+0", "\x0e",
                "\x0f", "\x1bn", "\x1bo", "\x1bN", "\x1bO", "\x1b[!p", "\x1b[?6;7h" };
            out += modes[pick(std::size(modes))];
            break;
        }
        case 4:
            // Sets the left and right margins, which count while mode 69 is on; the modes above
            // switch it on and off.
            out += "\x1b[" + n() + ";" + n() + "s";
            break;
        case 5: {
            static char const* const pens[] = { "\x1b[0m", "\x1b[1m", "\x1b[3m", "\x1b[4m", "\x1b[7m",
                "\x1b[27m", "\x1b[31m", "\x1b[42m", "\x1b[38;5;123m", "\x1b[48;2;10;20;30m", "\x1b[39;49m",
                "\x1b[9m", "\x1b[5m", "\x1b[11m", "\x1b[21m" };
            out += pens[pick(std::size(pens))];
            break;
        }
        case 6:
        case 7: {
            // The last three are there for the character sets: the graphics set replaces lower
            // case letters and signs such as '`', '{' and '~', the British set replaces '#', and a
            // lone C3 starts a character that may never be finished.
            static char const* const words[]
                = { "word ", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "e\xcc\x81", "x", "\t", "\b", "\r", "\n",
                      "\xe2\x80\x8b", "Top #3 of {the} `lqqk|x~` set_", "A#b", "\xc3" };
            for (auto k = pick(40); k--;)
                out += words[pick(std::size(words))];
            break;
        }
        default:
            for (auto k = pick(30); k--;)
                out += "line " + std::to_string(k) + "\r\n";
        }
    }
    return out;
}

TEST(TerminalScreen, CellsAreTheSameAsLibvtermsOwnScreenKeepsThem)
{
    // Thirty ended lines on 8 rows scroll 23 off, more than twice the 10 that the cases keep, so
    // the oldest are dropped too. Each line has a colour from the eight and a wide character at
    // its end.
    std::string lines;
    for (int i = 0; i < 30; ++i)
        lines += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + " \xe4\xb8\xad\r\n";
    // The bytes are fed first and the resize follows, so text meant for the new size belongs in
    // the next step. Rows of 0 mean no resize.
    struct Step {
        std::string bytes;
        int rows = 0, cols = 0; // then a resize to this, if any
    };
    // More pens and clusters than the emulator's tables hold before it sweeps them, under a first
    // row (kept above a region) written with the first of them.
    std::string pens = "\x1b[38;2;1;2;3mfirst\x1b[2;8r\x1b[8H",
                clusters = "e\xcc\x81\xcc\x82\x1b[2;8r\x1b[8H";
    // The three parts are the bytes of `i`, which makes all 70000 colours different: 69999 gives
    // 111;17;1.
    for (int i = 0; i < 70000; ++i)
        pens += "\x1b[38;2;" + std::to_string(i & 255) + ";" + std::to_string(i >> 8 & 255) + ";"
            + std::to_string(i >> 16) + "mx";
    // Each pair of the 112 marks from U+0300 to U+036F on an "e", 12544 clusters in all. The marks
    // are encoded by hand as two bytes: U+0301 becomes CC 81.
    for (int a = 0x300; a < 0x370; ++a)
        for (int b = 0x300; b < 0x370; ++b) {
            clusters += 'e';
            for (int mark : { a, b })
                (clusters += char(0xC0 | mark >> 6)) += char(0x80 | (mark & 0x3F));
        }
    struct Case {
        std::string name;
        std::vector<Step> steps;
        int cols = 20;
    };
    // A row wider than the stretch of glyphs the emulator makes at once, its text over the cells
    // written before and past them.
    auto wide = std::string(300, 'a') + "\r" + std::string(550, 'b') + "\x1b[2;100H" + std::string(450, 'c')
        + "\r\n" + std::string(599, 'd');
    for (auto const& c : {
             Case { "lines into the scrollback", { { lines } } },
             Case {
                 "reverse video while they scroll", { { "\x1b[?5h" + lines + "\x1b[7mX" }, { "\x1b[?5l" } } },
             Case { "a region from the top", { { "\x1b[1;4r" + lines + "\x1b[r" } } },
             Case { "a region below the top", { { "\x1b[3;6r\x1b[6H" + lines + "\x1b[r" } } },
             Case { "lines inserted and deleted", { { lines + "\x1b[3H\x1b[2L\x1b[5H\x1b[3M" } } },
             Case { "up and down", { { lines + "\x1b[2S\x1b[3T\x1bM\x1b[H\x1bM" } } },
             Case { "characters inserted and deleted", { { "abcdefghij\x1b[1;3H\x1b[4@\x1b[1;2H\x1b[2P" } } },
             Case { "left and right margins",
                 { { lines + "\x1b[?69h\x1b[3;9s\x1b[2;5r\x1b[5;4H\n\n\x1b[2L" } } },
             Case { "shorter, then taller", { { lines, 4, 20 }, { "more\r\n", 12, 20 } } },
             Case { "narrower, then wider",
                 { { lines, 10, 7 }, { "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad", 10, 30 } } },
             Case { "the alternate screen",
                 { { lines + "\x1b[?1049h\x1b[41mfull\r\n\x1b[K", 6, 25 }, { "\x1b[?1049l" } } },
             Case { "a double-width line", { { "left and right\r\n\x1b[1A\x1b#6" } } },
             Case { "a protected cell", { { "\x1b[1\"qkeep\x1b[0\"q gone\x1b[?2K" } } },
             Case { "combining characters", { { "e\xcc\x81\xcc\x82 \xe2\x80\x8b" } } },
             Case { "text in the graphics and British sets, shifted and single-shifted",
                 { { "\x1b(0lqqqk xyz\x1b(B plain #1\r\n\x1b)A\x0etext #2 here\x0f back "
                     "#3\r\n\x1b*0\x1bNabcdef"
                     "\x1bnqrstuv\x1b(B\x0f\x1bOabc" } } },
             Case { "a pound sign after letters in the British set",
                 { { "\x1b(Afirst\r\nletters, then #1 and #2\r\n" } } },
             Case { "lines in one set, then shifted to another between them and between writes",
                 { { "\x1b)0first\r\nplain letters here\r\n\x0eQqqq text\r\nQuite shifted\x0f\r\nPlain "
                     "again\r\n" },
                     { "\x0eShifted\r\n" }, { "Still shifted\x0f\r\nBack again\r\n" } } },
             Case { "text in insert mode, and in origin mode within margins",
                 { { "abcdefghijkl\r\x1b[4hinserted text\x1b[4l\r\n\x1b[?69h\x1b[3;9s\x1b[?6h\x1b[1;1Hwithin "
                     "the margins and past them\x1b[?6l\x1b[?69l\x1b[5;1Hplain again" } } },
             Case { "origin mode left on by a reset of another mode before it, and text within margins",
                 { { "\x1b[?69h\x1b[2;5s\x1b[?6h\x1b[?1;6l\x1b[1;1Hwithin the margins still\x1b[?6;1l"
                     "\x1b[3;1Hand out of origin mode" } } },
             Case { "text to a row's end and past it, a wrap pending",
                 { { "\x1b[1;15Habcdefghij\x1b[2;19Hxy\x1b[3;18H\xe4\xb8\xad"
                     "abc\x1b[4;20Hq\x1b[4;20Hrst" } } },
             Case { "a double-width row's text", { { "\x1b#6double width text too long\r\nnext row" } } },
             Case { "text after a character cut short by a control, the write ending on a lead byte",
                 { { "e\xcc\tA#b\xc3" }, { "\x1b[0;10sline and more" } } },
             Case { "text after a character cut short, and a mark after text",
                 { { "ab\xc3" }, { "defgh\xcc\x81 ijk" }, { "\xcc\x82lmn\x1b[1\"qprotected\x1b[0\"q" } } },
             Case { "text over, at and past a row's written cells, and past its end",
                 { { "abcdefghij\r\x1b[31mXY\x1b[5GZ\x1b[15GQ\x1b[1;18Hwrapped past the "
                     "edge\x1b[2;3H\x1b[42m\x1b[K"
                     "\x1b[6Cq\x1b[3;19H\xe4\xb8\xadx\x1b[4;20He\r\n\xcc\x81" } } },
             Case { "more pens than a table holds", { { pens } } },
             Case { "more clusters than a table holds", { { clusters } } },
             Case { "text wider than the glyphs made at once", { { wide } }, 600 },
         }) {
        SCOPED_TRACE(c.name);
        Emulator e(8, c.cols, 10);
        Reference r(8, c.cols, 10);
        for (auto const& step : c.steps) {
            e.feed(step.bytes);
            r.feed(step.bytes);
            if (step.rows) {
                e.set_size(step.rows, step.cols);
                r.set_size(step.rows, step.cols);
            }
            // The live screen, a view that mixes kept lines with the screen, and the oldest line,
            // as 1000 is held to what is kept.
            for (int back : { 0, 3, 1000 }) {
                expect_same(e, r, back);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    auto rounds = env_number("QVX_TERMINAL_FUZZ_ROUNDS", 300);
    auto seed = env_number("QVX_TERMINAL_FUZZ_SEED", 20261217);
    for (std::uint64_t round = 0; round < rounds; ++round) {
        std::mt19937_64 rng(seed + round);
        SCOPED_TRACE("seed " + std::to_string(seed + round));
        auto size = [&] {
            return std::pair { 2 + static_cast<int>(rng() % 30), 10 + static_cast<int>(rng() % 90) };
        };
        auto [rows, cols] = size();
        // A quarter of the rounds keep no lines at all, the case where growing taller finds
        // nothing to bring back. The others keep few enough that the limit is reached and lines
        // are dropped.
        std::size_t limit = rng() % 4 == 0 ? 0 : 1 + rng() % 60;
        Emulator e(rows, cols, limit);
        Reference r(rows, cols, limit);
        for (int part = 0; part < 8; ++part) {
            // Not any bytes: after some runs of them libvterm 0.1.4 hands the screen a character
            // that differs from run to run, which either screen keeps as it is handed.
            auto bytes = rng() % 3 == 0 ? hostile(rng, false) : moves(rng);
            for (std::size_t at = 0; at < bytes.size();) {
                // Both get the very same pieces, so a difference can only come from how each keeps
                // its screen and not from where the output was cut.
                auto k = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 3000);
                e.feed(std::string_view(bytes).substr(at, k));
                r.feed(std::string_view(bytes).substr(at, k));
                at += k;
            }
            (void)e.take_replies();
            // The resize comes between two parts, when a sequence may be half read, and both
            // screens have to drop it alike before the next part is fed.
            if (rng() % 3 == 0) {
                auto [rr, cc] = size();
                e.set_size(rr, cc);
                r.set_size(rr, cc);
            }
            for (int back : { 0, static_cast<int>(rng() % 70), 1000 }) {
                expect_same(e, r, back);
                if (HasFatalFailure())
                    return;
            }
            e.set_scrolled_back(0);
            r.set_scrolled_back(0);
        }
    }
}

}
