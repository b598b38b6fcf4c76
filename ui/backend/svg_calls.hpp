#pragma once

// librsvg is opened by the first SVG drawn (svg_calls.S), not at start-up.

namespace ui {

// Opens librsvg once (where it is linked, it is open): whether it is there to draw with.
bool svg_library();

}
