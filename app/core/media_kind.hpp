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

// Why a path gave no file to show, as the pane tells it ("x is a folder", "Cannot read x: ..."):
// a system's failure keeps its kind, a file of the wrong type is `other`.
base::Error refusal(base::ReadFailure const& why, std::string const& shown);

}
