/*
 * Packs each group of three bytes into the low 24 bits of an integer and shifts it out as four
 * digits; decoding runs the same path backwards. Encoding accepts whatever it is given, while
 * decoding gives up on the whole text at its first fault. The digit order stands twice, in the
 * table for encoding and in the ranges of digit_of for decoding, so the two must change together.
 */
#include <base/base64.hpp>

namespace base::base64 {

namespace {

    constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int digit_of(unsigned char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

}

std::string encode(std::span<std::uint8_t const> bytes)
{
    std::string out;
    // Four characters for each started group: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += digits[(v >> s) & 63];
    }
    if (std::size_t rest = bytes.size() - i) {
        // Absent bytes count as zero, which leaves the spare bits zero as decode demands: "f"
        // becomes 0x660000, digits 25 and 32, so "Zg==".
        std::uint32_t v = std::uint32_t(bytes[i]) << 16 | (rest == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += rest == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string encode(std::string_view bytes)
{
    return encode(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view in)
{
    if (in.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        bool last = i + 4 == in.size();
        std::size_t pad = 0;
        // Only the last group may be padded; an '=' anywhere else reaches digit_of and is refused.
        if (last)
            pad = in[i + 3] == '=' ? (in[i + 2] == '=' ? 2 : 1) : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            if (j >= 4 - pad) {
                group <<= 6;
                continue;
            }
            int d = digit_of(static_cast<unsigned char>(in[i + j]));
            if (d < 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(d);
        }
        // Bits that belong to no output byte must be zero, so that no two texts decode to the same
        // bytes: "Zh==" packs to 0x661000, and its 0x1000 is refused.
        if ((pad == 1 && (group & 0xFF)) || (pad == 2 && (group & 0xFFFF)))
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}
