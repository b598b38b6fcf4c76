// Writes the masks of the icons baked_icons.hpp lists as a source of the widgets' library, made by
// the renderer's own rasterize_svg_mask, so the frame takes the bytes it would have made:
//   bake-icon-masks <source.cpp>
// Where librsvg cannot be opened it writes no mask and the frame makes them at run time, as for any
// other icon.

#include <app/widgets/baked_icons.hpp>

#include <base/text_calls.hpp>

#include <ui/backend/svg_calls.hpp>
#include <ui/renderer.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The masks' arrays and the table over them; false when an icon cannot be drawn.
bool write_masks(std::ostringstream& out)
{
    std::ostringstream table;
    std::set<std::pair<icons::Icon, int>> made;
    for (int scale : icons::baked::scales)
        for (auto [icon, size] : icons::baked::home) {
            // The frame's device size: its box's logical size times the scale, rounded up.
            int side = int(std::ceil(float(size) * float(scale)));
            if (!made.emplace(icon, side).second)
                continue;
            auto doc = icons::document(icon);
            auto mask = ui::rasterize_svg_mask(
                std::span(reinterpret_cast<std::uint8_t const*>(doc.data()), doc.size()), side, side);
            if (!mask) {
                std::fprintf(stderr, "bake-icon-masks: %s at %d px: %s\n",
                    std::string(icons::name(icon)).c_str(), side, mask.error().text().c_str());
                return false;
            }
            std::string id = "m" + std::to_string(made.size());
            out << "constexpr std::uint8_t " << id << "[] = {";
            for (int y = 0; y < side; ++y) {
                out << "\n   ";
                for (int x = 0; x < side; ++x)
                    out << ' ' << int((*mask)->data()[y * (*mask)->stride() + x]) << ',';
            }
            out << "\n};\n";
            table << "    { Icon(" << int(icon) << "), " << side << ", " << side << ", " << id << " }, // "
                  << icons::name(icon) << "\n";
        }
    out << "\nconstexpr Mask table[] = {\n" << table.str() << "};\n";
    return true;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bake-icon-masks <source.cpp>\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Made by bake-icon-masks (app/widgets/bake_icons.cpp) in the build; do not edit.\n\n"
        << "#include <app/widgets/baked_icons.hpp>\n\nnamespace icons::baked {\n\nnamespace {\n\n";
    base::open_text_libraries();
    bool baked = ui::svg_library();
    if (baked && !write_masks(out))
        return 1;
    if (!baked)
        std::fprintf(stderr, "bake-icon-masks: no librsvg: the icons are drawn at run time\n");
    out << (baked ? "\n}\n\nstd::span<Mask const> masks()\n{\n    return table;\n}\n"
                  : "}\n\nstd::span<Mask const> masks()\n{\n    return {};\n}\n")
        << "\n}\n";
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file.flush() ? 0 : 1;
}
