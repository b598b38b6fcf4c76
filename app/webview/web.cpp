/*
 * Keeps small state and does the sizing arithmetic for web views, without calling the browser
 * engine. The ready flag is atomic and shared between threads; the last area is per thread, so it
 * reads back only on the thread that stored it.
 */
#include <app/webview/web.hpp>

#include <base/text.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace webview {

namespace {

    std::atomic<bool> g_ready { false };
    // The UI thread's: every web view is placed there.
    thread_local std::optional<Rect> t_last_area;

}

namespace linux_ {
    bool ready()
    {
        return g_ready.load();
    }
    void set_ready(bool up)
    {
        g_ready.store(up);
    }
}

std::uint32_t page_memory_limit_mb()
{
    if (char const* set = std::getenv("QVX_PAGE_MEMORY_MB")) {
        unsigned long mb = 0;
        auto [end, ec] = std::from_chars(set, set + std::strlen(set), mb);
        // Trailing text such as "2048MB" or a value out of range drops the setting, and the
        // machine's memory decides.
        if (ec == std::errc {} && *end == 0 && mb >= 64 && mb <= 1'000'000)
            return std::uint32_t(mb);
    }
    long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    // When the size can't be read, 4096 stands in, whose quarter gives the lowest limit, 1024.
    auto total_mb = pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) >> 20 : 4096;
    return std::uint32_t(std::clamp<std::uint64_t>(total_mb / 4, 1024, 4096));
}

std::optional<Rect> last_area()
{
    return t_last_area;
}

void remember_area(Rect r)
{
    t_last_area = r;
}

std::optional<Viewport> Viewport::preset(std::string_view name)
{
    auto key = base::text::ascii_lower(base::text::trim(name));
    if (key == "mobile" || key == "phone")
        return Viewport { 375, 812, true };
    if (key == "tablet")
        return Viewport { 768, 1024, false };
    if (key == "laptop")
        return Viewport { 1280, 800, false };
    if (key == "desktop")
        return Viewport { 1440, 900, false };
    return std::nullopt;
}

Fit fit(Rect area, std::optional<Viewport> const& viewport)
{
    if (!viewport)
        return { area, 1.0 };
    double w = area.w, h = area.h, vw = viewport->width, vh = viewport->height;
    // The tighter side decides: 1280x800 in a 1000x600 pane gives min(0.78, 0.75) = 0.75, so a
    // 960x600 frame, 20 in from the left.
    double z = std::min(w / vw, h / vh);
    if (std::isnan(z))
        z = w / vw;
    z = std::clamp(std::isnan(z) ? 1.0 : z, 0.05, 1.0);
    // At the 0.05 floor the frame can be wider than the pane; it then starts at the pane's left
    // edge.
    double x = area.x + std::max(0.0, (w - vw * z) * 0.5);
    return { Rect { float(x), area.y, float(vw * z), float(vh * z) }, z };
}

}
