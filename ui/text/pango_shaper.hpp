#pragma once

// The Pango layout and glyphs behind rows the Pango shaper made, for tests that ask Pango itself.

#include <ui/text/shaper.hpp>

#include <cstddef>
#include <optional>

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoGlyphString PangoGlyphString;
typedef struct _PangoFont PangoFont;
typedef struct _PangoFontMetrics PangoFontMetrics;
typedef struct _PangoLanguage PangoLanguage;

namespace ui {

// Null for rows of another shaper, or for rows laid out in pieces.
// Also null for a line shaped in the item of a line laid out before, which has no layout of its own.
PangoLayout* pango_layout_of(ShapedRows const& rows);
// The glyphs of a line in one run of glyphs, laid out by Pango or shaped in the item of a line before; null
// for other rows.
PangoGlyphString const* pango_glyphs_of(ShapedRows const& rows);
// For a line shaped in the item of a line before, the byte HarfBuzz shaped it from: 0 for the whole line,
// more where the glyphs before were kept from a line shaped before. None for other rows.
std::optional<std::size_t> pango_shaped_from(ShapedRows const& rows);
// Pango's own metrics of a font (its class's first reading, approximate widths and all), for a test to
// hold the metrics a warmed font gives the layouts to them.
PangoFontMetrics* pango_own_font_metrics(PangoFont* font, PangoLanguage* language);

} // namespace ui
