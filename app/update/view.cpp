// The updates dialog: the running version, the self-update's state, the next step's button, the
// check button and the offered version's notes.

#include <app/update/updates.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/update/info.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/style.hpp>

namespace update {

namespace {

    using views::Frame;
    using views::labelled;
    using views::on_click;
    namespace dialog = views::dialog;

    // The default takes in idle and whatever other status has no case, so a status added later
    // shows in the muted colour until it gets one here.
    ui::Hsla status_colour(Frame& f, Status s)
    {
        switch (s) {
        case Status::available:
        case Status::downloading:
        case Status::ready:
            return f.t.accent;
        case Status::up_to_date:
            return f.t.success;
        case Status::error:
            return f.t.danger;
        default:
            return f.t.text_muted;
        }
    }

    // The label of the next step's button, when there is a step to take: the banner's rule.
    std::optional<std::string> primary_label(UpdateInfo const& u, bool offered)
    {
        // Comes before the test of `offered`, so the restart button shows even when no release is
        // held.
        if (u.status == Status::ready)
            return "Restart now";
        // An error counts as a step only while a release is held. Without one there is no main
        // button, and the check button, which can_check leaves enabled on an error, is the way on.
        if (!offered || (u.status != Status::available && u.status != Status::error))
            return std::nullopt;
        // Installing wins over the link: an installable release that has a url and stands at an
        // error reads "Try again", not "Download".
        if (u.installable)
            return u.status == Status::available ? "Update" : "Try again";
        if (u.url)
            return "Download";
        return std::nullopt;
    }

    // Downloading and ready are left out, so the check button is disabled in both.
    bool can_check(Status s)
    {
        return s == Status::idle || s == Status::up_to_date || s == Status::available || s == Status::error;
    }

    // The box grows with its text up to 220 pixels and scrolls beyond that, so long notes do not
    // stretch the dialog.
    ui::AnyElement notes_box(Frame& f, std::string const& text)
    {
        auto box = style::caption(f.t, 12.5f)
                       .id("update-dialog-notes")
                       .flex_col()
                       .max_h(ui::px(220))
                       .overflow_y_scroll()
                       .child(text);
        return scroll_box::wrap("update-dialog-notes", std::move(box), f.t.border_strong).take();
    }

}

// Draws from m_info as it stands in this frame: the header, a card with the version and status on
// the left and the buttons on the right, then the notes. It gives an element on each call, as
// whether the dialog is open is not tested here. The one `close` command serves the panel, the
// header and the frame around them.
std::optional<ui::AnyElement> Updates::dialog(Frame& f)
{
    auto const& u = m_info;
    dialog::Spec spec { .name = "updates",
        .key_context = "Updates",
        .title = "Updates",
        .width = 480,
        .top = 80,
        .focus = m_focus,
        .padded = true };
    // The flag goes and the focus goes back on the next frame.
    auto close = views::command(model::Command::CloseUpdates {});

    auto version = ui::div().flex_col().gap(ui::px(2)).min_w(ui::px(0)).child(
        ui::div().text_size(f.sz(13)).text_color(f.t.text).child("Version " + u.current).take());
    // A build without a feed can never check: it says so in place of the state.
    bool feed = has_feed();
    auto status = feed ? label(u) : std::string(no_feed_text);
    // The text on screen is also the accessible label, under the status role, so both come from
    // the one `status` string and cannot differ.
    version.child(labelled(ui::div()
                               .id("update-status")
                               .text_size(f.sz(12))
                               .text_color(feed ? status_colour(f, u.status) : f.t.text_muted)
                               .child(status),
        f, "update-status", std::string(a11y::role::status), status)
                      .take());
    auto buttons = ui::div().flex_row().flex_none().gap(ui::rems(0.5f));
    // Whatever the label says, the click runs clicked(), which is not told the label; a new label
    // here needs its step there. The handler keeps `this`, so the Updates object must outlive the
    // drawn button.
    if (auto main = feed ? primary_label(u, m_updater.release.has_value()) : std::nullopt)
        buttons.child(dialog::button(f, "update-dialog-install", *main, true, false)
                          .on_click(on_click(
                              f.link, [this](Services& s, ui::Window& w, RootCx& cx) { clicked(s, w, cx); }))
                          .take());
    // Worked out as the frame is drawn and copied into the handler. The handler is attached to a
    // disabled button too, hence its own test before it dispatches.
    bool enabled = feed && can_check(u.status);
    buttons.child(dialog::button(f, "update-check", "Check for updates", false, !enabled)
                      .on_click(on_click(f.link,
                          [enabled](Services& s, ui::Window& w, RootCx& cx) {
                              if (enabled)
                                  s.dispatch(model::Command::CheckUpdate {}, Feedback::silent(), w, cx);
                          }))
                      .take());
    auto row = style::card(f.t, 8)
                   .id("update-row")
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .gap(ui::rems(0.75f))
                   .p(ui::px(12))
                   .child(version.take())
                   .child(buttons.take());

    auto panel = dialog::panel<actions::CloseUpdates>(f, spec, close);
    panel.child(dialog::padded_header(f, spec, std::nullopt, close).take()).child(row.take());
    // Once the status is up to date the notes are dropped, even if m_info still holds them.
    if (u.notes && u.version && u.status != Status::up_to_date)
        panel.child(notes_box(f, *u.notes));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
