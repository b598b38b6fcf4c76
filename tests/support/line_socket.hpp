#pragma once

// A client of a line-framed Unix socket: request bytes out, reply lines back.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

class LineSocket {
public:
    LineSocket() = default;
    // Connects at once; connected() tells whether anything listened there.
    explicit LineSocket(std::filesystem::path const& path) { connect(path); }
    ~LineSocket();
    LineSocket(LineSocket const&) = delete;
    LineSocket& operator=(LineSocket const&) = delete;

    // A read waits 10 s at most, so that a server that never answers fails the test.
    bool connect(std::filesystem::path const& path);
    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // False when the bytes could not all be sent.
    bool send(std::string_view bytes);
    // The next line without its "\n"; nothing once the peer closed or went quiet.
    std::optional<std::string> line();
    // How long a read waits, for requests that take longer than the 10 s.
    void set_wait(std::chrono::milliseconds);

private:
    int m_fd = -1;
    std::string m_buffered; // bytes read past the last line
};

}
