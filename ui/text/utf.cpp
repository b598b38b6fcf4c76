#include <ui/text/utf.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

    // The bytes one character takes at i, as base/text reads them: an ill-formed sequence is one
    // character (its longest well-formed prefix, which one U+FFFD replaces).
    std::size_t char_len(std::string_view s, std::size_t i)
    {
        return std::size_t(std::abs(base::text::sequence_at(s, i)));
    }
    // UTF-16 units of that character: two for a well-formed four-byte sequence, else one.
    std::size_t char_units(std::string_view s, std::size_t i)
    {
        return base::text::sequence_at(s, i) == 4 ? 2 : 1;
    }
    bool is_continuation(unsigned char c)
    {
        return (c & 0xC0) == 0x80;
    }

} // namespace

std::size_t utf8_next(std::string_view s, std::size_t i)
{
    if (i >= s.size())
        return s.size();
    return std::min(s.size(), i + char_len(s, i));
}

std::size_t utf8_prev(std::string_view s, std::size_t i)
{
    if (i == 0)
        return 0;
    i = std::min(i, s.size());
    // The start of a well-formed sequence ending at i, else the byte before i.
    std::size_t j = i - 1;
    while (j > 0 && i - j < 4 && is_continuation(static_cast<unsigned char>(s[j])))
        --j;
    return j + char_len(s, j) == i ? j : i - 1;
}

std::size_t utf8_to_utf16_offset(std::string_view s, std::size_t byte_offset)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto n = char_len(s, i);
        if (i + n > byte_offset)
            break;
        units += char_units(s, i);
        i += n;
    }
    return units;
}

std::size_t utf16_to_utf8_offset(std::string_view s, std::size_t utf16_offset)
{
    std::size_t units = 0, i = 0;
    while (i < s.size()) {
        std::size_t u = char_units(s, i);
        if (units + u > utf16_offset)
            break;
        units += u;
        i += char_len(s, i);
    }
    return std::min(i, s.size());
}

std::size_t utf16_length(std::string_view s)
{
    return utf8_to_utf16_offset(s, s.size());
}

std::size_t char_count(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i = utf8_next(s, i))
        ++n;
    return n;
}

} // namespace ui
