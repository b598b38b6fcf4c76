#include <ui/text/utf.hpp>

namespace ui {

namespace {

std::size_t seq_len(unsigned char c) { return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1; }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

std::size_t utf8_next(std::string_view s, std::size_t i)
{
    if (i >= s.size())
        return s.size();
    i += 1;
    while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

std::size_t utf8_prev(std::string_view s, std::size_t i)
{
    if (i == 0)
        return 0;
    i = std::min(i, s.size()) - 1;
    while (i > 0 && is_continuation(static_cast<unsigned char>(s[i])))
        --i;
    return i;
}

std::size_t utf8_to_utf16_offset(std::string_view s, std::size_t byte_offset)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto n = seq_len(static_cast<unsigned char>(s[i]));
        if (i + n > byte_offset)
            break;
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::size_t utf16_to_utf8_offset(std::string_view s, std::size_t utf16_offset)
{
    std::size_t units = 0, i = 0;
    while (i < s.size()) {
        auto n = seq_len(static_cast<unsigned char>(s[i]));
        std::size_t u = n == 4 ? 2 : 1;
        if (units + u > utf16_offset)
            break;
        units += u;
        i += n;
    }
    return std::min(i, s.size());
}

std::size_t utf16_length(std::string_view s) { return utf8_to_utf16_offset(s, s.size()); }

std::size_t char_count(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i = utf8_next(s, i))
        ++n;
    return n;
}

} // namespace ui
