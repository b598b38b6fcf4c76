#pragma once

// The running program's window as the X server shows it, written as a PNG to look at.

#include <tests/support/desktop.hpp>

#include <ui/backend/x11_testing.hpp>
#include <ui/renderer.hpp>
#include <ui/scene.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace test_support {

// Nothing is written when the window is not found or cannot be captured.
inline void shot(Desktop& app, std::filesystem::path const& dir, std::string const& name)
{
    auto found = std::string();
    std::string line
        = "xdotool search --onlyvisible --pid " + std::to_string(app.pid) + " 2>/dev/null | head -n1";
    if (auto* p = ::popen(line.c_str(), "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, p))
            found = buf;
        ::pclose(p);
    }
    if (found.empty())
        return;
    auto s = ui::testing::screenshot(std::stoull(found));
    if (!s)
        return;
    ui::RasterImage image(s->width, s->height, ui::RasterImage::Format::Argb32);
    for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x) {
            std::uint32_t px = 0xff000000u | s->at(x, y);
            std::memcpy(
                image.data() + std::size_t(y) * std::size_t(image.stride()) + std::size_t(x) * 4, &px, 4);
        }
    (void)ui::write_png(image, (dir / name).native());
}

// Where a test's screenshots go: QVX_SHOTS, else the folder given (the test's own temporary one).
inline std::filesystem::path shots_in(std::filesystem::path const& fallback)
{
    return std::getenv("QVX_SHOTS") ? std::filesystem::path(std::getenv("QVX_SHOTS")) : fallback;
}

}
