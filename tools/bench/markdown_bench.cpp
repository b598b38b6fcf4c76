// A 50,000-character reply streamed into markdown::Incremental 4 characters at a time, each update
// handed the whole text as the transcript hands it: the last thousand updates against the first
// thousand (a cost per update that grows with the reply shows as a ratio), and the whole stream
// against one full parse of the final text, in one run.
//
// The ratio is taken in rounds (rounds.hpp): each round times the first thousand updates of a new
// reply and the last thousand of one streamed to its last 4,000 characters beforehand, in the
// thread's CPU time; each side keeps its best of the rounds.

#include "report.hpp"
#include "rounds.hpp"

#include <app/markdown/incremental.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t reply_size = 50000;
constexpr std::size_t step = 4;
constexpr std::size_t window = 1000;

// Paragraphs with inline code and links, a list, a fenced block and a table, repeated.
std::string const& reply()
{
    static std::string const text = [] {
        std::string section
            = "## Step\n\nThe parser in `src/markdown/parse.rs:42` folds events into blocks; see "
              "https://example.com/guide for the rules. It keeps **bold** and *italic* runs, and "
              "every long paragraph like this one wraps over several rows while it streams in, "
              "which is the case the growing paragraph serves.\n\n"
              "- first item with `code`\n- second item\n  continued\n\n"
              "```rust\nfn main() {\n    let x = 1; // note\n    println!(\"{}\", x);\n}\n```\n\n"
              "| a | b |\n|---|---|\n| 1 | 2 |\n\n";
        std::string out;
        while (out.size() < reply_size)
            out += section;
        out.resize(reply_size);
        return out;
    }();
    return text;
}

void feed(markdown::Incremental& inc, std::size_t from, std::size_t to)
{
    auto const& text = reply();
    for (std::size_t end = from + step; end <= to; end += step)
        inc.update(std::string_view(text).substr(0, end));
}

// The updates from `from` to `from` + a thousand steps, timed, after those before `from`, untimed.
double timed_updates(std::size_t from)
{
    markdown::Incremental inc;
    feed(inc, 0, from);
    double t0 = bench::thread_cpu_ms();
    feed(inc, from, from + window * step);
    double t = bench::thread_cpu_ms() - t0;
    benchmark::DoNotOptimize(inc.tail().get());
    return t;
}

void whole_stream(benchmark::State& state)
{
    for (auto _ : state) {
        markdown::Incremental inc;
        feed(inc, 0, reply_size);
        benchmark::DoNotOptimize(inc.tail().get());
    }
}

void full_parse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(markdown::parse(reply()).size());
}

}

BENCHMARK(whole_stream)->Unit(benchmark::kMillisecond);
BENCHMARK(full_parse)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    auto best = bench::best_of_rounds(report.count(9, 1),
        { [] { return timed_updates(0); }, [] { return timed_updates(reply_size - window * step); } });
    std::printf("%-48s %10s\n", "1,000 updates (the thread's CPU, best round)", "ms");
    std::printf("%-48s %10.2f\n%-48s %10.2f\n", "the first", best[0], "the last", best[1]);
    report.ratio("last 1,000 updates / first 1,000", best[1] / best[0], 1.5);
    return bench::run_benchmarks(
        report, argc, argv, { { "whole stream / one full parse", "whole_stream", "full_parse", 0 } });
}
