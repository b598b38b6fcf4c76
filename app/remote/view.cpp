// The remote control dialog: whether this desktop is paired, the paired devices with their
// revocation, a fresh pairing offer whose token can be copied but is never drawn, and the
// Refresh and pair buttons.

#include <app/remote/remote.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/model/clock.hpp>
#include <app/model/grouping.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/style.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <cmath>

namespace remote {

namespace {

    using model::Command;
    using views::command;
    using views::Frame;
    using views::labelled;
    using views::on_click;
    namespace dialog = views::dialog;

    // A pairing or revocation runs only while no request of the dialog is out.
    views::Handler unless_busy(Remote const& room, Command c)
    {
        // Tests `loading` at the click, not at the drawing, so a second click before the next
        // redraw sends nothing. The room is captured by reference and must outlive the handler.
        return [&room, c = std::move(c)](Services& s, ui::Window& w, RootCx& cx) {
            if (room.state().loading)
                return;
            (void)s.dispatch(c, Feedback::silent(), w, cx);
        };
    }

    // The token is a secret: never drawn whole, only its last four characters.
    std::string masked(std::string const& token)
    {
        // A token of eight bytes or fewer shows no tail, since four characters would give away
        // half of it or more. "abcdefgh12" becomes four bullets and "gh12".
        auto tail = token.size() > 8 ? token.substr(token.size() - 4) : std::string();
        return "\u2022\u2022\u2022\u2022" + tail;
    }

    ui::Div device_row(Frame& f, Remote const& room, Device const& d, double now)
    {
        // Built from the device id, not the label: two devices can share a name, and the id stays
        // with the row when the list is sorted anew.
        auto id = "remote-device-" + d.id;
        bool revoked = d.revoked_at.has_value();
        auto label = d.label();
        auto detail = d.detail(now);
        auto name = ui::div()
                        .flex_row()
                        .items_center()
                        .gap(ui::rems(0.5f))
                        .text_size(f.sz(13))
                        .text_color(f.t.text)
                        .child(ui::div().truncate().child(label).take());
        auto text = ui::div()
                        .flex_col()
                        .gap(ui::px(2))
                        .min_w(ui::px(0))
                        .child(name.take())
                        .child(style::caption(f.t, 11.5f, style::Tone::faint).child(detail).take());
        auto row = style::card(f.t, 8)
                       .id(id)
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .justify_between()
                       .gap(ui::rems(0.75f))
                       .p(ui::px(10))
                       .child(text.take());
        // A revoked device gets a plain caption where the button would be, so no second revoke can
        // be started from its row.
        if (revoked)
            row.child(
                style::caption(f.t, 12, style::Tone::faint).flex_none().child(std::string("Revoked")).take());
        else
            row.child(dialog::button(f, "remote-revoke-" + d.id, "Revoke", false, room.state().loading)
                          .on_click(on_click(f.link, unless_busy(room, Command::RemoteRevoke { d.id })))
                          .take());
        // The accessible text joins both lines of the row, as in "Laptop (this desktop), Revoked".
        return labelled(std::move(row), f, id, std::string(a11y::role::row), label + ", " + detail);
    }

    // Whether this desktop is paired, in its tone.
    ui::AnyElement remote_status(Frame& f, RemoteState const& s)
    {
        auto sentence = s.label();
        // The colour follows the status, not the sentence, so "Loading…" on a fresh state is muted
        // like "signed_out".
        ui::Hsla tone = s.status == "enrolled" ? f.t.success
            : s.status == "error"              ? f.t.danger
                                               : f.t.text_muted;
        return labelled(ui::div().id("remote-status").text_size(f.sz(12.5f)).text_color(tone).child(sentence),
            f, "remote-status", std::string(a11y::role::status), sentence)
            .take();
    }

    // The paired devices, or "No devices are paired yet." once the list has come.
    ui::Div device_list(Frame& f, Remote const& room, double now)
    {
        auto devices = ui::div()
                           .id("remote-devices")
                           .flex_col()
                           .w_full()
                           .gap(ui::rems(0.25f))
                           .max_h(ui::px(280))
                           .overflow_y_scroll();
        auto const& s = room.state();
        // An empty list after an error or during a load stays blank: claiming that no devices are
        // paired would be premature, and the status line above already tells what is going on.
        if (s.devices.empty()) {
            if (s.status != "error" && !s.loading)
                devices.child(style::caption(f.t, 12.5f, style::Tone::faint)
                                  .child(std::string("No devices are paired yet."))
                                  .take());
        } else {
            // Rows come in the order the state holds them. A device just revoked therefore keeps
            // its place until the next devices answer sorts the list again.
            for (auto const& d : s.devices)
                devices.child(device_row(f, room, d, now).take());
        }
        return devices;
    }

    // A fresh pairing offer: its bridge and expiry, and Copy token (the token itself is never drawn).
    ui::AnyElement pairing_offer(Frame& f, Remote const& room, double now)
    {
        // The caller must have checked that an offer is present, because `s.pairing` is
        // dereferenced below without a test. Remote::dialog does so.
        auto const& s = room.state();
        auto offer = ui::div()
                         .flex_col()
                         .gap(ui::px(2))
                         .min_w(ui::px(0))
                         .text_size(f.sz(12))
                         .text_color(f.t.text)
                         .child(ui::div()
                                    .child("Bridge: " + s.pairing->path + " (protocol "
                                        + std::to_string(s.pairing->protocol) + ")")
                                    .take())
                         .child(ui::div()
                                    .text_color(f.t.text_muted)
                                    .child("Token " + masked(s.pairing->token) + " "
                                        + expires_label(s.pairing->expires_at, now))
                                    .take());
        // The click handler looks the offer up again instead of keeping the token from the
        // drawing. An offer dropped in between by a devices answer is then not copied.
        auto copy = dialog::button(f, "remote-copy-token", "Copy token", false, s.loading)
                        .on_click(on_click(f.link, [&room](Services& services, ui::Window& w, RootCx& cx) {
                            // A secret: not recorded as the last copied text, which the snapshot shows.
                            if (auto const& p = room.state().pairing)
                                cx.app().write_clipboard(p->token);
                            services.publish(w, cx);
                        }));
        return ui::div()
            .id("remote-pairing")
            .flex_row()
            .items_center()
            .justify_between()
            .gap(ui::rems(0.75f))
            .p(ui::px(10))
            .rounded(8)
            .bg(f.t.accent_soft)
            .child(offer.take())
            .child(copy.take())
            .take();
    }

    // Refresh, and Pair this desktop (or Pair again).
    ui::AnyElement remote_buttons(Frame& f, Remote const& room)
    {
        // Refresh sends the same command that opens the dialog and, unlike the pair button, has no
        // unless_busy guard. Overlapping loads are settled in RemoteState::loaded, which takes the
        // answer of the latest one only.
        auto const& s = room.state();
        return ui::div()
            .flex_row()
            .justify_end()
            .gap(ui::rems(0.5f))
            .child(dialog::button(f, "remote-refresh", "Refresh", false, s.loading)
                       .on_click(on_click(f.link, command(Command::OpenRemote {})))
                       .take())
            .child(dialog::button(f, "remote-pair",
                s.status == "enrolled" ? "Pair again" : "Pair this desktop", true, s.loading)
                       .on_click(on_click(f.link, unless_busy(room, Command::RemoteEnroll {})))
                       .take())
            .take();
    }

}

// How long a pairing offer still holds: whole minutes rounded up, up to 119; then whole hours
// rounded down.
std::string expires_label(double expires_at, double now)
{
    // Both times are in milliseconds. Rounding up keeps an offer with any time left from reading
    // as expired: 1 ms gives 1 minute, 61'000 ms gives 2, and exactly 0 gives "expired".
    double minutes = std::ceil((expires_at - now) / 60'000);
    // NaN needs its own test: it fails every comparison below and would reach the integer cast,
    // which is undefined for it.
    if (std::isnan(minutes) || minutes <= 0)
        return "expired";
    if (minutes == 1)
        return "expires in 1 minute";
    if (minutes < 120)
        return "expires in " + std::to_string(static_cast<long long>(minutes)) + " minutes";
    // Caps huge or infinite values, since casting a double beyond the range of long long is
    // undefined.
    if (minutes > 1e15)
        minutes = 1e15;
    // Integer division drops the remainder, so 179 minutes read as 2 hours. At least 120 minutes
    // arrive here, so the plural always fits.
    return "expires in " + std::to_string(static_cast<long long>(minutes) / 60) + " hours";
}

// Builds the whole dialog from the current state on each call and keeps no widgets of its own; a
// closed dialog yields nullopt. From top to bottom come the header, status, a failed revoke if
// there is one, devices, offer and buttons.
std::optional<ui::AnyElement> Remote::dialog(Frame& f)
{
    auto const& s = m_state;
    if (!s.open)
        return std::nullopt;
    dialog::Spec spec { .name = "remote",
        .key_context = "Remote",
        .title = "Remote control",
        .width = 520,
        .top = 80,
        .focus = m_focus,
        .padded = true };
    // One close command serves the panel, the header and the frame, so they all close the dialog
    // the same way.
    auto close = command(Command::CloseRemote {});
    // Read once and shared by the rows and the offer, so all relative times in one drawing agree.
    // A clock before 1970 counts as 0.
    double now = std::max(model::now_ms(), 0.0);
    auto status = remote_status(f, s);
    auto devices = device_list(f, *this, now);
    auto panel = dialog::panel<actions::CloseRemote>(f, spec, close);
    panel.child(dialog::padded_header(f, spec, "Devices that can continue sessions from here", close).take())
        .child(std::move(status));
    if (s.revoke_error) {
        // Messages such as "the server did not revoke …" start in lower case, as revoked() builds
        // them, and are capitalised only for display.
        auto said = base::text::upper_first(*s.revoke_error);
        panel.child(labelled(style::error_row(f.t, 12).id("remote-revoke-error").flex_col().child(said), f,
            "remote-revoke-error", std::string(a11y::role::status), said)
                        .take());
    }
    // Repeats the id that device_list gives its scrolling element; change the two together.
    panel.child(scroll_box::wrap("remote-devices", std::move(devices), f.t.border_strong).w_full().take());
    // This is the check pairing_offer relies on. The status plays no part, so an offer still held
    // after a failed refresh remains on show.
    if (s.pairing)
        panel.child(pairing_offer(f, *this, now));
    panel.child(remote_buttons(f, *this));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
