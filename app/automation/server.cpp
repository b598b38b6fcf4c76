#include <app/automation/framing.hpp>
#include <app/automation/server.hpp>

#include <base/json/value.hpp>
#include <base/result.hpp>
#include <base/text.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace automation {

namespace {

    // A path the socket is not put at: nothing failed, the place is not this listener's to take.
    base::Error refusal(std::string why)
    {
        return base::Error(base::ErrorKind::other, {}, std::move(why));
    }

    // umask is process-wide: the socket file takes 0600 from it (sockets are made 0777 less the
    // mask), and the old mask comes back at once.
    struct PrivateUmask {
        mode_t old = ::umask(0177);
        ~PrivateUmask() { ::umask(old); }
    };

    base::Expected<void> clear_path(std::string const& path)
    {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return {};
            return std::unexpected(base::Error::from_errno({}, errno));
        }
        if (!S_ISSOCK(st.st_mode))
            return std::unexpected(refusal("something that is not a socket is in the way"));
        if (st.st_uid != ::geteuid())
            return std::unexpected(refusal("the socket there belongs to another user"));
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(base::Error::from_errno({}, errno));
        return {};
    }

    bool write_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    base::json::Value bad_request(std::string_view why)
    {
        base::json::Object o;
        o.emplace("ok", false);
        o.emplace("error", "bad request: " + std::string(why));
        return o;
    }

    bool peer_is_this_user(int fd)
    {
        ucred cred {};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
            return false;
        return cred.uid == ::geteuid();
    }

    // A line this long, once answered and let go, is worth handing its memory back for.
    constexpr std::size_t large_line = std::size_t(1) << 20;

    // The allocator keeps what a thread freed in that thread's arena, however large: a burst
    // of large requests would stay as resident memory after their answers.
    void give_back()
    {
        ::malloc_trim(0);
    }

    // A block of a megabyte or more is mapped on its own and so goes back whole when freed: by
    // default the allocator raises that bound as large blocks come and go, and then keeps them
    // at the top of a thread's arena, where trimming does not reach.
    void map_large_blocks()
    {
        static std::once_flag once;
        std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, int(large_line)); });
    }

    // A connection beyond the bound: told why in one line, never waited on, then closed.
    void refuse(int fd, std::size_t bound)
    {
        base::json::Object o;
        o.emplace("ok", false);
        o.emplace("error",
            "too many automation connections (" + std::to_string(bound) + " open); close one and try again");
        auto text = base::json::write(o) + "\n";
        (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
    }

    // The peer closed its socket (not only its writing side: a client that shut down writing
    // still reads its replies).
    bool peer_closed(int fd)
    {
        pollfd p { fd, 0, 0 };
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }

}

base::Expected<Listener> Listener::bind(std::string const& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return std::unexpected(refusal("the path is empty or too long for a socket"));
    TRY(clear_path(path));
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::unexpected(base::Error::from_errno({}, errno));
    Listener listener(fd);
    {
        PrivateUmask mask;
        if (::bind(fd, reinterpret_cast<sockaddr const*>(&addr), sizeof addr) != 0)
            return std::unexpected(base::Error::from_errno({}, errno));
    }
    if (::listen(fd, 64) != 0)
        return std::unexpected(base::Error::from_errno({}, errno));
    return listener;
}

Listener::~Listener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void serve_automation_client(int fd, std::shared_ptr<UiLink> ui, unix_::Limits limits)
{
    pthread_setname_np(pthread_self(), "automation");
    int out = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (out < 0) {
        ::close(fd);
        return;
    }
    LineReader reader;
    std::vector<Line> lines;
    auto const peer_gone = [fd] { return peer_closed(fd); };
    // Answers one line; false when the connection is to close.
    auto answer = [&](Line const& line) {
        base::json::Value reply;
        if (line.too_long) {
            reply = bad_request("the line is longer than 16 MiB");
        } else {
            if (!base::text::is_valid_utf8(line.text))
                return false;
            auto request = base::json::parse(line.text);
            reply = request ? unix_::handle(*request, *ui, limits, peer_gone)
                            : bad_request(request.error().text());
        }
        auto text = base::json::write(reply);
        text += '\n';
        return write_all(out, text);
    };
    char buffer[8192];
    bool open = true;
    while (open) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A last line without "\n" is still a request.
            if (auto last = reader.finish(); n == 0 && last)
                answer(*last);
            break;
        }
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)), lines);
        bool large = false;
        for (auto const& line : lines) {
            large = large || line.too_long || line.text.size() >= large_line;
            if (!(open = answer(line)))
                break;
        }
        lines.clear(); // not kept while the connection idles
        if (large)
            give_back();
    }
    ::close(out);
    ::close(fd);
}

void serve_automation(Listener listener, std::shared_ptr<UiLink> ui, unix_::Limits limits)
{
    map_large_blocks();
    auto open = std::make_shared<std::atomic<std::size_t>>(0);
    for (;;) {
        sockaddr_un peer {};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK)
                return; // the listener is gone
            // Out of descriptors or memory: try again shortly instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if ((len != 0 && peer.sun_family != AF_UNIX) || !peer_is_this_user(fd)) {
            ::close(fd);
            continue;
        }
        if (open->load() >= limits.connections) {
            refuse(fd, limits.connections);
            continue;
        }
        ++*open;
        try {
            std::thread([fd, ui, limits, open] {
                serve_automation_client(fd, ui, limits);
                --*open;
            }).detach();
        } catch (std::exception const& e) {
            --*open;
            std::fprintf(stderr, "automation: cannot start a connection thread: %s\n", e.what());
            ::close(fd);
        }
    }
}

void start(std::string const& path, std::shared_ptr<UiLink> ui)
{
    auto listener = Listener::bind(path);
    if (!listener) {
        std::fprintf(
            stderr, "automation: cannot listen on %s: %s\n", path.c_str(), listener.error().text().c_str());
        return;
    }
    try {
        std::thread([listener = std::move(*listener), ui = std::move(ui)]() mutable {
            serve_automation(std::move(listener), std::move(ui));
        }).detach();
    } catch (std::exception const& e) {
        std::fprintf(stderr, "automation: cannot listen on %s: %s\n", path.c_str(), e.what());
    }
}

}
