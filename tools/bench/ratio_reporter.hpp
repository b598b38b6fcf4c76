#pragma once

// Runs the registered benchmarks and prints, for each pair (measured, baseline), the
// ratio of their times measured in this one run.

#include <string>
#include <utility>
#include <vector>

struct Ratio {
    std::string label;
    std::string measured;
    std::string baseline;
    double limit = 0; // 0: no limit
};

// Returns the exit code: 1 when a ratio is over its limit.
int run_and_report_ratios(int argc, char** argv, std::vector<Ratio> const& ratios);
