// The sidebar's frame while its session list scrolls: 50,000 and 5,000 sessions against 50, the
// windows drawing a frame each in turn (the order turning about every round). Each scroll step
// moves the list by one wheel step, back and forth over the short list's length and draws one whole frame of
// the window, built and rasterised; its time is the UI thread's CPU time, which a load on the other cores
// barely moves. Only the rows in view are drawn, and nothing of a frame walks every session: the long lists
// cost about what the short one does.

#include "frames.hpp"
#include "report.hpp"

#include <screen.hpp>

#include <app/model/clock.hpp>
#include <app/model/testing.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A window whose sidebar lists `count` sessions in three folders.
std::unique_ptr<screens::Stage> stage_of(std::size_t count)
{
    auto stage = std::make_unique<screens::Stage>(ui::Size { 1280, 820 });
    stage->set([](Root& r) {
        model::Testing::projects(r.model()) = { { "/p/one" }, { "/p/two" }, { "/p/three" } };
        model::Testing::active_project(r.model()) = "/p/one";
        r.set_rail(false);
    });
    std::vector<qvx_api::Session> list;
    double now = model::now_ms();
    for (std::size_t i = 0; i < count; ++i) {
        qvx_api::Session s;
        s.id = "ses_" + std::to_string(i);
        s.title = "Session number " + std::to_string(i) + " about a change";
        s.directory = i % 3 == 0 ? "/p/one" : i % 3 == 1 ? "/p/two" : "/p/three";
        s.time.updated = now - static_cast<double>(i) * 60'000;
        list.push_back(std::move(s));
    }
    stage->set([&](Root& r) { r.model().set_sessions(list); });
    for (int i = 0; i < 3; ++i) {
        stage->update([](Root& r, ui::Window& w, RootCx& cx) { r.publish(w, cx); });
        stage->h.draw();
    }
    return stage;
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    int const frames = report.count(240, 6);
    int const warm = report.count(10, 1);
    std::size_t const counts[] = { 50, 5'000, 50'000 };
    std::vector<std::unique_ptr<screens::Stage>> stages;
    for (auto count : counts)
        stages.push_back(stage_of(count));
    std::vector<bench::Samples> samples(stages.size());
    ui::Point over { 140, 500 };
    for (int i = 0; i < warm + frames; ++i) {
        // Twelve steps down, twelve back up, and again: within the short list's length, so that
        // every frame of every side moves its list.
        float dy = (i / 12) % 2 ? 60.f : -60.f;
        for (std::size_t k = 0; k < stages.size(); ++k) {
            auto side = i % 2 ? stages.size() - 1 - k : k;
            auto& h = stages[side]->h;
            bench::Samples scratch;
            // The step alone, outside the timing, so that the timed frame is the one it asks for.
            bench::measure(i < warm ? scratch : samples[side], h, [&] {
                h.window().dispatch(h.app(), ui::ScrollWheelEvent { over, { 0, dy }, true, {} });
            });
        }
    }
    std::printf("%-44s %10s %10s\n", "sidebar frame while scrolling (CPU ms)", "p50", "p95");
    char const* const names[] = { "50 sessions", "5,000 sessions", "50,000 sessions" };
    for (std::size_t k = 0; k < stages.size(); ++k)
        std::printf("%-44s %10.2f %10.2f\n", names[k], samples[k].p50(), samples[k].p95());
    double small = samples[0].p95();
    auto ratio = [&](std::size_t k) { return small > 0 ? samples[k].p95() / small : 0; };
    report.ratio("5,000 / 50 sessions (p95)", ratio(1), 4.0);
    report.ms("5,000 sessions, p95", samples[1].p95(), 16.0);
    report.ratio("50,000 / 50 sessions (p95)", ratio(2), 1.5);
    report.ms("50,000 sessions, p95", samples[2].p95(), 8.0);
    return report.exit_code();
}
