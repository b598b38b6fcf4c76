#pragma once

// The frame-time summary the snapshot reports.

#include <cstdint>

namespace perf {

struct Perf {
    std::uint64_t frames = 0;
    double frame_p95_ms = 0;
    bool operator==(Perf const&) const = default;
};

}
