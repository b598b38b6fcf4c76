#pragma once

// The open picture overlay: what it shows, and its zoom steps and fitted scale.

#include <ui/media.hpp>

#include <memory>
#include <optional>
#include <string>

// A picture the lightbox shows: decoded on demand by the window's picture cache (by its key), or
// already decoded and shared with its other owners.
struct LightboxImage {
    std::string cache_key;
    std::shared_ptr<ui::ImageBytes const> image;
};

struct Lightbox {
    LightboxImage picture;
    std::string name;
    float natural_width = 0;
    float natural_height = 0;
    bool size_known = false;
    float zoom = 0; // 0 fits, 1 is 100 %, 2 is 200 %
};

namespace lightbox {

// "−": 200 % to 100 %, 100 % to fit. "+": fit to 100 %, 100 % to 200 %. A click on the picture
// cycles fit, 100 %, 200 %.
float zoom_out(float z);
float zoom_in(float z);
float cycle(float z);

// The drawn scale: the zoom, or fitting into the viewport less the bar and margins, never above 1.
float scale_of(float zoom, float width, float height, float vw, float vh);
// "Fit", or the percentage as a whole number and "%".
std::string zoom_label(float zoom);

}
