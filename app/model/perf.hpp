#pragma once

// The frame-time summary the snapshot reports; the frame timing itself is in widgets/perf.

#include <app/widgets/perf_summary.hpp>
