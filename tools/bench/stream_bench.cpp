// A reply of 20,000 characters streamed 4 characters at a time into a running turn: each chunk is
// one "message.part.updated" event with its delta, applied as the pump applies it, then one frame
// of the whole window is built and painted. What a chunk costs must not grow with the reply:
// prints the median of the first and of the last thousand chunks and checks their ratio.
//
// The two sides are two windows, one at the reply's start and one that streamed all but its last
// thousand chunks beforehand (ten to a frame, as events come when they outrun frames), fed a chunk
// each in turn, so that the machine's load weighs on both alike; each chunk's cost is the UI
// thread's CPU time.

#include "report.hpp"
#include "rounds.hpp"

#include <screen.hpp>

#include <app/model/testing.hpp>

#include <base/json/codec.hpp>
#include <base/json/value.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Markdown as a reply writes it: headings, paragraphs, lists, code, until `size` characters.
std::string reply_text(std::size_t size)
{
    std::string out;
    for (int i = 0; out.size() < size; ++i) {
        out += "## Step " + std::to_string(i) + "\n\n";
        out += "The parser reads the header line by line and splits each line at its first colon; a line "
               "without one is refused, and `parse_header` returns `None` for it.\n\n";
        out += "- names are trimmed\n- values keep their inner spaces\n- an empty line ends the header\n\n";
        out += "```rust\nlet colon = line.find(':')?;\nSome((&line[..colon], line[colon + "
               "1..].trim()))\n```\n\n";
    }
    out.resize(size);
    return out;
}

// As the SDK reads it off the stream.
qvx_api::Event chunk_event(std::string const& delta)
{
    using base::json::Object;
    Object part { { "id", "prt_reply" }, { "messageID", "msg_2" }, { "sessionID", "ses_1" },
        { "type", "text" } };
    return base::json::read<qvx_api::Event>(
        base::json::Value(Object { { "type", "message.part.updated" },
            { "properties", Object { { "part", part }, { "delta", delta } } } }))
        .value();
}

// A window with a running turn whose reply streams in from `text`, a chunk at a time.
struct Stream {
    screens::Stage s { { 1280, 820 } };
    std::string const& text;
    std::size_t sent = 0;

    explicit Stream(std::string const& t)
        : text(t)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Streaming", true);
        s.message("msg_1", "user", { "Explain the header parser." });
        s.message("msg_2", "assistant", {});
        s.set([](Root& r) {
            auto& reply = model::Testing::transcript(r.model()).back();
            reply.parts.clear();
            reply.part_ids.clear();
        });
        s.h.run_until_parked();
        s.h.draw();
    }

    // The next chunk applied, then a frame when `frame`; the UI thread's CPU time of both.
    double chunk(std::size_t step, bool frame)
    {
        auto event = chunk_event(text.substr(sent, step));
        sent += step;
        double t0 = bench::thread_cpu_ms();
        s.handle(Msg::Event { std::move(event) });
        if (!frame)
            return 0;
        s.h.window().draw(s.h.app());
        double t = bench::thread_cpu_ms() - t0;
        s.h.run_until_parked();
        return t;
    }

    bool whole()
    {
        auto const& parts = s.r().model().transcript().back().parts;
        auto const* streamed = parts.empty() ? nullptr : parts.back().text();
        return streamed && *streamed == text;
    }
};

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    std::size_t const total = std::size_t(report.count(20'000, 2'000)), step = 4,
                      window = std::size_t(report.count(1000, 100)), coalesced = 10;
    auto text = reply_text(total);
    auto early = std::make_unique<Stream>(text);
    auto late = std::make_unique<Stream>(text);
    for (std::size_t n = 0; late->sent + window * step < total; ++n)
        late->chunk(step, n % coalesced == 0);
    std::vector<double> first, last;
    for (std::size_t n = 0; n < window; ++n) {
        if (n % 2) {
            last.push_back(late->chunk(step, true));
            first.push_back(early->chunk(step, true));
        } else {
            first.push_back(early->chunk(step, true));
            last.push_back(late->chunk(step, true));
        }
    }
    if (!late->whole()) {
        report.fault("the streamed reply did not arrive whole (" + std::to_string(late->sent) + " of "
            + std::to_string(total) + " characters sent)");
        return report.exit_code();
    }
    std::printf("%-64s %10s\n", "one chunk of 4 characters: event and frame (UI thread CPU)", "median ms");
    std::printf("%-64s %10.3f\n", ("the first " + std::to_string(window) + " chunks").c_str(), median(first));
    std::printf("%-64s %10.3f\n",
        ("the last " + std::to_string(window) + " chunks (" + std::to_string(total) + " characters streamed)")
            .c_str(),
        median(last));
    report.ratio("last chunks / first chunks", median(last) / median(first), 1.5);
    return report.exit_code();
}
