// Streamed part deltas applied to the view model's transcript, against appending the
// same bytes to a string, in one run; and a long transcript against a short one, so
// that a cost per delta that grows with the transcript shows as a ratio.

#include "ratio_reporter.hpp"

#include <app/model/viewmodel.hpp>

#include <base/json/value.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int delta_count = 100000;
constexpr std::string_view chunk = "word ";

std::vector<base::json::Value> const& deltas()
{
    static auto const events = [] {
        std::vector<base::json::Value> out;
        out.reserve(delta_count);
        for (int i = 0; i < delta_count; ++i)
            out.push_back(base::json::parse(
                R"({"type":"message.part.updated","properties":{"part":)"
                R"({"id":"prt_reply","messageID":"msg_99999","sessionID":"ses_1","type":"text"},"delta":"word "}})")
                              .value());
        return out;
    }();
    return events;
}

model::ViewModel with_transcript(int messages)
{
    auto vm = model::ViewModel::from_stored({});
    qvx_api::Session s;
    s.id = "ses_1";
    vm.set_sessions({ s });
    vm.switch_session("ses_1");
    base::json::Array list;
    for (int i = 0; i < messages; ++i) {
        auto id = "msg_" + std::to_string(10000 + i);
        list.push_back(base::json::parse(R"({"info":{"id":")" + id + R"(","role":")"
            + (i % 2 ? "assistant" : "user") + R"("},"parts":[{"id":"prt_)" + std::to_string(i)
            + R"(","type":"text","text":"an earlier message"}]})")
                           .value());
    }
    list.push_back(base::json::parse(
        R"({"info":{"id":"msg_99999","role":"assistant"},"parts":[{"id":"prt_reply","type":"text","text":""}]})")
                       .value());
    vm.set_transcript(list);
    return vm;
}

void apply_deltas(benchmark::State& state)
{
    auto const& events = deltas();
    for (auto _ : state) {
        state.PauseTiming();
        auto vm = with_transcript(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        for (auto const& e : events)
            vm.apply_part_event(e);
        benchmark::DoNotOptimize(vm.transcript.back().parts.back().text()->size());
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
    return run_and_report_ratios(argc, argv,
        {
            { "deltas into 2,000 messages / string append", "apply_deltas/2000", "append_to_string", 0 },
            { "deltas into 2,000 messages / into 20", "apply_deltas/2000", "apply_deltas/20", 2.0 },
        });
}
