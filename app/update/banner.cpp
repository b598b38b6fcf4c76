// The update banner below the title bar: the offer, the download's progress, the restart it waits
// for, the restart under way, or the failure; with "Later", the download page and the main button.

#include <app/update/updates.hpp>

#include <app/frame/frame.hpp>

namespace update {

namespace {

    using views::Frame;

    // A download or an installation under way cannot be hidden, even if the offer was dismissed
    // before. An offer or a failure shows only while a release is known, so a failed check without
    // one stays silent here. A finished download needs no release, only that it was not dismissed.
    bool shows(UpdateInfo const& u, bool offered)
    {
        switch (u.status) {
        case Status::idle:
        case Status::checking:
        case Status::up_to_date:
            return false;
        case Status::available:
        case Status::error:
            return offered && !u.dismissed;
        case Status::downloading:
        case Status::installing:
            return true;
        case Status::ready:
            return !u.dismissed;
        }
        return false;
    }

    // The default case is the failure: the statuses without a banner are turned away by shows()
    // before a title is made. A missing version reads "?", and a missing progress 0%.
    std::string title(UpdateInfo const& u)
    {
        auto version = u.version.value_or("?");
        switch (u.status) {
        case Status::available:
            return "Version " + version + " is available";
        case Status::downloading:
            return "Downloading version " + version + "\u2026 " + std::to_string(u.progress.value_or(0))
                + "%";
        case Status::ready:
            return "Version " + version + " is ready";
        case Status::installing:
            return "Installing version " + version + "\u2026";
        default:
            return "Couldn't update to version " + version;
        }
    }

    // Without a value the line is left out and takes no space. Notes may be missing too, as they
    // are passed on as they are.
    std::optional<std::string> second_line(UpdateInfo const& u)
    {
        switch (u.status) {
        case Status::available:
            return u.notes;
        case Status::ready:
            return "Restart to finish updating. The response that is running will stop.";
        case Status::installing:
            return "Velquin restarts in a moment.";
        case Status::error:
            if (u.error)
                return u.error->text();
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    // The main button's id and label: restart, install or try again, or the download page.
    struct Main {
        std::string id;
        std::string label;
    };
    // Ready is tested first because a restart needs no known release. Any other button does, and
    // only for an offer or a failure. Installing goes before the download page: a failed update
    // that is installable and has a URL gets "Try again", one that only has a URL gets "Download",
    // and one with neither has no main button.
    std::optional<Main> main_button(UpdateInfo const& u, bool offered)
    {
        if (u.status == Status::ready)
            return Main { "update-restart", "Restart now" };
        if (!offered || (u.status != Status::available && u.status != Status::error))
            return std::nullopt;
        if (u.installable)
            return Main { "update-install", u.status == Status::available ? "Update" : "Try again" };
        if (u.url)
            return Main { "update-download", "Download" };
        return std::nullopt;
    }

    // The main button is filled with the tone and its label takes the background colour; the
    // others are plain text until hovered.
    ui::Div banner_button(Frame& f, std::string id, std::string label, bool primary, ui::Hsla tone)
    {
        auto b = ui::div()
                     .id(std::move(id))
                     .flex_none()
                     .px_(ui::px(12))
                     .py(ui::px(4))
                     .rounded(8)
                     .text_size(f.sz(12))
                     .font_weight(500)
                     .cursor(ui::CursorStyle::PointingHand)
                     .child(std::move(label));
        if (primary)
            return std::move(b.bg(tone).text_color(f.t.bg).hover_bg(tone.opacity(0.85f)));
        return std::move(b.text_color(f.t.text).hover_bg(f.t.hover));
    }

}

namespace {

    // The sign's size is fixed in pixels, unlike the banner's other texts, because the circle
    // around it is fixed at 18 px.
    ui::Div badge(Frame& f, bool error, ui::Hsla tone)
    {
        return ui::div()
            .flex_none()
            .w(ui::px(18))
            .h(ui::px(18))
            .rounded_full()
            .bg(tone)
            .flex_row()
            .items_center()
            .justify_center()
            .text_size(ui::px(11))
            .font_weight(700)
            .text_color(f.t.bg)
            .child(error ? "!" : "\u2191");
    }

    // The title, the second line, how to update by hand, and the download's progress.
    ui::Div text_lines(Frame& f, UpdateInfo const& u, std::string const& heading, ui::Hsla tone)
    {
        bool error = u.status == Status::error;
        // The minimum width of 0 lets the column shrink below its text's width, so long notes wrap
        // instead of pushing the buttons out.
        auto lines = ui::div().flex_col().flex_1().min_w(ui::px(0)).gap(ui::px(2));
        lines.child(ui::div().id("update-title").font_weight(500).text_color(f.t.text).child(heading).take());
        if (auto second = second_line(u))
            lines.child(ui::div()
                            .id("update-notes")
                            .text_size(f.sz(12))
                            .line_height(1.45f)
                            .text_color(f.t.text_muted)
                            .child(*second)
                            .take());
        // After a failure the advice on updating by hand is left out, and the error's own text
        // stands alone.
        if (u.manual && !error)
            lines.child(ui::div().text_size(f.sz(11.5f)).text_color(f.t.text_muted).child(*u.manual).take());
        if (u.status == Status::downloading) {
            // The cap at 100 keeps the fill inside its track: 45 gives 0.45 of the width, and
            // anything above 100 gives 1.
            float done = static_cast<float>(std::min<std::uint64_t>(u.progress.value_or(0), 100)) / 100.f;
            lines.child(ui::div()
                            .id("update-progress")
                            .w_full()
                            .h(ui::px(4))
                            .rounded(2)
                            .bg(f.t.border_strong)
                            .child(ui::div().h_full().w(ui::relative(done)).rounded(2).bg(tone).take())
                            .take());
        }
        return lines;
    }

    // "Later", the download page after a failure, and the main button.
    ui::Div banner_buttons(Frame& f, Updates& room, UpdateInfo const& u, bool offered, ui::Hsla tone)
    {
        bool error = u.status == Status::error;
        auto buttons = ui::div().flex_none().flex_row().items_center().gap(ui::px(6));
        // The same three statuses that shows() lets the user dismiss; during a download or an
        // installation the button would have no effect.
        if (u.status == Status::available || u.status == Status::ready || error)
            buttons.child(
                views::control(banner_button(f, "update-later", "Later", false, tone), f, "update-later",
                    "button", "Remind me later", 460, views::command(model::Command::DismissUpdate {}))
                    .take());
        // Only for an installable update, whose main button is "Try again". When it is not
        // installable, main_button() itself gives "Download" under the same id, so the id never
        // appears twice.
        if (error && u.installable && u.url) {
            // Reached by the mouse only: the keyboard's order key 461 is the main button's.
            auto url = *u.url;
            // The handler holds its own copy of the URL, as it runs after this frame's drawing,
            // when the update's state may have changed.
            buttons.child(banner_button(f, "update-download", "Download", false, tone)
                              .on_click(views::on_click(f.link,
                                  [url](Services& s, ui::Window&, RootCx& cx) { s.open_outside(url, cx); }))
                              .take());
        }
        if (auto main = main_button(u, offered)) {
            auto id = main->id;
            // All main buttons end in the same clicked(), which is not told which label was shown.
            // The handler keeps a reference to the room, so the room must outlive the frame's
            // handlers.
            buttons.child(views::control(banner_button(f, id, main->label, true, tone), f, id, "button",
                main->label, 461, [&room](Services& s, ui::Window& w, RootCx& cx) {
                    room.clicked(s, w, cx);
                }).take());
        }
        return buttons;
    }

}

std::optional<ui::AnyElement> Updates::banner(Frame& f)
{
    auto const& u = m_info;
    // Whether a release is known comes from the updater and not from the info, and both shows()
    // and the main button depend on it.
    bool offered = m_updater.release.has_value();
    if (!shows(u, offered))
        return std::nullopt;
    bool error = u.status == Status::error;
    ui::Hsla tone = error ? f.t.danger : f.t.accent;
    // One heading serves as the visible title and as the label given to the whole box, so the two
    // cannot differ.
    auto heading = title(u);
    auto mark = badge(f, error, tone);
    auto lines = text_lines(f, u, heading, tone);
    auto buttons = banner_buttons(f, *this, u, offered, tone);
    auto box = ui::div()
                   .id("update-banner")
                   .w_full()
                   .max_w(ui::px(720))
                   .flex_row()
                   .items_center()
                   .gap(ui::px(10))
                   .px_(ui::px(12))
                   .py(ui::px(8))
                   .border(1)
                   .border_color(tone.opacity(0.35f))
                   .bg(tone.opacity(0.08f))
                   .rounded(12)
                   .text_size(f.sz(13))
                   .child(mark.take())
                   .child(lines.take())
                   .child(buttons.take());
    auto labelled = views::labelled(std::move(box), f, "update-banner", "status", heading);
    // The outer row centres the box, which grows to 720 px at most. With 1,000 px of room, 48 go
    // to the padding, and the remaining 952 leave 116 on each side of the box.
    return ui::div()
        .flex_none()
        .flex_row()
        .justify_center()
        .px_(ui::px(24))
        .pt(ui::px(10))
        .child(labelled.take())
        .take();
}

}
