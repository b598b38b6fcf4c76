/*
 * Turns a light-or-dark choice into finished colours. The colour tables in the header are expanded
 * through one picking macro into both palettes, and resolve() settles the choice first, then fills
 * a theme from the result.
 */
#include <app/widgets/theme.hpp>

namespace theme {

namespace {

    ui::Hsla hex(std::uint32_t rgb, float alpha)
    {
        return ui::rgb(rgb).opacity(alpha);
    }

}

// Expands only where a local out and a bool named dark are in scope; it supplies its own semicolon
// because the tables put none between entries.
#define THEME_PICK(name, dark_hex, dark_alpha, light_hex, light_alpha)                                       \
    out.name = dark ? hex(dark_hex, dark_alpha) : hex(light_hex, light_alpha);

Colors Colors::of(bool dark)
{
    Colors out;
    THEME_COLORS(THEME_PICK)
    return out;
}

SidebarTones SidebarTones::of(bool dark)
{
    SidebarTones out;
    THEME_SIDEBAR_TONES(THEME_PICK)
    return out;
}

#undef THEME_PICK

std::array<std::pair<std::string_view, ui::Hsla>, 27> Colors::named() const
{
// The array length is written by hand: a 28th colour would fail to compile until it is raised.
#define THEME_NAMED(name, dark_hex, dark_alpha, light_hex, light_alpha) { #name, name },
    return { { THEME_COLORS(THEME_NAMED) } };
#undef THEME_NAMED
}

Theme Theme::resolve(Mode mode, int font_size, ui::Appearance appearance)
{
    bool dark = false;
    switch (mode) {
    case Mode::light:
        dark = false;
        break;
    case Mode::dark:
        dark = true;
        break;
    case Mode::system:
        dark = appearance == ui::Appearance::Dark || appearance == ui::Appearance::VibrantDark;
        break;
    }
    Theme t;
    // Assigns only the colour base, so the fonts keep their defaults.
    static_cast<Colors&>(t) = Colors::of(dark);
    t.font_size = float(font_size);
    t.dark = dark;
    return t;
}

}
