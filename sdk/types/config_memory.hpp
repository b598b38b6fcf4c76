#pragma once

// The "memory" and "verification" sections of the engine's configuration.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velquin::types {

struct ConfigMemory {
    std::optional<bool> enabled;
    std::optional<bool> extraction;
    std::optional<bool> consolidation;
    std::optional<bool> recall;
    std::optional<std::string> model;
    // Free-form; its keys belong to the engine.
    std::optional<base::json::OrderedMap<base::json::Value>> team;
};
BASE_JSON_DECLARE(ConfigMemory);

struct ConfigVerification {
    std::optional<bool> enabled;
    std::optional<std::int64_t> threshold;
    std::optional<std::string> agent;
};
BASE_JSON_DECLARE(ConfigVerification);

}
