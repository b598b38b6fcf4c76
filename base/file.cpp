/*
 * Reads whole files and replaces them so that their name shows either the old content or the new.
 * Reads share the loop in read_blocks, and the regular-file ones check type and size on the open
 * descriptor. Writes go to a temporary file in the target's folder, which is flushed and then
 * renamed: replace_file renames over the path itself, keep_bad_copy over a name it has just
 * claimed. Since a rename onto a symbolic link replaces the link, save_target finds the path at
 * the link's end.
 */
#include <base/file.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace base {

namespace fs = std::filesystem;

namespace {

    // The error number is passed in because cleanup calls such as close may change errno before
    // the message is built.
    std::unexpected<Error> failed(std::string_view step, std::filesystem::path const& p, int e)
    {
        return std::unexpected(Error::from_errno(std::string(step) + " " + p.string(), e));
    }

}

// Hands each block to `take`, which ends the reading by returning false; that still counts as
// success, so a caller that stops early must remember why. The view points into the local buffer
// and holds only during the call. The descriptor stays open and belongs to the caller.
std::expected<void, int> read_blocks(int fd, std::function<bool(std::string_view)> const& take)
{
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0 || !take(std::string_view(buffer, static_cast<std::size_t>(n))))
            return {};
    }
}

std::optional<std::string> read_file(fs::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat st { };
    // The size is only a hint for the allocation; a file that claims zero bytes is still read to
    // its end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    auto read = read_blocks(fd, [&](std::string_view block) {
        text.append(block);
        return true;
    });
    ::close(fd);
    if (!read)
        return std::nullopt;
    return text;
}

namespace {

    std::expected<int, ReadFailure> open_regular(fs::path const& path, struct stat& st)
    {
        // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps
        // a terminal from becoming the controlling one. The type is checked afterwards on the
        // descriptor, so what was checked is what gets read, even if the path changes meanwhile.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            int e = errno;
            // A socket cannot be opened at all; say what it is rather than "No such device".
            struct stat at { };
            if (e == ENXIO && ::stat(path.c_str(), &at) == 0 && S_ISSOCK(at.st_mode))
                return std::unexpected(ReadFailure { ReadFailure::Kind::not_regular, 0, S_IFSOCK });
            return std::unexpected(ReadFailure { ReadFailure::Kind::open, e, 0 });
        }
        if (::fstat(fd, &st) != 0) {
            int e = errno;
            ::close(fd);
            return std::unexpected(ReadFailure { ReadFailure::Kind::read, e, 0 });
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            if (S_ISDIR(st.st_mode))
                return std::unexpected(ReadFailure { ReadFailure::Kind::folder, 0, S_IFDIR });
            return std::unexpected(ReadFailure { ReadFailure::Kind::not_regular, 0, st.st_mode & S_IFMT });
        }
        return fd;
    }

}

// On success the caller owns the descriptor and must close it.
std::expected<int, ReadFailure> open_regular(fs::path const& path)
{
    struct stat st { };
    return open_regular(path, st);
}

// Accepts up to and including `most` bytes; a longer file is refused whole, not cut short.
std::expected<std::string, ReadFailure> read_regular(fs::path const& path, std::size_t most)
{
    struct stat st { };
    auto opened = open_regular(path, st);
    if (!opened)
        return std::unexpected(opened.error());
    int fd = *opened;
    auto fail = [&](ReadFailure::Kind kind, int e) {
        ::close(fd);
        return std::unexpected(ReadFailure { kind, e, 0 });
    };
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > most)
        return fail(ReadFailure::Kind::too_large, 0);
    std::string text;
    if (st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    // What is read decides, not the size claimed: a file that grew, or that claimed none, is
    // too long once more than the cap arrives.
    bool too_large = false;
    auto read = read_blocks(fd, [&](std::string_view block) {
        // The text never grows past `most`, so the subtraction cannot wrap. With a cap of 10 and 8
        // bytes read, a block of 2 fits and one of 3 stops the reading.
        if (block.size() > most - text.size()) {
            too_large = true;
            return false;
        }
        text.append(block);
        return true;
    });
    if (!read)
        return fail(ReadFailure::Kind::read, read.error());
    if (too_large)
        return fail(ReadFailure::Kind::too_large, 0);
    ::close(fd);
    return text;
}

namespace {

    // The folder's entries reach the disk, a rename or a new name among them.
    void sync_folder(fs::path const& path)
    {
        // A bare name such as "a.txt" has an empty parent, which means the current folder.
        auto folder = path.parent_path();
        int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

    // `text` in a new file at `tmp`, on disk; nothing is left there when a step fails.
    base::Expected<void> write_flushed(fs::path const& tmp, std::string_view text, unsigned mode)
    {
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0)
            return failed("create", tmp, errno);
        auto give_up = [&](std::string_view step) {
            // Taken before close and unlink, which may overwrite it.
            int e = errno;
            if (fd >= 0)
                ::close(fd);
            ::unlink(tmp.c_str());
            return failed(step, tmp, e);
        };
        // A temporary file an interrupted write left keeps its own mode through the truncation:
        // what `mode` does not allow is taken from it.
        struct stat st { };
        if (::fstat(fd, &st) != 0)
            return give_up("protect");
        // Permissions are only removed, never added: a leftover at 0644 with `mode` 0600 has 044
        // too many and becomes 0600.
        if (auto extra = st.st_mode & 07777 & ~mode; extra && ::fchmod(fd, st.st_mode & 07777 & mode) != 0)
            return give_up("protect");
        // One write may take only part of the text, so the loop goes on from what was accepted.
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return give_up("write");
            done += static_cast<std::size_t>(n);
        }
        // On disk before the rename, so the name never points at a file still in the cache only.
        if (::fsync(fd) != 0)
            return give_up("flush");
        // The descriptor is given up before closing, so that give_up does not close it a second
        // time when close reports an error; the number could by then belong to another file.
        int closing = std::exchange(fd, -1);
        if (::close(closing) != 0)
            return give_up("close");
        return {};
    }

}

// The temporary file sits beside the target because a rename works only within one file system.
// Until the rename succeeds the old file is untouched, and a failed step removes the temporary
// one.
base::Expected<void> replace_file(fs::path const& path, std::string_view text, unsigned mode)
{
    auto tmp = path;
    tmp += ".tmp";
    if (auto written = write_flushed(tmp, text, mode); !written)
        return written;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return failed("rename", tmp, e);
    }
    sync_folder(path);
    return {};
}

// Follows symbolic links by hand to the path a save should replace. The result may name a file
// that does not exist yet, as with a link whose target is missing.
base::Expected<fs::path> save_target(fs::path const& path)
{
    auto at = path;
    // Bounds links that lead back to themselves, which end as ELOOP below.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st { };
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return at; // made by the save, or its folder's failure told there
            return std::unexpected(Error::from_errno(at.string(), errno));
        }
        if (S_ISREG(st.st_mode))
            return at;
        if (S_ISDIR(st.st_mode))
            return std::unexpected(Error(ErrorKind::other, {}, at.string() + " is a folder"));
        if (!S_ISLNK(st.st_mode))
            return std::unexpected(Error(ErrorKind::other, {}, at.string() + " is not a regular file"));
        std::error_code ec;
        auto next = fs::read_symlink(at, ec);
        if (ec)
            return std::unexpected(Error::from_code(at.string(), ec));
        // A relative target counts from the link's own folder: "/a/link" pointing to "../b/f"
        // gives "/a/../b/f".
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::unexpected(Error::from_errno(path.string(), ELOOP));
}

namespace {

    // Whether the regular file at the path holds exactly `text`.
    bool holds(fs::path const& path, std::string_view text)
    {
        // The cap is the length looked for, so a longer file is refused instead of read whole.
        auto there = read_regular(path, text.size());
        return there && *there == text;
    }

}

// Returns the path that holds the copy, either one found with the same text or a new one. Repeated
// calls with the same text therefore do not pile up files.
base::Expected<fs::path> keep_bad_copy(fs::path const& path, std::string_view text, unsigned mode)
{
    auto bad = path;
    bad += ".bad";
    // The first name has no number: "x.bad", then "x.bad.2", "x.bad.3" and so on.
    auto name_of = [&](int n) {
        auto name = bad;
        if (n > 1)
            name += "." + std::to_string(n);
        return name;
    };
    // A copy of the same text kept before is the copy, whichever of the names it has.
    std::error_code ec;
    // A folder that cannot be listed only ends the search; a new copy is then written.
    auto folder = path.parent_path();
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        auto name = it->path().filename().string();
        auto stem = bad.filename().string();
        if (!name.starts_with(stem))
            continue;
        auto rest = std::string_view(name).substr(stem.size());
        // Accepts what name_of can make, such as ".2", and passes over others such as ".tmp" or
        // ".2x".
        bool numbered = rest.size() > 1 && rest[0] == '.'
            && rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
        if (!rest.empty() && !numbered)
            continue;
        struct stat st { };
        // Type and size are compared first, so that only a file of equal length is opened and
        // read. With lstat, a symbolic link does not count as a copy.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && static_cast<std::uintmax_t>(st.st_size) == text.size() && holds(it->path(), text))
            return folder.empty() ? fs::path(name) : folder / name;
    }
    auto tmp = bad;
    tmp += ".tmp";
    // The text is written once, before a name is sought; the loop then only claims and renames.
    if (auto written = write_flushed(tmp, text, mode); !written)
        return std::unexpected(std::move(written).error());
    for (int n = 1; n <= 10000; ++n) {
        auto name = name_of(n);
        // The name claimed first, so that the rename only ever replaces the claim.
        int claim = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (claim < 0 && errno == EEXIST)
            continue;
        if (claim < 0) {
            int e = errno;
            ::unlink(tmp.c_str());
            return failed("create", name, e);
        }
        ::close(claim);
        // On failure the empty claim goes too, or it would stand as a copy with nothing in it.
        if (::rename(tmp.c_str(), name.c_str()) != 0) {
            int e = errno;
            ::unlink(tmp.c_str());
            ::unlink(name.c_str());
            return failed("rename", tmp, e);
        }
        sync_folder(name);
        return name;
    }
    ::unlink(tmp.c_str());
    return failed("create", bad, EEXIST);
}

// Only the last folder is made with 0700; missing ones above it get the default permissions.
base::Expected<void> private_folder(fs::path const& folder)
{
    std::error_code ec;
    if (auto above = folder.parent_path(); !above.empty() && above != folder)
        fs::create_directories(above, ec);
    if (ec)
        return std::unexpected(Error::from_code("create the folder " + folder.parent_path().string(), ec));
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    // Creating first and looking afterwards leaves no gap between check and creation. The error is
    // kept because stat may change errno.
    int e = errno;
    struct stat st { };
    // Something other than a folder under that name is reported as ENOTDIR, which says more than
    // "exists".
    if (e != EEXIST || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failed("create the folder", folder, e == EEXIST ? ENOTDIR : e);
    // Only a folder of this user's is tightened; another's is left as its owner keeps it.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0
        && ::chmod(folder.c_str(), st.st_mode & 07700) != 0)
        return failed("protect the folder", folder, errno);
    return {};
}

std::optional<fs::path> home_folder()
{
    // HOME wins when both are set, and an empty variable counts as unset.
    for (char const* name : { "HOME", "USERPROFILE" })
        if (char const* v = std::getenv(name); v && *v)
            return fs::path(v);
    return std::nullopt;
}

}
