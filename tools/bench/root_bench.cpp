// The root view's frame while a turn runs in a session of 2,000 messages: each frame one more
// word streams into the last reply and the whole window is built and rasterised, as the real
// window pays for it. Against, in the same run, the gallery's whole frame redrawn. Prints p50 and
// p95 of both and checks the ratio of the p50s; the running frame must also stay under 16 ms.

#include "frames.hpp"

#include <gallery.hpp>
#include <screen.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Samples;

Samples gallery_frames()
{
    ui::HeadlessApp h({ 1280, 820 }, 1, ui::Shaper::Pango, gallery::assets());
    h.open<gallery::Gallery>([](ui::Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    h.run_until_parked();
    return bench::measure(h, [&] {
        h.window().refresh();
        h.headless_window().invalidate();
    });
}

Samples running_turn_frames()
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
    return bench::measure(s.h, [&] {
        s.update([&](Root& r, ui::Window& w, RootCx& cx) {
            auto& text = std::get<model::TextPart>(r.model.transcript.back().parts.back()).text;
            text += word++ % 12 == 11 ? "\n\nword" : " word";
            r.publish(w, cx);
        });
    });
}

}

int main()
{
    auto gallery = gallery_frames();
    auto running = running_turn_frames();
    std::printf("%-64s %10s %10s\n", "frame (the UI thread's CPU time)", "p50 ms", "p95 ms");
    std::printf(
        "%-64s %10.2f %10.2f\n", "full gallery frame (everything drawn)", gallery.p50(), gallery.p95());
    std::printf("%-64s %10.2f %10.2f\n", "running turn, 2,000 messages, one word streamed per frame",
        running.p50(), running.p95());
    constexpr double limit = 1.5;
    double ratio = running.p50() / gallery.p50();
    double ratio95 = running.p95() / gallery.p95();
    bool over = ratio > limit || running.p95() > 16;
    std::printf("ratio running turn / full gallery (p50): %.3f, limit %.2f; (p95): %.3f; p95 %.2f ms, limit "
                "16 ms%s\n",
        ratio, limit, ratio95, running.p95(), over ? " (over the limit)" : " (within the limits)");
    return over ? 1 : 0;
}
