#pragma once

// The log attributes of a line typed into, taken from the line before up to just before the edit and made
// again from there by Pango: a typed character's frame asked Pango for the whole line's.

#include <pango/pango.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

class LineAttrs {
public:
    // The log attributes of `text` (one a character and one after it, as pango_get_log_attrs counts them)
    // that the shaper reads: is_cursor_position, is_line_break, is_char_break and is_white, each as
    // pango_get_log_attrs gives it for the whole text; no other field is kept. Valid until the next call.
    std::span<PangoLogAttr const> of(std::string_view text, PangoLanguage* language);

    // How many characters the last call had Pango break (all of them when nothing was taken from before).
    std::size_t broken() const { return m_broken; }

private:
    struct Line {
        std::string text;
        PangoLanguage* language = nullptr;
        std::vector<PangoLogAttr> attrs;
    };
    // The last few lines, the latest first: a field typed into, a label that counts.
    std::vector<Line> m_lines;
    std::vector<PangoLogAttr> m_tail;
    // Pango's attributes of "aaa", a language each: those of a letter after two letters and of the end.
    std::vector<std::pair<PangoLanguage*, std::vector<PangoLogAttr>>> m_letters;
    std::vector<PangoLogAttr> const& letters(PangoLanguage* language);
    std::size_t m_broken = 0;
};

} // namespace ui
