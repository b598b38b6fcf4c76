/*
 * Reads UTF-8 text character by character for trimming, counting and converting, splits it into
 * lines, and orders doubles. The character functions share one reader that consumes at least the
 * bytes of one sequence per step, so malformed input cannot stall their loops.
 */
#include <app/model/text.hpp>

#include <base/text.hpp>

#include <bit>
#include <cstdint>

namespace model {

namespace {

    // One character from the front of the text; an invalid sequence reads as U+FFFD.
    char32_t take_character(std::string_view& text)
    {
        // Needs non-empty text. A negative length is the size of an invalid sequence, skipped as
        // one character.
        int len = base::text::sequence_at(text, 0);
        if (len < 0) {
            text.remove_prefix(static_cast<std::size_t>(-len));
            return U'\uFFFD';
        }
        char32_t c = base::text::decode_at(text, 0, len);
        text.remove_prefix(static_cast<std::size_t>(len));
        return c;
    }

}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty()) {
        // Walk back to the start of the last character.
        std::size_t start = text.size() - 1;
        // A UTF-8 character has at most four bytes, so the walk back over continuation bytes stops
        // there.
        while (
            start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
            --start;
        auto last = text.substr(start);
        auto c = take_character(last);
        // Bytes left over mean the tail was not one whole character, so nothing more is trimmed.
        if (!last.empty() || !is_white_space(c))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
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
        base::text::append_utf8(out, c);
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
        // For negatives this flips every bit but the sign, so larger magnitudes sort lower: -0.0
        // becomes -1, just below +0.0 at 0.
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
}

}
