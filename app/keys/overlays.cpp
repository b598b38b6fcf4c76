// The overlays other folders draw, stacked by the root view above its dialogs.

#include <app/shell/root.hpp>

#include <ui/window.hpp>

std::vector<ui::AnyElement> Root::render_overlays(ui::Window& window, RootCx& cx)
{
    std::vector<ui::AnyElement> out;
    // The lightbox, above everything.
    for (auto& e : render_lightbox(window, cx))
        out.push_back(std::move(e));
    return out;
}
