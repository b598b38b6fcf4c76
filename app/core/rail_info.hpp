#pragma once

// What the session rail loads for the project folder (the engine's auto-compaction setting, the
// instruction file found there, the memory overview), kept by the view model: the rail draws it,
// the memory panel reads its standing rules and its status line.

#include <cstdint>
#include <optional>
#include <string>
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
};

// The standing rules of a loaded built-in memory; none otherwise.
std::vector<std::string> const* standing_rules(std::optional<RailInfo> const&);

// The memory panel's status line from the rail's overview (none while not loaded).
std::string memory_status_line(std::optional<RailInfo> const&);

}
