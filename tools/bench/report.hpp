#pragma once

// What every benchmark prints and returns. A figure is judged against its limit only in a full
// run (scripts/bench); `--smoke` (the test suite) runs each case briefly to exercise its code and
// prints the figures unjudged, so only a wrong result fails it, never a timing.

#include <string>
#include <string_view>
#include <vector>

namespace bench {

class Report {
public:
    // Takes `--smoke` out of the arguments.
    Report(int& argc, char** argv);

    bool smoke() const { return m_smoke; }
    // How many repetitions a case makes: `full` in a full run, `smoke` in a smoke run.
    int count(int full, int smoke) const { return m_smoke ? smoke : full; }

    // "ratio LABEL: 1.23, limit 1.50 (within the limit)"; `limit` 0: printed, never judged.
    void ratio(std::string_view label, double value, double limit);
    // An absolute figure in milliseconds against its limit, printed and judged as a ratio is.
    void ms(std::string_view label, double value, double limit);
    // Any other figure in its unit (" %", " a second"), printed and judged as a ratio is.
    void figure(std::string_view label, double value, double limit, std::string_view unit);
    // A wrong result (a reply that did not arrive whole, a case that failed): fails any run.
    void fault(std::string_view what);

    // 2 after a fault; 1 when a figure missed its limit in a full run; else 0.
    int exit_code() const;

private:
    void judge(
        std::string_view kind, std::string_view label, double value, double limit, std::string_view unit);

    bool m_smoke = false;
    bool m_missed = false;
    bool m_fault = false;
};

// A ratio of two Google Benchmark cases' times in one run, each its best repetition (run_benchmarks).
struct Ratio {
    std::string label;
    std::string measured;
    std::string baseline;
    double limit = 0; // 0: no limit
};

// Runs the registered Google Benchmark cases (briefly in a smoke run) and reports `ratios`;
// a case that skipped with an error is a fault. Returns the report's exit code.
int run_benchmarks(Report& report, int argc, char** argv, std::vector<Ratio> const& ratios);

}
