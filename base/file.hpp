#pragma once

// Whole files: read at once, and replaced so that a crash leaves the old one or the new one;
// the home folder.

#include <base/error.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Reads the descriptor to its end through interruptions, handing each block read to `take`,
// which returns false to stop there. The system's error number of a read that failed.
std::expected<void, int> read_blocks(int fd, std::function<bool(std::string_view)> const& take);

// The whole file, or nothing (a folder cannot be read as one).
std::optional<std::string> read_file(std::filesystem::path const& path);

// Why a path gave no regular file's bytes.
struct ReadFailure {
    enum class Kind { open, folder, not_regular, too_large, read };
    Kind kind = Kind::open;
    int error = 0; // the system's error number, for open and read
    unsigned mode = 0; // the file type bits (S_IFMT), for not_regular
};

// The regular file at the path, links followed, opened for reading without waiting: a FIFO, a
// device or a socket is refused, never read or waited on. The type and size come from the opened
// descriptor. The caller closes it.
std::expected<int, ReadFailure> open_regular(std::filesystem::path const& path);

// At most `most` bytes of the regular file at the path; a file longer than that is `too_large`,
// however small its size claimed to be.
std::expected<std::string, ReadFailure> read_regular(
    std::filesystem::path const& path, std::size_t most = std::numeric_limits<std::size_t>::max());

// Writes `text` to the path with ".tmp" appended, flushes it to disk, and renames it
// over `path`. The error names the step and the file ("write /a/x.tmp: No space left").
// The new file has `mode` (less the umask), whatever a temporary file left there had.
base::Expected<void> replace_file(
    std::filesystem::path const& path, std::string_view text, unsigned mode = 0666);

// The file a save of the path replaces: the path itself, or the end of its chain of links, so
// that the link stays and its target is rewritten in its own folder. Refused when a folder or
// anything but a regular file is there; the error names that path.
base::Expected<std::filesystem::path> save_target(std::filesystem::path const& path);

// Keeps `text` beside the path under a name no file has yet: the path with ".bad" appended,
// else ".bad.2", ".bad.3" and so on, so that no copy kept before is ever replaced. A copy kept
// before that holds the same text is the copy: the same damaged file found at each start is
// kept once. Written whole, as `replace_file` writes; the name it took, or the failed step.
base::Expected<std::filesystem::path> keep_bad_copy(
    std::filesystem::path const& path, std::string_view text, unsigned mode = 0666);

// Makes the folder and any missing folder above it, the folder itself for its owner alone
// (0700); one that is there already, this user's own, loses what others may do in it. The
// folders above are made as `mkdir -p` makes them. The failed step, naming the folder.
base::Expected<void> private_folder(std::filesystem::path const& folder);

// The home folder: HOME, else USERPROFILE; an empty value counts as unset, so that
// nothing is ever looked up relative to the current folder by accident.
std::optional<std::filesystem::path> home_folder();

}
