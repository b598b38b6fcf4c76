#pragma once

// Starting the local engine for this application: its configuration checked and passed
// on, loopback with a port of the engine's choosing, and the engine's environment.

#include <api/error.hpp>

#include <sdk/blocking.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx_api::server {

struct Server {
    std::string url;
    std::string token; // a credential: never printed or logged
    std::filesystem::path bin;
    // Owns the engine process and its runtime; stop the engine through it.
    velquin::blocking::Server server;

    // bin: the engine to start (none: the SDK finds one); home: the engine's home folder.
    // Blocks until the engine listens or the start fails.
    static Result<Server> start_with(std::optional<std::filesystem::path> bin,
        std::optional<std::filesystem::path> home, std::string_view config, std::chrono::nanoseconds timeout,
        std::vector<std::pair<std::string, std::string>> environment);
};

// The engine's PATH: the folder of an absolute engine executable, then this process's
// PATH entries. Nothing when the executable is relative or its folder holds a ":".
std::optional<std::string> engine_path(std::filesystem::path const& bin, char const* process_path);

}
