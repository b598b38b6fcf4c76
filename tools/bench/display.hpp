#pragma once

// The display a benchmark of the real window runs on.

#include "report.hpp"

#include <ui/backend/x11_testing.hpp>

#include <optional>

namespace bench {

// An Xvfb of 1400x900 of its own, once the programs a window needs are there; none, with the fault
// reported, when either is missing.
inline std::optional<ui::testing::Xvfb> window_display(Report& report)
{
    if (auto missing = ui::testing::missing_programs({ "Xvfb", "python3" })) {
        report.fault(*missing);
        return std::nullopt;
    }
    auto xvfb = ui::testing::Xvfb::start(1400, 900);
    if (!xvfb) {
        report.fault("Xvfb did not start: " + xvfb.error());
        return std::nullopt;
    }
    return std::move(*xvfb);
}

}
