#pragma once

// Reading /proc in tests that check what is left running. A process or thread can end while its
// files are read; that read fails (a stream would throw), and counts as the file being gone.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The file's bytes, or empty when it cannot be opened or read.
inline std::string proc_file(std::filesystem::path const& path)
{
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

}
