#pragma once

// What the session rail loads for the project folder (the engine's auto-compaction setting, the
// instruction file found there, the memory overview) and the rail's own state on `Root`.

#include <api/client.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rail {

// The auto-compaction setting as the rail reads "/compaction/auto" of the engine's configuration.
struct Unknown {
    bool operator==(Unknown const&) const = default;
}; // the configuration could not be read
struct Off {
    bool operator==(Off const&) const = default;
};
struct AtTokens {
    std::uint64_t tokens = 0;
    bool operator==(AtTokens const&) const = default;
};
struct AtPercent {
    double percent = 0; // in (0, 100]
    bool operator==(AtPercent const&) const = default;
};
struct ServerDefault {
    bool operator==(ServerDefault const&) const = default;
};
using AutoCompact = std::variant<Unknown, Off, AtTokens, AtPercent, ServerDefault>;

// The engine's memory overview.
struct Builtin {
    std::vector<std::string> rules;
    std::uint64_t memories = 0;
    std::uint64_t records = 0;
    bool operator==(Builtin const&) const = default;
};
struct Status {
    std::string status; // the engine's word, or "unavailable" / "unknown"
    std::string message;
    bool operator==(Status const&) const = default;
};
using MemoryInfo = std::variant<Builtin, Status>;

struct RailInfo {
    AutoCompact auto_ = Unknown {};
    std::string folder; // the folder it was loaded for
    std::optional<std::string> instructions; // "velquin.md", "AGENTS.md" or "CONTEXT.md"
    MemoryInfo memory = Status { "unknown", {} };
    bool operator==(RailInfo const&) const = default;

    // Blocking, on a worker thread; every failure is folded into the result.
    static RailInfo load(qvx_api::Client const&, std::string folder);
};

// The rail's state on `Root`.
struct Rail {
    std::optional<RailInfo> info; // the last accepted load
    std::optional<std::string> folder; // the folder of the last load started; absent asks for one
    std::optional<std::string> compacting; // the session being compacted
    bool context_open = false;
};

AutoCompact auto_compact_of(base::json::Value const& config);
MemoryInfo memory_of(base::json::Value const& overview);
// The first instruction file that is a regular file in the folder.
std::optional<std::string> instructions_in(std::string_view folder);

// Equal as paths: the same bytes, or the same components one by one.
bool same_path(std::string_view a, std::string_view b);

// The standing rules of a loaded built-in memory; none otherwise.
std::vector<std::string> const* standing_rules(std::optional<RailInfo> const&);

}
