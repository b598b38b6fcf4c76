#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace ui {

// An element's identity: the path of ids from the root, hashed to 64 bits one segment at a time, so
// per-id state, hover and bounds are keyed without building strings each frame. The string form of a
// path ("gallery/scroll-box") hashes to the same id.
using ElementId = std::uint64_t;

inline constexpr ElementId root_element_id = 0xcbf29ce484222325ull;

inline constexpr ElementId child_id(ElementId scope, std::string_view segment)
{
    // FNV-1a over the segment, started from the scope's id, then a final mix so that near paths spread.
    std::uint64_t h = scope ^ 0x9e3779b97f4a7c15ull;
    for (char c : segment) {
        h ^= std::uint8_t(c);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// The n-th element without an id inside a scope: the segment "#n".
inline ElementId anonymous_id(ElementId scope, std::size_t n)
{
    char buf[24] = { '#' };
    auto end = std::to_chars(buf + 1, buf + sizeof buf, n).ptr;
    return child_id(scope, std::string_view(buf, std::size_t(end - buf)));
}

// A path written with "/" between its segments.
inline constexpr ElementId id_for_path(std::string_view path)
{
    ElementId id = root_element_id;
    while (!path.empty()) {
        auto slash = path.find('/');
        id = child_id(id, path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return id;
}

} // namespace ui
