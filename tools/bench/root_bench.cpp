// The root view's frame while a turn runs in a session of 2,000 messages: each frame one more
// word streams into the last reply and the whole window is built and rasterised, as the real
// window pays for it. Against, in the same run, the gallery's whole frame redrawn. Prints p50 and
// p95 of both and checks the ratio of the p50s; the running frame must also stay under 16 ms.

#include "frames.hpp"
#include "report.hpp"

#include <gallery.hpp>
#include <screen.hpp>

#include <app/model/testing.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Samples;

Samples gallery_frames(int frames)
{
    ui::HeadlessApp h({ 1280, 820 }, 1, ui::Shaper::Pango, gallery::assets());
    h.open<gallery::Gallery>([](ui::Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    h.run_until_parked();
    return bench::measure(h, frames, [&] {
        h.window().refresh();
        h.headless_window().invalidate();
    });
}

Samples running_turn_frames(int frames)
{
    screens::Stage s({ 1280, 820 });
    s.session("ses_1", "A long session", true);
    for (int i = 0; i < 1999; ++i) {
        bool user = i % 2 == 0;
        s.message("msg_" + std::to_string(i), user ? "user" : "assistant",
            { user ? "Question " + std::to_string(i) + ": what does this part of the parser do?"
                   : "It reads the header line by line and splits each line at its first colon; "
                     "a line without one is an error.\n\n- names are trimmed\n- values keep their spaces" });
    }
    s.message("msg_last", "assistant", { "Streaming:" });
    s.h.run_until_parked();
    s.h.draw();
    int word = 0;
    return bench::measure(s.h, frames, [&] {
        s.update([&](Root& r, ui::Window& w, RootCx& cx) {
            auto& text
                = std::get<model::TextPart>(model::Testing::transcript(r.model()).back().parts.back()).text;
            text += word++ % 12 == 11 ? "\n\nword" : " word";
            r.publish(w, cx);
        });
    });
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    int frames = report.count(120, 5);
    auto gallery = gallery_frames(frames);
    auto running = running_turn_frames(frames);
    std::printf("%-64s %10s %10s\n", "frame (the UI thread's CPU time)", "p50 ms", "p95 ms");
    std::printf(
        "%-64s %10.2f %10.2f\n", "full gallery frame (everything drawn)", gallery.p50(), gallery.p95());
    std::printf("%-64s %10.2f %10.2f\n", "running turn, 2,000 messages, one word streamed per frame",
        running.p50(), running.p95());
    report.ratio("running turn / full gallery (p50)", running.p50() / gallery.p50(), 1.5);
    report.ratio("running turn / full gallery (p95)", running.p95() / gallery.p95(), 0);
    report.ms("running turn, p95", running.p95(), 16);
    return report.exit_code();
}
