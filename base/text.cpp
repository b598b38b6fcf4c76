/*
 * Reads, repairs and writes UTF-8 on plain byte strings, keeping no state between calls.
 * Validation, repair, trimming and cutting all step through the text with sequence_at, whose sign
 * tells a well-formed sequence from a broken one and whose size tells how far to move. decode_at
 * turns a sequence that passed into a character, and append_utf8 goes the other way. Full case
 * mapping is left to GLib, which gets only repaired text, while the ASCII mappings and quoting
 * work byte by byte.
 */
#include <base/text.hpp>

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace base::text {

// The index must lie inside the string, as the first byte is read unchecked. That byte fixes how
// many more are needed and the range allowed for the second; the loop then checks one byte at a
// time.
int sequence_at(std::string_view s, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    int need;
    // These bounds apply to the second byte only. Raising the lower one after E0 or F0 shuts out
    // overlong forms, and lowering the upper one after ED or F4 shuts out surrogates and values
    // past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return -1;
    }
    // On failure k equals the number of good bytes before the bad or absent one: E2 82 at the end
    // of the text fails at k = 2 and gives -2.
    for (int k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return -k;
        unsigned char b = byte(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h)
            return -k;
    }
    return need + 1;
}

// Checks nothing, so len must be a positive result of sequence_at for the same position. For E2 82
// AC the parts are 0x2000, 0x80 and 0x2C, which join to U+20AC.
char32_t decode_at(std::string_view s, std::size_t i, int len)
{
    auto b = [&](int k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (len) {
    case 1:
        return b(0);
    case 2:
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

void append_utf8(std::string& out, char32_t c)
{
    // A surrogate or a value past U+10FFFF has no UTF-8 form of its own.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = U'\uFFFD';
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

namespace {

    // The end of the run of ASCII bytes from i on, eight bytes at a time.
    std::size_t ascii_end(std::string_view s, std::size_t i)
    {
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            // Copying the bytes out avoids a misaligned read, as i may be any offset.
            std::memcpy(&word, s.data() + i, 8);
            // The mask picks the top bit of each byte, so byte order does not matter; the loop
            // below then finds the exact byte.
            if (word & 0x8080808080808080u)
                break;
        }
        while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
            ++i;
        return i;
    }

}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t i = ascii_end(bytes, 0); i < bytes.size(); i = ascii_end(bytes, i)) {
        int len = sequence_at(bytes, i);
        if (len < 0)
            return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // Start of the bytes not yet copied. Valid text only moves i on, and a whole stretch is copied
    // when a broken sequence or the end is reached.
    std::size_t run = 0;
    for (std::size_t i = ascii_end(bytes, 0); i < bytes.size(); i = ascii_end(bytes, i)) {
        int len = sequence_at(bytes, i);
        if (len > 0) {
            i += len;
            continue;
        }
        out.append(bytes.data() + run, i - run);
        out += "\xEF\xBF\xBD";
        i += -len;
        run = i;
    }
    out.append(bytes.data() + run, bytes.size() - run);
    return out;
}

// A broken sequence is not white space, so it stops the trimming at whichever end it is met. The
// result is a view into the caller's bytes.
std::string_view trim(std::string_view s)
{
    std::size_t begin = 0;
    while (begin < s.size()) {
        int len = sequence_at(s, begin);
        if (len < 0 || !is_white_space(decode_at(s, begin, len)))
            break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes to find where the last character starts, but not past
        // begin.
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        int len = sequence_at(s, start);
        // The length has to reach end exactly: in "a", space, 80 the walk back lands on the space,
        // whose length 1 leaves the stray 80 uncovered, so nothing is trimmed.
        if (len < 0 || start + len != end || !is_white_space(decode_at(s, start, len)))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view s, std::size_t count)
{
    std::size_t i = 0;
    for (; i < s.size() && count > 0; --count) {
        int len = sequence_at(s, i);
        // A broken sequence moves on by one byte and counts as one character, so the loop always
        // advances.
        i += len > 0 ? len : 1;
    }
    return s.substr(0, i);
}

namespace {

    struct GFree {
        void operator()(char* p) const { g_free(p); }
    };

    // Shifts the 26 letters starting at `from` to those starting at `to`. Bytes of multi-byte
    // characters fall outside the range whether char is signed or not.
    std::string ascii_mapped(std::string_view s, char from, char to)
    {
        std::string out(s);
        for (auto& c : out)
            if (c >= from && c <= static_cast<char>(from + 25))
                c = static_cast<char>(c - from + to);
        return out;
    }

}

std::string lower(std::string_view text)
{
    // GLib's mapping wants valid UTF-8.
    auto valid = lossy_utf8(text);
    std::unique_ptr<char, GFree> down(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
    return down.get();
}

std::string upper_first(std::string_view text)
{
    if (text.empty())
        return {};
    int len = sequence_at(text, 0);
    std::string first;
    // The first character is written out afresh, so a broken prefix becomes U+FFFD before GLib
    // sees it; the rest is passed on without repair.
    append_utf8(first, len < 0 ? U'\uFFFD' : decode_at(text, 0, len));
    auto rest = text.substr(static_cast<std::size_t>(len < 0 ? -len : len));
    std::unique_ptr<char, GFree> up(g_utf8_strup(first.data(), static_cast<gssize>(first.size())));
    return std::string(up.get()) + std::string(rest);
}

std::string ascii_lower(std::string_view s)
{
    return ascii_mapped(s, 'A', 'a');
}

std::string ascii_upper(std::string_view s)
{
    return ascii_mapped(s, 'a', 'A');
}

std::string quoted(std::string_view s)
{
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up do not pass for control characters; they are
    // copied as they are.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

}
