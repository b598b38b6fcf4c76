#pragma once

// The blur of a shadow's mask: three passes of a box blur, across and then down, each over the pass
// before's values with the edge pixels repeated past the edges. A box's mask is mostly rows alike and
// columns alike (between its corners), and a run of alike rows or columns stays alike under the blur
// wherever it is more than the blur's reach from the run's ends: the mask is blurred with all but that
// much of its longest runs taken out, and the runs put back, which gives the same bytes.

#include <cstdint>

namespace ui {

// A mask of one byte a pixel, `stride` bytes a row.
struct MaskPixels {
    std::uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0;
};

// Every pixel blurred, over the whole mask.
void box_blur(MaskPixels mask, int radius);

// The same bytes as box_blur, made over the mask with its longest runs of alike rows and of alike
// columns shortened.
void blur_shadow_mask(MaskPixels mask, int radius);

} // namespace ui
