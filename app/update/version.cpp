/*
 * Cuts a version text at its dots and reads each piece as a number, giving nothing at the first
 * piece that does not fit.
 */
#include <app/update/version.hpp>

#include <base/text.hpp>

#include <array>
#include <charconv>

namespace update {

std::optional<Version> parse_version(std::string_view text)
{
    text = base::text::trim(text);
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));
    std::array<std::uint64_t, 3> parts {};
    std::size_t count = 0;
    while (true) {
        auto dot = text.find('.');
        auto piece = text.substr(0, dot);
        // Tested before parts[count] is written, so a fourth piece cannot index past the array.
        // "1." fails here as well: the text after its dot is empty.
        if (count == parts.size() || piece.empty())
            return std::nullopt;
        for (char c : piece)
            if (c < '0' || c > '9')
                return std::nullopt;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[count]);
        // The digits are already checked, so this catches a number too large for 64 bits.
        if (ec != std::errc() || end != piece.data() + piece.size())
            return std::nullopt;
        ++count;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return Version { parts[0], parts[1], parts[2] };
}

}
