// A reply of 20,000 characters streamed 4 characters at a time into a running turn: each chunk is
// one "message.part.updated" event with its delta, applied as the pump applies it, then one frame
// of the whole window is built and painted. What a chunk costs must not grow with the reply:
// prints the median of the first and of the last thousand chunks and checks their ratio. The
// chunks between the two arrive ten to a frame, as they do when events come faster than frames,
// which keeps the run to a few seconds.

#include "report.hpp"

#include <screen.hpp>

#include <app/model/testing.hpp>

#include <base/json/codec.hpp>
#include <base/json/value.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

double cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    std::size_t const total = std::size_t(report.count(20'000, 2'000)), step = 4,
                      window = std::size_t(report.count(1000, 100));
    screens::Stage s({ 1280, 820 });
    s.set([](Root& r) { r.model.active_project = "/home/dev/projects/qvx"; });
    s.session("ses_1", "Streaming", true);
    s.message("msg_1", "user", { "Explain the header parser." });
    s.message("msg_2", "assistant", {});
    s.set([](Root& r) {
        auto& reply = model::Testing::transcript(r.model).back();
        reply.parts.clear();
        reply.part_ids.clear();
    });
    s.h.run_until_parked();
    s.h.draw();

    auto text = reply_text(total);
    std::vector<double> costs;
    std::size_t const chunks = total / step, coalesced = 10;
    for (std::size_t n = 0; n < chunks; ++n) {
        bool measured = n < window || n >= chunks - window;
        auto event = chunk_event(text.substr(n * step, step));
        double t0 = cpu_ms();
        s.handle(Msg::Event { std::move(event) });
        if (!measured && n % coalesced != 0)
            continue;
        s.h.window().draw(s.h.app());
        if (measured)
            costs.push_back(cpu_ms() - t0);
        s.h.run_until_parked();
    }
    auto const& parts = s.r().model.transcript().back().parts;
    auto const* streamed = parts.empty() ? nullptr : parts.back().text();
    if (!streamed || *streamed != text) {
        report.fault("the streamed reply did not arrive whole ("
            + std::to_string(streamed ? streamed->size() : 0) + " of " + std::to_string(total)
            + " characters)");
        return report.exit_code();
    }
    auto const w = std::ptrdiff_t(window);
    double first = median({ costs.begin(), costs.begin() + w });
    double last = median({ costs.end() - w, costs.end() });
    std::printf("%-64s %10s\n", "one chunk of 4 characters: event and frame (UI thread CPU)", "median ms");
    std::printf("%-64s %10.3f\n", ("the first " + std::to_string(window) + " chunks").c_str(), first);
    std::printf("%-64s %10.3f\n",
        ("the last " + std::to_string(window) + " chunks (" + std::to_string(total) + " characters streamed)")
            .c_str(),
        last);
    report.ratio("last chunks / first chunks", last / first, 1.5);
    return report.exit_code();
}
