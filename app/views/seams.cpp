// What the regions that other folders draw show until those folders land. Each function here
// is given up (deleted from this file) by the folder that brings the real one: the transcript's
// messages and the live tail (app/transcript), the browser pane and the update banner.

#include <app/views/state.hpp>
#include <app/views/view.hpp>

#include <app/markdown/renderer.hpp>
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



ui::AnyElement Root::render_message(std::size_t index, ui::Window&, RootCx& cx)
{
    auto const& t = installed(cx);
    auto& st = views::state(*this);
    auto column = ui::div().flex_col().flex_1().min_w(ui::px(0)).max_w(ui::px(768)).px_(ui::px(24)).py(ui::px(10)).gap(ui::px(10));
    auto row = [](std::string id, ui::Div c) { return ui::div().id(std::move(id)).flex_row().w_full().justify_center().child(c.take()).take(); };
    if (index >= model.transcript.size())
        return column.take();
    auto const& m = model.transcript[index];
    if (m.role == "user") {
        auto bubble = ui::div()
                          .flex_col()
                          .max_w(ui::percent(85))
                          .px_(ui::px(14))
                          .py(ui::px(8))
                          .rounded(16)
                          .bg(t.warm_border)
                          .text_size(ui::px(t.scaled(15)))
                          .line_height(1.5f);
        for (auto const& p : m.parts)
            if (auto const* text = p.text())
                bubble.child(ui::text(*text));
        // A row, so the bubble's height follows the width it wraps at.
        return row("message-" + m.id, std::move(column.child(ui::div().flex_row().justify_end().child(bubble.take()))));
    }
    for (std::size_t i = 0; i < m.parts.size(); ++i) {
        auto const* text = m.parts[i].as<model::TextPart>();
        if (!text)
            continue;
        auto key = m.id + ":" + std::to_string(i);
        auto& cache = st.markdown[key];
        cache.update(text->text);
        markdown::Renderer renderer("md-" + key, t, std::make_shared<markdown::Handlers const>());
        column.child(ui::div().text_size(ui::px(t.scaled(15))).line_height(1.6f).child(renderer.blocks(cache)));
    }
    return row("message-" + m.id, std::move(column));
}

ui::AnyElement Root::render_turn_tail(ui::Window&, RootCx& cx)
{
    auto const& t = installed(cx);
    auto tail = ui::div().flex_col().flex_1().min_w(ui::px(0)).max_w(ui::px(768)).px_(ui::px(24)).pb(ui::px(12));
    if (model.stop_target().has_value())
        tail.child(ui::div().text_size(ui::px(t.scaled(13))).text_color(t.text_muted).child("Working…"));
    return ui::div().id("turn-tail").flex_row().w_full().justify_center().child(tail.take()).take();
}

ui::AnyElement Root::render_browser_pane(ui::Window&, RootCx& cx) { return empty_pane(*this, "browser", "Browser", cx); }

std::optional<ui::AnyElement> Root::render_update_banner(ui::Window&, RootCx&) { return std::nullopt; }

