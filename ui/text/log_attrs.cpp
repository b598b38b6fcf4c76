#include <ui/text/log_attrs.hpp>

#include <ui/text/utf.hpp>

#include <algorithm>

namespace ui {

namespace {

    constexpr std::size_t kept_lines = 4;
    // How far before an edit two letters are looked for; past it the line is broken whole.
    constexpr std::size_t reach = 64;

    // The byte after the character at p, stepped as Pango steps its characters.
    std::size_t next_char(std::string_view s, std::size_t p)
    {
        return std::size_t(glib_next_char(s.data() + p) - s.data());
    }

    std::size_t chars_of(std::string_view s)
    {
        std::size_t n = 0;
        for (std::size_t p = 0; p < s.size(); p = next_char(s, p))
            ++n;
        return n;
    }

    bool ascii_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    void break_into(std::string_view text, PangoLanguage* language, std::vector<PangoLogAttr>& out)
    {
        out.assign(chars_of(text) + 1, PangoLogAttr {});
        pango_get_log_attrs(text.data(), int(text.size()), 0, language, out.data(), int(out.size()));
    }

} // namespace

// Why a tail broken on its own has the whole line's four attributes, in a text of characters below U+0580
// (none that Pango tailors by script, whose runs an edit could change behind it): what Pango's grapheme
// and line-break rules carry from one character to the next (the last two break classes that are not
// spaces, the numeric and regional-indicator states, the grapheme state and the character before) two
// ASCII letters leave as they leave it after the same two at the text's start, so past them a tail broken
// from the first agrees with the whole line; the rules look ahead one character. None of the four is
// changed once set, so the line before's hold up to the last character the edit left, whose break looks
// at the next. For the same reason a tail of ASCII letters has, after its first two, the attributes of the
// last letter of "aaa" and then of its end.
std::vector<PangoLogAttr> const& LineAttrs::letters(PangoLanguage* language)
{
    for (auto const& [l, attrs] : m_letters)
        if (l == language)
            return attrs;
    std::vector<PangoLogAttr> attrs;
    break_into("aaa", language, attrs);
    return m_letters.emplace_back(language, std::move(attrs)).second;
}

namespace {

    // Where a line that starts alike with a kept one for `alike` bytes is broken again from, as a byte and
    // as a character: two letters ending at or before the last character both hold whole, within reach, on
    // Pango's character boundaries; 0 when none.
    std::pair<std::size_t, std::size_t> redo_from(std::string_view text, std::size_t alike)
    {
        // The start of the last character both lines hold whole.
        std::size_t last = 0;
        bool common = false;
        for (std::size_t p = 0; p < alike && next_char(text, p) <= alike; p = next_char(text, p))
            last = p, common = true;
        std::size_t from = 0;
        bool below = std::none_of(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xd6; });
        if (common && below)
            for (std::size_t b = last; b >= 2 && b + reach >= last; --b)
                if (ascii_letter(text[b - 1]) && ascii_letter(text[b - 2])) {
                    from = b - 2;
                    break;
                }
        std::size_t from_char = 0;
        if (from > 0) {
            std::size_t p = 0;
            for (; p < from; p = next_char(text, p))
                ++from_char;
            if (p != from)
                from = 0;
        }
        return { from, from_char };
    }

} // namespace

std::span<PangoLogAttr const> LineAttrs::of(std::string_view text, PangoLanguage* language)
{
    // The kept line this one starts most alike.
    std::size_t base = m_lines.size(), alike = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].language == language) {
            auto const& t = m_lines[i].text;
            auto n = common_prefix(t, text);
            if (n > alike)
                alike = n, base = i;
        }
    auto [from, from_char] = redo_from(text, alike);
    if (from > 0) {
        // The two letters' own attributes are the line before's: the tail's rules saw nothing before them.
        // The line before becomes this one in place, its attributes before them kept where they are.
        Line& line = m_lines[base];
        std::size_t kept = from_char + 2;
        std::string_view tail = text.substr(from);
        if (std::all_of(tail.begin(), tail.end(), ascii_letter)) {
            // A tail of letters: each after two letters, then the end after two, as in "aaa".
            auto const& w = letters(language);
            line.attrs.resize(from_char + tail.size() + 1);
            std::fill(line.attrs.begin() + std::ptrdiff_t(kept), line.attrs.end(), w[2]);
            line.attrs.back() = w[3];
            m_broken = 0;
        } else {
            break_into(tail, language, m_tail);
            line.attrs.resize(from_char + m_tail.size());
            std::copy(m_tail.begin() + 2, m_tail.end(), line.attrs.begin() + std::ptrdiff_t(kept));
            m_broken = m_tail.size() - 1;
        }
        line.text.assign(text);
        std::rotate(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(base),
            m_lines.begin() + std::ptrdiff_t(base) + 1);
    } else {
        Line line { std::string(text), language, {} };
        break_into(text, language, line.attrs);
        m_broken = line.attrs.size() - 1;
        if (m_lines.size() == kept_lines)
            m_lines.pop_back();
        m_lines.insert(m_lines.begin(), std::move(line));
    }
    return m_lines.front().attrs;
}

} // namespace ui
