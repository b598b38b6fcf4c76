/*
 * Turns each place the engine can come from into a fixed word; a value outside the enumerators
 * also reads as "installed".
 */
#pragma once

// Where the engine executable was found.

#include <cstdint>
#include <string_view>

namespace engine {

enum class Source : std::uint8_t { env, bundled, installed };

constexpr std::string_view spelling(Source s)
{
    switch (s) {
    case Source::env:
        return "env";
    case Source::bundled:
        return "bundled";
    case Source::installed:
        return "installed";
    }
    return "installed";
}

}
