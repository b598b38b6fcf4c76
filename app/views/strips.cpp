// The strips of the main column: the toast above the composer, the confirmation of a link of
// another scheme, the active session's error banner with Retry and its countdown, and the rewind
// bar with Undo.

#include <app/frame/state.hpp>
#include <app/model/active_session.hpp>
#include <app/model/banners.hpp>
#include <app/model/clock.hpp>
#include <app/views/regions.hpp>

#include <base/text.hpp>

#include <cmath>
#include <limits>

namespace views {

namespace {

    // "retrying now", "retrying in {}s", or nothing for an error or a banner without a time.
    std::optional<std::string> countdown(model::Banner const& b)
    {
        // This test also guards the dereference of retry_at further down. An error banner leaves
        // here even when it carries a time.
        if (b.kind == model::BannerKind::error || !b.retry_at)
            return std::nullopt;
        // Times are in milliseconds. A clock reading below zero counts as zero, so it cannot
        // lengthen the wait.
        double now = std::max(model::now_ms(), 0.0);
        // A retry time already past is clamped to zero left. Rounding up keeps a part second
        // visible: with retry_at 10000 and now 7400, 2600 ms are left, 2.6 becomes 3, and the text
        // is "retrying in 3s".
        double left = std::ceil(std::max(*b.retry_at - now, 0.0) / 1000);
        std::uint64_t seconds = 0;
        // Converting a double too large for the integer type is undefined, so the range is tested
        // before the cast. The limit itself rounds up to 2^64 as a double, which is why equality
        // has to saturate too. A NaN fails both comparisons and leaves seconds at 0.
        if (left >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
            seconds = std::numeric_limits<std::uint64_t>::max();
        else if (left > 0)
            seconds = static_cast<std::uint64_t>(left);
        // Because of the rounding up, a single millisecond left still reads "1s"; this text waits
        // until the time is reached or past.
        if (seconds == 0)
            return "retrying now";
        return "retrying in " + std::to_string(seconds) + "s";
    }

    // The row that centres a strip in the main column, 24 px from its sides.
    ui::Div strip_row(ui::AnyElement strip)
    {
        // Only the side padding and the centring are set here. The callers add the vertical
        // placement, since the toast floats while the other strips take up room.
        return std::move(ui::div().flex_row().justify_center().px_(ui::px(24)).child(std::move(strip)));
    }

    // A strip above the composer, 8 px over it.
    ui::AnyElement above_composer(ui::AnyElement strip)
    {
        // flex_none keeps the strip at its own height when the column is short of room. The link
        // confirmation and the error banner both go through here.
        return strip_row(std::move(strip)).flex_none().pb(ui::px(8)).take();
    }

}

// Gives nothing while no toast is set; otherwise builds a pill that floats over the content above
// the composer without moving it.
std::optional<ui::AnyElement> toast(Frame& f)
{
    auto const& text = f.rooms.toast;
    if (!text)
        return std::nullopt;
    // The theme's text and background colours are swapped, so the pill stands out from the page.
    // The text's zero minimum width lets it shrink inside the 640 px limit instead of pushing the
    // pill wider.
    auto pill = ui::div()
                    .id("toast")
                    .flex_row()
                    .items_center()
                    .gap(ui::px(8))
                    .max_w(ui::px(640))
                    .px_(ui::px(12))
                    .py(ui::px(6))
                    .rounded_full()
                    .border(1)
                    .border_color(f.t.border)
                    .bg(f.t.text)
                    .text_color(f.t.bg)
                    .text_size(f.sz(12))
                    .font_weight(500)
                    .shadow(controls::pop_shadow())
                    .child(icons::icon(icons::Icon::Info, f.t.bg, 13))
                    .child(ui::div().min_w(ui::px(0)).child(*text));
    auto row = strip_row(pill.take());
    // Pinned to both sides, the row spans the whole column, which gives justify_center a width to
    // centre the pill in.
    row.absolute().bottom(ui::px(8)).left(ui::px(0)).right(ui::px(0));
    // The holder has no height, so showing or hiding a toast shifts nothing else in the column.
    // Being relative, it is what the absolute row's 8 px bottom offset is measured from.
    return ui::div().flex_none().h(ui::px(0)).relative().child(row.take()).take();
}

// Shown as long as link_to_confirm holds an address. Both buttons end in finish_link_confirm,
// which clears it.
std::optional<ui::AnyElement> link_confirm(Frame& f)
{
    auto const& url = f.rooms.link_to_confirm;
    if (!url)
        return std::nullopt;
    // primary does two jobs: it picks the accent colours and is also the answer passed on, true
    // for Open and false for Cancel.
    auto button = [&](char const* id, char const* text, bool primary) {
        auto b = ui::div()
                     .id(id)
                     .flex_none()
                     .px_(ui::px(10))
                     .py(ui::px(3))
                     .rounded(8)
                     .border(1)
                     .border_color(primary ? f.t.accent : f.t.border_strong)
                     .text_size(f.sz(12))
                     .font_weight(500)
                     .text_color(primary ? f.t.accent : f.t.text)
                     .cursor(ui::CursorStyle::PointingHand)
                     .hover_bg(f.t.hover)
                     .child(text);
        // primary is captured by value because the handler runs after this function has returned,
        // when its locals are gone.
        return control(std::move(b), f, id, "button", text, 650,
            [primary](Rooms& r, ui::Window& w, RootCx& cx) { finish_link_confirm(r, primary, w, cx); });
    };
    // The whole address, never shortened: what opens is exactly what is read here.
    auto card = ui::div()
                    .id("link-confirm")
                    .w_full()
                    .max_w(ui::px(768))
                    .flex_col()
                    .gap(ui::px(6))
                    .px_(ui::px(12))
                    .py(ui::px(8))
                    .rounded(12)
                    .border(1)
                    .border_color(f.t.border_strong)
                    .bg(f.t.bg)
                    .text_size(f.sz(13))
                    .child(ui::div().text_color(f.t.text).child("Open this link outside the application?"))
                    .child(ui::div()
                               .min_w(ui::px(0))
                               .font_family(std::string(f.t.fonts.mono))
                               .text_size(f.sz(12))
                               .text_color(f.t.text_muted)
                               .child(base::text::lossy_utf8(*url)))
                    .child(ui::div()
                               .flex_row()
                               .justify_end()
                               .gap(ui::px(6))
                               .child(button("link-cancel", "Cancel", false))
                               .child(button("link-open", "Open", true)));
    return above_composer(card.take());
}

// Draws the session's banner of either kind: an error in the danger colour with a warning
// triangle, anything else in the accent colour with a retry arrow.
std::optional<ui::AnyElement> error_banner(Frame& f)
{
    auto const& banner = f.rooms.banners().banner();
    if (!banner)
        return std::nullopt;
    bool error = banner->kind == model::BannerKind::error;
    ui::Hsla c = error ? f.t.danger : f.t.accent;
    // Border, fill, icon and button all derive from the one colour c at different opacities, so a
    // new kind needs only its colour and icon chosen. The message takes the free width and can
    // shrink, while the countdown and the button keep theirs.
    auto b = ui::div()
                 .id("banner")
                 .w_full()
                 .max_w(ui::px(768))
                 .flex_row()
                 .items_center()
                 .gap(ui::px(10))
                 .px_(ui::px(12))
                 .py(ui::px(8))
                 .rounded(12)
                 .border(1)
                 .border_color(c.opacity(0.35f))
                 .bg(c.opacity(0.08f))
                 .text_size(f.sz(13))
                 .child(icons::icon(error ? icons::Icon::TriangleAlert : icons::Icon::RotateCcw, c, 14))
                 .child(ui::div().flex_1().min_w(ui::px(0)).line_height(1.45f).text_color(f.t.text).child(
                     banner->text));
    // The seconds are worked out while the strip is built, so the number shown moves on only when
    // the strip is built again.
    if (auto left = countdown(*banner))
        b.child(ui::div().flex_none().text_size(f.sz(11.5f)).text_color(f.t.text_muted).child(*left));
    // Added after the optional countdown so that it stays last in the row. It is there for both
    // kinds of banner, so a scheduled retry need not be waited for.
    b.child(ui::div()
                .id("banner-retry")
                .flex_none()
                .px_(ui::px(10))
                .py(ui::px(3))
                .rounded(8)
                .border(1)
                .border_color(c.opacity(0.5f))
                .text_size(f.sz(12))
                .font_weight(500)
                .text_color(c)
                .cursor(ui::CursorStyle::PointingHand)
                .hover_bg(c.opacity(0.12f))
                .child("Retry")
                .on_click(on_click(
                    f.link, command(model::Command::Retry {}, Feedback::toast("Could not retry: ")))));
    return above_composer(b.take());
}

// The message count alone decides whether the bar shows: with no rewound messages nothing is
// drawn, whatever the call count.
std::optional<ui::AnyElement> rewind_bar(Frame& f)
{
    auto const& m = f.rooms.active_session();
    std::uint64_t n = m.message_count();
    std::uint64_t shells = m.call_count();
    if (n == 0)
        return std::nullopt;
    std::string count = n == 1 ? "Rewound 1 message" : "Rewound " + std::to_string(n) + " messages";
    auto bar = ui::div()
                   .id("rewind-bar")
                   .flex_row()
                   .items_center()
                   .gap(ui::px(6))
                   .text_size(f.sz(12))
                   .text_color(f.t.text_muted)
                   .child("↶ " + count)
                   .child("·")
                   // A tab stop with what lies above the composer.
                   .child(control(ui::div()
                                      .id("rewind-undo")
                                      .px_(ui::px(8))
                                      .py(ui::px(2))
                                      .rounded(6)
                                      .text_color(f.t.accent)
                                      .font_weight(500)
                                      .cursor(ui::CursorStyle::PointingHand)
                                      .hover_bg(f.t.hover)
                                      .child("Undo"),
                       f, "rewind-undo", "button", "Undo", 499,
                       command(model::Command::UndoRewind {}, Feedback::toast("Could not undo: "))));
    auto column = ui::div()
                      .flex_col()
                      .flex_none()
                      .items_center()
                      .gap(ui::px(2))
                      .px_(ui::px(24))
                      .pb(ui::px(6))
                      .child(bar.take());
    // The note warns that Undo and rewinding cover file edits but not what commands did. With 3
    // messages and 2 calls the bar reads "Rewound 3 messages" and the note speaks of "The 2
    // commands"; with no calls it is left out.
    if (shells != 0) {
        std::string note = shells == 1 ? "File edits are undone. The command those messages ran is not: a "
                                         "git commit, an install or files a script wrote stay."
                                       : "File edits are undone. The " + std::to_string(shells)
                + " commands those messages ran are not: git commits, installs and files scripts wrote stay.";
        column.child(ui::div()
                         .id("rewind-note")
                         .max_w(ui::px(560))
                         .text_center()
                         .text_size(f.sz(11.5f))
                         .text_color(f.t.text_faint)
                         .child(std::move(note)));
    }
    return column.take();
}

// Ends the confirmation for both answers. With no link waiting nothing is opened, but focus and
// publishing still happen.
void finish_link_confirm(Rooms& r, bool open, ui::Window& window, RootCx& cx)
{
    // Taking the address out first clears the field before anything else runs, so the publish
    // below no longer sees it and a second call has nothing to open.
    auto url = std::exchange(r.link_to_confirm, std::nullopt);
    if (url && open)
        r.open_outside(*url, cx);
    // The pressed button goes away with the card, so the keys are handed back to the root.
    window.focus(r.focus_handle());
    // Comes last so that what is published already has the link cleared.
    r.publish(window, cx);
}

}
