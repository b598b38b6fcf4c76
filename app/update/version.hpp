#pragma once

// The one reader of version texts: the feed's release, the running build and the cache's folders.

#include <base/version.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    auto operator<=>(Version const&) const = default;
};

// "v1.2.3-beta" reads as (1, 2, 3); "2" as (2, 0, 0); four numbers, an empty piece or an overflow
// do not read.
std::optional<Version> parse_version(std::string_view);

// The version of this build, which every check compares with.
inline constexpr std::string_view running_version = base::app_version;

}
