#include <app/model/text.hpp>

#include <glib.h>

#include <bit>
#include <cstdint>
#include <memory>

namespace model {

namespace {

    struct GFreeDeleter {
        void operator()(char* p) const { g_free(p); }
    };

    // One character from the front of the text; an invalid byte reads as U+FFFD.
    char32_t take_character(std::string_view& text)
    {
        auto const* p = reinterpret_cast<unsigned char const*>(text.data());
        std::size_t n = text.size();
        auto fail = [&] {
            text.remove_prefix(1);
            return U'\uFFFD';
        };
        unsigned char b = p[0];
        if (b < 0x80) {
            text.remove_prefix(1);
            return b;
        }
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (len == 0 || len > n || b > 0xF4)
            return fail();
        char32_t c = b & (0x7F >> len);
        for (std::size_t i = 1; i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return fail();
            c = (c << 6) | (p[i] & 0x3F);
        }
        static constexpr char32_t least[] { 0, 0, 0x80, 0x800, 0x10000 };
        if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return fail();
        text.remove_prefix(len);
        return c;
    }

    void append(std::string& out, char32_t c)
    {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // The text with invalid bytes replaced, so that GLib's case mapping accepts it.
    std::string valid(std::string_view text)
    {
        if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return std::string(text);
        return utf8(characters(text));
    }

}

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty()) {
        // Walk back to the start of the last character.
        std::size_t start = text.size() - 1;
        while (
            start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
            --start;
        auto last = text.substr(start);
        auto c = take_character(last);
        if (!last.empty() || !is_white_space(c))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty()) {
        auto rest = text;
        if (!is_white_space(take_character(rest)))
            break;
        text = rest;
    }
    return trim_end(text);
}

std::string lower(std::string_view text)
{
    auto v = valid(text);
    std::unique_ptr<char, GFreeDeleter> down(g_utf8_strdown(v.data(), static_cast<gssize>(v.size())));
    return down.get();
}

std::string upper_first(std::string_view text)
{
    if (text.empty())
        return {};
    auto rest = text;
    char32_t c = take_character(rest);
    std::string first;
    append(first, c);
    std::unique_ptr<char, GFreeDeleter> up(g_utf8_strup(first.data(), static_cast<gssize>(first.size())));
    return std::string(up.get()) + std::string(rest);
}

std::u32string characters(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty())
        out += take_character(text);
    return out;
}

std::string utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        append(out, c);
    return out;
}

std::size_t character_count(std::string_view text)
{
    std::size_t n = 0;
    while (!text.empty()) {
        take_character(text);
        ++n;
    }
    return n;
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool total_less(double a, double b)
{
    auto key = [](double d) {
        auto bits = std::bit_cast<std::int64_t>(d);
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
}

}
