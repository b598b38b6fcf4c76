#pragma once

// The one error type of every SDK operation. Display texts are part of the contract:
// the application shows them to the user.

#include <base/json/error.hpp>

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace velquin::error {

// Where the engine's install script lives; named in the "cannot find" text.
inline constexpr std::string_view install_script_url = "https://velquin.dev/install";

// An operating-system error, or an invalid-input error that carries its own text.
struct OsError {
    std::error_code code;
    std::string detail;

    std::string text() const { return detail.empty() ? code.message() : detail; }
};

// A refused reply (status outside 200..299).
struct StatusError {
    std::uint16_t status = 0;
    std::string url;
    std::optional<std::string> name;
    std::string message;
    boost::json::value body;
    std::string text;

    std::string display() const;
    std::string debug() const;
};

// Why the engine server could not be started.
struct ServerError {
    struct NotFound {
        std::vector<std::filesystem::path> searched;
    };
    struct Spawn {
        std::filesystem::path bin;
        OsError source;
    };
    struct Exited {
        std::filesystem::path bin;
        std::string status;
        std::string output;
    };
    struct Timeout {
        std::filesystem::path bin;
        std::chrono::nanoseconds timeout {};
        std::string output;
    };
    struct Address {
        std::string line;
    };
    struct Engine {
        std::string reason;
    };
    // The announced address is not on this machine: the bearer token is never sent there.
    struct NotLoopback {
        std::string url;
    };
    using Variant = std::variant<NotFound, Spawn, Exited, Timeout, Address, Engine, NotLoopback>;
    Variant value;

    std::string display() const;
    std::string debug() const;
};

struct Error {
    struct Status {
        StatusError error;
    };
    struct Transport {
        std::string url;
        std::error_code source;
    };
    struct Truncated {
        std::string url;
        std::uint16_t status = 0;
        std::error_code source;
    };
    struct Decode {
        std::string url;
        std::uint16_t status = 0;
        std::string body;
        base::json::ReadError source;
    };
    struct StreamRejected {
        std::string url;
        std::uint16_t status = 0;
    };
    struct Server {
        ServerError error;
    };
    struct Request {
        std::string text;
    };
    std::variant<Status, Transport, Truncated, Decode, StreamRejected, Server, Request> value;

    template<class V> V const* get_if() const { return std::get_if<V>(&value); }
    template<class V> bool is() const { return std::holds_alternative<V>(value); }

    // One line (a failed server start may add the engine's output on further lines).
    std::string display() const;
    // The display text of the underlying error, for the variants that keep one.
    std::optional<std::string> cause() const;
    // The variant and its fields by name, for diagnostics.
    std::string debug() const;
};

// Builds the error of a refused reply from its status and body. Never fails.
Error refusal(std::uint16_t status, std::string url, std::string_view body);

// 20s, 1.5s, 250ms, 0ns: the largest unit in which the value is at least 1.
std::string format_duration(std::chrono::nanoseconds);

}
