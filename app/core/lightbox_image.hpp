#pragma once

// A picture the lightbox shows: decoded on demand by the window's picture cache (by its key), or
// already decoded and shared with its other owners.

#include <ui/media.hpp>

#include <memory>
#include <string>

struct LightboxImage {
    std::string cache_key;
    std::shared_ptr<ui::ImageBytes const> image;
};
