#pragma once

// What a path names for the panes that show files: a picture or PDF by its extension, and the
// path a pane opens, shared by the file pane and the media loader.

#include <base/file.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace media {

enum class Kind : std::uint8_t { png, jpeg, webp, gif, svg, bmp, tiff, pdf };

// The media kind of a path by what follows its last ".", in any ASCII case; none for a text file.
std::optional<Kind> kind(std::string_view path);

// The format name of a kind as the picture layer knows it ("png", "jpeg", ...).
char const* format_name(Kind);

// "~/" joined to HOME (unchanged without HOME); any other path joined to the base folder.
std::string resolve(std::string_view base, std::string_view path);

// The pane's text for a path that gave no file to show ("x is a folder", "Cannot read x: ...").
std::string refused_text(base::ReadFailure const& why, std::string const& shown);

}
