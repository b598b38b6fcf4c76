#pragma once

// The frame-time summary the automation state reports: {"frames": n, "frameP95Ms": x}.

#include <cstdint>

namespace perf {

struct Perf {
    std::uint64_t frames = 0;
    double frame_p95_ms = 0;
    bool operator==(Perf const&) const = default;
};

}
