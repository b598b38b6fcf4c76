#pragma once

// How long each frame of the root view takes to build and paint: a warning for slow frames, a
// once-a-second summary while QVX_PERF_LOG is set, and the statistics of frames drawn while a
// turn runs.

#include <app/model/perf.hpp>

#include <ui/clock.hpp>
#include <ui/element.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace perf {

struct FrameStats {
    static constexpr std::size_t recent_limit = 4096;
    struct LogWindow {
        std::vector<float> samples;
        ui::Instant start;
    };

    std::deque<float> recent; // ms of the frames drawn while a turn runs, oldest first
    std::optional<LogWindow> log_window;
    std::optional<ui::Instant> frame_start;
    std::uint64_t frames = 0;
    bool running = false;

    // Where the lines go and where the switch is read; standard error and the environment.
    std::function<void(std::string const&)> write_line;
    std::function<bool()> log_enabled;

    // At the start of every frame of the root view.
    void begin_frame(ui::Instant now, bool turn_running);
    // At the end of the frame's painting; the summary goes to `publish` while a turn runs.
    void end_frame(ui::Instant now, std::function<void(Perf const&)> const& publish = {});
    Perf perf() const;
};

// The last child of the root view: an invisible element whose paint ends the frame, so the time
// covers building, layout and painting of everything before it.
ui::AnyElement frame_end(std::shared_ptr<FrameStats> stats, std::function<void(Perf const&)> publish = {});

}
