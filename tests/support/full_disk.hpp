#pragma once

// A small tmpfs mounted over a folder and filled to its last block, so that a write there fails
// with "No space left on device" as on a full disk. Mounting needs the right to (root); where it
// is refused, `mounted()` is false and `why()` says so, for the test to skip.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

namespace test_support {

class FullDisk {
public:
    explicit FullDisk(std::filesystem::path folder, std::size_t bytes = 256 * 1024)
        : m_folder(std::move(folder))
    {
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        auto options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            m_why = "cannot mount a tmpfs on " + m_folder.string() + ": " + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    FullDisk(FullDisk const&) = delete;
    FullDisk& operator=(FullDisk const&) = delete;

    bool mounted() const { return m_mounted; }
    std::string const& why() const { return m_why; }

    // Takes every block left; true once a write was refused for want of room.
    bool fill()
    {
        int fd = ::open((m_folder / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static char const block[4096] = {};
        bool full = false;
        for (;;) {
            auto n = ::write(fd, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        ::close(fd);
        return full;
    }
    // Gives back what `fill` took.
    void make_room()
    {
        std::error_code ec;
        std::filesystem::remove(m_folder / ".filler", ec);
    }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
    std::string m_why;
};

}
