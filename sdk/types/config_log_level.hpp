/*
 * Names four known log levels for an open enum, which keeps other strings as their text.
 */
#pragma once

// The engine's log level, exact upper-case spellings.

#include <base/json/unions.hpp>

namespace velquin::types {

struct LogLevelTraits {
    enum class Known { debug, info, warn, error };
    static constexpr std::string_view name = "LogLevel";
    // Same order as Known: warn, at index 2, is "WARN".
    static constexpr std::array<std::string_view, 4> spellings { "DEBUG", "INFO", "WARN", "ERROR" };
};
using LogLevel = base::json::OpenEnum<LogLevelTraits>;

}
