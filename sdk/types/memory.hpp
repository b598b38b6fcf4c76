#pragma once

// The engine's memory: its overview, a search and its hits, and forgetting.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

struct MemoryOverviewBuiltinEmbedderTraits {
    enum class Known { hash, gateway };
    static constexpr std::string_view name = "MemoryOverviewBuiltinEmbedder";
    static constexpr std::array<std::string_view, 2> spellings { "hash", "gateway" };
};
using MemoryOverviewBuiltinEmbedder = base::json::OpenEnum<MemoryOverviewBuiltinEmbedderTraits>;

struct MemoryOverviewBuiltin {
    std::string store;
    MemoryOverviewBuiltinEmbedder embedder;
    std::int64_t records = 0;
    std::int64_t memories = 0;
    std::vector<std::string> rules;
    bool operator==(MemoryOverviewBuiltin const&) const = default;
};
BASE_JSON_DECLARE(MemoryOverviewBuiltin);

struct MemoryOverviewExternal {
    std::string message;
    bool operator==(MemoryOverviewExternal const&) const = default;
};
BASE_JSON_DECLARE(MemoryOverviewExternal);

struct MemoryOverviewOff {
    std::string message;
    bool operator==(MemoryOverviewOff const&) const = default;
};
BASE_JSON_DECLARE(MemoryOverviewOff);

// Told by "status"; any other shape is kept whole.
struct MemoryOverview
    : std::variant<MemoryOverviewBuiltin, MemoryOverviewExternal, MemoryOverviewOff, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(MemoryOverview);

struct MemoryHit {
    std::string text;
    std::optional<std::string> occurred_at;
    bool operator==(MemoryHit const&) const = default;
};
BASE_JSON_DECLARE(MemoryHit);

// The URL query of a memory search (write with base::json::to_query).
struct MemorySearchQuery {
    std::string query;
    std::optional<std::int64_t> limit;
    bool operator==(MemorySearchQuery const&) const = default;
};
BASE_JSON_DECLARE(MemorySearchQuery);

struct MemoryForgetBody {
    std::string query;
    std::optional<bool> dry_run;
    bool operator==(MemoryForgetBody const&) const = default;
};
BASE_JSON_DECLARE(MemoryForgetBody);

struct MemoryForgetResult {
    std::string query;
    bool dry_run = false;
    // The matched memories: a preview after a dry run, else the forgotten ones.
    std::vector<std::string> memories;
    bool operator==(MemoryForgetResult const&) const = default;
};
BASE_JSON_DECLARE(MemoryForgetResult);

}
