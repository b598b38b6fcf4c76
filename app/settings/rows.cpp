// The settings panel's pieces: rows, pills, switches, buttons, choices and tabs.

#include <app/settings/rows.hpp>

#include <algorithm>

namespace settings_view {

namespace {

    // Scales a design size by the theme, so the smaller texts follow the user's font size. Row
    // labels and tab titles use t.font_size itself, while paddings, gaps and heights are plain
    // pixels and stay fixed.
    ui::Length sz(theme::Theme const& t, float n)
    {
        return ui::px(t.scaled(n));
    }

}

// Works on its own copy, since the view cannot be edited: "needs_auth" comes back as "needs auth".
// Text without an underscore, or empty text, is returned unchanged.
std::string status_text(std::string_view status)
{
    std::string out(status);
    std::ranges::replace(out, '_', ' ');
    return out;
}

// Builds the text column first and leaves the row open, so the control a caller adds next lands to
// the right of the text.
ui::Div row(theme::Theme const& t, std::string label, std::optional<std::string> help, bool first)
{
    // The zero basis and zero minimum width let this column become narrower than its text. Without
    // them a long label would push the control out of the row instead of being cut.
    auto text = ui::div()
                    .flex_col()
                    .flex_grow(1)
                    .flex_shrink(1)
                    .flex_basis(ui::px(0))
                    .min_w(ui::px(0))
                    .overflow_hidden()
                    .child(ui::div()
                               .truncate()
                               .text_size(ui::px(t.font_size))
                               .line_height(1.4f)
                               .text_color(t.text)
                               .child(std::move(label))
                               .take());
    // Tests only whether help was given: an empty string still adds a second line with its margin.
    if (help)
        text.child(ui::div()
                       .truncate()
                       .mt(ui::px(2))
                       .text_size(sz(t, 13.5f))
                       .line_height(1.4f)
                       .text_color(t.text_muted)
                       .child(std::move(*help))
                       .take());
    auto r = ui::div()
                 .flex_row()
                 .items_center()
                 .gap(ui::rems(1))
                 .min_h(ui::px(53))
                 .py(ui::px(9))
                 .px_(ui::px(2))
                 .child(text.take());
    // The divider is each row's own top edge, so a list of three rows shows two lines and none
    // above the first.
    if (!first)
        r.border_t(1).border_color(t.border);
    return r;
}

// The flag changes only the two colours, so a pill keeps its size when its state flips.
ui::Div pill(theme::Theme const& t, std::string text, bool on)
{
    return ui::div()
        .flex_none()
        .px_(ui::px(8))
        .py(ui::px(2))
        .rounded_full()
        .text_size(sz(t, 11))
        .whitespace_nowrap()
        .bg(on ? t.accent_soft : t.hover)
        .text_color(on ? t.accent_text : t.text_muted)
        .child(std::move(text))
        .take();
}

// Holds no state: the picture depends on the given flag alone, and a change shows when the caller
// builds the switch again with the new value.
ui::Div switch_(std::string id, bool on, theme::Theme const& t)
{
    auto knob = ui::div()
                    .w(ui::px(14))
                    .h(ui::px(14))
                    .rounded_full()
                    .bg(ui::Hsla { 0, 0, 1, 1 })
                    .shadow({ ui::BoxShadow { { 0, 1 }, 2, 0, ui::Hsla { 0, 0, 0, 0.25f } } });
    auto track = ui::div()
                     .id(std::move(id))
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .w(ui::px(36))
                     .h(ui::px(20))
                     .px_(ui::px(2))
                     .rounded_full()
                     .border(1)
                     .cursor(ui::CursorStyle::PointingHand);
    // The knob is the track's only child, so end alignment moves it right, and the default start
    // alignment leaves it left. Both states set a border colour, as the border is always there.
    if (on)
        track.bg(t.accent).border_color(t.accent).justify_end();
    else
        track.bg(t.hover).border_color(t.border_strong);
    // The chained call is not the plain name of a local, so the move has to be written out.
    return std::move(track.child(knob.take()));
}

// Neither shrinks nor wraps, so in a row it is the text column that gives way.
ui::Div action_button(std::string id, std::string label, theme::Theme const& t)
{
    return ui::div()
        .id(std::move(id))
        .flex_none()
        .px_(ui::px(12))
        .py(ui::px(5))
        .rounded(8)
        .border(1)
        .border_color(t.border_strong)
        .text_size(sz(t, 14))
        .text_color(t.text)
        .whitespace_nowrap()
        .cursor(ui::CursorStyle::PointingHand)
        .hover_bg(t.hover)
        .child(std::move(label))
        .take();
}

// Sets no text size of its own; choice_group sets one for the options inside it.
ui::Div segment(std::string id, std::string label, bool current, theme::Theme const& t)
{
    auto s = ui::div()
                 .id(std::move(id))
                 .flex_none()
                 .px_(ui::px(10))
                 .py(ui::px(3))
                 .rounded(6)
                 .cursor(ui::CursorStyle::PointingHand)
                 .child(std::move(label));
    // The current option gets no hover colour because it already has the full text colour that the
    // others take under the pointer.
    if (current)
        s.bg(t.border_strong).text_color(t.text);
    else
        s.text_color(t.text_muted).hover_text(t.text);
    return s;
}

// Returns the empty frame, to which the caller adds the segments. Its radius of 8 less the padding
// of 2 gives the segments' radius of 6, so the corners run parallel.
ui::Div choice_group(theme::Theme const& t)
{
    return ui::div()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(ui::px(2))
        .p(ui::px(2))
        .rounded(8)
        .bg(t.hover)
        .text_size(sz(t, 13.5f));
}

ui::Div tab_button(TabRow const& row, bool selected, theme::Theme const& t)
{
    // The slug makes the id, "mcp" giving "settings-tab-mcp", so slugs must stay distinct across
    // the tabs.
    auto b = ui::div()
                 .id("settings-tab-" + std::string(row.slug))
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .gap(ui::px(10))
                 .h(ui::px(33))
                 .px_(ui::px(10))
                 .rounded(8)
                 .text_size(ui::px(t.font_size))
                 .text_color(t.text)
                 .cursor(ui::CursorStyle::PointingHand)
                 .child(icons::icon(row.icon, selected ? t.text : t.text_muted, 16))
                 .child(ui::div().truncate().min_w(ui::px(0)).child(std::string(row.title)).take());
    // A selected tab keeps its fill under the pointer; only the others get a hover fill.
    if (selected)
        b.bg(t.border_strong);
    else
        b.hover_bg(t.hover);
    return b;
}

ui::Div empty_text(theme::Theme const& t, std::string text)
{
    return ui::div()
        .px_(ui::px(15))
        .py(ui::px(12))
        .text_size(sz(t, 12.5f))
        .text_color(t.text_muted)
        .child(std::move(text))
        .take();
}

}
