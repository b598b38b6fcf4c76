#pragma once

// A window's screenshot written as a PNG to look at: in $QVX_SHOTS, else /tmp.

#include <app/webview/capture.hpp>

#include <ui/backend/x11_testing.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

// Nothing is written when the window cannot be captured.
inline void save_window_png(std::uint64_t window, std::string const& name)
{
    auto shot = ui::testing::screenshot(window);
    if (!shot)
        return;
    webview::Picture p { std::uint32_t(shot->width), std::uint32_t(shot->height), {} };
    for (auto px : shot->pixels)
        p.rgba.insert(p.rgba.end(),
            { std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px), std::uint8_t(255) });
    auto png = webview::encode_png(p);
    auto dir = std::filesystem::path(std::getenv("QVX_SHOTS") ? std::getenv("QVX_SHOTS") : "/tmp");
    if (png)
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<char const*>(png->data()), std::streamsize(png->size()));
}

}
