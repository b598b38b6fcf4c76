#pragma once

// The run's private temporary folder: made once with mkdtemp (mode 0700, checked to be this
// user's own folder), kept for the run and removed at exit. Everything the media side writes goes
// inside it, each file created exclusively, never through a link.

#include <base/error.hpp>

#include <expected>
#include <filesystem>
#include <string>

namespace media {

// The folder; the error is the system's, or `other` for a folder that is not private.
base::Expected<std::filesystem::path> run_folder();

// Removes the folder now, for a stop that skips the exit's destructors (a termination signal).
void remove_run_folder();

// The folder `name` inside the run's folder, made 0700 when missing; an existing entry counts only
// when it is a folder of this user's, not a link. The error is the system's, or `other` for an entry
// that is not such a folder.
base::Expected<std::filesystem::path> private_folder(std::string const& name);

// A new file at the path, created exclusively (O_EXCL, O_NOFOLLOW, mode 0600), written whole; the
// error is the system's.
base::Expected<void> write_private(std::filesystem::path const& path, std::string_view bytes);

}
