#pragma once

// The style the panes share for their plainest boxes: the bordered card, the caption, the line in
// the mono font and the line saying what failed. Each returns a box for the caller to lay out and fill.

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <cstdint>

namespace style {

// The edge of a card: the border colour, or the strong one of fields, chips and the boxes laid
// over the page (a popup, the palette).
enum class Edge : std::uint8_t { plain, strong };
// A 1-pixel edge with corners of `radius`.
ui::Div card(theme::Colors const&, float radius, Edge = Edge::plain);

// Secondary text, `size` pixels at the default font size: muted, or faint for the least of a
// row's lines (a time, a count, a note).
enum class Tone : std::uint8_t { muted, faint };
ui::Div caption(theme::Theme const&, float size, Tone = Tone::muted);

// Text in the mono font, `size` pixels at the default font size.
ui::Div mono_row(theme::Theme const&, float size);

// What failed, in the danger colour, `size` pixels at the default font size.
ui::Div error_row(theme::Theme const&, float size);

}
