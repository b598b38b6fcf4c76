#pragma once

// A bounded, vertically scrolling box with a thin draggable thumb of its own and a wheel that
// lets nested boxes scroll one at a time. Its offset lives in a handle kept per id.

#include <ui/div.hpp>
#include <ui/geometry.hpp>
#include <ui/scroll.hpp>

#include <optional>
#include <string>

namespace scroll_box {

// The drag of a thumb in progress; at most one at a time.
struct Drag {
    std::string id;
    float start_y = 0;
    float start_offset = 0;
};

// The content must already scroll vertically and carry its size limits.
ui::Div wrap(std::string id, ui::Div content, ui::Hsla thumb);

// The handle of a box id, made on first use and kept for the life of the thread.
ui::ScrollHandle handle(std::string const& id);
// Forgets every box's handle, drag and held gesture: a new root's boxes start at their top, not
// where another root of this thread left the boxes of the same ids.
void forget_all();
std::optional<Drag> const& drag();

// The thumb of a box of visible height h whose content reaches max offset m, at offset y
// (0 down to -m): its top and length, or none when the content fits.
struct Thumb {
    float top = 0;
    float length = 0;
};
std::optional<Thumb> thumb_of(float h, float m, float y);

}
