#pragma once

// The automation socket: a Unix stream socket at a path the environment names, one
// accept thread, one thread per connection.

#include <app/automation/requests.hpp>
#include <app/automation/ui_link.hpp>

#include <base/error.hpp>

#include <expected>
#include <memory>
#include <string>

namespace automation {

// The listening socket. Binding removes an old socket left at the path only when it is
// a socket of this user; anything else there is refused. The socket file is 0600.
class Listener {
public:
    static base::Expected<Listener> bind(std::string const& path);

    Listener(Listener&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1))
    {
    }
    Listener& operator=(Listener&&) = delete;
    ~Listener();

    int fd() const { return m_fd; }
    // Hands the descriptor over.
    int release() { return std::exchange(m_fd, -1); }

private:
    explicit Listener(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

// The accept loop, for as long as the listener accepts; peers of another user are closed
// at once. A connection thread that cannot start closes its connection, says so in one
// line on standard error, and the loop goes on.
void serve_automation(Listener listener, std::shared_ptr<UiLink> ui, unix_::Limits limits = {});

// One connection: request lines in, one reply line each, in order, until the peer closes,
// a read or write fails, or a line is not UTF-8.
void serve_automation_client(int fd, std::shared_ptr<UiLink> ui, unix_::Limits limits = {});

// Binds `path` and starts the accept loop on a detached thread; a failure is told as
// "automation: cannot listen on {path}: {reason}" on standard error.
void start(std::string const& path, std::shared_ptr<UiLink> ui);

}
