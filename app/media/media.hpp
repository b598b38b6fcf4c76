#pragma once

// The pages the file pane shows for a picture or a PDF, read on a worker: a picture file as one
// page, a PDF drawn by pdftoppm into the run's private folder, one page per PDF page.

#include <app/core/media_kind.hpp>
#include <app/core/msg.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace media {

// The largest picture file shown (40 MiB); a PDF draws at most `pdf_pages` pages at `pdf_dpi`.
inline constexpr std::size_t largest_picture = 41'943'040;
inline constexpr int pdf_pages = 60;
inline constexpr int pdf_dpi = 110;

// A picture's pixel size from its header alone (PNG, GIF, WebP, JPEG); none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view bytes);

// The pdftoppm run: each folder of PATH, then the usual install places; the first regular file.
std::optional<std::filesystem::path> find_pdftoppm();

// The pages of a picture or a PDF at the full path, or why they cannot be shown, every message
// naming the shown path. Regular files only (a device, FIFO or socket is refused unread); a
// picture that cannot be decoded says why. Blocks: worker threads only.
base::Expected<std::vector<Page>> load(std::string const& full, std::string const& shown);

}
