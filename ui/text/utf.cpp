#include <ui/text/utf.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

    // The end of the ASCII stretch from i, at most `limit`: a byte a unit, read eight at a time, so an offset
    // deep in a long text costs a pass of loads rather than a decode a character.
    std::size_t ascii_end(std::string_view s, std::size_t i, std::size_t limit)
    {
        limit = std::min(limit, s.size());
        while (i + 8 <= limit) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        while (i < limit && static_cast<unsigned char>(s[i]) < 0x80)
            ++i;
        return i;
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
        if (std::size_t a = ascii_end(s, i, byte_offset); a > i) {
            units += a - i;
            i = a;
            continue;
        }
        auto n = char_len(s, i);
        if (i + n > byte_offset)
            break;
        units += char_units(s, i);
        i += n;
    }
    return units;
}

std::size_t utf16_to_utf8_offset(std::string_view s, std::size_t utf16_offset, Round round)
{
    std::size_t units = 0, i = 0;
    while (i < s.size() && units < utf16_offset) {
        if (std::size_t a = ascii_end(s, i, i + (utf16_offset - units)); a > i) {
            units += a - i;
            i = a;
            continue;
        }
        std::size_t u = char_units(s, i);
        if (units + u > utf16_offset && round == Round::Down)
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
    for (std::size_t i = 0; i < s.size(); i = utf8_next(s, i)) {
        // An ASCII stretch is a character a byte.
        std::size_t end = ascii_end(s, i, s.size());
        n += end - i;
        i = end;
        if (i == s.size())
            break;
        ++n;
    }
    return n;
}

std::size_t common_prefix(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size()), i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            break;
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

} // namespace ui
