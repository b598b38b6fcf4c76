#pragma once

// Starts a local engine server as a child process, reads where it listens, and stops
// it again (SIGTERM to its process group, then SIGKILL).

#include <sdk/error.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>
#include <base/program.hpp>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace velquin::server {

namespace asio = boost::asio;
using error::Error;
using error::ServerError;

struct ServerOptions {
    std::string hostname = "127.0.0.1";
    std::uint16_t port = 0;
    std::optional<std::filesystem::path> cli;
    std::optional<std::filesystem::path> cwd;
    // The engine's configuration, or why the caller's could not be turned into JSON.
    std::variant<base::json::Value, std::string> config = base::json::Value(boost::json::object {});
    // Applied in order: with a value the variable is set, without one it is removed.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::optional<std::string> token;
    std::chrono::nanoseconds timeout = std::chrono::seconds(20);
};

// The last 200 lines of the child's standard output and standard error.
class Output {
public:
    static constexpr std::size_t capacity = 200;
    void push(std::string line);
    std::string joined() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines; // a ring once full
    std::size_t m_oldest = 0;
};

struct Process {
    pid_t pid = -1;
    std::optional<int> status; // the wait status once reaped
};

class Server {
public:
    static asio::awaitable<std::expected<Server, Error>> start(ServerOptions);

    Server(Server&&) noexcept;
    Server& operator=(Server&&) noexcept;
    ~Server();

    std::string const& base_url() const { return m_base_url; }
    // Sensitive: the bearer token. Never logged or shown.
    std::string const& token() const { return m_token; }
    std::filesystem::path const& bin() const { return m_bin; }
    std::optional<pid_t> pid() const;
    std::string output() const { return m_output->joined(); }
    void stop_now(std::chrono::nanoseconds grace);

private:
    Server(std::string token, std::filesystem::path bin, std::shared_ptr<Output>, Process);

    std::string m_base_url;
    std::string m_token;
    std::filesystem::path m_bin;
    std::shared_ptr<Output> m_output;
    std::optional<Process> m_process;
};

// The URL after the first word "on" of an announcement line, when it is http(s).
std::optional<std::string> listening_url(std::string_view line);
// 64 lower-case hexadecimal digits from the system's random source, or its failure.
base::Expected<std::string> random_token();
// The engine executable: an explicit path as given (a bare name looked up on PATH), or
// the installed command-line tool.
std::expected<std::filesystem::path, ServerError> find_cli(
    std::optional<std::filesystem::path> const& explicit_path);
// The engine that `Server::start` runs: an explicit path through find_cli, else the
// installed engine build for this host, else the installed command-line tool.
std::expected<std::filesystem::path, ServerError> find_engine(
    std::optional<std::filesystem::path> const& cli);
// The first executable `name` in an absolute PATH entry (base/program.hpp).
using base::on_path;
// "exit status: 1", "signal: 9 (SIGKILL)".
std::string describe_wait_status(int status);
// Blocks until the child `pid` has ended and gives its wait status, leaving it unreaped for
// whoever owns it; none when it is not (or no longer) a child of this process.
std::optional<int> wait_ended(pid_t pid);

}
