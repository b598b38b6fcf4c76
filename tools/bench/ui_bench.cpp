// Frames of the UI layer, headless: a list frame over 100,000 rows against one over 100 rows, and the
// gallery's frame by phase (layout, prepaint, paint, rasterise).

#include "ratio_reporter.hpp"

#include <gallery.hpp>

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/list.hpp>
#include <ui/testing.hpp>
#include <ui/window.hpp>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace ui;

void list_frame(benchmark::State& state)
{
    HeadlessApp h({ 800, 600 }, 1, Shaper::Pango);
    ListState rows(std::size_t(state.range(0)));
    ui::testing::open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().flex_col().child(list(rows, [](std::size_t i, Window&, App&) -> AnyElement {
            return div().px_(px(8)).py(px(2)).child("Row " + std::to_string(i));
        }));
    });
    rows.scroll_to({ rows.item_count() / 2, 0 });
    for (auto _ : state)
        h.draw();
    state.counters["rows_rendered"] = double(rows.rows_rendered_last_frame());
}
BENCHMARK(list_frame)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

void gallery_frame(benchmark::State& state)
{
    HeadlessApp h({ 1280, 820 }, 1, Shaper::Pango, gallery::assets());
    h.open<gallery::Gallery>([](Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    using us = std::chrono::duration<double, std::micro>;
    double layout = 0, prepaint = 0, paint = 0, raster = 0, render = 0;
    for (auto _ : state) {
        h.draw();
        auto const& t = h.window().last_timings();
        render += us(t.render).count();
        layout += us(t.layout).count();
        prepaint += us(t.prepaint).count();
        paint += us(t.paint).count();
        auto r0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(h.rasterize());
        raster += us(std::chrono::steady_clock::now() - r0).count();
    }
    double n = double(state.iterations());
    state.counters["render_us"] = render / n;
    state.counters["layout_us"] = layout / n;
    state.counters["prepaint_us"] = prepaint / n;
    state.counters["paint_us"] = paint / n;
    state.counters["rasterise_us"] = raster / n;
}
BENCHMARK(gallery_frame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return run_and_report_ratios(argc, argv, { { "list frame, 100000 rows / 100 rows", "list_frame/100000", "list_frame/100", 1.5 } });
}
