#pragma once

// The small sections of the engine's configuration: its own server, worktrees, the
// file watcher, the cache, sharing, the sandbox backend, updates, tool search and
// the enterprise endpoint.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

struct ServerConfig {
    // Any signed 64-bit value is carried; the engine decides what a port may be.
    std::optional<std::int64_t> port;
    std::optional<std::string> hostname;
    std::optional<bool> mdns;
    std::optional<std::vector<std::string>> cors;
};
BASE_JSON_DECLARE(ServerConfig);

struct ConfigWorktree {
    std::optional<std::vector<std::string>> sparse_paths;
    std::optional<std::vector<std::string>> symlink_directories;
};
BASE_JSON_DECLARE(ConfigWorktree);

struct ConfigWatcher {
    std::optional<std::vector<std::string>> ignore;
};
BASE_JSON_DECLARE(ConfigWatcher);

struct ConfigCacheTtlTraits {
    enum class Known { five_minutes, one_hour };
    static constexpr std::string_view name = "ConfigCacheTtl";
    static constexpr std::array<std::string_view, 2> spellings { "5m", "1h" };
};
using ConfigCacheTtl = base::json::OpenEnum<ConfigCacheTtlTraits>;

struct ConfigCache {
    std::optional<ConfigCacheTtl> ttl;
};
BASE_JSON_DECLARE(ConfigCache);

struct ConfigShareTraits {
    enum class Known { manual, auto_, disabled };
    static constexpr std::string_view name = "ConfigShare";
    static constexpr std::array<std::string_view, 3> spellings { "manual", "auto", "disabled" };
};
using ConfigShare = base::json::OpenEnum<ConfigShareTraits>;

struct ConfigSandboxBackendTraits {
    enum class Known { microvm, seatbelt, landlock, none };
    static constexpr std::string_view name = "ConfigSandboxBackend";
    static constexpr std::array<std::string_view, 4> spellings { "microvm", "seatbelt", "landlock", "none" };
};
using ConfigSandboxBackend = base::json::OpenEnum<ConfigSandboxBackendTraits>;

// A switch, or a free text the engine gives a meaning.
struct ConfigAutoupdate : std::variant<bool, std::string> {
    using variant::variant;
};
BASE_JSON_DECLARE(ConfigAutoupdate);

// A switch, or a number; the number is always a float.
struct ConfigToolSearch : std::variant<bool, double> {
    using variant::variant;
};
BASE_JSON_DECLARE(ConfigToolSearch);

struct ConfigEnterprise {
    std::optional<std::string> url;
};
BASE_JSON_DECLARE(ConfigEnterprise);

}
