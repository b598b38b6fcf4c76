#pragma once

// Pictures pasted from the clipboard, saved as files the composer attaches like any other.

#include <app/model/transcript.hpp>

#include <base/error.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace media {

// The number of the next pasted picture: 0 at every start, raised once per paste (also when the
// save then fails).
inline std::atomic<std::uint64_t> pasted_count { 0 };

// The run's folder "velquin-pasted" (private, see private_files.hpp).
base::Expected<std::filesystem::path> pasted_folder();

// Writes "Pasted image <number>.<ext>" into the folder, created exclusively (mode 0600); PNG, JPEG,
// WebP and GIF keep their bytes, other formats are converted to PNG. Nothing is written when the
// picture cannot be read or converted. An error's text is the toast's sentence.
base::Expected<std::filesystem::path> save_pasted_picture(model::PictureFormat,
    std::span<std::uint8_t const> bytes, std::filesystem::path const& folder, std::uint64_t number);

}
