// The attributes of a line typed into, taken from the line before where they can be, against Pango's of
// the whole line.

#include <ui/text/log_attrs.hpp>
#include <ui/text/utf.hpp>

#include <pango/pango.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ui;

// The four attributes the shaper reads, a character each.
std::string four(std::span<PangoLogAttr const> attrs)
{
    std::string out;
    for (auto const& a : attrs)
        out += char(
            'a' + (a.is_cursor_position | a.is_line_break << 1 | a.is_char_break << 2 | a.is_white << 3));
    return out;
}

std::string whole(std::string const& text, PangoLanguage* language)
{
    std::vector<PangoLogAttr> attrs(char_count(text) + 1);
    pango_get_log_attrs(text.data(), int(text.size()), 0, language, attrs.data(), int(attrs.size()));
    return four(attrs);
}

} // namespace

// Lines typed a character at a time, then a backspace, characters put in their middle and taken out of it
// again, with a label that counts typed between them: after every edit the attributes are Pango's of the
// whole line, and where the line has letters, most characters typed at its end break only a few again. Words,
// runs of spaces, punctuation that breaks before or after it or not at all, quotes and brackets, numbers with
// their prefixes and postfixes, marks, a no-break space, Greek and Cyrillic, and lines Pango tailors or that
// hold emoji, broken whole.
TEST(LineAttrs, ALineTypedIntoHasTheAttributesOfTheWholeLine)
{
    struct Line {
        char const* text;
        bool reused; // most characters typed at its end break only a few again
    };
    Line const lines[] = {
        { "The quick brown fox, jumps over the lazy dog. Etc. e.g. x", true },
        { "a  b   c    d  AV  To (Hi) [x] {y} \"quoted\" 'single' don't", true },
        { "$12.50 (3x4) 1,000 -5% #1 a->b 12:30 x/y foo-bar 100km", false },
        { "abcdefghabcdefghabcdefghabcdefghabcdefghabcdefgh", true },
        { "caf\xC3\xA9 e\xCC\x81t\xC3\xA9 na\xC3\xAFve a\xC2\xA0"
          "b \xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xB6\xD0\xB7 end",
            true },
        { "?!? ... --- !! ;; ,, ab!cd?ef.gh", false },
        { "shalom \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D thai \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA",
            false },
        { "ok \xF0\x9F\x98\x80 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 done", false },
    };
    PangoLanguage* language = pango_language_from_string("en-us");
    LineAttrs attrs;
    for (auto const& line : lines) {
        SCOPED_TRACE(line.text);
        std::string const full = line.text;
        std::string t, label = "0 typed";
        int steps = 0, typed = 0, few = 0;
        auto check = [&](char const* what) {
            SCOPED_TRACE(::testing::Message() << what << " \"" << t << "\"");
            ASSERT_EQ(four(attrs.of(t, language)), whole(t, language));
            ++steps;
            if (std::strcmp(what, "typed") == 0) {
                ++typed;
                few += attrs.broken() <= 12;
            }
            label = std::to_string(steps) + " typed";
            ASSERT_EQ(four(attrs.of(label, language)), whole(label, language));
        };
        for (std::size_t i = 0; i < full.size(); i = utf8_next(full, i)) {
            t = full.substr(0, utf8_next(full, i));
            check("typed");
        }
        t.erase(utf8_prev(t, t.size()));
        check("a backspace");
        std::size_t middle = t.size() / 2;
        while (middle > 0 && (static_cast<unsigned char>(t[middle]) & 0xC0) == 0x80)
            --middle;
        for (char const* piece : { "x", "y", " ", "Z", ".", "9", "(" }) {
            t.insert(middle, piece);
            middle += std::strlen(piece);
            check("put in the middle");
        }
        for (int k = 0; k < 4; ++k) {
            std::size_t prev = utf8_prev(t, middle);
            t.erase(prev, middle - prev);
            middle = prev;
            check("taken out of the middle");
        }
        if (line.reused) {
            EXPECT_GT(few, typed * 3 / 4) << "most characters typed break a few again";
        }
    }
}
