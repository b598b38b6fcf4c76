// ui-gallery: every element kind of the UI layer. With --png FILE it renders its first frame
// headless to FILE and exits.

#include "gallery.hpp"

#include <ui/backend/headless.hpp>
#include <ui/window.hpp>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string png;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = argv[++i];
        else {
            std::fprintf(stderr, "usage: ui-gallery --png FILE\n");
            return 2;
        }
    }
    if (png.empty()) {
        std::fprintf(stderr, "ui-gallery: the real window is not built yet; use --png FILE\n");
        return 2;
    }
    ui::HeadlessApp h({ 1280, 820 }, 1, ui::Shaper::Pango, gallery::assets());
    auto root = h.open<gallery::Gallery>([](ui::Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    // Show the input focused with some text and a composition in progress.
    auto input = root.read(h.app()).input();
    h.window().focus(input.read(h.app()).focus_handle());
    h.run_until_parked();
    h.type_text("Hello, w\xC3\xB6rld ");
    h.compose("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"); // "привет", marked
    h.draw();
    auto written = h.write_png(png);
    if (!written) {
        std::fprintf(stderr, "ui-gallery: %s\n", written.error().message.c_str());
        return 1;
    }
    return 0;
}
