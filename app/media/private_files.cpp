/*
 * Keeps one temporary folder for the process and writes files into it with modes that shut out
 * other users. run_folder makes the folder on first use and remembers it in kept; private_folder
 * makes named folders inside it, and write_private fills a new file at the caller's path. The
 * mutex guards kept, which run_folder and remove_run_folder both change.
 */
#include <app/media/private_files.hpp>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {

    // Whether the path is a real folder (no link), owned by this user, open to nobody else.
    bool ours(std::filesystem::path const& path)
    {
        // lstat looks at the entry itself, so a link to a folder fails S_ISDIR. Mode 0700 leaves 0
        // under the mask 077, while 0750 leaves 050 and is refused.
        struct stat st { };
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) == 0;
    }

    // Removes the folder when the process ends normally; what a crash leaves is private all the same.
    struct Kept {
        std::optional<std::filesystem::path> path;
        ~Kept()
        {
            std::error_code ignored;
            if (path)
                std::filesystem::remove_all(*path, ignored);
        }
    };

    std::mutex lock;
    Kept kept;

}

base::Expected<std::filesystem::path> run_folder()
{
    std::lock_guard guard(lock);
    if (kept.path)
        return *kept.path;
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return std::unexpected(base::Error::from_code({}, error));
    auto pattern = (base / "velquin-XXXXXX").native();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(base::Error::from_errno({}, errno));
    if (!ours(pattern))
        return std::unexpected(
            base::Error(base::ErrorKind::other, {}, "the temporary folder is not private"));
    kept.path = pattern;
    return *kept.path;
}

void remove_run_folder()
{
    std::lock_guard guard(lock);
    std::error_code ignored;
    if (kept.path)
        std::filesystem::remove_all(*kept.path, ignored);
    // With the path forgotten, a later run_folder makes a new folder.
    kept.path.reset();
}

base::Expected<std::filesystem::path> private_folder(std::string const& name)
{
    auto run = run_folder();
    if (!run)
        return run;
    auto path = *run / name;
    // A second call with the same name meets EEXIST, which is no failure; ours then decides about
    // the entry.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(base::Error::from_errno({}, errno));
    if (!ours(path))
        return std::unexpected(
            base::Error(base::ErrorKind::other, {}, path.native() + " is not a private folder"));
    return path;
}

base::Expected<void> write_private(std::filesystem::path const& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(base::Error::from_errno({}, errno));
    std::size_t written = 0;
    // write may take only part: with 4096 of 10000 bytes written, the next turn starts at offset
    // 4096. Empty input leaves an empty file.
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands in. The value is saved first because
            // close and unlink may overwrite errno.
            int saved = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            return std::unexpected(base::Error::from_errno({}, saved));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return std::unexpected(base::Error::from_errno({}, errno));
    return {};
}

}
