// The small elements every step row is made of: the row itself, the chevron, the state marker
// and the line-delta label.

#include <app/conversation/steps.hpp>

#include <base/text.hpp>

namespace steps {

// The negative margin and the equal padding cancel out: the content lines up with the text around
// it while the hover colour reaches 4 pixels further. Callers add children and may override the
// settings, as a grouped step does.
ui::Div row(std::string id, theme::Theme const& t)
{
    return ui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(ui::px(6))
        .min_h(ui::px(26))
        .ml(ui::px(-4))
        .px_(ui::px(4))
        .rounded(6)
        .text_size(ui::px(t.scaled(14.5f)))
        .text_color(t.text_muted)
        .cursor(ui::CursorStyle::PointingHand)
        .hover_bg(t.hover)
        .take();
}

ui::AnyElement chevron(bool open, theme::Theme const& t)
{
    return icons::icon(open ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, t.text_faint, 12);
}

// The order of the tests decides the marker: a call that is stopped reads "Stopped" in a muted
// colour before its status can make it "Failed". An exit code is looked at last, and a call that
// matches nothing gets no marker.
std::optional<ui::AnyElement> tool_state(Call const& c, theme::Theme const& t)
{
    auto label = [&](std::string text, ui::Hsla color) -> ui::AnyElement {
        return ui::div()
            .flex_none()
            .text_size(ui::px(t.scaled(12.5f)))
            .text_color(color)
            .child(std::move(text))
            .take();
    };
    // A ring in the accent colour stands in for a label while the call runs.
    if (c.status == "running")
        return ui::div()
            .flex_none()
            .size(ui::px(12))
            .border(1.5f)
            .border_color(t.accent)
            .rounded_full()
            .take();
    if (c.status == "pending")
        return label("Waiting", t.accent);
    if (c.stopped())
        return label("Stopped", t.text_muted);
    if (c.status == "error")
        return label("Failed", t.danger);
    if (auto exit = c.exit_code())
        return label(base::text::fill("Exit {}", *exit), t.danger);
    return std::nullopt;
}

// Shows only the sides that are not zero: 5 and 0 give "+5" alone. With both at zero there is no
// element, so callers add no empty child and no stray gap to the row.
std::optional<ui::AnyElement> delta_label(std::uint64_t added, std::uint64_t removed, theme::Theme const& t)
{
    if (added == 0 && removed == 0)
        return std::nullopt;
    auto box = ui::div().flex_row().flex_none().gap(ui::px(4)).text_size(ui::px(t.scaled(13.5f)));
    if (added > 0)
        box.child(ui::div().text_color(t.success).child(base::text::fill("+{}", added)));
    if (removed > 0)
        box.child(ui::div().text_color(t.danger).child(base::text::fill("\u2212{}", removed)));
    return box.take();
}

}
