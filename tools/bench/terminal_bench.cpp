// `cat` of a 20 MB text file through a real shell's terminal in the window: the output is applied as
// the pump applies it, in slices of at most 8 ms, and after each the application's loop runs: what
// fell due, then a frame of the whole window when it asks for one. The window's clock follows the
// wall clock, so a frame put off falls due when it would. Prints the frames' p95 (the window stays
// responsive) and the UI thread's CPU time, waits until the file's last line is drawn, and prints the
// time against the same `cat` inside tmux as a ratio.
//
// Both are wall-clock times from the start of `cat` to its end on the screen (the work is spread over
// the shell, the pty and, for tmux, its server), taken in rounds (rounds.hpp): each round runs ours in a
// new window and tmux's once, in turn, and each keeps its best of nine rounds: on a loaded machine a
// wall-clock round waits for cores. Each round's times are printed.

#include "report.hpp"
#include "rounds.hpp"

#include <screen.hpp>

#include <app/model/testing.hpp>
#include <app/terminal/terminals.hpp>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string output_of(std::string const& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The same cat in tmux, 80 by 24, until its end marker shows; its milliseconds, or none. Each run has a
// server of its own: the last one may still be going away from its socket. The pane signals once its
// shell has written the marker, and only then is the pane read until the marker shows: reading it all
// along took a tmux client started every few milliseconds, whose cost and lag swung with the load.
std::optional<double> tmux_ms(fs::path const& dir, fs::path const& file)
{
    static int runs = 0;
    std::ofstream(dir / "conf") << "set -g status off\n";
    auto socket = dir / ("sock" + std::to_string(++runs));
    auto tmux = "tmux -S '" + socket.string() + "' -f '" + (dir / "conf").string() + "'";
    auto signal = "tmux -S \"" + socket.string() + "\" wait-for -S written";
    auto start = Clock::now();
    (void)output_of(tmux + " new-session -d -x 80 -y 24 -- /bin/sh -c 'cat \"" + file.string()
        + "\"; echo __end__; " + signal + "; exec sleep 600' 2>&1");
    std::optional<double> took;
    // Bounded, should the pane never signal.
    (void)output_of("timeout 120 " + tmux + " wait-for written 2>&1");
    while (ms_since(start) < 120'000) {
        auto pane = output_of(tmux + " capture-pane -p 2>&1");
        if (pane.find("__end__") != std::string::npos) {
            took = ms_since(start);
            break;
        }
        if (pane.find("no server running") != std::string::npos)
            break;
        ::usleep(1000);
    }
    (void)output_of(tmux + " kill-server 2>/dev/null");
    return took;
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    std::size_t const size = std::size_t(report.count(20, 1)) << 20;
    std::string t = (fs::temp_directory_path() / "qvx-cat-XXXXXX").string();
    fs::path dir = ::mkdtemp(t.data());
    auto file = dir / "big.txt";
    std::string last;
    {
        std::ofstream out(file);
        std::size_t written = 0;
        for (int i = 1; written < size; ++i) {
            last = "line " + std::to_string(i) + " of the file the terminal reads, to its very end";
            out << last << '\n';
            written += last.size() + 1;
        }
    }

    struct Cat {
        double ms = 0, handling = 0, drawing = 0, p95 = 0, cpu = 0;
        std::size_t frames = 0;
        bool whole = false;
    };
    // In a new window each time: a round starts from the same state.
    auto ours = [&] {
        screens::Stage s({ 1280, 820 });
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/tmp"; });
        s.session("ses_1", "Reading");
        s.set([](Root& r) { r.show_pane(model::Pane::terminal); });
        s.h.run_until_parked();
        s.h.draw();
        Cat c;
        std::vector<double> frames;
        auto start = Clock::now();
        double cpu = bench::thread_cpu_ms();
        auto window_start = s.h.clock().now();
        s.set([&](Root& r) {
            r.terminals.start(r, "ses_1", std::vector<std::string> { "cat", file.string() });
        });
        auto running = [&] { return s.r().terminals.find("ses_1")->running(); };
        // The last line counts once it is drawn, not once it is applied.
        auto drawn = [&] {
            auto texts = s.h.window().scene_text();
            return std::any_of(texts.begin(), texts.end(),
                [&](auto const& t) { return t.text.find(last) != std::string::npos; });
        };
        // Until what falls due next on the window's clock, a tenth of a second at most.
        auto wait = [&] {
            auto next = s.h.app().executor().next_deadline();
            auto left = next ? *next - s.h.clock().now() : ui::Duration(std::chrono::milliseconds(100));
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::clamp<ui::Duration>(left, std::chrono::milliseconds(1), std::chrono::milliseconds(100)));
        };
        while ((running() || !drawn()) && ms_since(start) < 300'000) {
            auto slice = Clock::now();
            bool any = false;
            while (ms_since(slice) < 8) {
                auto m = any ? s.rx->try_recv() : s.rx->recv_for(wait());
                if (!m)
                    break;
                any = true;
                auto one = Clock::now();
                // As the pump applies it: the window draws at its own pace, not after each message.
                s.with([&](Root& r, ui::Window& w, RootCx& cx) { r.handle_msg(std::move(*m), w, cx); });
                c.handling += ms_since(one);
            }
            auto draw = Clock::now();
            auto drawn_before = s.h.window().frame_count();
            s.h.clock().set(window_start + (Clock::now() - start));
            s.h.run_until_parked();
            if (s.h.window().frame_count() == drawn_before)
                continue;
            c.drawing += ms_since(draw);
            frames.push_back(ms_since(slice));
        }
        c.ms = ms_since(start);
        c.cpu = bench::thread_cpu_ms() - cpu;
        c.whole = drawn();
        std::sort(frames.begin(), frames.end());
        c.p95 = frames.empty() ? 0 : frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
        c.frames = frames.size();
        return c;
    };
    std::optional<Cat> best;
    bool whole = true, tmux_ended = true;
    auto times = bench::best_of_rounds(report.count(9, 1),
        { [&] {
             auto c = ours();
             std::printf("a round: %.0f ms in the window, %zu frames, %.0f ms of the UI thread's CPU\n", c.ms,
                 c.frames, c.cpu);
             whole = whole && c.whole;
             if (!best || c.ms < best->ms)
                 best = c;
             return c.ms;
         },
            [&] {
                auto t = tmux_ms(dir, file);
                std::printf("a round: %.0f ms in tmux\n", t.value_or(0));
                tmux_ended = tmux_ended && t;
                return t.value_or(0);
            } });
    if (!whole) {
        report.fault("the file's last line is not on the screen");
        fs::remove_all(dir);
        return report.exit_code();
    }
    std::printf("cat of %zu MB, best round: %zu frames, %.0f ms in the window (%.0f ms applying output, %.0f "
                "ms drawing, %.0f ms of the UI thread's CPU)\n",
        size >> 20, best->frames, best->ms, best->handling, best->drawing, best->cpu);
    report.ms("a frame while the output streams (p95)", best->p95, 50);
    if (tmux_ended) {
        std::printf("the same cat inside tmux, best round: %.0f ms\n", times[1]);
        report.ratio("the window's cat / tmux's cat", times[0] / times[1], 1.0);
    } else {
        report.fault("tmux did not show the end of the same cat");
    }
    fs::remove_all(dir);
    return report.exit_code();
}
