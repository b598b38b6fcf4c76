#pragma once

// The frame-time summary the snapshot reports: {"frames": n, "frameP95Ms": x}. The frame timing
// that makes it is the widgets' (app/widgets/perf.hpp).

#include <cstdint>

namespace perf {

struct Perf {
    std::uint64_t frames = 0;
    double frame_p95_ms = 0;
    bool operator==(Perf const&) const = default;
};

}
