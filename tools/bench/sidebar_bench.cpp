// The sidebar's frame while its session list scrolls: 5,000 sessions against 50 in the same run.
// Each scroll step moves the list by one wheel step and draws one whole frame of the window; the
// p95 of those frames is compared. Only the rows in view are drawn; the items themselves are
// rebuilt each frame in time linear in the sessions, so the long list may cost a few times the
// short one, but its frame stays well inside the 16 ms of a frame.

#include "report.hpp"

#include <screen.hpp>

#include <app/model/records.hpp>
#include <app/model/testing.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double p95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(0.95 * (v.size() - 1))];
}

// Frame times in ms while scrolling a list of `count` sessions in three folders.
std::vector<double> scrolling(std::size_t count, int frames)
{
    screens::Stage stage({ 1280, 820 });
    stage.set([](Root& r) {
        model::Testing::projects(r.model) = { { "/p/one" }, { "/p/two" }, { "/p/three" } };
        model::Testing::active_project(r.model) = "/p/one";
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
    stage.set([&](Root& r) { r.model.set_sessions(list); });
    for (int i = 0; i < 3; ++i) {
        stage.update([](Root& r, ui::Window& w, RootCx& cx) { r.publish(w, cx); });
        stage.h.draw();
    }
    std::vector<double> out;
    ui::Point over { 140, 500 };
    for (int i = 0; i < frames; ++i) {
        // Down for the first half, back up for the second, so the short list keeps moving too.
        float dy = i < frames / 2 ? -60.f : 60.f;
        // The step alone, so that the timed frame is the one it asks for.
        stage.h.window().dispatch(stage.h.app(), ui::ScrollWheelEvent { over, { 0, dy }, true, {} });
        auto t0 = Clock::now();
        stage.h.draw();
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        stage.h.run_until_parked();
    }
    return out;
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    int const frames = report.count(120, 6);
    auto small = scrolling(50, frames);
    auto large = scrolling(5000, frames);
    double a = p95(small), b = p95(large);
    double ratio = a > 0 ? b / a : 0;
    std::printf("%-44s %10s\n", "sidebar frame while scrolling", "p95 ms");
    std::printf("%-44s %10.2f\n", "50 sessions", a);
    std::printf("%-44s %10.2f\n", "5,000 sessions", b);
    report.ratio("5,000 / 50 sessions (p95)", ratio, 4.0);
    report.ms("5,000 sessions, p95", b, 16.0);
    return report.exit_code();
}
