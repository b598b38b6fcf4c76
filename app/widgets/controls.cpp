/*
 * Builds styled boxes from the colours and sizes the caller passes, and keeps no state between
 * calls. Square buttons start from one private builder and pills, menu rows and sidebar rows from
 * another; the public functions then add their own size, shrinking, text and hover colours.
 * Panels, labels, the switch and the trash can are put together directly from boxes. The tooltip
 * and the copy button also hand out callbacks that run after the builder has returned, so these
 * own copies of what they need.
 */
#include <app/widgets/controls.hpp>

#include <ui/element.hpp>
#include <ui/window.hpp>

namespace controls {

namespace {

    ui::Hsla black_at(float a)
    {
        return ui::black().opacity(a);
    }

    // Leaves shrinking undecided: icon_button lets its box shrink, while the other callers fix it
    // with flex_none.
    ui::Div square(std::string id, float size, float radius, ui::Hsla hover)
    {
        return ui::div()
            .id(std::move(id))
            .flex()
            .items_center()
            .justify_center()
            .size(ui::px(size))
            .rounded(radius)
            .cursor(ui::CursorStyle::PointingHand)
            .hover_bg(hover)
            .take();
    }

    // Sets neither text size, text colour nor hover fill, so each caller adds those that suit its
    // place.
    ui::Div row(std::string id, float height, float pad, float gap, float radius)
    {
        return ui::div()
            .id(std::move(id))
            .flex_row()
            .items_center()
            .flex_none()
            .h(ui::px(height))
            .px_(ui::px(pad))
            .gap(ui::px(gap))
            .rounded(radius)
            .cursor(ui::CursorStyle::PointingHand)
            .take();
    }

    // The label of a sidebar row: takes the room left and truncates rather than widen the row.
    ui::Div row_label(std::string label)
    {
        // A flex item does not normally shrink below its content's width; the zero minimum lifts
        // that limit, so a long label can be cut.
        return ui::div().flex_1().min_w(ui::px(0)).truncate().child(std::move(label)).take();
    }

    struct TooltipView {
        std::string text;
        Colors colors;
        ui::AnyElement render(ui::Window&, ui::Context<TooltipView>&)
        {
            // The text is passed on as a copy, so the view still has it if it is rendered again.
            return ui::div()
                .px_(ui::px(8))
                .py(ui::px(3))
                .rounded(7)
                .border(1)
                .border_color(colors.border_strong)
                .bg(colors.surface)
                .text_size(ui::px(13))
                .text_color(colors.text)
                .shadow(pop_shadow())
                .child(text)
                .take();
        }
    };

}

std::vector<ui::BoxShadow> pop_shadow()
{
    return { { { 0, 8 }, 30, 0, black_at(0.12f) }, { { 0, 2 }, 8, 0, black_at(0.06f) } };
}

std::vector<ui::BoxShadow> large_shadow()
{
    return { { { 0, 10 }, 15, -3, black_at(0.10f) }, { { 0, 4 }, 6, -4, black_at(0.10f) } };
}

ui::Div ellipsized(ui::Div element)
{
    // The setter gives back a reference to the box, so without std::move the return would ask for
    // a copy.
    return std::move(element.truncate());
}

ui::Div icon_button(std::string id, Colors const& c)
{
    auto d = square(std::move(id), 26, 6, c.hover);
    // Lets the button give up width in a crowded row instead of pushing its neighbours out.
    d.layout_style().shrink = 1;
    return d;
}

ui::Div icon_button_sized(std::string id, Colors const& c, float size)
{
    return std::move(square(std::move(id), size, 6, c.hover).flex_none());
}

ui::Div pane_icon_button(std::string id, icons::Icon icon, Colors const& c, float icon_size)
{
    return std::move(
        square(std::move(id), 28, 7, c.hover).flex_none().child(icons::icon(icon, c.text_muted, icon_size)));
}

ui::Div sidebar_button(std::string id, SidebarTones const& t)
{
    return std::move(square(std::move(id), 28, 7, t.hover).flex_none());
}

ui::Div toolbar_button(std::string id, Colors const& c)
{
    return std::move(square(std::move(id), 30, 7, c.hover).flex_none());
}

ui::Div composer_pill(std::string id, bool active, Theme const& t)
{
    auto d = row(std::move(id), 28, 8, 6, 7);
    d.text_size(ui::px(t.scaled(14))).text_color(t.text).hover_bg(t.hover);
    // The active fill is the same colour as the hover fill, so an active pill looks no different
    // under the pointer.
    if (active)
        d.bg(t.hover);
    return d;
}

ui::Div menu_row(std::string id, bool selected, Theme const& t)
{
    auto d = row(std::move(id), 30, 10, 10, 7);
    // Replaces the fixed height from row with a minimum of 30, so an entry with taller content
    // grows instead of overflowing.
    d.h(ui::auto_())
        .min_h(ui::px(30))
        .text_size(ui::px(t.scaled(14.5f)))
        .text_color(t.text)
        .hover_bg(t.hover);
    if (selected)
        d.bg(t.hover);
    return d;
}

ui::Div nav_row(std::string id, ui::AnyElement icon, std::string label, bool dark, float font_size)
{
    auto tones = SidebarTones::of(dark);
    // Text is 14/15 of the given size, so 15 gives 14. The float comes first, which keeps the
    // division from being done in integers.
    return std::move(row(std::move(id), 32, 10, 10, 8)
                         .text_size(ui::px(font_size * 14 / 15))
                         .text_color(tones.text)
                         .hover_bg(tones.hover)
                         .child(std::move(icon))
                         .child(row_label(std::move(label))));
}

ui::Div sidebar_menu_item(std::string id, std::optional<ui::AnyElement> icon, std::string label,
    float font_size, SidebarTones const& t)
{
    auto d = row(std::move(id), 30, 9, 10, 6);
    d.text_size(ui::px(font_size * 14 / 15)).text_color(t.text).hover_bg(t.menu_hover);
    // Without an icon nothing holds its place, so the label starts right at the row's padding.
    if (icon)
        d.child(std::move(*icon));
    return std::move(d.child(row_label(std::move(label))));
}

ui::Div popover_panel(std::string id, Colors const& c)
{
    // Has no padding of its own, so the content reaches the border unless the caller insets it;
    // sidebar_menu pads itself by 5.
    return ui::div()
        .id(std::move(id))
        .flex_col()
        .rounded(12)
        .border(1)
        .border_color(c.border_strong)
        .bg(c.surface)
        .shadow(pop_shadow())
        .take();
}

ui::Div sidebar_menu(std::string id, SidebarTones const& t)
{
    return ui::div()
        .id(std::move(id))
        .flex_col()
        .p(ui::px(5))
        .rounded(10)
        .border(1)
        .border_color(t.menu_border)
        .bg(t.menu_bg)
        .shadow(large_shadow())
        .take();
}

ui::Div kbd(std::string keystroke, Theme const& t)
{
    // The minimum width equals the height, so a short key gets a square cap and longer text widens
    // it.
    return ui::div()
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .h(ui::px(18))
        .min_w(ui::px(18))
        .px_(ui::px(4))
        .rounded(4)
        .border(1)
        .border_color(t.border)
        .bg(t.surface)
        .font_family(std::string(t.fonts.ui))
        .text_size(ui::px(10.5f))
        .font_weight(500)
        .text_color(t.text_muted)
        .child(std::move(keystroke))
        .take();
}

ui::Div small_button(std::string id, std::string label, Colors const& c)
{
    // The side padding is in rems and follows the root font size, while the text stays at 11
    // pixels.
    return ui::div()
        .id(std::move(id))
        .px_(ui::rems(0.25f))
        .rounded(4)
        .text_size(ui::px(11))
        .text_color(c.text_muted)
        .cursor(ui::CursorStyle::PointingHand)
        .hover_bg(c.hover)
        .hover_text(c.text)
        .child(std::move(label))
        .take();
}

ui::Div text_button(std::string id, std::string label, bool destructive, Colors const& c)
{
    auto b = ui::div()
                 .id(std::move(id))
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .justify_center()
                 .h(ui::px(24))
                 .px_(ui::px(8))
                 .rounded(6)
                 .text_size(ui::px(12))
                 .cursor(ui::CursorStyle::PointingHand)
                 .whitespace_nowrap()
                 .child(std::move(label));
    // The filled button fades as a whole on hover, since the hover background would replace its
    // danger colour. Only the plain one has a border; both stay 24 high.
    if (destructive)
        b.bg(c.danger).text_color(ui::Hsla { 0, 0, 1, 1 }).hover_opacity(0.85f);
    else
        b.border(1).border_color(c.border).text_color(c.text).hover_bg(c.hover);
    return b;
}

ui::Div switch_(bool on, Colors const& c)
{
    auto knob = ui::div().w(ui::px(14)).h(ui::px(14)).rounded_full().bg(ui::Hsla { 0, 0, 1, 1 });
    auto track = ui::div()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .w(ui::px(30))
                     .h(ui::px(18))
                     .px_(ui::px(2))
                     .rounded_full()
                     .bg(on ? c.accent : c.border_strong);
    // The track has 30 - 2 * 2 = 26 pixels inside its padding, so the 14-pixel knob moves 12 to
    // the right when on.
    if (on)
        track.justify_end();
    return std::move(track.child(knob.take()));
}

ui::Div trash_icon(ui::Hsla color)
{
    auto lid = ui::div().w(ui::px(10)).h(ui::px(1.5f)).rounded(1).bg(color);
    // The top border is cleared after all four are set; in the other order it would come back. The
    // lid stands above the open side with a gap of 1.
    auto can = ui::div().w(ui::px(7)).h(ui::px(8)).border(1).border_color(color).border_t(0).rounded(1.5f);
    return ui::div().flex_col().items_center().gap(ui::px(1)).child(lid.take()).child(can.take());
}

ui::TooltipBuilder tooltip(std::string text, Colors const& c)
{
    // Text and colours are captured by value because the caller's may be gone when the builder
    // runs. Each run makes a new view from copies, so the builder can be used again.
    return [text = std::move(text), c](ui::Window&, ui::App& cx) {
        return ui::view(cx.new_entity<TooltipView>([&](ui::Context<TooltipView>&) {
            return TooltipView { text, c };
        }));
    };
}

ui::Div copy_button(
    std::string id, bool copied, Colors const& c, std::function<void(ui::Window&, ui::App&)> on_copy)
{
    auto d = icon_button(std::move(id), c);
    if (copied)
        d.text_color(c.text_muted).child("\u2713");
    else
        d.child(icons::icon(icons::Icon::Copy, c.text_muted, 14));
    return std::move(
        d.on_click([on_copy = std::move(on_copy)](ui::ClickEvent const&, ui::Window& w, ui::App& app) {
            // Calling an empty std::function throws, so with no callback given the click does
            // nothing.
            if (on_copy)
                on_copy(w, app);
        }));
}

}
