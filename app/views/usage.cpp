// The context ring at the right of the composer toolbar with its usage popover, and the pill
// above the composer while background commands run.

#include <app/frame/state.hpp>
#include <app/model/active_copies.hpp>
#include <app/views/regions.hpp>

#include <app/rail/context_ring.hpp>

#include <cmath>

namespace views {

namespace {

    // The cap at 100 covers sessions past their limit: 250000 tokens of 200000 would be 125 and
    // comes back as 100, while 50000 gives 25. A limit of zero returns 0 early, as the division
    // would otherwise give infinity or not-a-number, which the callers then round to an integer.
    float used_percent(model::Usage const& u)
    {
        if (u.context_limit == 0)
            return 0;
        return std::min(
            100.f, static_cast<float>(u.context_tokens) / static_cast<float>(u.context_limit) * 100.f);
    }

    // Both strings are taken by value and moved into the children, so a caller may pass a
    // temporary, a literal or, as for the cost, a local character buffer.
    ui::AnyElement usage_row(Frame& f, std::string label, std::string value)
    {
        return ui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .gap(ui::rems(1))
            .text_size(f.sz(14))
            .child(ui::div().text_color(f.t.text).child(std::move(label)))
            .child(ui::div().text_color(f.t.text_muted).child(std::move(value)))
            .take();
    }

    ui::AnyElement usage_popover(Frame& f, float p)
    {
        auto const& u = f.rooms.active_copies().usage();
        int shown = static_cast<int>(std::lround(p));
        // The colour tests the unrounded value while the text shows the rounded one: 79.6 reads as
        // 80% but still has the accent colour.
        auto fill_color = p < 80 ? f.t.accent : f.t.danger;
        char cost[48];
        std::snprintf(cost, sizeof cost, "$%.4f", u.session_cost);
        // The token counts are not capped as the percentage is, so a session over its limit shows
        // more tokens than the window holds beside 100%.
        auto window = context_ring::format_tokens(u.context_tokens) + " / "
            + context_ring::format_tokens(u.context_limit) + "  " + std::to_string(shown) + "%";
        auto bar = ui::div()
                       .mt(ui::px(6))
                       .h(ui::px(4))
                       .w_full()
                       .rounded_full()
                       .bg(f.t.border_strong)
                       .child(ui::div()
                                  .h(ui::px(4))
                                  .w(ui::percent(std::clamp(p / 100, 0.f, 1.f) * 100))
                                  .rounded_full()
                                  .bg(fill_color));
        // Placed against the relative box that context_ring builds. That box is as high as the 28
        // pixel button, so a bottom offset of 36 leaves 8 pixels between ring and panel. The id
        // given to the outside handler is the button's own; change the two together.
        return controls::popover_panel("usage-popover", f.t)
            .absolute()
            .bottom(ui::px(36))
            .right(ui::px(0))
            .w(ui::px(320))
            .px_(ui::px(16))
            .pt(ui::px(12))
            .pb(ui::px(14))
            .gap(ui::px(12))
            .occlude()
            .on_mouse_down_out(on_outside_of(f.link, "context-ring",
                [](Rooms& root, ui::Window&, RootCx& cx) {
                    root.overlays().close_popover(Popover::usage);
                    cx.notify();
                }))
            .child(
                ui::div().text_size(f.sz(13.5f)).text_color(f.t.text_muted).child("Context · this session"))
            .child(ui::div().flex_col().child(usage_row(f, "Context window", window)).child(bar.take()))
            .child(usage_row(f, "Session cost", cost))
            .take();
    }

}

// The percentage is worked out once and handed to the ring, the tooltip and the popover, so the
// three agree within a frame.
ui::AnyElement context_ring(Frame& f)
{
    auto& r = f.rooms;
    float p = used_percent(r.active_copies().usage());
    int shown = static_cast<int>(std::lround(p));
    auto button = ui::div()
                      .id("context-ring")
                      .flex()
                      .items_center()
                      .justify_center()
                      .size(ui::px(28))
                      .rounded(8)
                      .cursor(ui::CursorStyle::PointingHand)
                      .hover_bg(f.t.hover)
                      .tooltip(controls::tooltip("Context: " + std::to_string(shown) + "% used", f.t))
                      .child(context_ring::ring(f.t, p))
                      .on_click(on_click(f.link, [](Rooms& root, ui::Window&, RootCx& cx) {
                          root.overlays().toggle_popover(Popover::usage);
                          cx.notify();
                      }));
    // Whether the popover is open is kept in the overlays, not here: the click handler toggles it
    // there, and the next build of this element reads it back.
    bool open = r.overlays().popover_is(Popover::usage);
    if (open)
        button.bg(f.t.hover);
    // The box is relative so that the absolutely placed popover is anchored to the ring; the
    // popover becomes its second child only while open.
    auto box = ui::div().relative().flex_none().child(button.take());
    if (open)
        box.child(usage_popover(f, p));
    return box.take();
}

// Gives nothing when no task passes all three tests below: a shell task that has finished, or one
// running in the foreground, does not count.
std::optional<ui::AnyElement> background_pill(Frame& f)
{
    std::size_t count = 0;
    for (auto const& t : f.rooms.active_copies().tasks())
        if (t.kind == tasks::TaskKind::shell && t.status == tasks::TaskStatus::running && t.is_background)
            ++count;
    if (count == 0)
        return std::nullopt;
    auto tint = f.t.syntax_function;
    std::string text = count == 1 ? "1 background command running"
                                  : std::to_string(count) + " background commands running";
    auto pill = ui::div()
                    .id("background-pill")
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .gap(ui::px(7))
                    .h(ui::px(26))
                    .px_(ui::px(10))
                    .rounded_full()
                    .text_color(tint)
                    .border(1)
                    .border_color(tint.opacity(0.35f))
                    .bg(tint.opacity(0.1f))
                    .text_size(f.sz(12.5f))
                    .font_weight(500)
                    .cursor(ui::CursorStyle::PointingHand)
                    .child(icons::icon(icons::Icon::Terminal, tint, 13))
                    .child(text);
    // The text is copied, not moved, into the pill above because the label here is built from it
    // again, so the count shown and the count in the label match.
    return control(std::move(pill), f, "background-pill", "button", text + ": show background tasks", 499,
        command(model::Command::OpenPane { model::Pane::tasks }));
}

}
