#pragma once

// The rows of the keyboard-shortcuts overlay and the easing of the intro's pulse.

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace shortcuts {

// One row of a section: the label, truncated, and the key caps the caller drew; a divider on top
// when given (every row but a section's first).
ui::Div row(std::string id, std::string label, ui::AnyElement caps, theme::Theme const& t,
    std::optional<ui::Hsla> top_border, ui::Hsla text_color);

// (1 - cos 2πt) / 2: 0 at both ends with zero slope there, 1 in the middle.
float pulse(float t);

}
