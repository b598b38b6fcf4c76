#pragma once

// Pictures read with gdk-pixbuf for the code that shows and attaches them: a picture's size from
// its header.

#include <app/model/transcript.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace pictures {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The picture's size from its header (the picture itself is not decoded); nothing when the bytes
// are no picture gdk-pixbuf reads.
std::optional<Size> size_of(std::span<std::uint8_t const> bytes);
// The same for a shown picture, read once per picture on the UI thread.
std::optional<Size> size_of(model::ToolImage const&);

}
