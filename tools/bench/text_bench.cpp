// Typing into long paragraphs: the composer's field (wrapped, in a box that scrolls at 240 px) and a
// single-line field, each holding one long paragraph with the caret in its middle, headless with Pango.
// Each sample is one keystroke as the window pays for it: the key dispatched, then the frame built and
// rasterised (the UI thread's CPU time). Prints p50, p95, the frame budget they are held to and the bytes
// shaped a keystroke; the composer's 1 MB paragraph is judged (p95 under 8 ms a keystroke: what is laid
// out before the edit is reused), the others only reported; `--smoke` types a few keys into small
// paragraphs. Arguments: the keys to type, then a part of the names of the cases to run. A case stops early
// after 20 s of samples so a slow build still finishes.

#include "frames.hpp"
#include "report.hpp"

#include <app/widgets/text_field.hpp>

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/testing.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ui;
using text_field::TextField;

// The frame budget: a frame well under 16 ms; the app reports any over 50 ms.
constexpr double budget_ms = 16;
constexpr double reported_ms = 50;

std::string prose(std::size_t bytes)
{
    static constexpr char const* words[] = { "layout", "frame", "shaped", "paragraph", "the", "of", "a",
        "and", "wraps", "at", "its", "width", "measured", "once", "composer", "typing" };
    std::string out;
    std::uint32_t seed = 3;
    while (out.size() < bytes) {
        seed = seed * 1103515245 + 12345;
        out += words[(seed >> 16) % std::size(words)];
        out += ' ';
    }
    out.resize(bytes);
    return out;
}

// Base64-like: one word with nowhere to break.
std::string unbreakable(std::size_t bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t seed = 5;
    for (std::size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245 + 12345;
        out += alphabet[(seed >> 16) % 64];
    }
    return out;
}

struct Result {
    std::string name;
    bench::Samples samples;
    double first_ms = 0; // the frame that lays the paragraph out the first time
    double shaped_per_key = 0; // bytes handed to the shaper per keystroke, on average
};

Result type_into(std::string name, std::string text, bool multiline, int keys)
{
    HeadlessApp h({ 1280, 820 }, 1, Shaper::Pango);
    auto field = h.app().new_entity<TextField>([&](TextField::Cx& cx) {
        return multiline ? TextField::new_multiline(cx, "Describe a task") : TextField::new_(cx, "");
    });
    ui::testing::open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto box = div().id("box").w(px(multiline ? 720 : 400)).text_size(px(15)).line_height(1.4f).take();
        if (multiline)
            box.max_h(px(240)).overflow_y_scroll();
        return div().size_full().flex_col().bg(white()).child(box.child(ViewElement(view(field))).take());
    });
    h.window().focus(field.read(h.app()).focus_handle);
    std::size_t middle = text.size() / 2;
    double t0 = bench::cpu_ms();
    field.update(h.app(), [&](TextField& f, TextField::Cx& cx) {
        f.set_text(std::move(text), cx);
        f.collapse_to(middle);
    });
    h.draw();
    (void)h.headless_window().raster();
    Result r { std::move(name), {}, bench::cpu_ms() - t0 };
    h.run_until_parked();
    double spent = 0;
    auto shaped0 = h.window().text_system().bytes_shaped();
    for (int i = 0; i < keys && (i < 3 || spent < 20000); ++i) {
        Keystroke ks;
        ks.key = std::string(1, "abcdefgh"[i % 8]);
        ks.key_char = ks.key;
        double k0 = bench::cpu_ms();
        h.window().dispatch(h.app(), KeyDownEvent { ks, false });
        h.window().draw(h.app());
        (void)h.headless_window().raster();
        double t = bench::cpu_ms() - k0;
        spent += t;
        r.samples.ms.push_back(t);
        h.run_until_parked();
    }
    r.shaped_per_key
        = double(h.window().text_system().bytes_shaped() - shaped0) / double(r.samples.ms.size());
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    // Enough keystrokes that a p95 is not one or two frames that another process disturbed.
    int keys = argc > 1 ? std::max(3, std::atoi(argv[1])) : report.count(200, 3);
    // A smoke run types into small paragraphs only: laying out the long ones the first time takes seconds.
    std::size_t const mb = report.smoke() ? std::size_t(4) << 10 : std::size_t(1) << 20;
    std::size_t const kb = report.smoke() ? 64 : 1024;
    // A second argument keeps only the cases whose name holds it.
    std::string only = argc > 2 ? argv[2] : "";
    std::vector<Result> results;
    auto run = [&](std::string name, std::string text, bool multiline) {
        if (name.find(only) != std::string::npos)
            results.push_back(type_into(std::move(name), std::move(text), multiline, keys));
    };
    run("composer: one 25 KB paragraph", prose(25 * kb), true);
    run("composer: one 100 KB paragraph", prose(100 * kb), true);
    run("composer: 10,000 characters without a space", unbreakable(report.smoke() ? 500 : 10000), true);
    run("composer: one 1 MB paragraph", prose(mb), true);
    run("composer: 1 MB without a space", unbreakable(mb), true);
    run("single-line field: 1 MB of words", prose(mb), false);
    run("single-line field: 1 MB without a space", unbreakable(mb), false);
    std::printf("\n%-48s %8s %10s %10s %10s %10s %12s\n", "a keystroke and its frame (CPU time)", "keys",
        "first ms", "p50 ms", "p95 ms", "budget ms", "shaped B/key");
    for (auto const& r : results)
        std::printf("%-48s %8zu %10.1f %10.2f %10.2f %10.0f %12.0f\n", r.name.c_str(), r.samples.ms.size(),
            r.first_ms, r.samples.p50(), r.samples.p95(), budget_ms, r.shaped_per_key);
    // Reported against the frame budget; only the composer's megabyte paragraph has a limit.
    constexpr char const* judged = "composer: one 1 MB paragraph";
    constexpr double judged_ms = 8;
    for (auto const& r : results) {
        double p95 = r.samples.p95();
        std::printf("%s: p95 / budget %.2f%s\n", r.name.c_str(), p95 / budget_ms,
            p95 > reported_ms     ? " (over the reported frame time)"
                : p95 > budget_ms ? " (over the budget)"
                                  : " (within the budget)");
        report.ms(r.name + ", p95", p95, r.name == judged ? judged_ms : 0);
    }
    return report.exit_code();
}
