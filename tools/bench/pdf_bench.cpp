// The file pane's frame while a 400-page PDF scrolls (the 60 pages it shows, rendered by pdftoppm),
// against the same pane scrolling a 2,000-line source file in the same run. Each step is one wheel
// step and its whole frame, timed as the UI thread's own CPU time: a page's picture decoded or
// held where it is drawn shows here, one decoded on a worker does not. Also printed: the peak
// memory the pages add while they scroll by.

#include "frames.hpp"
#include "report.hpp"

#include <screen.hpp>

#include <app/files/file.hpp>
#include <app/media/media.hpp>
#include <app/model/testing.hpp>

#include <tests/support/marked_pdf.hpp>
#include <tests/support/temp_dir.hpp>

#include <ui/media.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace {

constexpr ui::Point over_pane { 1060, 500 };

long peak_rss_kib()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Whether the label under a page is inside the window in the last frame.
bool shows_label(screens::Stage& s, std::string_view label)
{
    for (auto const& run : s.h.window().scene_text())
        if (run.text == label && run.origin.y > 0 && run.origin.y < 820)
            return true;
    return false;
}

// Down for the first half of the frames, back up for the second, 300 pixels a step; `seen` looks at
// each frame.
bench::Samples scrolling(
    screens::Stage& s, int frames, std::function<void()> const& seen = [] {})
{
    bench::Samples out;
    s.h.mouse_move(over_pane);
    for (int i = 0; i < frames; ++i) {
        float dy = i < frames / 2 ? -300.f : 300.f;
        double t0 = bench::cpu_ms();
        s.h.scroll(over_pane, { 0, dy });
        (void)s.h.headless_window().raster();
        out.ms.push_back(bench::cpu_ms() - t0);
        seen();
    }
    return out;
}

void open_in_pane(screens::Stage& s, std::string path, std::string text)
{
    s.update([&](Root& r, ui::Window&, RootCx&) {
        r.show_pane(model::Pane::file);
        model::Testing::file(r.model()) = model::FileView { std::move(path), 1, std::move(text) };
    });
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    if (std::system("command -v pdftoppm >/dev/null") != 0) {
        std::printf("no pdftoppm on the path: nothing measured\n");
        return report.exit_code();
    }
    int const frames = report.count(120, 8);
    test_support::TempDir dir;
    dir.write("long.pdf", test_support::marked_pdf(400));
    auto pages = media::load((dir.path() / "long.pdf").native(), "long.pdf");
    if (!pages || pages->size() != 60) {
        report.fault(
            pages ? "the PDF did not give 60 pages" : "the PDF did not load: " + pages.error().text());
        return report.exit_code();
    }

    std::string source;
    for (int i = 1; i <= 2000; ++i)
        source += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    screens::Stage text({ 1280, 820 });
    text.set([&](Root& r) { model::Testing::active_project(r.model()) = dir.path().native(); });
    open_in_pane(text, "src/long.rs", source);
    text.update([&](Root& r, ui::Window&, RootCx&) {
        Msg::FileLoaded loaded { "src/long.rs", file_pane::highlighted("src/long.rs", source) };
        (void)r.files.file_loaded(r, loaded);
    });
    text.h.draw();
    auto lines = scrolling(text, frames);

    screens::Stage pdf({ 1280, 820 });
    pdf.set([&](Root& r) { model::Testing::active_project(r.model()) = dir.path().native(); });
    open_in_pane(pdf, "long.pdf", "");
    pdf.update([&](Root& r, ui::Window&, RootCx&) {
        Msg::FileMedia shown { *pages, "long.pdf" };
        (void)r.files.file_media(r, shown);
    });
    pdf.h.draw();
    pdf.h.settle_pictures();
    auto before = peak_rss_kib();
    // Page 3's label is in view once the column has moved two pages down.
    bool moved = false;
    auto paged = scrolling(pdf, frames, [&] { moved = moved || shows_label(pdf, "Page 3 of 400"); });
    if (!moved)
        report.fault("the pages did not scroll");
    if (!shows_label(pdf, "Page 1 of 400"))
        report.fault("the pages did not scroll back");

    std::printf("%-44s %10s %10s\n", "file pane frame while scrolling", "p50 ms", "p95 ms");
    std::printf("%-44s %10.2f %10.2f\n", "2,000-line source", lines.p50(), lines.p95());
    std::printf("%-44s %10.2f %10.2f\n", "400-page PDF (60 pages shown)", paged.p50(), paged.p95());
    std::printf("peak memory the pages added while scrolling: %.1f MB; rasters held at the end %.1f MB\n",
        double(peak_rss_kib() - before) / 1024, double(ui::raster_cache_bytes().pictures) / (1 << 20));
    report.ratio("PDF pages / source lines (p95)", paged.p95() / std::max(lines.p95(), 0.01), 3.0);
    report.ms("400-page PDF scrolling, p95", paged.p95(), 16.0);
    return report.exit_code();
}
