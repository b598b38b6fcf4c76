/*
 * Builds the shared pieces of the window's dialogs and wires their presses and keys back to the
 * root view. A caller fills a panel with a header, a scrolling body and cards, then hands it to
 * framed, which lays it over the backdrop. Listeners keep a RootLink and a Handler by value and go
 * through run_on, which enters an update of the root to get the services. Element ids are derived
 * from the dialog's name, so the pieces of one dialog must be given the same name. Controls made
 * as tab stops share one order value, and tab_within picks a dialog's own out of the window's
 * order by id prefix.
 */
#include <app/frame/dialog.hpp>

#include <app/core/a11y.hpp>
#include <app/core/actions.hpp>
#include <app/model/window_state.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

namespace views::dialog {

// The update's result is dropped, so a caller cannot tell whether the handler ran. The handler
// must hold a function: calling an empty one throws std::bad_function_call.
void run_on(RootLink const& link, Handler const& handler, ui::Window& window, ui::App& app)
{
    (void)link.update(app, [&](Services& s, RootCx& cx) { handler(s, window, cx); });
}

namespace {

    // The dialogs' controls, after every control of the window in the tab order; while a dialog is
    // open the order is its own alone.
    constexpr std::uint32_t dialog_order = 800;

    ui::Div keyboard_button(ui::Div b, Frame& f, std::string const& id, std::string label)
    {
        return tab_stop(std::move(b), f, id, a11y::role::button, std::move(label));
    }

    // The tab order is read when the key is pressed, not when the panel is built, so controls that
    // have come or gone since are accounted for. With the prefix "history-", "history-close" would
    // pass the filter and "sidebar-search" would not.
    Handler step_within(std::string prefix, a11y::Direction direction)
    {
        // The prefix is captured by value because the handler outlives this call.
        return [prefix = std::move(prefix), direction](Services& s, ui::Window& w, RootCx&) {
            s.a11y().set_show_ring(true);
            std::vector<std::string> order;
            for (auto& id : s.a11y().tab_order())
                if (id.starts_with(prefix))
                    order.push_back(std::move(id));
            // The step is taken in the filtered list, from the id that holds the focus now.
            // Without a result the focus stays where it is.
            auto next = a11y::step(order, s.window_state().focus().id, direction);
            if (!next)
                return;
            s.focus_control(std::move(*next));
            w.refresh();
        };
    }

}

// One handle serves three purposes: it places the id in the tab order, receives the keys for the
// element and tells the registry which control is focused. The caller attaches its click listener
// to the returned element.
ui::Div tab_stop(ui::Div b, Frame& f, std::string const& id, std::string_view role, std::string label)
{
    // Whichever click listener its caller attaches is what Enter and Space run.
    auto handle = focus(f, id, dialog_order);
    b.track_focus(handle).key_context("A11yControl").click_on_action<a11y::Activate>();
    return labelled(std::move(b), f, id, std::string(role), std::move(label), handle);
}

ui::Div tab_within(ui::Div panel, Frame& f, std::string prefix)
{
    // The prefix is copied here because the second listener below moves it away.
    panel = on_action<a11y::FocusNext>(std::move(panel), f, step_within(prefix, a11y::Direction::forward));
    return on_action<a11y::FocusPrev>(
        std::move(panel), f, step_within(std::move(prefix), a11y::Direction::backward));
}

ui::Div close_button(Frame& f, std::string const& name, Handler close)
{
    auto id = name + "-close";
    auto button = controls::icon_button_sized(id, f.t, 26)
                      .text_size(ui::px(16))
                      .text_color(f.t.text_faint)
                      .child(std::string("\u00d7"))
                      .on_click(views::on_click(f.link, std::move(close)));
    // No focus handle is passed and focus() is not called here, unlike in tab_stop.
    return labelled(std::move(button), f, id, std::string(a11y::role::button), "Close");
}

ui::Div header(Frame& f, Spec const& spec, Header h, Handler close)
{
    // The zero minimum width lets the title column shrink below its text's width, so a long title
    // does not push the buttons out of the row.
    auto titles = ui::div().flex_col().gap(ui::px(2)).min_w(ui::px(0)).child(
        ui::div().text_size(f.sz(15)).font_weight(600).text_color(f.t.text).child(spec.title).take());
    // An empty string means no subtitle here, whereas padded_header tests an optional and gives
    // even an empty one its line.
    if (!h.subtitle.empty())
        titles.child(style::caption(f.t, 12.5f).child(std::move(h.subtitle)).take());
    auto row = ui::div()
                   .flex_row()
                   .flex_none()
                   .items_start()
                   .justify_between()
                   .px_(ui::px(20))
                   .pt(ui::px(18))
                   .pb(ui::px(h.bottom));
    if (h.gap)
        row.gap(ui::rems(0.75f));
    row.child(titles.take());
    auto end = close_button(f, spec.name, std::move(close));
    // The extra element and the close button are wrapped into one child: with three children,
    // justify_between would leave the extra one in the middle of the row.
    if (h.extra)
        row.child(ui::div()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(ui::rems(0.25f))
                      .child(std::move(*h.extra))
                      .child(end.take())
                      .take());
    else
        row.child(end.take());
    return row;
}

// Sets no padding of its own, since a panel whose spec is padded already has 20 pixels on each
// side.
ui::Div padded_header(Frame& f, Spec const& spec, std::optional<std::string> subtitle, Handler close)
{
    auto titles = ui::div().flex_col().gap(ui::px(2)).min_w(ui::px(0)).child(
        ui::div().text_size(f.sz(15)).font_weight(600).text_color(f.t.text).child(spec.title).take());
    if (subtitle)
        titles.child(style::caption(f.t, 12, style::Tone::faint).child(std::move(*subtitle)).take());
    return ui::div()
        .flex_row()
        .flex_none()
        .items_start()
        .justify_between()
        .child(titles.take())
        .child(close_button(f, spec.name, std::move(close)).take());
}

ui::Div button(Frame& f, std::string id, std::string label, bool primary, bool dimmed)
{
    auto b = ui::div()
                 .id(id)
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .justify_center()
                 .h(ui::px(30))
                 .px_(ui::px(12))
                 .rounded(6)
                 .border(1)
                 .border_color(f.t.border)
                 .text_size(f.sz(12.5f))
                 .whitespace_nowrap()
                 .cursor(ui::CursorStyle::PointingHand)
                 .child(label);
    if (primary)
        b.bg(f.t.accent).text_color(ui::Hsla { 0, 0, 1, 1 }).hover_bg(f.t.accent_text);
    else
        b.bg(f.t.surface_muted).text_color(f.t.text).hover_bg(f.t.hover);
    // Dimming changes the opacity alone: the button remains a tab stop and still runs whatever
    // click listener the caller attaches.
    if (dimmed)
        b.opacity(0.5f);
    return keyboard_button(std::move(b), f, id, label);
}

ui::Div text_button(Frame& f, std::string id, std::string label, bool destructive)
{
    auto b = controls::text_button(id, label, destructive, f.t);
    return keyboard_button(std::move(b), f, id, std::move(label));
}

ui::Div body(std::string const& name, float max_height)
{
    return ui::div()
        .id(name + "-items")
        .flex_col()
        .max_h(ui::px(max_height))
        .px_(ui::px(20))
        .pb(ui::px(18))
        .overflow_y_scroll();
}

// The name must be the one given to body, as both build the "-items" id from it. Shrinking with a
// zero minimum height lets the box become shorter than its content, which then scrolls.
ui::AnyElement scrolling(Frame& f, std::string const& name, ui::Div content)
{
    return scroll_box::wrap(name + "-items", std::move(content), f.t.border_strong)
        .flex_col()
        .flex_shrink(1)
        .min_h(ui::px(0))
        .take();
}

// The text field already owns a focus handle, so that one is adopted under the id instead of
// making another with focus().
ui::Div search_row(Frame& f, std::string const& id, std::string label, Editing const& field)
{
    // Tab itself does nothing in most dialogs.
    adopt(f, id, dialog_order, field.field.read(f.cx).focus_handle);
    auto row
        = ui::div()
              .flex_row()
              .flex_none()
              .items_center()
              .gap(ui::rems(0.5f))
              .h(ui::px(32))
              .text_size(f.sz(13))
              .child(ui::div().flex_none().child(icons::icon(icons::Icon::Search, f.t.text_faint, 14)).take())
              .child(ui::div()
                         .flex_grow(1)
                         .flex_shrink(1)
                         .flex_basis(ui::px(0))
                         .min_w(ui::px(0))
                         .child(ui::ViewElement(ui::view(field.field)))
                         .take());
    return labelled(std::move(row), f, id, std::string(a11y::role::input), std::move(label));
}

// Not shrinking keeps a card at its full height in a body that is too short, so the body scrolls
// instead of squeezing its cards.
ui::Div card(Frame& f)
{
    return style::card(f.t, 8).flex_col().flex_none().overflow_hidden();
}

ui::Div empty_card(Frame& f, std::string text)
{
    return card(f).child(
        style::caption(f.t, 12.5f).px_(ui::px(12)).py(ui::px(10)).child(std::move(text)).take());
}

ui::Div card_row(Frame& f, std::string id, std::size_t index, ui::Div text, ui::Div end)
{
    auto row = ui::div()
                   .id(std::move(id))
                   .flex_row()
                   .items_center()
                   .gap(ui::rems(0.75f))
                   .min_h(ui::px(48))
                   .px_(ui::px(12))
                   .py(ui::px(6))
                   .child(text.take())
                   .child(end.take());
    // The index is the row's position within its card, not in a longer list: rows 0, 1 and 2 get
    // two rules, above 1 and 2.
    if (index > 0)
        row.border_t(1).border_color(f.t.border);
    return row;
}

// Growing from zero gives the column whatever width the row's end element leaves, and the zero
// minimum lets long text shrink.
ui::Div row_text(float gap)
{
    return ui::div()
        .flex_col()
        .gap(ui::px(gap))
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(ui::px(0))
        .min_w(ui::px(0));
}

ui::Div section_label(Frame& f, std::string text)
{
    return style::caption(f.t, 11, style::Tone::faint)
        .flex_none()
        .px_(ui::px(2))
        .pt(ui::px(14))
        .pb(ui::px(6))
        .font_weight(500)
        .child(std::move(text));
}

// The panel should come from panel(), which stops left presses: otherwise a press inside it would
// reach the backdrop's listener and run close.
ui::AnyElement framed(Frame& f, Spec const& spec, ui::Div panel, Handler close)
{
    if (spec.focus)
        adopt(f, spec.name, dialog_order, *spec.focus);
    panel = labelled(std::move(panel), f, spec.name, std::string(a11y::role::dialog), spec.title);
    // The backdrop fills its container and aligns the panel to the top, so the panel's top margin,
    // 80 pixels by default, sets its distance from the edge.
    return ui::div()
        .id(spec.name + "-backdrop")
        .absolute()
        .inset(ui::px(0))
        .flex_row()
        .justify_center()
        .items_start()
        .bg(ui::Hsla { 0, 0, 0, 0.25f })
        .occlude()
        .on_mouse_down(ui::MouseButton::Left,
            [link = f.link, close = std::move(close)](
                ui::MouseDownEvent const&, ui::Window& w, ui::App& app) { run_on(link, close, w, app); })
        .child(panel.take())
        .take();
}

}
