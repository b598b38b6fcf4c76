// The overlays other folders draw, stacked by the root view above its dialogs.

#include <app/core/root.hpp>

#include <ui/window.hpp>

std::vector<ui::AnyElement> Root::render_overlays(ui::Window&, RootCx&)
{
    return {};
}
