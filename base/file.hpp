#pragma once

// Whole files: read at once, and replaced so that a crash leaves the old one or the new one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The whole file, or nothing (a folder cannot be read as one).
std::optional<std::string> read_file(std::filesystem::path const& path);

// Writes `text` to the path with ".tmp" appended, flushes it to disk, and renames it
// over `path`. The error names the step and the file ("write /a/x.tmp: No space left").
std::expected<void, std::string> replace_file(std::filesystem::path const& path, std::string_view text);

}
