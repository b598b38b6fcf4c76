// The window's overlays, in the order the frame stacks them: the keyboard's own, then the rest
// as their features land.

#include <app/core/root.hpp>

#include <ui/window.hpp>

std::vector<ui::AnyElement> Root::render_overlays(ui::Window& window, RootCx& cx)
{
    std::vector<ui::AnyElement> out;
    for (auto overlay : { &Root::render_palette, &Root::render_shortcuts_overlay })
        if (auto drawn = (this->*overlay)(window, cx))
            out.push_back(std::move(*drawn));
    return out;
}
