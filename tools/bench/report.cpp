/*
 * Prints a bench's figures against their limits and turns the outcome into the program's exit
 * code. A Report takes its own flag out of the arguments first, then gathers misses and faults as
 * figures come in, and exit_code sums them up at the end. run_benchmarks feeds it from Google
 * Benchmark: a collecting reporter keeps times and errors by case name, and the pairs of names
 * become ratios judged like any other figure.
 */
#include "report.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace bench {

Report::Report(int& argc, char** argv)
{
    // Compacts argv in place, keeping the program name: "bench --smoke x" becomes "bench x" with
    // argc 2. argc is a reference, so main sees the shorter list too.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            m_smoke = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

void Report::ratio(std::string_view label, double value, double limit)
{
    judge("ratio", label, value, limit, "");
}

void Report::ms(std::string_view label, double value, double limit)
{
    judge("time", label, value, limit, " ms");
}

void Report::figure(std::string_view label, double value, double limit, std::string_view unit)
{
    judge("figure", label, value, limit, unit);
}

void Report::judge(
    std::string_view kind, std::string_view label, double value, double limit, std::string_view unit)
{
    // The views need not end in a null character, hence the explicit lengths.
    std::printf("%.*s %.*s: %.3f%.*s", int(kind.size()), kind.data(), int(label.size()), label.data(), value,
        int(unit.size()), unit.data());
    if (limit <= 0) {
        std::printf("\n");
        return;
    }
    // A value equal to the limit is within it.
    bool over = value > limit;
    char const* verdict = m_smoke ? (over ? "over, not judged in a smoke run" : "within, smoke run")
                                  : (over ? "over the limit" : "within the limit");
    std::printf(", limit %.2f%.*s (%s)\n", limit, int(unit.size()), unit.data(), verdict);
    // Noted in a smoke run as well; exit_code is what disregards it there.
    m_missed = m_missed || over;
}

void Report::fault(std::string_view what)
{
    std::printf("fault: %.*s\n", int(what.size()), what.data());
    m_fault = true;
}

int Report::exit_code() const
{
    // A fault outranks a missed limit and counts even in a smoke run.
    if (m_fault)
        return 2;
    return m_missed && !m_smoke ? 1 : 0;
}

namespace {

    class Collector : public benchmark::ConsoleReporter {
    public:
        std::map<std::string, double> times;
        std::vector<std::string> errors;

        void ReportRuns(std::vector<Run> const& runs) override
        {
            for (auto const& run : runs) {
                if (run.error_occurred)
                    errors.push_back(run.benchmark_name() + ": " + run.error_message);
                else if (run.run_type == Run::RT_Iteration) {
                    // The least time of the repetitions stays: 12, 10 and 11 ms leave 10. Times
                    // come in the case's own unit, so both cases of a pair must be registered with
                    // the same one.
                    auto [at, fresh] = times.try_emplace(run.benchmark_name(), run.GetAdjustedRealTime());
                    if (!fresh)
                        at->second = std::min(at->second, run.GetAdjustedRealTime());
                }
            }
            ConsoleReporter::ReportRuns(runs);
        }
    };

}

int run_benchmarks(Report& report, int argc, char** argv, std::vector<Ratio> const& ratios)
{
    // A copy, since flags are added. It holds bare pointers, so the flag strings below must
    // outlive the calls that read them.
    std::vector<char*> args(argv, argv + argc);
    // A smoke run stops each case after its first iteration. A full run times each case in several
    // repetitions, the cases' repetitions shuffled among each other, and keeps each case's best: a
    // load that comes and goes during the run then weighs on every case alike, and a case's figure is
    // its least disturbed repetition. Wall-clock time: some cases' work is on other threads.
    std::string brief = "--benchmark_min_time=0.000001";
    std::string repetitions = "--benchmark_repetitions=5";
    std::string shuffled = "--benchmark_enable_random_interleaving=true";
    // A caller's own repetitions flag keeps both defaults out, the shuffling included.
    if (report.smoke()) {
        args.push_back(brief.data());
    } else if (std::none_of(args.begin(), args.end(),
                   [](char const* a) { return std::strstr(a, "--benchmark_repetitions") == a; })) {
        args.push_back(repetitions.data());
        args.push_back(shuffled.data());
    }
    // Taken before the closing null is added, which argc does not count.
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // A failed case has no time and its ratio is skipped below, so the fault is what makes the run
    // fail.
    for (auto const& e : collector.errors)
        report.fault(e);
    for (auto const& r : ratios) {
        auto m = collector.times.find(r.measured);
        auto b = collector.times.find(r.baseline);
        if (m == collector.times.end() || b == collector.times.end()) {
            // Left out by --benchmark_filter, or failed (reported above).
            continue;
        }
        report.ratio(r.label, m->second / b->second, r.limit);
    }
    benchmark::Shutdown();
    return report.exit_code();
}

}
