/*
 * Finds the installed engine executable that fits the running machine. install() describes the
 * machine with this_host(), turns that into folder names with targets(), and looks for the first
 * name under engines_folder(). To tell musl from glibc, this_host() calls linux_musl(), which
 * reads the loader's path out of ELF files through elf_interpreter(). The probing helpers answer a
 * failed open or read with false or an empty optional; install() is where a missing engine gets
 * its explanation.
 */
#include <sdk/engine.hpp>

#include <base/cpu.hpp>
#include <base/file.hpp>
#include <base/text.hpp>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velquin::engine {

namespace {

    // Reads exactly n bytes at offset; false on a short read or an error.
    bool read_at(int fd, std::uint64_t offset, void* out, std::size_t n)
    {
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
            // An interrupted call has read nothing, so the same range is asked for again.
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the file ended before n bytes arrived, which counts as failure like an
            // error does.
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    // Closes the descriptor on every return path of elf_interpreter(). Keep a single owner: a copy
    // would close the same number twice.
    struct Fd {
        int fd = -1;
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    bool is_file(std::filesystem::path const& p)
    {
        // Passing ec turns a missing or unreadable path into false instead of an exception.
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    }

}

std::optional<std::string> elf_interpreter(std::filesystem::path const& path)
{
    Fd file { ::open(path.c_str(), O_RDONLY | O_CLOEXEC) };
    if (file.fd < 0)
        return std::nullopt;
    unsigned char h[64];
    // A 32-bit ELF header is 52 bytes and a 64-bit one 64, so the shorter length is enough to
    // learn the class before asking for the rest.
    if (!read_at(file.fd, 0, h, 52))
        return std::nullopt;
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F')
        return std::nullopt;
    bool const wide = h[4] == 2;
    bool const big = h[5] == 2;
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2))
        return std::nullopt;
    if (wide && !read_at(file.fd, 52, h + 52, 12))
        return std::nullopt;
    // Builds the number from its lowest byte up. For big-endian bytes 00 38 with n = 2, k = 0
    // takes p[1] = 0x38 and k = 1 takes p[0] = 0, giving 56.
    auto field = [big](unsigned char const* p, int n) {
        std::uint64_t v = 0;
        for (int k = 0; k < n; ++k)
            v |= std::uint64_t(p[big ? n - 1 - k : k]) << (8 * k);
        return v;
    };
    std::uint64_t const table = wide ? field(h + 32, 8) : field(h + 28, 4);
    std::uint64_t const entry_size = wide ? field(h + 54, 2) : field(h + 42, 2);
    std::uint64_t const count = wide ? field(h + 56, 2) : field(h + 44, 2);
    // The minimum sizes keep the fixed offsets below inside the entry: the furthest read ends at
    // byte 40 of 56, or 20 of 32. Larger entries are accepted and stepped over by their stated
    // size. A count of 65535 is ELF's mark for a count kept elsewhere, which is not followed.
    if (entry_size < (wide ? 56u : 32u) || count < 1 || count > 65534)
        return std::nullopt;
    // Walk the table one entry at a time rather than reading up to 4 GiB at once.
    std::vector<unsigned char> entry(entry_size);
    for (std::uint64_t k = 0; k < count; ++k) {
        if (!read_at(file.fd, table + k * entry_size, entry.data(), entry.size()))
            return std::nullopt;
        // 3 is PT_INTERP, the entry that locates the loader's path.
        if (field(entry.data(), 4) != 3)
            continue;
        std::uint64_t const offset = wide ? field(entry.data() + 8, 8) : field(entry.data() + 4, 4);
        std::uint64_t const size = wide ? field(entry.data() + 32, 8) : field(entry.data() + 16, 4);
        // The size comes from the file, so it is bounded before it decides an allocation. A bad
        // one ends the search; later entries are not tried.
        if (size < 1 || size > 4096)
            return std::nullopt;
        std::string text(size, '\0');
        if (!read_at(file.fd, offset, text.data(), size))
            return std::nullopt;
        // Cuts at the stored NUL. Without one, find() gives npos and min() keeps the whole text.
        text.resize(std::min(text.find('\0'), text.size()));
        // Valid UTF-8 only; anything else names no interpreter.
        if (!base::text::is_valid_utf8(text))
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

// The first executable whose loader is recognisably musl or glibc decides. Files without an
// interpreter, or with another loader name, are passed over, and the folder is searched only when
// no executable has settled it.
bool linux_musl(std::vector<std::filesystem::path> const& executables, std::filesystem::path const& folder)
{
    for (auto const& exe : executables) {
        auto interp = elf_interpreter(exe);
        if (!interp)
            continue;
        std::string_view name = *interp;
        if (auto slash = name.rfind('/'); slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
        if (name.size() < 8)
            continue;
        if (name.starts_with("ld-musl-"))
            return true;
        if (name.starts_with("ld-linux"))
            return false;
    }
    std::error_code ec;
    // If the folder cannot be opened, ec is set, the loop is skipped and the answer is false.
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() >= 8 && name.starts_with("ld-musl-"))
            return true;
    }
    return false;
}

Host this_host()
{
    Host host;
#if defined(__linux__)
    host.system = "linux";
#elif defined(__APPLE__)
    host.system = "darwin";
#else
    host.system = "unknown";
#endif
#if defined(__x86_64__)
    host.cpu = "x64";
    host.avx2 = base::cpu::features().avx2;
#elif defined(__aarch64__)
    host.cpu = "arm64";
#else
    host.cpu = "unknown";
#endif
    std::vector<std::filesystem::path> exes;
    std::error_code ec;
    // The running program is asked first. If the link cannot be read, or the program is static and
    // names no loader, the shell's loader decides.
    if (auto self = std::filesystem::read_symlink("/proc/self/exe", ec); !ec)
        exes.push_back(self);
    exes.emplace_back("/bin/sh");
    host.musl = linux_musl(exes, "/lib");
    return host;
}

// Linux x64 with musl and AVX2 gives "linux-x64-musl", then "linux-x64-baseline-musl"; without
// AVX2 only the second remains. The order matters because install() takes the front.
std::vector<std::string> targets(Host const& host)
{
    std::string system = host.system == "win32" ? "windows" : host.system;
    if (system != "linux" && system != "darwin" && system != "windows")
        return {};
    bool const allowed = host.cpu == "x64" || (host.cpu == "arm64" && system != "windows");
    if (!allowed)
        return {};
    std::string const suffix = system == "linux" && host.musl ? "-musl" : "";
    if (host.cpu == "x64") {
        if (host.avx2)
            return { system + "-x64" + suffix, system + "-x64-baseline" + suffix };
        return { system + "-x64-baseline" + suffix };
    }
    return { system + "-" + host.cpu + suffix };
}

std::optional<std::filesystem::path> engines_folder()
{
    auto home = base::home_folder();
    if (!home)
        return std::nullopt;
    return *home / ".velquin" / "engines";
}

void mark_used(std::filesystem::path const& version_folder)
{
    auto marker = version_folder / ".used";
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Sets the modification time to now and leaves the access time alone.
    timespec times[2] = { { 0, UTIME_OMIT }, { 0, UTIME_NOW } };
    (void)::futimens(fd, times);
    ::close(fd);
}

base::Expected<std::filesystem::path> install()
{
    auto none = [](std::string why) {
        return std::unexpected(base::Error(base::ErrorKind::not_found, {}, std::move(why)));
    };
    Host host = this_host();
    auto folder = engines_folder();
    if (!folder)
        return none("there is no home folder (HOME or USERPROFILE) to keep it in");
    auto names = targets(host);
    if (names.empty())
        return none("there is none for " + host.system + "-" + host.cpu);
    std::string const& target = names.front();
    auto version_folder = *folder / std::string(version);
    auto candidate = version_folder / target / (target.starts_with("windows-") ? "velquin.exe" : "velquin");
    if (!is_file(candidate))
        return none(candidate.string()
            + " is not there, and this build cannot download it (the `engine-download` feature is off)");
    // Marked only once the executable is found, so the version folder exists by then.
    mark_used(version_folder);
    return candidate;
}

}
