/*
 * A client for a Unix stream socket that sends bytes and reads whole lines, keeping what arrives
 * past a newline in m_buffered for the next call.
 */
#include <tests/support/line_socket.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace test_support {

LineSocket::~LineSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LineSocket::connect(std::filesystem::path const& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    timeval tv { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The old connection goes only once the new one stands, and its leftover bytes must not begin
    // the new one's first line.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_buffered.clear();
    return true;
}

void LineSocket::set_wait(std::chrono::milliseconds wait)
{
    // 2500 ms becomes 2 s and 500000 µs. Zero would mean waiting without limit.
    timeval tv { time_t(wait.count() / 1000), suseconds_t(wait.count() % 1000 * 1000) };
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool LineSocket::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> LineSocket::line()
{
    for (;;) {
        if (auto end = m_buffered.find('\n'); end != std::string::npos) {
            auto out = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return out;
        }
        char chunk[8192];
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        // The time limit holds for each recv, not the whole line. A partial line stays buffered.
        if (n <= 0)
            return std::nullopt;
        m_buffered.append(chunk, static_cast<std::size_t>(n));
    }
}

}
