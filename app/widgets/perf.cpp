/*
 * Times each frame from begin_frame to end_frame and turns the times into slow-frame lines, a
 * summary about once a second, and the figures of a running turn. end_frame takes the stored start
 * away, so an end without a begin does nothing. Log samples and turn samples are kept apart, since
 * the first are emptied at each summary and the second only when a new turn starts.
 */
#include <app/widgets/perf.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace perf {

namespace {

    double ms_between(ui::Instant a, ui::Instant b)
    {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }

    std::string one_decimal(double v)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        return buf;
    }

}

void FrameStats::begin_frame(ui::Instant now, bool turn_running)
{
    // Clears only on the step from idle to running, so a finished turn's figures stay readable
    // until the next one.
    if (turn_running && !running) {
        recent.clear();
        frames = 0;
    }
    running = turn_running;
    frame_start = now;
}

void FrameStats::end_frame(ui::Instant now, std::function<void(Perf const&)> const& publish)
{
    if (!frame_start)
        return;
    ui::Instant start = *std::exchange(frame_start, std::nullopt);
    auto write = [&](std::string const& line) {
        if (write_line)
            write_line(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    };
    double d = ms_between(start, now);
    if (d > 50) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "slow: a frame took %g ms to build and paint", d);
        write(buf);
    }
    // The switch is read at each frame until it is on; once the window exists it is not read
    // again.
    if (!log_window) {
        bool on = log_enabled ? log_enabled() : std::getenv("QVX_PERF_LOG") != nullptr;
        if (on)
            log_window = LogWindow { {}, now };
    }
    if (log_window) {
        // Checked before this frame's sample is added, so the frame that closes a window is
        // counted in the next.
        if (now - log_window->start >= std::chrono::seconds(1)) {
            auto& s = log_window->samples;
            if (!s.empty()) {
                auto n = s.size();
                std::sort(s.begin(), s.end());
                // With 10 samples the p50 is index 9 / 2 = 4 and the p95 is index floor(8.55) = 8,
                // the ninth.
                write("perf: " + std::to_string(n) + " frames, build p50 " + one_decimal(s[(n - 1) / 2])
                    + " ms, p95 " + one_decimal(s[std::size_t(std::floor(0.95 * double(n - 1)))])
                    + " ms, max " + one_decimal(s.back()) + " ms");
                s.clear();
            }
            log_window->start = now;
        }
        log_window->samples.push_back(float(d));
    }
    if (running) {
        // Drops the oldest sample at the limit, while the frame count goes on.
        if (recent.size() >= recent_limit)
            recent.pop_front();
        recent.push_back(float(ms_between(start, now)));
        ++frames;
        if (publish)
            publish(perf());
    }
}

Perf FrameStats::perf() const
{
    if (recent.empty())
        return { frames, 0 };
    // Sorts a copy, because recent must stay in time order for the oldest to be dropped.
    std::vector<float> sorted(recent.begin(), recent.end());
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    // Nearest rank, unlike the log's p95: 10 samples give ceil(9.5) = 10, the largest.
    auto k = std::min<std::size_t>(n, std::size_t(std::ceil(0.95 * double(n))));
    double p = sorted[k == 0 ? 0 : k - 1];
    return { frames, std::round(p * 100) / 100 };
}

ui::AnyElement frame_end(std::shared_ptr<FrameStats> stats, std::function<void(Perf const&)> publish)
{
    ui::LayoutStyle style;
    style.position = ui::Position::Absolute;
    auto end = ui::canvas(nullptr,
        [stats = std::move(stats), publish = std::move(publish)](
            ui::Bounds, ui::Window&, ui::App& cx) { stats->end_frame(cx.now(), publish); });
    end.style(style);
    ui::AnyElement out(std::move(end));
    return out;
}

}
