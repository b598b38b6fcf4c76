/*
 * Drives FrameStats on a clock moved by hand and compares the lines it writes and the figures it
 * publishes. Log gathers both; its frame() begins, moves the time on and ends, and tests add to t
 * for idle time between frames. The last test uses a real view instead, where a canvas moves the
 * clock on before the frame_end element paints.
 */
#include <app/widgets/perf.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

struct Log {
    std::vector<std::string> lines;
    perf::FrameStats stats;
    explicit Log(bool enabled)
    {
        // Captures this, so a Log has to stay where it was made.
        stats.write_line = [this](std::string const& l) { lines.push_back(l); };
        stats.log_enabled = [enabled] { return enabled; };
    }
    ui::Instant t = ui::Instant {} + 1h;
    void frame(double ms, bool running = false)
    {
        stats.begin_frame(t, running);
        t += std::chrono::duration_cast<ui::Duration>(std::chrono::duration<double, std::milli>(ms));
        stats.end_frame(t, [this](perf::Perf const& p) { published = p; });
    }
    std::optional<perf::Perf> published;
};

}

TEST(FrameTiming, SlowFramesAreReported)
{
    Log log(false);
    // The limit itself is not slow; a frame must take more than 50 ms.
    log.frame(50);
    EXPECT_TRUE(log.lines.empty());
    log.frame(60);
    EXPECT_EQ(log.lines, (std::vector<std::string> { "slow: a frame took 60 ms to build and paint" }));
}

TEST(FrameTiming, OnceASecondSummaryWhileTheLogIsOn)
{
    Log log(true);
    for (int i = 1; i <= 10; ++i)
        log.frame(i);
    log.t += 1s;
    log.frame(3); // the first frame a second after the window began: the summary of the ten
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "perf: 10 frames, build p50 5.0 ms, p95 9.0 ms, max 10.0 ms");
    // The 3 ms frame that closed the first window is the only sample of the second; the 1 ms frame
    // closes that one and goes into the third.
    log.t += 2s;
    log.frame(1);
    EXPECT_EQ(log.lines.back(), "perf: 1 frames, build p50 3.0 ms, p95 3.0 ms, max 3.0 ms");
    log.t += 2s;
    log.frame(1);
    EXPECT_EQ(log.lines.size(), 3u);

    Log off(false);
    for (int i = 0; i < 5; ++i, off.t += 1s)
        off.frame(1);
    EXPECT_TRUE(off.lines.empty());
}

TEST(FrameTiming, StatisticsOfTheRunningTurn)
{
    Log log(false);
    for (int i = 1; i <= 10; ++i)
        log.frame(i, true);
    // The p95 of 1 to 10 ms is the tenth sample, as ceil(9.5) = 10.
    EXPECT_EQ(log.stats.perf(), (perf::Perf { 10, 10 }));
    EXPECT_EQ(log.published, (perf::Perf { 10, 10 }));
    log.frame(1, false); // no turn: not recorded
    EXPECT_EQ(log.stats.frames, 10u);
    log.frame(16.666, true); // a new turn starts over
    EXPECT_EQ(log.stats.perf(), (perf::Perf { 1, 16.67 }));
    perf::FrameStats empty;
    EXPECT_EQ(empty.perf(), (perf::Perf { 0, 0 }));
}

TEST(FrameTiming, TheLastChildTimesTheFrameFromTheEnvironment)
{
    // Frames that take 60 ms on the layer's clock, timed by the element drawn last.
    ui::HeadlessApp h({ 200, 100 }, 1, ui::Shaper::Fake);
    auto stats = std::make_shared<perf::FrameStats>();
    std::vector<std::string> lines;
    stats->write_line = [&](std::string const& l) { lines.push_back(l); };
    // log_enabled is left unset, so the switch comes from the environment; it must be set before
    // the first frame for the window to open there.
    setenv("QVX_PERF_LOG", "1", 1);
    ui::testing::open_fn_view(h, [&](ui::Window&, ui::App& cx) -> ui::AnyElement {
        stats->begin_frame(cx.now(), false);
        return ui::div()
            .size_full()
            .child(ui::canvas(
                [&h](ui::Bounds, ui::Window&, ui::App&) { h.clock().set(h.clock().now() + 60ms); }, nullptr))
            .child(perf::frame_end(stats))
            .take();
    });
    // Opening the view draws a frame as well, so 19 passes give 20 slow lines.
    for (int i = 0; i < 19; ++i) {
        h.window().refresh();
        h.draw();
    }
    unsetenv("QVX_PERF_LOG");
    // The window opened at the first frame's end; the 18th frame ends a second later.
    std::vector<std::string> want(18, "slow: a frame took 60 ms to build and paint");
    // The 18th frame ends 17 * 60 = 1020 ms after the first. Its slow line is written before the
    // summary, which covers only the 17 frames before it.
    want.push_back("perf: 17 frames, build p50 60.0 ms, p95 60.0 ms, max 60.0 ms");
    want.push_back("slow: a frame took 60 ms to build and paint");
    want.push_back("slow: a frame took 60 ms to build and paint");
    EXPECT_EQ(lines, want);
    for (auto const& l : lines)
        std::fprintf(stderr, "%s\n", l.c_str());
}
