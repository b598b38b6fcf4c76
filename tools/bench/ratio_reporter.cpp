/*
 * Runs the registered benchmarks through a console reporter that also keeps their times by name,
 * then prints measured over baseline for each pair and returns 1 if a ratio is over its limit.
 */
#include "ratio_reporter.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;

    void ReportRuns(std::vector<Run> const& runs) override
    {
        // Aggregate rows such as a mean are passed over; when a name is reported again, the later
        // time replaces the earlier.
        for (auto const& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}

int run_and_report_ratios(int argc, char** argv, std::vector<Ratio> const& ratios)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    int code = 0;
    for (auto const& r : ratios) {
        auto m = collector.times.find(r.measured);
        auto b = collector.times.find(r.baseline);
        // A pair whose benchmark did not run is skipped and leaves the exit code alone.
        if (m == collector.times.end() || b == collector.times.end())
            continue;
        double ratio = m->second / b->second;
        bool over = r.limit > 0 && ratio > r.limit;
        std::printf("ratio %s: %.2f%s\n", r.label.c_str(), ratio,
            r.limit > 0 ? (over ? " (over the limit)" : " (within the limit)") : "");
        if (over)
            code = 1;
    }
    benchmark::Shutdown();
    return code;
}
