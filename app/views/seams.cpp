// What the regions that other folders draw show until those folders land. Each function here
// is given up (deleted from this file) by the folder that brings the real one: the browser pane
// and the update banner.

#include <app/views/state.hpp>
#include <app/views/view.hpp>

#include <app/widgets/resize.hpp>

#include <ui/text_element.hpp>

namespace {

theme::Theme const& installed(RootCx& cx)
{
    ui::App& app = cx;
    static theme::Theme const fallback;
    return app.has_global<theme::Theme>() ? app.global<theme::Theme>() : fallback;
}

// An empty side pane of its stored width, named in its header.
ui::AnyElement empty_pane(Root& root, std::string const& name, std::string title, RootCx& cx)
{
    auto const& t = installed(cx);
    float width = resize::stored_width(root.model.layout, resize::Resizing::of_pane(name));
    return ui::div()
        .id(name + "-pane")
        .flex_col()
        .flex_none()
        .w(ui::px(width))
        .h_full()
        .border_l(1)
        .border_color(t.border)
        .bg(t.surface)
        .child(ui::div()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .h(ui::px(36))
                   .px_(ui::rems(0.75f))
                   .border_b(1)
                   .border_color(t.border)
                   .text_size(ui::px(t.scaled(12.5f)))
                   .font_weight(500)
                   .child(std::move(title)))
        .take();
}

}

ui::AnyElement Root::render_browser_pane(ui::Window&, RootCx& cx)
{
    return empty_pane(*this, "browser", "Browser", cx);
}

std::optional<ui::AnyElement> Root::render_update_banner(ui::Window&, RootCx&)
{
    return std::nullopt;
}
