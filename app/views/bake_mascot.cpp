// Writes the mascot decoded for its box at the scales baked_mascot.hpp lists as a source of the
// views' library, by the renderer's own decode_image with the bound a frame's decode has:
//   bake-mascot <source.cpp>
// Where it cannot be decoded it writes none, and the frame decodes it as any other picture.

#include <app/views/baked_mascot.hpp>

#include <base/text_calls.hpp>

#include <ui/media.hpp>
#include <ui/renderer.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace views {

std::span<std::uint8_t const> mascot_png();

}

namespace {

bool write_pictures(std::ostringstream& out)
{
    std::ostringstream table;
    int n = 0;
    for (int scale : views::baked::mascot_scales) {
        // The frame's device size: its box's logical size times the scale, rounded up (ui::Img::paint).
        ui::DrawnBox box { int(std::ceil(views::baked::mascot_width * float(scale))),
            int(std::ceil(views::baked::mascot_height * float(scale))), false };
        auto decoded = ui::decode_image(views::mascot_png(), ui::RasterCacheLimits {}.pictures, box);
        if (!decoded) {
            std::fprintf(
                stderr, "bake-mascot: %d x %d: %s\n", box.width, box.height, decoded.error().text().c_str());
            return false;
        }
        auto const& image = **decoded;
        std::string id = "p" + std::to_string(++n);
        out << "constexpr std::uint8_t " << id << "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            out << "\n   ";
            for (int x = 0; x < image.stride(); ++x)
                out << ' ' << int(image.data()[y * image.stride() + x]) << ',';
        }
        out << "\n};\n";
        table << "    { " << image.width() << ", " << image.height() << ", " << image.stride() << ", " << id
              << " },\n";
    }
    out << "\nconstexpr Picture table[] = {\n" << table.str() << "};\n";
    return true;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bake-mascot <source.cpp>\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Made by bake-mascot (app/views/bake_mascot.cpp) in the build; do not edit.\n\n"
        << "#include <app/views/baked_mascot.hpp>\n\nnamespace views::baked {\n\nnamespace {\n\n";
    base::open_text_libraries();
    std::ostringstream pictures;
    bool baked = write_pictures(pictures);
    if (baked)
        out << pictures.str();
    else
        std::fprintf(stderr, "bake-mascot: the mascot is decoded at run time\n");
    out << (baked ? "\n}\n\nstd::span<Picture const> mascot()\n{\n    return table;\n}\n"
                  : "}\n\nstd::span<Picture const> mascot()\n{\n    return {};\n}\n")
        << "\n}\n";
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file.flush() ? 0 : 1;
}
