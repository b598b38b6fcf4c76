/*
 * Chooses where a growing paragraph can next be frozen, from the rows of its last layout, and
 * empties the cache when width or font size changes.
 */
#include <app/markdown/rows.hpp>

namespace markdown {

namespace {

    // Rows of the tail that must exist before its start is frozen: five finished ones and the live one.
    constexpr std::size_t min_rows = 6;

    bool is_boundary(std::string const& s, std::size_t i)
    {
        // UTF-8 continuation bytes have the form 10xxxxxx; a cut before one would split a
        // character.
        return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    }

}

bool Rows::laid_out(std::string const& text, std::size_t frozen_len, std::span<LineWraps const> lines,
    float width, float font_size)
{
    if (!key || key->width != width || key->font_size != font_size) {
        bool had_breaks = !breaks.empty();
        pending.reset();
        breaks.clear();
        frozen.clear();
        key = Key { width, font_size };
        return !had_breaks;
    }
    if (lines.empty())
        return true;
    std::size_t rows = 0;
    for (auto const& l : lines)
        rows += l.wraps.size() + 1;
    auto const& last = lines.back();
    if (rows < min_rows || last.wraps.empty() || last.len > text.size())
        return true;
    // Counted back from the end, where the last line stops: 100 - 60 + 50 = 90.
    std::size_t cut = text.size() - last.len + last.wraps.back();
    if (cut > frozen_len && cut < text.size() && is_boundary(text, cut))
        pending = std::make_shared<std::string const>(text.substr(0, cut));
    return true;
}

}
