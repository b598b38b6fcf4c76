// The message pump's own cost: 100,000 streamed part events sent as `Msg::Event` through
// `pump_messages` into a root whose session holds 2,000 messages (each handled and published
// as in the running application), against the view model alone applying the same events,
// in one run.

#include "report.hpp"
#include "stream_fixture.hpp"

#include <app/shell/pump.hpp>
#include <app/shell/testing.hpp>

#include <ui/window.hpp>

#include <benchmark/benchmark.h>

namespace {

constexpr int messages = 2000;

std::size_t reply_size(model::ViewModel const& vm)
{
    auto const* text = vm.transcript().back().parts.back().text();
    return text ? text->size() : 0;
}

void through_the_pump(benchmark::State& state)
{
    auto const& events = bench::deltas();
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<core_testing::RootFixture>();
        f->set([](Root& r) { r.model = bench::with_transcript(messages); });
        auto [tx, rx] = base::channel<Msg>();
        for (auto const& e : events)
            tx.send(Msg::Event { e });
        {
            auto done = std::move(tx);
        }
        state.ResumeTiming();
        // One slice for the whole run, and the time ends with the pump: the frames the window
        // draws between slices and after the run are the renderer's cost (ui_bench), not the pump's.
        f->h.app()
            .spawn(pump_messages(std::move(rx), f->h.window().handle(), std::chrono::hours(1)))
            .detach();
        f->h.app().executor().run_ready();
        state.PauseTiming();
        if (reply_size(f->r().model) != events.size() * bench::chunk.size())
            state.SkipWithError("the pump did not apply every event");
        f->h.run_until_parked();
        f.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * bench::delta_count);
}

void view_model_alone(benchmark::State& state)
{
    auto const& events = bench::deltas();
    for (auto _ : state) {
        state.PauseTiming();
        auto vm = bench::with_transcript(messages);
        state.ResumeTiming();
        for (auto const& e : events)
            vm.apply_part_event(e);
        benchmark::DoNotOptimize(reply_size(vm));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * bench::delta_count);
}

}

BENCHMARK(through_the_pump)->Unit(benchmark::kMillisecond);
BENCHMARK(view_model_alone)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    return bench::run_benchmarks(report, argc, argv,
        { { "100,000 events through the pump / the view model alone", "through_the_pump", "view_model_alone",
            2.0 } });
}
