#include <app/core/instance_lock.hpp>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instance {

Lock take(std::filesystem::path const& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto path = folder / "velquin-desktop.lock";
    // Close-on-exec: a child (the engine, a shell) must not keep the lock after this process ends.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Lock::unavailable;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Lock::held; // the descriptor stays open for the run
        if (errno == EINTR)
            continue;
        int why = errno;
        ::close(fd);
        return why == EWOULDBLOCK ? Lock::taken : Lock::unavailable;
    }
}

}
