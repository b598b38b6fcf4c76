// Scrolling the transcript by 40 px per frame, the whole window built and rasterised each frame:
// a session of 2,000 finished messages (prompts, and replies of markdown with a code block and a
// run of tool steps) against one of 20. Prints p50 and p95 of both and checks their ratios (p50 at
// most 1.1, p95 at most 1.1): a long history must scroll as smoothly as a short one.
//
// Both windows are built first, outside the timing, then draw a frame each in turn (the order turning
// every frame: short long, long short, ...), so a load that comes and goes weighs on both alike; each
// side's p50 and p95 are over all of its frames, each the UI thread's CPU time.

#include "frames.hpp"
#include "report.hpp"

#include <screen.hpp>

#include <app/frame/state.hpp>
#include <app/model/testing.hpp>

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

// A window over a session of `count` messages, drawn once; `frame()` scrolls it 40 px and times
// the frame.
class Scrolling {
public:
    explicit Scrolling(std::size_t count)
    {
        m_s.session("ses_1", "A long session");
        for (std::size_t i = 0; i < count; ++i)
            add_message(i);
        m_s.h.run_until_parked();
        m_s.h.draw();
        m_s.h.run_until_parked();
        m_list = &m_s.set([](Root & r) -> auto& { return views::state(r).transcript.list; });
        m_s.h.mouse_move(inside);
        m_s.h.draw();
    }

    // Upwards from the bottom; a short history turns back at either end.
    void frame(Samples& into)
    {
        auto& list = *m_list;
        bench::measure(into, m_s.h, [&] {
            float before = list.scroll_px_offset_from_top();
            wheel(40 * m_direction);
            if (list.scroll_px_offset_from_top() == before) {
                m_direction = -m_direction;
                wheel(40 * m_direction);
            }
        });
    }

private:
    static constexpr ui::Point inside { 640, 300 };

    // The wheel step alone: the frame it asks for is the timed one, not drawn as the event is sent.
    void wheel(float dy)
    {
        m_s.h.window().dispatch(m_s.h.app(), ui::ScrollWheelEvent { inside, { 0, dy }, true, {} });
    }

    void add_message(std::size_t i)
    {
        auto id = "msg_" + std::to_string(i);
        if (i % 2 == 0) {
            m_s.message(
                id, "user", { "Question " + std::to_string(i) + ": what does this part of the parser do?" });
            return;
        }
        m_s.message(id, "assistant", {});
        m_s.set([&](Root& r) {
            auto& m = model::Testing::transcript(r.model()).back();
            m.parts = { step("read", "src/header.cpp"), step("grep", "parse_header"),
                step("bash", "make test"), model::TextPart { reply } };
            m.part_ids = { id + "-a", id + "-b", id + "-c", id + "-d" };
            m.created = 1;
        });
    }

    screens::Stage m_s { { 1280, 820 } };
    ui::ListState* m_list = nullptr;
    float m_direction = 1;
};

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    int frames = report.count(1000, 5), warm = report.count(20, 1);
    Scrolling short_history(20);
    Scrolling long_history(2000);
    Samples unkept, short_frames, long_frames;
    for (int i = 0; i < warm; ++i) {
        short_history.frame(unkept);
        long_history.frame(unkept);
    }
    for (int i = 0; i < frames; ++i) {
        bool turn = i % 2;
        (turn ? long_history : short_history).frame(turn ? long_frames : short_frames);
        (turn ? short_history : long_history).frame(turn ? short_frames : long_frames);
    }
    std::printf(
        "%-64s %10s %10s\n", "frame scrolled by 40 px (the UI thread's CPU time)", "p50 ms", "p95 ms");
    std::printf("%-64s %10.2f %10.2f\n", "transcript of 20 messages", short_frames.p50(), short_frames.p95());
    std::printf(
        "%-64s %10.2f %10.2f\n", "transcript of 2,000 messages", long_frames.p50(), long_frames.p95());
    report.ratio("2,000 / 20 messages (p50)", long_frames.p50() / short_frames.p50(), 1.1);
    report.ratio("2,000 / 20 messages (p95)", long_frames.p95() / short_frames.p95(), 1.1);
    return report.exit_code();
}
