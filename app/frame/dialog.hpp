#pragma once

// The frame the window's dialogs share: a dimmed backdrop that closes the dialog on a press, a
// panel that keeps presses to itself, the header with its title and close button, the scrolling
// body, and the cards and section labels the bodies are made of.

#include <app/core/editing.hpp>
#include <app/frame/frame.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace views::dialog {

// What tells one dialog's frame from another's.
struct Spec {
    std::string name; // "history": the panel's id, and "history-backdrop", "history-close", "history-items"
    std::string key_context;
    std::string title; // the dialog's label in the element list
    float width = 520;
    float top = 80;
    std::optional<ui::FocusHandle> focus
        = std::nullopt; // tracked by the panel, when the dialog has a handle of its own
    bool padded = false; // updates and remote control: padding 20 and a gap instead of clipping
};

// The panel, its presses stopped there and its Escape action bound to `close`.
template<typename Escape> ui::Div panel(Frame&, Spec const&, Handler close);

// The header: title and subtitle on the left, then `extra` (a Refresh button) and the close button.
struct Header {
    std::string subtitle;
    float bottom = 10;
    bool gap = false;
    std::optional<ui::AnyElement> extra = std::nullopt;
};
ui::Div header(Frame&, Spec const&, Header, Handler close);
// The header of a padded panel: the title, a faint subtitle when there is one, the close button.
ui::Div padded_header(Frame&, Spec const&, std::optional<std::string> subtitle, Handler close);
// A 30-pixel button of a padded dialog, filled in the accent colour when primary; `dimmed` draws
// it at half opacity. Both buttons are tab stops that Enter and Space press as their click does.
ui::Div button(Frame&, std::string id, std::string label, bool primary, bool dimmed);
// The 24-pixel text button of the other dialogs (a Refresh, a Remove), plain or in the danger colour.
ui::Div text_button(Frame&, std::string id, std::string label, bool destructive);
// A dialog's control as a tab stop (a switch, an icon button) that Enter and Space press as its
// click does, listed under `id` with its role and label.
ui::Div tab_stop(ui::Div, Frame&, std::string const& id, std::string_view role, std::string label);
// The 26-pixel close button "<name>-close", a "×" in the faint text colour.
ui::Div close_button(Frame&, std::string const& name, Handler close);

// The body column "<name>-items", scrolling past `max_height`, padded 20 at the sides and 18 below.
ui::Div body(std::string const& name, float max_height);
// The body as the dialog shows it: with its own thin scroll thumb.
ui::AnyElement scrolling(Frame&, std::string const& name, ui::Div body);

// A search field's row: the magnifier, then the field, listed as an input under `id`; the field's
// handle is the id's, so that the element list tells when it holds the focus.
ui::Div search_row(Frame&, std::string const& id, std::string label, Editing const& field);

// A bordered card holding a list's rows, or its one text when the list has nothing to show.
ui::Div card(Frame&);
ui::Div empty_card(Frame&, std::string text);
ui::Div section_label(Frame&, std::string text);
// A card's row "<id>": the text column, then `end` (a switch, buttons) at the right; a rule above
// every row but the first.
ui::Div card_row(Frame&, std::string id, std::size_t index, ui::Div text, ui::Div end);
// A card row's text column, growing from a zero basis, its lines `gap` pixels apart.
ui::Div row_text(float gap);

// The panel over the backdrop "<name>-backdrop", whose left press runs `close`; the panel is
// listed as a dialog under its name, and a focus handle of its own is known by that name.
ui::AnyElement framed(Frame&, Spec const&, ui::Div panel, Handler close);

// A handler bound to an action or a listener, run on the root view; nothing once it is gone.
void run_on(RootLink const&, Handler const&, ui::Window&, ui::App&);

// Tab and Shift-Tab inside a panel step through its own controls only: those whose ids begin with
// `prefix`, in the window's tab order.
ui::Div tab_within(ui::Div panel, Frame&, std::string prefix);

// The panel's listener of action A.
template<typename A> ui::Div on_action(ui::Div panel, Frame& f, Handler handler)
{
    return std::move(
        panel.template on_action<A>([link = f.link, handler = std::move(handler)](A const&, ui::Window& w,
                                        ui::App& app) { run_on(link, handler, w, app); }));
}

template<typename Escape> ui::Div panel(Frame& f, Spec const& spec, Handler close)
{
    auto p = ui::div()
                 .id(spec.name)
                 .key_context(spec.key_context)
                 .flex_col()
                 .flex_none()
                 .w(ui::px(spec.width))
                 .max_w(ui::percent(92))
                 .mt(ui::px(spec.top))
                 .bg(f.t.surface)
                 .border(1)
                 .border_color(f.t.border)
                 .rounded(12)
                 .shadow(controls::large_shadow())
                 .occlude()
                 .text_color(f.t.text)
                 .on_mouse_down(ui::MouseButton::Left,
                     [](ui::MouseDownEvent const&, ui::Window&, ui::App& app) { app.stop_propagation(); });
    if (spec.padded)
        p.p(ui::px(20)).gap(ui::rems(0.75f));
    else
        p.overflow_hidden();
    if (spec.focus)
        p.track_focus(*spec.focus);
    return on_action<Escape>(std::move(p), f, std::move(close));
}

}
