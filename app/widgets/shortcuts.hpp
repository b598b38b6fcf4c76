#pragma once

// The rows of the keyboard-shortcuts overlay and the easing of the intro's pulse.

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <cstddef>
#include <string>

namespace shortcuts {

// Row `index` of a section ("shortcut-" + index): the label, truncated, and the key caps the
// caller drew; every row but the first has a top border.
ui::Div row(std::size_t index, std::string label, ui::AnyElement caps, theme::Theme const& t, ui::Hsla border,
    ui::Hsla text_color);

// (1 - cos 2πt) / 2: 0 at both ends with zero slope there, 1 in the middle.
float pulse(float t);

}
