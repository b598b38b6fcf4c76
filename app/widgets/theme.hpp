#pragma once

// The one resolved look of every view: 27 named colours, three font families, the user's font
// size and whether the dark palette is in force; and the sidebar's own tones.

#include <ui/geometry.hpp>
#include <ui/input/event.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace theme {

// Name, dark, light (sRGB hex), and the alpha of each palette. The order is the block's.
#define THEME_COLORS(X)                                                                                      \
    X(bg, 0x191919, 1, 0xffffff, 1)                                                                          \
    X(sidebar_bg, 0x212122, 1, 0xfdfcfc, 1)                                                                  \
    X(surface, 0x303030, 1, 0xffffff, 1)                                                                     \
    X(surface_muted, 0x222222, 1, 0xf7f7f7, 1)                                                               \
    X(border, 0x2c2c2c, 1, 0xebebeb, 1)                                                                      \
    X(border_strong, 0x414141, 1, 0xdddddd, 1)                                                               \
    X(text, 0xefefef, 1, 0x191919, 1)                                                                        \
    X(text_muted, 0x9c9c9c, 1, 0x666666, 1)                                                                  \
    X(text_faint, 0x838383, 1, 0x888888, 1)                                                                  \
    X(accent, 0xd97757, 1, 0xd97757, 1)                                                                      \
    X(accent_text, 0xe58a6b, 1, 0xc6613f, 1)                                                                 \
    X(accent_soft, 0xd97757, 0.16f, 0xd97757, 0.12f)                                                         \
    X(hover, 0xefefef, 0.065f, 0x191919, 0.055f)                                                             \
    X(warm_bg, 0x1b1b1a, 1, 0xf0eee6, 1)                                                                     \
    X(warm_border, 0x383835, 1, 0xeae8de, 1)                                                                 \
    X(success_bg, 0x1e3a2a, 1, 0xe8f3ec, 1)                                                                  \
    X(success_text, 0x8ad3a4, 1, 0x1e6b3a, 1)                                                                \
    X(danger_bg, 0x3e2420, 1, 0xfbeae6, 1)                                                                   \
    X(danger_text, 0xf0917e, 1, 0xa33b2a, 1)                                                                 \
    X(success, 0x63c08c, 1, 0x2f8a5b, 1)                                                                     \
    X(danger, 0xef8a7c, 1, 0xc0392b, 1)                                                                      \
    X(selection, 0x3b74d6, 1, 0x2f6fdb, 1)                                                                   \
    X(syntax_keyword, 0xc678dd, 1, 0xa626a4, 1)                                                              \
    X(syntax_string, 0x98c379, 1, 0x50a14f, 1)                                                               \
    X(syntax_comment, 0x7f848e, 1, 0xa0a1a7, 1)                                                              \
    X(syntax_number, 0xd19a66, 1, 0xb76b01, 1)                                                               \
    X(syntax_function, 0x61afef, 1, 0x4078f2, 1)

#define THEME_SIDEBAR_TONES(X)                                                                               \
    X(bg, 0x212122, 1, 0xfdfcfc, 1)                                                                          \
    X(border, 0x383838, 1, 0xe3e2e2, 1)                                                                      \
    X(text, 0xefefef, 1, 0x1a1919, 1)                                                                        \
    X(text_muted, 0x9f9f9f, 1, 0x656565, 1)                                                                  \
    X(text_faint, 0x8b8b8c, 1, 0x8a8989, 1)                                                                  \
    X(hover, 0x323233, 1, 0xf0efef, 1)                                                                       \
    X(selected, 0x424243, 1, 0xe3e2e2, 1)                                                                    \
    X(overlay, 0xffffff, 0.10f, 0x000000, 0.07f)                                                             \
    X(menu_bg, 0x2c2c2d, 1, 0xffffff, 1)                                                                     \
    X(menu_border, 0x3d3d3e, 1, 0xe3e2e2, 1)                                                                 \
    X(menu_hover, 0x3e3e3f, 1, 0xefeeee, 1)

#define THEME_FIELD(name, dark, dark_alpha, light, light_alpha) ui::Hsla name;

// The colour block: render functions copy it once per frame and pick colours by name.
struct Colors {
    THEME_COLORS(THEME_FIELD)
    friend bool operator==(Colors const&, Colors const&) = default;

    static Colors of(bool dark);
    // (name, colour) in block order, for the theme sheet and tests.
    std::array<std::pair<std::string_view, ui::Hsla>, 27> named() const;
};

struct SidebarTones {
    THEME_SIDEBAR_TONES(THEME_FIELD)
    friend bool operator==(SidebarTones const&, SidebarTones const&) = default;

    static SidebarTones of(bool dark);
};

#undef THEME_FIELD

struct Fonts {
    std::string_view ui = "Inter";
    std::string_view serif = "DejaVu Serif";
    std::string_view mono = "DejaVu Sans Mono";
    friend bool operator==(Fonts const&, Fonts const&) = default;
};

// The palette asked for: Light or Dark, or System, which follows the window's appearance.
enum class Mode : std::uint8_t { system, light, dark };

// Installed as the UI layer's global; replaced whole, never changed in place.
struct Theme : Colors {
    Fonts fonts;
    float font_size = 15;
    bool dark = false;
    friend bool operator==(Theme const&, Theme const&) = default;

    // Light or Dark as chosen; System follows the window's appearance. Font size 12 to 20.
    static Theme resolve(Mode mode, int font_size, ui::Appearance appearance);
    Colors const& colors() const { return *this; }
    // Text that follows the user's size: K pixels at the default of 15.
    float scaled(float k) const { return font_size * k / 15; }
};

}
