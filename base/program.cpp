/*
 * Looks a program up on the PATH of this process and finds the file this process runs from. The
 * search splits PATH at its colons, builds a normalized candidate from each entry and stops at the
 * first that passes the file test. Rejected candidates gather in a list that the caller may own.
 */
#include <base/program.hpp>

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

namespace base {

namespace fs = std::filesystem;

bool executable_file(fs::path const& p)
{
    struct stat st { };
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::optional<fs::path> on_path(std::string_view name, std::vector<fs::path>& searched)
{
    char const* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string_view rest = path;
    while (true) {
        auto colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        // Empty and relative entries would run something from the current folder; a folder named
        // twice (a PATH extended by more than one profile) is looked in once.
        fs::path candidate = (fs::path(entry) / name).lexically_normal();
        // A list the caller keeps between calls also skips what an earlier search rejected. For
        // `ls`, the entries `/usr/bin` and `/usr/bin/` both give `/usr/bin/ls`, tested once.
        bool seen = std::find(searched.begin(), searched.end(), candidate) != searched.end();
        if (!entry.empty() && entry.front() == '/' && !seen) {
            if (executable_file(candidate))
                return candidate;
            searched.push_back(candidate);
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<fs::path> on_path(std::string_view name)
{
    std::vector<fs::path> searched;
    return on_path(name, searched);
}

std::optional<fs::path> app_exe()
{
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // When resolving fails, the target read from the link is still returned.
    auto canonical = fs::canonical(exe, ec);
    return ec ? exe : canonical;
}

}
