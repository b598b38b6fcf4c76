#pragma once

// Pictures read with gdk-pixbuf for the code that shows and attaches them: a picture's size from
// its header, and pictures pasted from the clipboard saved as files the composer can attach.

#include <app/model/transcript.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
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

// This run's private folder for pasted pictures (made once, mode 0700).
std::expected<std::filesystem::path, std::string> pasted_folder();

// Writes "Pasted image <number>.<ext>" into the folder, created exclusively (mode
// 0600); formats other than PNG, JPEG, WebP and GIF are converted to PNG.
std::expected<std::filesystem::path, std::string> save_pasted(model::PictureFormat,
    std::span<std::uint8_t const> bytes, std::filesystem::path const& folder, std::uint64_t number);

}
