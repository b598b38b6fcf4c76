#pragma once

// Timing whole frames of a headless window: the UI thread's own CPU time of building and
// rasterising each frame (the machine is shared), with p50 and p95 of the samples.

#include <ui/backend/headless.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

namespace bench {

inline double cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Samples {
    std::vector<double> ms;
    double at(double q) const
    {
        auto s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[std::size_t(std::floor(q * double(s.size() - 1)))];
    }
    double p50() const { return at(0.5); }
    double p95() const { return at(0.95); }
};

// One frame into `into`, `before` it outside the timing: for sides that draw in turn.
inline void measure(Samples& into, ui::HeadlessApp& h, std::function<void()> const& before)
{
    before();
    double t0 = cpu_ms();
    h.window().draw(h.app());
    (void)h.headless_window().raster();
    into.ms.push_back(cpu_ms() - t0);
    h.run_until_parked();
}

// `before` runs ahead of each of `frames` frames, outside the timing; `warm` frames ahead of
// them are not kept.
inline Samples measure(ui::HeadlessApp& h, int frames, std::function<void()> const& before, int warm = 10)
{
    Samples s;
    for (int i = 0; i < warm + frames; ++i) {
        before();
        double t0 = cpu_ms();
        h.window().draw(h.app());
        (void)h.headless_window().raster();
        double t = cpu_ms() - t0;
        if (i >= warm)
            s.ms.push_back(t);
        h.run_until_parked();
    }
    return s;
}

}
