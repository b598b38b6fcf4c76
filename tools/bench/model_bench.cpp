// Streamed part deltas applied to the view model's transcript, against appending the
// same bytes to a string, in one run; and a long transcript against a short one, so
// that a cost per delta that grows with the transcript shows as a ratio.

#include "report.hpp"
#include "stream_fixture.hpp"

#include <app/model/viewmodel.hpp>

#include <base/json/value.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using bench::chunk;
using bench::delta_count;
using bench::deltas;
using bench::with_transcript;

void apply_deltas(benchmark::State& state)
{
    auto const& events = deltas();
    for (auto _ : state) {
        state.PauseTiming();
        auto vm = with_transcript(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        for (auto const& e : events)
            vm.apply_part_event(e);
        benchmark::DoNotOptimize(vm.transcript().back().parts.back().text()->size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * delta_count * chunk.size());
}

void append_to_string(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < delta_count; ++i)
            text += chunk;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * delta_count * chunk.size());
}

}

BENCHMARK(apply_deltas)->Arg(2000)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(append_to_string)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    return bench::run_benchmarks(report, argc, argv,
        {
            { "deltas into 2,000 messages / string append", "apply_deltas/2000", "append_to_string", 0 },
            { "deltas into 2,000 messages / into 20", "apply_deltas/2000", "apply_deltas/20", 2.0 },
        });
}
