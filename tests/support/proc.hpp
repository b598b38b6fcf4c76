#pragma once

// Reading /proc in tests that check what is left running. A process or thread can end while its
// files are read; that read fails (a stream would throw), and counts as the file being gone.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The file's bytes, or empty when it cannot be opened or read.
inline std::string proc_file(char const* path)
{
    std::string out;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0)
        out.clear();
    return out;
}

inline std::string proc_file(std::string const& path)
{
    return proc_file(path.c_str());
}

inline std::string proc_file(std::filesystem::path const& path)
{
    return proc_file(path.c_str());
}

inline std::string first_line(std::string text)
{
    if (auto end = text.find('\n'); end != std::string::npos)
        text.resize(end);
    return text;
}

// This process's threads of that name.
inline int threads_named(std::string_view wanted)
{
    int count = 0;
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
        count += first_line(proc_file(entry.path() / "comm")) == wanted;
    return count;
}

// What /proc/<pid>/stat says of a process: its state ('Z' for a zombie), parent and group.
struct ProcStat {
    pid_t pid = 0;
    char state = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
};

// The process's stat; none when it is gone or its file does not read. The name in parentheses may
// hold blanks and parentheses of its own, so the fields are read after its last ')'.
inline std::optional<ProcStat> proc_stat(pid_t pid)
{
    auto line = proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return std::nullopt;
    ProcStat out { pid, line[close + 2], 0, 0 };
    char const* at = line.data() + close + 3;
    char const* end = line.data() + line.size();
    for (pid_t* field : { &out.ppid, &out.pgrp }) {
        while (at < end && *at == ' ')
            ++at;
        auto [next, ec] = std::from_chars(at, end, *field);
        if (ec != std::errc {})
            return std::nullopt;
        at = next;
    }
    return out;
}

// Every process of /proc whose stat still reads.
inline std::vector<ProcStat> processes()
{
    std::vector<ProcStat> out;
    std::error_code ec;
    std::filesystem::path const proc("/proc");
    for (auto const& entry : std::filesystem::directory_iterator(proc, ec)) {
        std::string const name = entry.path().filename().native();
        pid_t pid = 0;
        auto [end, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (bad != std::errc {} || end != name.data() + name.size())
            continue;
        if (auto stat = proc_stat(pid))
            out.push_back(*stat);
    }
    return out;
}

// Live processes whose command line is exactly these words.
inline int running(std::string const& cmdline)
{
    int n = 0;
    for (auto const& p : processes()) {
        auto line = proc_file("/proc/" + std::to_string(p.pid) + "/cmdline");
        for (auto& c : line)
            if (c == '\0')
                c = ' ';
        if (p.state != 'Z' && line == cmdline + " ")
            ++n;
    }
    return n;
}

}
