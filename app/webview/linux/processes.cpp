/*
 * Finds the WebKit processes descended from this one through /proc, ends them, and keeps a record
 * on disk from which a later start can end those whose window is gone. Each window writes one file
 * named by its process id: its own start time first, then a line for each engine process. Reading
 * the files back, end_left_processes kills only where id, start time and name all still match,
 * because the kernel reuses ids. Both writing and reading go through own_folder, which gives no
 * folder if other users have any access to it.
 */
#include <app/webview/linux/processes.hpp>
#include <app/webview/web.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

namespace webview::linux_ {

namespace {

    // A small /proc file's text, empty when it cannot be read (the process ended).
    std::string proc_text(std::string const& path)
    {
        char buffer[1024];
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        auto n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }

    // A process's name, parent and start time from /proc/<pid>/stat, and whether it is the user's.
    struct Stat {
        std::string name;
        pid_t parent = 0;
        // In clock ticks since boot; together with the id it tells a process from a later one
        // given the same id.
        std::uint64_t start = 0;
    };

    std::optional<Stat> stat_of(pid_t pid)
    {
        auto text = proc_text("/proc/" + std::to_string(pid) + "/stat");
        auto open = text.find('(');
        // The last parenthesis is sought because a name may itself contain parentheses and spaces.
        auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return std::nullopt;
        Stat s;
        s.name = text.substr(open + 1, close - open - 1);
        // After the name: the state (field 3), the parent (4), ... the start time (22).
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 22 && fields >> field; ++i) {
            if (i == 4)
                std::from_chars(field.data(), field.data() + field.size(), s.parent);
            if (i == 22)
                std::from_chars(field.data(), field.data() + field.size(), s.start);
        }
        // Zero means the fields ended early or could not be read, so the process counts as not
        // found.
        if (s.start == 0)
            return std::nullopt;
        return s;
    }

    bool users_own(pid_t pid)
    {
        struct stat st { };
        return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
    }

    std::vector<pid_t> all_pids()
    {
        std::vector<pid_t> pids;
        DIR* dir = ::opendir("/proc");
        if (!dir)
            return pids;
        while (auto* entry = ::readdir(dir)) {
            pid_t pid = 0;
            std::string_view name = entry->d_name;
            auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
            // The whole entry name must be a number, which leaves out entries such as "self" and
            // "meminfo".
            if (ec == std::errc {} && end == name.data() + name.size())
                pids.push_back(pid);
        }
        ::closedir(dir);
        return pids;
    }

    // The record's file of a window.
    std::filesystem::path record_of(pid_t window)
    {
        return records_folder() / (std::to_string(window) + ".pages");
    }

    // The folder, made when missing; none when it is not a folder of the user's own.
    std::optional<std::filesystem::path> own_folder(bool make)
    {
        auto folder = records_folder();
        // The result is ignored since the folder may already exist; the check below decides either
        // way.
        if (make)
            (void)::mkdir(folder.c_str(), 0700);
        // lstat does not follow a symbolic link, so a link in the folder's place is refused. The
        // mask 077 refuses any permission for group or others: 0700 passes, 0750 does not.
        struct stat st { };
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
            || (st.st_mode & 077) != 0)
            return std::nullopt;
        return folder;
    }

}

bool is_page(EngineProcess const& p)
{
    // The kernel cuts a name to 15 bytes.
    return p.name.starts_with("WebKitWebProces");
}

std::vector<EngineProcess> engine_processes()
{
    // One snapshot of all processes, so that climbing from child to parent needs no further reads
    // of /proc.
    std::map<pid_t, Stat> stats;
    for (auto pid : all_pids())
        if (auto s = stat_of(pid))
            stats[pid] = std::move(*s);
    pid_t self = ::getpid();
    std::vector<EngineProcess> found;
    for (auto const& [pid, s] : stats) {
        if (!s.name.starts_with("WebKit"))
            continue;
        pid_t p = s.parent;
        // The climb stops at this process, at init, at a parent absent from the snapshot, or after
        // eight steps, which also bounds it should the ids form a loop.
        for (int depth = 0; depth < 8 && p > 1 && p != self; ++depth) {
            auto it = stats.find(p);
            p = it == stats.end() ? 0 : it->second.parent;
        }
        if (p == self)
            found.push_back(EngineProcess { pid, s.start, s.name });
    }
    return found;
}

void end_engine_processes()
{
    for (auto const& p : engine_processes())
        ::kill(p.pid, SIGKILL);
    std::error_code ec;
    std::filesystem::remove(record_of(::getpid()), ec);
}

std::filesystem::path records_folder()
{
    char const* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / "velquin-pages";
    return std::filesystem::path("/tmp") / ("velquin-pages-" + std::to_string(::getuid()));
}

void record_engine_processes(std::vector<EngineProcess> const& processes)
{
    auto folder = own_folder(true);
    if (!folder)
        return;
    auto self = stat_of(::getpid());
    if (!self)
        return;
    auto path = record_of(::getpid());
    // Written beside the record and renamed over it, so a reader finds either the old record or
    // the new one. The ".new" ending keeps end_left_processes from reading a half-written file.
    auto temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "window " << ::getpid() << ' ' << self->start << '\n';
        for (auto const& p : processes)
            out << p.pid << ' ' << p.start << ' ' << p.name << '\n';
        if (!out)
            return;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
}

void end_left_processes()
{
    auto folder = own_folder(false);
    if (!folder)
        return;
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(*folder, ec)) {
        if (entry.path().extension() != ".pages" || !entry.is_regular_file(ec))
            continue;
        std::ifstream in(entry.path());
        std::string word;
        pid_t window = 0;
        std::uint64_t window_start = 0;
        // A file without a proper first line is skipped and left in place.
        if (!(in >> word >> window >> window_start) || word != "window")
            continue;
        // A window still running keeps its processes; its id taken by another process does not.
        if (auto s = stat_of(window); s && s->start == window_start)
            continue;
        EngineProcess p;
        while (in >> p.pid >> p.start >> p.name) {
            // Looked up anew just before the kill, since the process may have ended and its id
            // gone to another.
            auto now = stat_of(p.pid);
            if (now && now->start == p.start && now->name == p.name && p.name.starts_with("WebKit")
                && users_own(p.pid))
                ::kill(p.pid, SIGKILL);
        }
        std::filesystem::remove(entry.path(), ec);
    }
}

}
