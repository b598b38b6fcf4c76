#pragma once

// Pictures pasted from the clipboard, saved as files the composer can attach.

#include <app/model/transcript.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace model {

// This run's private folder for pasted pictures (made once, mode 0700).
std::expected<std::filesystem::path, std::string> pasted_picture_folder();

// Writes "Pasted image <number>.<ext>" into the folder, created exclusively (mode
// 0600); formats other than PNG, JPEG, WebP and GIF are converted to PNG.
std::expected<std::filesystem::path, std::string> save_pasted_picture(PictureFormat,
    std::span<std::uint8_t const> bytes, std::filesystem::path const& folder, std::uint64_t number);

}
