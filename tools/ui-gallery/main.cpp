// ui-gallery: every element kind of the UI layer, in a real window when a display is present.
// With --png FILE it renders its first frame headless to FILE and exits.

#include "gallery.hpp"

#include <ui/backend/headless.hpp>
#include <ui/window.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int run_window()
{
    auto ran = ui::App::run(gallery::assets(), [](ui::App& app) {
        ui::WindowOptions options;
        options.title = "ui-gallery";
        options.app_id = "ui-gallery";
        auto opened = app.open_window(options, [](ui::Window&, ui::App& cx) {
            return ui::view(cx.new_entity<gallery::Gallery>(
                [](ui::Context<gallery::Gallery>& c) { return gallery::Gallery(c); }));
        });
        if (!opened) {
            std::fprintf(
                stderr, "ui-gallery: could not open its window: %s\n", opened.error().text().c_str());
            app.quit();
        }
    });
    if (!ran) {
        std::fprintf(stderr, "ui-gallery: %s\n", ran.error().text().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string png;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = argv[++i];
        else {
            std::fprintf(stderr, "usage: ui-gallery [--png FILE]\n");
            return 2;
        }
    }
    if (png.empty()) {
        char const* display = std::getenv("DISPLAY");
        if (display && *display)
            return run_window();
        std::fprintf(
            stderr, "ui-gallery: no display to open a window on (DISPLAY is not set); use --png FILE\n");
        return 2;
    }
    ui::HeadlessApp h({ 1280, 820 }, 1, ui::Shaper::Pango, gallery::assets());
    auto root
        = h.open<gallery::Gallery>([](ui::Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    // Show the input focused with some text and a composition in progress.
    auto input = root.read(h.app()).input();
    h.window().focus(input.read(h.app()).focus_handle());
    h.run_until_parked();
    h.type_text("Hello, w\xC3\xB6rld ");
    h.compose("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"); // "привет", marked
    h.draw();
    auto written = h.write_png(png);
    if (!written) {
        std::fprintf(stderr, "ui-gallery: %s\n", written.error().text().c_str());
        return 1;
    }
    return 0;
}
