#include <app/core/instance_lock.hpp>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instance {

Taken take(std::filesystem::path const& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto path = folder / "velquin-desktop.lock";
    auto unavailable = [&](int why) {
        return Taken { Lock::unavailable, path.string() + ": " + std::strerror(why) };
    };
    // Close-on-exec: a child (the engine, a shell) must not keep the lock after this process ends.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return unavailable(errno);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return { Lock::held, {} }; // the descriptor stays open for the run
        if (errno == EINTR)
            continue;
        int why = errno;
        ::close(fd);
        return why == EWOULDBLOCK ? Taken { Lock::taken, {} } : unavailable(why);
    }
}

}
