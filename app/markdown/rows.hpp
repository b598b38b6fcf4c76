#pragma once

// The row cache of a growing paragraph: the byte offsets at which its finished visual rows were
// frozen, the text they were frozen from, and the width and font size they were measured at.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace markdown {

// What the cache needs of one shaped line: its length and the offsets that start its rows after the
// first (relative to the line).
struct LineWraps {
    std::size_t len = 0;
    std::vector<std::size_t> wraps;
};

struct Rows {
    struct Key {
        float width = 0;
        float font_size = 0;
    };

    std::shared_ptr<std::string const> pending; // a freeze candidate from the last frame
    std::vector<std::size_t> breaks; // increasing; piece i runs from break i - 1 (or 0) to break i
    std::string frozen; // the text up to the last break, as it was when that break was made
    std::optional<Key> key;

    // After the tail (from `frozen_len` to the end of `text`) was shaped into `lines`: records the start
    // of the tail's last visual row as a candidate. False when a new width or font size dropped frozen
    // rows, so the window must draw again.
    bool laid_out(std::string const& text, std::size_t frozen_len, std::span<LineWraps const> lines,
        float width, float font_size);
};

}
