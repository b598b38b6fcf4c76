// What the regions that other folders draw show until those folders land. Each function here
// is given up (deleted from this file) by the folder that brings the real one: the live tail and a
// reply's thinking blocks, tool steps and todo cards (app/transcript), the browser pane and the
// update banner.

#include <app/views/state.hpp>
#include <app/views/view.hpp>

#include <app/model/texts.hpp>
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



// A reply's thinking blocks, tool steps and todo cards, one muted line each.
namespace {

ui::AnyElement seam_line(RootCx& cx, std::string text)
{
    auto const& t = installed(cx);
    return ui::div().text_size(ui::px(t.scaled(13))).text_color(t.text_muted).child(std::move(text)).take();
}

}

std::optional<ui::AnyElement> Root::thinking_block(std::size_t message, std::size_t part, bool live, ui::Window&, RootCx& cx)
{
    if (message >= model.transcript.size() || part >= model.transcript[message].parts.size())
        return std::nullopt;
    return seam_line(cx, model.transcript[message].parts[part].thinking_label(live));
}

ui::AnyElement Root::render_tools_in(std::vector<model::Message> const& messages, std::optional<std::pair<std::size_t, std::size_t>> live,
    std::vector<std::pair<std::size_t, std::size_t>> const& steps, ui::Window&, RootCx& cx)
{
    auto column = ui::div().flex_col().gap(ui::px(4));
    for (auto [m, p] : steps) {
        if (live == std::pair(m, p) || m >= messages.size() || p >= messages[m].parts.size())
            continue;
        if (auto const* call = messages[m].parts[p].as<model::ToolPart>()) {
            char const* mark = call->status == "completed" ? "\u2713" : call->status == "error" ? "\u2715" : "\u2026";
            column.child(seam_line(cx, std::string(mark) + " " + model::tool_verb(call->tool) + " "
                    + model::tool_target(call->tool, call->input, call->title, project_dir())));
        }
    }
    return column.take();
}

std::optional<std::pair<std::size_t, std::size_t>> Root::live_call() const { return std::nullopt; }

ui::AnyElement Root::render_todo_card(model::ToolPart const&, ui::Window&, RootCx& cx) { return seam_line(cx, "Todo list"); }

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

