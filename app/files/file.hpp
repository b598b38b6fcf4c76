#pragma once

// The file pane's pure parts: which files are markdown, reading and highlighting a file, the folder
// text of the path row and the path handed to the desktop's opener.

#include <app/core/media_kind.hpp>
#include <app/core/msg.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace file_pane {

// "md", "mdx" or "markdown" after the last ".", in any ASCII case.
bool is_markdown(std::string_view path);

// Reads the full path (a regular file, links followed; at most 1 MiB read, not binary) and
// highlights it by the shown path's extension; a device, FIFO or socket is refused unread. Every
// message names the shown path.
base::Expected<FileText> load_file(std::string const& full, std::string const& shown);

// The text with its highlighted lines, by the extension of the shown path.
FileText highlighted(std::string_view shown, std::string text);

// The folder holding the full path as the path row shows it: a leading HOME folder becomes "~".
std::string folder_label(std::string_view full, std::optional<std::string_view> home);

// The path handed to the opener: absolute, or "./" before a relative one, so that it is never an option.
std::string open_target(std::string const& full);

// The first visible row of the source list for the asked line (0 counts as 1) and the line count.
std::size_t first_row(std::uint32_t line, std::size_t count);

}
