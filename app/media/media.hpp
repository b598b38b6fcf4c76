#pragma once

// The pages the file pane shows for a picture or a PDF, read on a worker: a picture file as one
// page, a PDF drawn by pdftoppm into the run's private folder, one page per PDF page.

#include <app/core/media_kind.hpp>
#include <app/core/msg.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace media {

// The largest picture file shown (40 MiB); a PDF draws at most `pdf_pages` pages at `pdf_dpi`, a
// page larger than `pdf_page_pixels` or `pdf_page_side` at that at fewer dots per inch (pdftoppm
// takes some 1.9 GB for a page of 200 by 200 inches), each page's size told by pdfinfo; without it,
// each page fitted to a square of `pdf_page_fallback` pixels.
inline constexpr std::size_t largest_picture = 41'943'040;
inline constexpr int pdf_pages = 60;
inline constexpr int pdf_dpi = 110;
inline constexpr double pdf_page_pixels = 4096.0 * 4096.0;
inline constexpr double pdf_page_side = 8192;
inline constexpr int pdf_page_fallback = 1600;

// The load a PDF's drawing runs for (`begin_load`; 0: none, nothing can end it) and the time it may
// take in all, after which it stops and says so.
struct Bounds {
    std::uint64_t load = 0;
    std::chrono::milliseconds time = std::chrono::seconds(60);
};

// A picture's pixel size from its header alone (PNG, GIF, WebP, JPEG); none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view bytes);

// The pdftoppm run: each folder of PATH, then the usual install places; the first regular file.
std::optional<std::filesystem::path> find_pdftoppm();

// The pages of a picture or a PDF at the full path, or why they cannot be shown, every message
// naming the shown path. Regular files only (a device, FIFO or socket is refused unread); a
// picture that cannot be decoded says why. A PDF's load ended (`end_loads`) answers an error of kind
// cancelled. Blocks: worker threads only.
base::Expected<std::vector<Page>> load(std::string const& full, std::string const& shown, Bounds = {});

}
