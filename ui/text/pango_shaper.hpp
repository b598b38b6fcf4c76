#pragma once

// The Pango layout behind rows the Pango shaper made, for tests that ask Pango itself.

#include <ui/text/shaper.hpp>

typedef struct _PangoLayout PangoLayout;

namespace ui {

// Null for rows of another shaper, or for rows laid out in pieces.
PangoLayout* pango_layout_of(ShapedRows const& rows);

} // namespace ui
