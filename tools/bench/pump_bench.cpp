// The message pump's own cost: 100,000 streamed part events sent as `Msg::Event` through
// `pump_messages` into a root whose session holds 2,000 messages (each handled and published
// as in the running application), against the view model alone applying the same events.
//
// The two sides are timed in rounds that turn about (rounds.hpp), each side its best round; a round
// of a side is one run of the 100,000 events, from a new root or view model built outside the
// timing: the machine's speed swings within a few hundred milliseconds, and where a round was three
// runs, one side could have a quiet spell to itself. Each run starts once the threads the last one left work
// to (the pump frees what it handled on a thread of its own) are quiet, so that work is timed under neither
// side. Both sides read the events from messages made the same way before the run (copies sent through a
// channel) and freed on another thread after it, as the pump's are: read from the events made once at the
// start, the view model alone was timed on memory laid out better than any the pump is given.

#include "report.hpp"
#include "rounds.hpp"
#include "stream_fixture.hpp"

#include <app/model/viewmodel.hpp>
#include <app/shell/pump.hpp>
#include <app/shell/testing.hpp>

#include <ui/window.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>
#include <variant>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int messages = 2000;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::size_t reply_size(model::ViewModel const& vm)
{
    auto const* text = vm.transcript().back().parts.back().text();
    return text ? text->size() : 0;
}

bool whole(model::ViewModel const& vm)
{
    return reply_size(vm) == bench::deltas().size() * bench::chunk.size();
}

// The events as the pump is sent them, each a message of its own.
base::Receiver<Msg> sent_events()
{
    auto [tx, rx] = base::channel<Msg>();
    for (auto const& e : bench::deltas())
        tx.send(Msg::Event { e });
    return std::move(rx);
}

// One run through the pump in one slice, its milliseconds; the time ends with the pump: the frames the
// window draws between slices and after the run are the renderer's cost (ui_bench), not the pump's.
double through_the_pump(bool& applied)
{
    auto f = std::make_unique<core_testing::RootFixture>();
    f->set([](Root& r) { r.model() = bench::with_transcript(messages); });
    auto rx = sent_events();
    bench::settle_other_threads();
    auto start = Clock::now();
    f->h.app().spawn(pump_messages(std::move(rx), f->h.window().handle(), std::chrono::hours(1))).detach();
    f->h.app().executor().run_ready();
    double ms = ms_since(start);
    applied = applied && whole(f->r().model());
    f->h.run_until_parked();
    return ms;
}

double view_model_alone(bool& applied)
{
    auto vm = bench::with_transcript(messages);
    std::deque<Msg> events;
    sent_events().try_recv_all(events);
    bench::settle_other_threads();
    auto start = Clock::now();
    for (auto const& msg : events)
        vm.apply_part_event(std::get<Msg::Event>(msg.kind).event);
    double ms = ms_since(start);
    benchmark::DoNotOptimize(reply_size(vm));
    applied = applied && whole(vm);
    std::thread([spent = std::move(events)] {}).join();
    return ms;
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    bool applied = true;
    auto round_of = [&](double (*side)(bool&)) { return [&, side] { return side(applied); }; };
    (void)bench::deltas();
    auto best = bench::best_of_rounds(
        report.count(27, 1), { round_of(through_the_pump), round_of(view_model_alone) });
    if (!applied) {
        report.fault("a run did not apply every event");
        return report.exit_code();
    }
    std::printf("%-64s %10s\n", "100,000 events (a run's wall clock, the best of 27 runs)", "ms");
    std::printf("%-64s %10.2f\n%-64s %10.2f\n", "through the pump", best[0], "the view model alone", best[1]);
    report.ratio("100,000 events through the pump / the view model alone", best[0] / best[1], 1.2);
    return report.exit_code();
}
