// Scrolling the transcript by 40 px per frame, the whole window built and rasterised each frame:
// a session of 2,000 finished messages (prompts, and replies of markdown with a code block and a
// run of tool steps) against one of 20 in the same run, three pairs. Prints p50 and p95 of both and
// checks the ratios, the middle of the pairs' (p50 at most 1.3, p95 at most 1.2): a long history must
// scroll as smoothly as a short one.

#include "frames.hpp"
#include "report.hpp"

#include <screen.hpp>

#include <app/frame/state.hpp>
#include <app/model/testing.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Samples;

constexpr char const* reply
    = "The parser reads the header **line by line**:\n\n"
      "```cpp\nauto colon = line.find(':');\nif (colon == npos)\n    return error(\"no colon\");\n```\n\n"
      "- names are trimmed\n- values keep their spaces\n\nSee `parse_header` in `src/header.cpp`.";

model::ToolPart step(std::string tool, std::string target)
{
    model::ToolPart p;
    p.tool = std::move(tool);
    p.status = "completed";
    p.title = target;
    p.output = "ok\n";
    p.input = base::json::Object { { "filePath", target }, { "command", target } };
    return p;
}

Samples scrolling(std::size_t count, int frames)
{
    screens::Stage s({ 1280, 820 });
    s.session("ses_1", "A long session");
    for (std::size_t i = 0; i < count; ++i) {
        auto id = "msg_" + std::to_string(i);
        if (i % 2 == 0) {
            s.message(
                id, "user", { "Question " + std::to_string(i) + ": what does this part of the parser do?" });
            continue;
        }
        s.message(id, "assistant", {});
        s.set([&](Root& r) {
            auto& m = model::Testing::transcript(r.model).back();
            m.parts = { step("read", "src/header.cpp"), step("grep", "parse_header"),
                step("bash", "make test"), model::TextPart { reply } };
            m.part_ids = { id + "-a", id + "-b", id + "-c", id + "-d" };
            m.created = 1;
        });
    }
    s.h.run_until_parked();
    s.h.draw();
    s.h.run_until_parked();
    auto& list = s.set([](Root & r) -> auto& { return views::state(r).transcript.list; });
    ui::Point inside { 640, 300 };
    s.h.mouse_move(inside);
    s.h.draw();
    float direction = 1;
    return bench::measure(s.h, frames, [&] {
        // Upwards from the bottom; a short history turns back at either end.
        float before = list.scroll_px_offset_from_top();
        s.h.scroll(inside, { 0, 40 * direction });
        if (list.scroll_px_offset_from_top() == before) {
            direction = -direction;
            s.h.scroll(inside, { 0, 40 * direction });
        }
    });
}

// The middle of an odd number of figures.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    int frames = report.count(120, 5);
    // Each pair is measured back to back and the middle pair's ratio kept: a burst of load on a shared
    // machine lands on one half of one pair, not on the figure.
    int pairs = report.count(3, 1);
    std::vector<double> p50s;
    std::vector<double> p95s;
    std::printf(
        "%-64s %10s %10s\n", "frame scrolled by 40 px (the UI thread's CPU time)", "p50 ms", "p95 ms");
    for (int i = 0; i < pairs; ++i) {
        auto short_history = scrolling(20, frames);
        auto long_history = scrolling(2000, frames);
        std::printf(
            "%-64s %10.2f %10.2f\n", "transcript of 20 messages", short_history.p50(), short_history.p95());
        std::printf(
            "%-64s %10.2f %10.2f\n", "transcript of 2,000 messages", long_history.p50(), long_history.p95());
        p50s.push_back(long_history.p50() / short_history.p50());
        p95s.push_back(long_history.p95() / short_history.p95());
    }
    report.ratio("2,000 / 20 messages (p50)", median(p50s), 1.3);
    report.ratio("2,000 / 20 messages (p95)", median(p95s), 1.2);
    return report.exit_code();
}
