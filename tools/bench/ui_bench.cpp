// Frames of the UI layer, headless, each a frame built and rasterised: the gallery drawn whole, the same
// frame with nothing changed, the frame after one typed character, a long list of wrapped text scrolled
// 40 px a frame, and a floor that draws the gallery's scene straight with cairo from what can be prepared
// in advance (floor.hpp), checked once to draw the frame's picture. Prints p50 and p95 of each and checks
// the ratios between them; with QVX_PERF_LOG set, each case's frame timings also go to standard error as
// frame-timing summary lines. The cases whose ratios are judged together draw their frames in rounds that
// turn about (run_in_turn), each frame the UI thread's CPU time. A list frame over 100,000 rows against one
// over 100 rows, and the gallery's phases, are measured as before.

#include "floor.hpp"
#include "report.hpp"

#include <gallery.hpp>

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/list.hpp>
#include <ui/renderer.hpp>
#include <ui/testing.hpp>
#include <ui/text/shaper.hpp>
#include <ui/window.hpp>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ui;
using Clock = std::chrono::steady_clock;

// The UI thread's own CPU time in milliseconds: the machine is shared, and a frame preempted by another
// process would otherwise count the other process's work.
double cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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
        h.window().invalidate_views();
        h.headless_window().invalidate();
        h.draw();
        auto const& t = h.window().last_timings();
        render += us(t.render).count();
        layout += us(t.layout).count();
        prepaint += us(t.prepaint).count();
        paint += us(t.paint).count();
        auto r0 = Clock::now();
        benchmark::DoNotOptimize(&h.headless_window().raster());
        raster += us(Clock::now() - r0).count();
    }
    double n = double(state.iterations());
    state.counters["render_us"] = render / n;
    state.counters["layout_us"] = layout / n;
    state.counters["prepaint_us"] = prepaint / n;
    state.counters["paint_us"] = paint / n;
    state.counters["rasterise_us"] = raster / n;
}
BENCHMARK(gallery_frame)->Unit(benchmark::kMillisecond);

// Frame durations in milliseconds, p50 and p95 by the nearest rank below.
struct Samples {
    std::string name;
    std::vector<double> ms;
    double drawn = 0; // the share of the surface redrawn, on average
    std::vector<double> built; // of ms: the frame built, before it is rasterised

    double at(double q, std::vector<double> const* of = nullptr) const
    {
        auto s = of ? *of : ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[std::size_t(std::floor(q * double(s.size() - 1)))];
    }
    double p50() const { return at(0.5); }
    double p95() const { return at(0.95); }
};

// Fewer in a smoke run (main).
int frames_per_case = 60;

// One frame as the real window pays for it: built, then rasterised where it changed. Returns the whole
// and the built part.
std::pair<double, double> timed_frame(HeadlessApp& h)
{
    double t0 = cpu_ms();
    h.window().draw(h.app());
    double t1 = cpu_ms();
    benchmark::DoNotOptimize(&h.headless_window().raster());
    return { cpu_ms() - t0, t1 - t0 };
}

// One frame of a case: the whole frame's time, its built part and the share of the surface redrawn.
struct Timed {
    double whole = 0, built = 0, drawn = 0;
};

// One case's frames: `frame` sets one up and times it.
struct Case {
    Samples s;
    std::function<Timed()> frame;
};

// A frame of the window after `before_frame`, as the real window pays for it, with the share redrawn.
Case window_case(std::string name, HeadlessApp& h, std::function<void()> before_frame)
{
    return { { std::move(name), {}, 0, {} }, [&h, before = std::move(before_frame)] {
                before();
                auto [whole, built] = timed_frame(h);
                auto d = h.headless_window().last_damage();
                h.run_until_parked();
                return Timed { whole, built, double(d.first) / double(std::max<std::size_t>(1, d.second)) };
            } };
}

// The cases' frames in rounds that turn about (A B C, C B A, ...), so that a load that comes and goes
// during the run weighs on every case alike: in each round a case draws five frames, not kept (the frame
// before is another case's, whose state is not this one's), then its share of frames_per_case.
void run_in_turn(std::vector<Case*> const& cases)
{
    int const per_round = std::min(frames_per_case, 20);
    for (int kept = 0, r = 0; kept < frames_per_case; kept += per_round, ++r)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            auto& c = *cases[r % 2 ? cases.size() - 1 - k : k];
            for (int i = 0; i < 5; ++i)
                c.frame();
            for (int i = 0; i < std::min(per_round, frames_per_case - kept); ++i) {
                auto t = c.frame();
                c.s.ms.push_back(t.whole);
                c.s.built.push_back(t.built);
                c.s.drawn += t.drawn / frames_per_case;
            }
        }
}

void type_char(HeadlessApp& h, char c)
{
    Keystroke ks;
    ks.key = std::string(1, c);
    ks.key_char = std::string(1, c);
    h.window().dispatch(h.app(), KeyDownEvent { ks, false });
}

Case floor_case(bench::Floor const& floor)
{
    return { { "floor: the same scene straight with cairo", {}, 0, {} }, [&floor] {
                double t0 = cpu_ms();
                floor.draw();
                double t = cpu_ms() - t0;
                return Timed { t, t, 1 };
            } };
}

// A transcript-like list: rows of several wrapped paragraphs each.
struct LongText {
    ListState rows { 2000 };
    std::vector<std::string> paragraphs;

    LongText()
    {
        std::string words[] = { "layout", "frame", "shaped", "paragraph", "streams", "reply", "window",
            "cache", "the", "of", "a", "and", "to", "wraps", "at", "its", "width", "measured", "once" };
        for (int p = 0; p < 7; ++p) {
            std::string text;
            for (int w = 0; w < 40 + p * 9; ++w) {
                text += words[(w * 7 + p * 3) % std::size(words)];
                text += ' ';
            }
            paragraphs.push_back(text);
        }
    }
    AnyElement row(std::size_t i) const
    {
        auto r = div().flex_col().gap(px(6)).px_(px(16)).py(px(8)).take();
        r.child(div().text_size(px(12)).font_weight(600).child("Message " + std::to_string(i + 1)));
        for (std::size_t p = 0; p < 2 + i % 3; ++p)
            r.child(div().line_height(1.45f).child(
                std::to_string(i) + ": " + paragraphs[(i + p) % paragraphs.size()]));
        return r;
    }
};

// The frame-timing summary line of the application's log, one per case.
void log_case(Samples const& s)
{
    auto v = s.ms;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::size_t(std::floor(q * double(v.size() - 1)))]; };
    std::fprintf(stderr, "perf: %zu frames, build p50 %.1f ms, p95 %.1f ms, max %.1f ms (%s)\n", v.size(),
        at(0.5), at(0.95), v.back(), s.name.c_str());
}

// Set in the processes that measure the full gallery against the floor again (see main).
constexpr char const* gallery_floor_only = "QVX_UI_BENCH_GALLERY_FLOOR";

// This process's full gallery / floor (p50); with gallery_floor_only set, printed alone.
double frame_cases(bench::Report& report)
{
    HeadlessApp h({ 1280, 820 }, 1, Shaper::Pango, gallery::assets());
    auto root = h.open<gallery::Gallery>([](Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    h.run_until_parked();

    // Every view rendered anew and every pixel rasterised; the cached sections are drawn from their last
    // frame in the cases after it.
    auto full = window_case("full gallery frame (everything drawn)", h, [&] {
        h.window().invalidate_views();
        h.headless_window().invalidate();
    });
    auto unchanged = window_case("the same frame, nothing changed", h, [&] { h.window().refresh(); });
    auto input = root.read(h.app()).input();
    auto input_box = h.window().bounds_for_id("gallery/text-input");
    if (input_box)
        h.click({ input_box->left() + 10, input_box->top() + 10 });
    int typed = 0;
    auto one_char
        = window_case("after typing one character", h, [&] { type_char(h, "abcdefgh"[typed++ % 8]); });
    // The floor draws the scene of a frame after a typed character, the whole gallery's.
    for (int i = 0; i < 5; ++i)
        one_char.frame();
    bench::Floor kept(h.window().scene(), h.window().viewport_size());
    auto floor = floor_case(kept);
    // The floor is fair only if it draws the frame's picture: once, against the renderer's frame of
    // the same scene, the share of pixels off by more than 2 levels in a channel.
    {
        kept.draw();
        CairoRenderer frame;
        double share = kept.differing(frame.draw(h.window().scene(), h.window().viewport_size(), 1), 2);
        report.ratio("floor's pixels unlike the frame's (share of the surface)", share, 0);
        if (share > 0.001)
            report.fault("the floor does not draw the frame's picture");
    }
    // A long list of wrapped text, judged against the full gallery: its frames turn about with the
    // gallery's, except in the processes that measure the gallery against the floor alone.
    HeadlessApp t({ 1280, 820 }, 1, Shaper::Pango);
    LongText long_text;
    ui::testing::open_fn_view(t, [&](Window&, App&) -> AnyElement {
        return div().size_full().flex_col().bg(white()).child(list(
            long_text.rows, [&](std::size_t i, Window&, App&) -> AnyElement { return long_text.row(i); }));
    });
    auto scrolled = window_case("2,000 rows of wrapped text, scrolled 40 px a frame", t, [&] {
        t.window().dispatch(t.app(), ScrollWheelEvent { { 640, 400 }, { 0, -40 }, true, {} });
    });
    std::vector<Case*> in_turn { &full, &unchanged, &one_char, &floor };
    if (!std::getenv(gallery_floor_only))
        in_turn.push_back(&scrolled);
    run_in_turn(in_turn);
    if (std::getenv(gallery_floor_only)) {
        std::printf("gallery/floor %.6f (full %.3f ms, floor %.3f ms)\n", full.s.p50() / floor.s.p50(),
            full.s.p50(), floor.s.p50());
        return full.s.p50() / floor.s.p50();
    }
    // The gallery's whole frame rasterised one primitive kind at a time.
    std::printf("\n%-56s %10s %10s\n", "rasterised alone", "entries", "ms");
    {
        char const* names[] = { "quads", "shadows", "text runs", "sprites", "pictures", "paths" };
        for (std::size_t k = 0; k < 6; ++k) {
            Scene only;
            for (auto const& e : kept.scene().entries())
                if (e.primitive.index() == k)
                    only.push(e.primitive, e.content_mask, e.opacity);
            CairoRenderer r;
            r.draw(only, h.window().viewport_size(), 1);
            double t0 = cpu_ms();
            for (int i = 0; i < 20; ++i) {
                r.invalidate();
                r.draw(only, h.window().viewport_size(), 1);
            }
            std::printf("%-56s %10zu %10.2f\n", names[k], only.entries().size(), (cpu_ms() - t0) / 20);
        }
    }

    std::vector<Samples const*> all { &full.s, &unchanged.s, &one_char.s, &scrolled.s, &floor.s };
    std::printf("\n%-56s %10s %10s %10s %10s\n", "frame (the UI thread's CPU time)", "p50 ms", "p95 ms",
        "built p50", "redrawn");
    for (auto const* s : all)
        std::printf("%-56s %10.2f %10.2f %10.2f %9.1f%%\n", s->name.c_str(), s->p50(), s->p95(),
            s->built.empty() ? s->p50() : s->at(0.5, &s->built), 100 * s->drawn);
    if (std::getenv("QVX_PERF_LOG"))
        for (auto const* s : all)
            log_case(*s);

    report.ratio("nothing changed / full gallery (p50)", unchanged.s.p50() / full.s.p50(), 0.05);
    report.ratio("one typed character / full gallery (p50)", one_char.s.p50() / full.s.p50(), 0.05);
    report.ratio("scrolled long text / full gallery (p50)", scrolled.s.p50() / full.s.p50(), 1.0);
    report.ratio("scrolled long text, p95 / p50", scrolled.s.p95() / scrolled.s.p50(), 2.0);
    return full.s.p50() / floor.s.p50();
}

// The full gallery / floor of another run of this program, measured alone; none if it failed.
std::optional<double> gallery_floor_elsewhere()
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    ::setenv(gallery_floor_only, "1", 1);
    FILE* child = ::popen(("'" + self.native() + "'").c_str(), "r");
    ::unsetenv(gallery_floor_only);
    if (!child)
        return std::nullopt;
    std::optional<double> ratio;
    char line[512];
    while (std::fgets(line, sizeof line, child))
        if (double r = 0; std::sscanf(line, "gallery/floor %lf", &r) == 1)
            ratio = r;
    return ::pclose(child) == 0 ? ratio : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    frames_per_case = report.count(60, 5);
    if (std::getenv(gallery_floor_only)) {
        frame_cases(report);
        return 0;
    }
    bench::run_benchmarks(report, argc, argv,
        { { "list frame, 100000 rows / 100 rows", "list_frame/100000", "list_frame/100", 1.5 } });
    // The full gallery against the floor moves with where a process lands on the machine (its pages,
    // its caches) more than with the code: in a full run, the median of this process's figure and
    // eight more processes' (each about half a second).
    std::vector<double> ratios { frame_cases(report) };
    for (int i = 0; i < (report.smoke() ? 0 : 8); ++i) {
        auto r = gallery_floor_elsewhere();
        if (!r) {
            report.fault("a run measuring the full gallery against the floor failed");
            return report.exit_code();
        }
        ratios.push_back(*r);
    }
    std::printf("\nfull gallery / floor (p50) in each process:");
    for (double r : ratios)
        std::printf(" %.3f", r);
    std::printf("\n");
    std::sort(ratios.begin(), ratios.end());
    report.ratio("full gallery / floor (p50, the median of the processes)", ratios[ratios.size() / 2], 1.0);
    return report.exit_code();
}
