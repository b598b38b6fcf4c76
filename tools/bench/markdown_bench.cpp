// A 50,000-character reply streamed into markdown::Incremental 4 characters at a time: the last
// thousand updates against the first thousand (a cost per update that grows with the reply shows
// as a ratio), and the whole stream against one full parse of the final text, in one run.

#include "report.hpp"

#include <app/markdown/incremental.hpp>

#include <benchmark/benchmark.h>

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

void first_updates(benchmark::State& state)
{
    for (auto _ : state) {
        markdown::Incremental inc;
        feed(inc, 0, window * step);
        benchmark::DoNotOptimize(inc.tail().get());
    }
}

void last_updates(benchmark::State& state)
{
    std::size_t start = reply_size - window * step;
    for (auto _ : state) {
        state.PauseTiming();
        markdown::Incremental inc;
        feed(inc, 0, start);
        state.ResumeTiming();
        feed(inc, start, reply_size);
        benchmark::DoNotOptimize(inc.tail().get());
    }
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

BENCHMARK(first_updates)->Unit(benchmark::kMillisecond);
BENCHMARK(last_updates)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_stream)->Unit(benchmark::kMillisecond);
BENCHMARK(full_parse)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    return bench::run_benchmarks(report, argc, argv,
        {
            { "last 1,000 updates / first 1,000", "last_updates", "first_updates", 1.5 },
            { "whole stream / one full parse", "whole_stream", "full_parse", 0 },
        });
}
