#pragma once

// The settings file: where it lives, reading it at start-up, writing it whole.

#include <app/model/settings.hpp>

#include <base/error.hpp>
#include <base/file.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// XDG_CONFIG_HOME (or HOME/.config) joined with "velquin-desktop"; none without either.
std::optional<std::filesystem::path> app_dir();

// What start-up read: the record, the file's path, and the file's own text when a
// value present in it could not be used (the saver keeps that text aside before it
// first overwrites the file).
struct Loaded {
    Stored stored;
    std::optional<std::filesystem::path> path;
    std::optional<std::string> damaged_text;
    // Why a file that is there could not be read; the saver then leaves it alone.
    std::optional<base::Error> unreadable;
};

// Reads "settings.json" in app_dir(); a missing, unreadable or non-UTF-8 file gives the
// empty record. Only a regular file is read (links followed); a folder or anything else in its
// place counts as missing.
Loaded load();
Loaded load_from(std::optional<std::filesystem::path> folder);

// The record from the file's text; never fails: whatever cannot be used falls back key
// by key. (The record is the view model's; reading and writing it live here.)
Stored from_json(std::string_view text);

// The whole file through a temporary one beside it; the error names the failed step.
base::Expected<void> save(Stored const&, std::filesystem::path const&);

// The file a save of the path replaces: the end of its chain of links (base/file.hpp).
using base::save_target;

// The record and whether any value present in the text fell back.
struct Read {
    Stored stored;
    bool fell_back = false;
};
Read read_stored(std::string_view text);

// The file's text: two-space indentation, no newline at the end.
std::string write_stored(Stored const&);

bool is_default(Layout const&);

}
