// widgets-gallery: renders sheets of the shared widgets headless into PNG files.
//   widgets-gallery --icons FILE --theme FILE

#include "sheets.hpp"

#include <app/widgets/icons.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Draws the requested sheets headless and writes each to a PNG file. main collects the file names,
// then calls this once per name with the sheet's size and builder; a failed write is reported here
// and becomes exit code 1.
int render(std::string const& path, ui::Size size, ui::AnyElement (*sheet)(ui::Window&, ui::App&))
{
    ui::HeadlessApp h(size, 1, ui::Shaper::Pango, std::make_shared<icons::Assets>());
    ui::testing::open_fn_view(h, sheet);
    h.draw();
    if (auto written = h.write_png(path); !written) {
        std::fprintf(
            stderr, "widgets-gallery: cannot write %s: %s\n", path.c_str(), written.error().text().c_str());
        return 1;
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string icons_png, theme_png;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--icons") == 0 && i + 1 < argc)
            icons_png = argv[++i];
        else if (std::strcmp(argv[i], "--theme") == 0 && i + 1 < argc)
            theme_png = argv[++i];
        else {
            std::fprintf(stderr, "usage: widgets-gallery [--icons FILE] [--theme FILE]\n");
            return 2;
        }
    }
    // Results are or-ed, so a failed icon sheet still lets the theme sheet be drawn, and the code
    // stays 1.
    int rc = 0;
    // A sheet without a file name is skipped, so no options at all means no output and code 0.
    if (!icons_png.empty())
        rc |= render(icons_png, { 1280, 1040 }, widgets_gallery::icon_sheet);
    if (!theme_png.empty())
        rc |= render(theme_png, { 1000, 760 }, widgets_gallery::theme_sheet);
    return rc;
}
