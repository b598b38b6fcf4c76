// The title bar: the session's title with the button that brings back a hidden sidebar, and on
// the right the needs-you badge, the engine's status, the chapters toggle and the pane toggles;
// the theme switch it hands to the sidebar; the theme segments and the chapter rows.

#include <app/model/viewmodel.hpp>
#include <app/views/regions.hpp>

#include <app/conversation/live.hpp>
#include <app/frame/pane.hpp>
#include <app/frame/state.hpp>

#include <app/model/active_session.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/choices.hpp>
#include <app/model/session_list.hpp>
#include <app/model/titles.hpp>
#include <app/model/window_state.hpp>

#include <ui/window.hpp>

#include <algorithm>

namespace views {

namespace {

    // Builds the window's top bar from the state of the rooms, along with the theme segments and
    // chapter rows. title_bar makes the left half, the right half and the theme switch from one
    // Frame, and hands the switch back apart from the bar. Presses do not touch the drawn
    // elements: they dispatch a command or change the sidebar, transcript or overlay state, and a
    // later draw reads that state again. The chapters popover is built only while the overlays say
    // it is open, with current_chapter choosing the row to mark from the transcript's scroll
    // position.
    std::string status_text(model::Server const& server)
    {
        switch (server.status) {
        case model::ServerStatus::starting:
            return "Starting velquin…";
        case model::ServerStatus::ready:
            return "Connected";
        case model::ServerStatus::error:
            // An error without a message leaves just the prefix.
            return "Server error: " + server.error.value_or("");
        }
        return {};
    }

    // Falls back to "New session" in three cases: no active session, an active id the list has no
    // row for, and a title that is empty once shown_title has run.
    std::string title_of(Rooms const& r)
    {
        auto const& id = r.active_session().active_session_id();
        if (!id)
            return "New session";
        auto const* row = r.session_list().row(*id);
        if (!row)
            return "New session";
        auto shown = std::string(model::shown_title(row->title));
        return shown.empty() ? "New session" : shown;
    }

    // The right pane shown, or none when it is already the one open.
    Handler toggle_pane(model::Pane pane)
    {
        return [pane](Rooms& root, ui::Window& w, RootCx& cx) {
            // Read at the press, not at the draw, so the toggle acts on the pane open by then.
            // With the terminal open, pressing terminal asks for none, while pressing diff asks
            // for diff, which takes its place because there is a single right-hand value.
            auto next = root.window_state().panes().right == pane ? model::Pane::none : pane;
            root.dispatch(model::Command::OpenPane { next }, Feedback::silent(), w, cx);
        };
    }

    struct PaneToggle {
        char const* id;
        char const* tooltip;
        icons::Icon icon;
        char const* label;
    };

    // active changes only the look: a filled background and the full text colour on the icon. The
    // press handler is not told of it and has to read the state itself.
    ui::AnyElement toggle_button(Frame& f, PaneToggle const& p, bool active, Handler press)
    {
        auto b = controls::toolbar_button(p.id, f.t).tooltip(controls::tooltip(p.tooltip, f.t));
        if (active)
            b.bg(f.t.hover);
        b.child(icons::icon(p.icon, active ? f.t.text : f.t.text_muted, 17));
        return control(std::move(b), f, p.id, "button", p.label, 400, std::move(press));
    }

    ui::AnyElement chapters_toggle(Frame& f)
    {
        auto& r = f.rooms;
        bool open = r.overlays().popover_is(Popover::chapters);
        auto b = controls::toolbar_button("chapters-toggle", f.t).tooltip(controls::tooltip("Chapters", f.t));
        if (open)
            b.bg(f.t.hover);
        b.child(icons::icon(icons::Icon::ListOrdered, open ? f.t.text : f.t.text_muted, 17));
        b.on_click(on_click(f.link,
            [](Rooms& root, ui::Window& w, RootCx& cx) { root.transcript.toggle_chapters(root, w, cx); }));
        // The wrapper is relative so that the popover, placed absolutely, starts 32 below its top
        // edge and lines up with its right edge.
        auto wrapper = ui::div().relative().child(b.take());
        if (!open)
            return wrapper.take();
        auto current = current_chapter(f);
        auto popover = controls::popover_panel("chapters", f.t)
                           .absolute()
                           .top(ui::px(32))
                           .right(ui::px(0))
                           .w(ui::px(320))
                           .max_h(ui::px(420))
                           .overflow_y_scroll()
                           .p(ui::px(6))
                           .occlude()
                           .on_mouse_down_out(on_outside_of(f.link, "chapters-toggle",
                               [](Rooms& root, ui::Window&, RootCx& cx) {
                                   root.overlays().close_popover(Popover::chapters);
                                   cx.notify();
                               }))
                           .child(ui::div()
                                      .px_(ui::px(10))
                                      .py(ui::px(4))
                                      .text_size(f.sz(13))
                                      .text_color(f.t.text_muted)
                                      .child("Chapters"));
        auto const& chapters = r.active_session().chapters();
        // current is optional: when no chapter has been reached it equals no index, and no row is
        // marked.
        for (std::size_t i = 0; i < chapters.size(); ++i)
            popover.child(chapter_row(f, i, chapters[i], current == i));
        // Drawn after the whole tree: the transcript below the title bar would paint over it otherwise.
        return wrapper.child(ui::deferred(popover.take(), 1)).take();
    }

    // The transcript's needs-you badge, spaced from the status beside it.
    ui::AnyElement needs_you_badge(Frame& f)
    {
        return ui::div()
            .id("needs-you")
            .flex_none()
            .mr(ui::px(4))
            .child(conversation::needs_you_badge(f.t))
            .take();
    }

}

namespace {

    // System, Light and Dark, which the sidebar's footer menu shows.
    ui::AnyElement theme_switch(Frame& f)
    {
        auto theme_switch = ui::div()
                                .id("theme-toggle")
                                .flex_row()
                                .p(ui::px(2))
                                .gap(ui::px(2))
                                .rounded(8)
                                .bg(f.t.hover)
                                .text_size(f.sz(12));
        // The mark follows the user's setting, not the look it leads to: with System chosen,
        // System stays marked in light and dark alike.
        for (auto mode :
            { settings::ThemeMode::system, settings::ThemeMode::light, settings::ThemeMode::dark })
            theme_switch.child(theme_choice(f, mode, f.rooms.choices().settings().user.theme));
        return theme_switch.take();
    }

    // Show sidebar while it is hidden, and the session's title.
    ui::AnyElement title_left(Frame& f, bool content)
    {
        auto& r = f.rooms;
        auto left = ui::div().flex_row().flex_1().min_w(ui::px(0)).items_center().gap(ui::rems(0.5f));
        if (!r.sidebar.is_open()) {
            auto expand = controls::icon_button("expand-sidebar", f.t)
                              .child(icons::icon(icons::Icon::PanelLeft, f.t.text_muted, 15));
            left.child(control(std::move(expand), f, "expand-sidebar", "button", "Show sidebar", 400,
                [](Rooms& root, ui::Window&, RootCx& cx) {
                    root.sidebar.set_open(true);
                    cx.notify();
                }));
        }
        auto title = title_of(r);
        // The minimum width of 0 lets a long title shrink and be cut instead of pushing against
        // the right half; the heading's label still carries the whole title.
        left.child(labelled(ui::div()
                                .id("session-title")
                                .min_w(ui::px(0))
                                .truncate()
                                .px_(ui::px(8))
                                .text_size(f.sz(14))
                                .text_color(content ? f.t.text : f.t.text_muted)
                                .child(title),
            f, "session-title", "heading", title));
        return left.take();
    }

    // The session rail's toggle and those of the right-hand panes.
    void pane_toggles(Frame& f, ui::Div& right)
    {
        // The rail has its own flag, so it can be open beside any pane. The other four toggles
        // compare with one value, so at most one of them is lit.
        auto const& m = f.rooms.window_state();
        auto pane = m.panes().right;
        right.child(toggle_button(f,
            { "rail-toggle", "Session rail", icons::Icon::PanelRight, "Show or hide the session rail" },
            m.panes().rail, [](Rooms& root, ui::Window& w, RootCx& cx) {
                // The flag is read again here because the one used for drawing may be out of date
                // by the press.
                root.dispatch(
                    model::Command::SetRail { !root.window_state().panes().rail }, Feedback::silent(), w, cx);
            }));
        right.child(toggle_button(f,
            { "terminal-toggle", "Terminal", icons::Icon::Terminal, "Show or hide terminal" },
            pane == model::Pane::terminal, toggle_pane(model::Pane::terminal)));
        right.child(
            toggle_button(f, { "diff-toggle", "Changes", icons::Icon::FileDiff, "Show or hide changes" },
                pane == model::Pane::diff, toggle_pane(model::Pane::diff)));
        right.child(
            toggle_button(f, { "browser-toggle", "Browser", icons::Icon::Globe, "Show or hide the browser" },
                pane == model::Pane::browser, toggle_pane(model::Pane::browser)));
        right.child(toggle_button(f,
            { "tasks-toggle", "Background tasks", icons::Icon::ListChecks, "Show or hide background tasks" },
            pane == model::Pane::tasks, toggle_pane(model::Pane::tasks)));
    }

    // The engine's status, cut to its line: the whole of it in its tooltip and in the element list.
    ui::AnyElement engine_status(Frame& f)
    {
        auto const& server = f.rooms.catalogues().server();
        auto text = status_text(server);
        auto status
            = ui::div()
                  .id("engine-status")
                  .max_w(ui::px(320))
                  .min_w(ui::px(0))
                  .truncate()
                  .text_size(f.sz(11.5f))
                  .mr(ui::px(4))
                  .text_color(server.status == model::ServerStatus::error ? f.t.danger : f.t.text_faint)
                  .tooltip(controls::tooltip(text, f.t))
                  .child(text);
        return registered(f.services, f.t, std::move(status), "engine-status", a11y::role::status, text)
            .take();
    }

    // The needs-you badge, the engine's status until it is ready, the chapters, and the toggles.
    ui::AnyElement title_right(Frame& f)
    {
        auto const& m = f.rooms.model();
        auto right = ui::div().flex_row().flex_none().items_center().gap(ui::px(4));
        if (m.active_session_id() && (m.pending().permission || m.pending().question))
            right.child(needs_you_badge(f));
        // Once the server is ready the status is left out, so the "Connected" of status_text does
        // not appear in the bar.
        if (m.server().status != model::ServerStatus::ready)
            right.child(engine_status(f));
        // A single chapter leaves nothing to jump between. The popover is a child of the toggle's
        // wrapper, so an open one disappears with it.
        if (m.active_session_id() && m.chapters().size() >= 2)
            right.child(chapters_toggle(f));
        pane_toggles(f, right);
        return right.take();
    }

}

TitleBar title_bar(Frame& f)
{
    auto const& m = f.rooms.model();
    // A session with an empty transcript still counts as having content while there is a stop
    // target. Without content the title is muted and the border below blends in.
    bool content = !m.transcript().empty() || m.stop_target().has_value();
    auto theme = theme_switch(f);
    auto left = title_left(f, content);
    auto right = title_right(f);
    // The border takes the background's colour rather than being dropped, so its 1 pixel stays and
    // the bar's contents do not shift when it shows.
    auto border = content ? f.t.border_strong.opacity(0.8f) : f.t.bg;
    auto bar = ui::div()
                   .id("title-bar")
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .flex_none()
                   .h(ui::px(44))
                   .px_(ui::px(8))
                   .border_b(1)
                   .border_color(border)
                   .child(std::move(left))
                   .child(std::move(right));
    // The theme switch is not a child of the bar; the caller has to place it.
    return { bar.take(), std::move(theme) };
}

ui::Div theme_choice(Frame& f, settings::ThemeMode value, settings::ThemeMode current)
{
    bool on = value == current;
    auto name = settings::spelling(value);
    std::string label = value == settings::ThemeMode::system ? "System"
        : value == settings::ThemeMode::light                ? "Light"
                                                             : "Dark";
    auto d = ui::div()
                 .id("theme-" + std::string(name))
                 .flex()
                 .flex_1()
                 .justify_center()
                 .py(ui::px(3))
                 .px_(ui::rems(0.5f))
                 .rounded(6)
                 .cursor(ui::CursorStyle::PointingHand);
    if (on)
        d.bg(f.t.surface).text_color(f.t.text);
    else
        d.text_color(f.t.text_muted).hover_text(f.t.text);
    d.child(std::move(label));
    // The handler carries the finished command with the mode fixed here, so it needs no frame at
    // the press.
    settings::SettingChange change { settings::SettingChange::Theme { value } };
    d.on_click(on_click(f.link, command(model::Command::SetSetting { change })));
    return d;
}

// index counts from 0 and is the chapter's place in the active session's list. It makes the id and
// goes into JumpChapter, while the reader sees one more: index 0 gives "chapter-0", numbered 1.
ui::Div chapter_row(Frame& f, std::size_t index, model::Chapter const& chapter, bool current)
{
    auto d = ui::div()
                 .id("chapter-" + std::to_string(index))
                 .flex_row()
                 .items_center()
                 .gap(ui::px(8))
                 .min_h(ui::px(28))
                 .px_(ui::px(8))
                 .rounded(6)
                 .cursor(ui::CursorStyle::PointingHand)
                 .text_size(f.sz(13))
                 .hover_bg(f.t.hover);
    if (current)
        d.bg(f.t.hover);
    d.child(ui::div()
                .w(ui::px(20))
                .flex_none()
                .text_size(f.sz(11.5f))
                .text_color(current ? f.t.accent : f.t.text_faint)
                .child(std::to_string(index + 1)));
    d.child(ui::div()
                .flex_1()
                .min_w(ui::px(0))
                .truncate()
                .text_color(current ? f.t.text : f.t.text_muted)
                .child(chapter.title));
    d.on_click(on_click(f.link, command(model::Command::JumpChapter { index }, Feedback::toast())));
    return d;
}

// Finds the chapter being read: the last one whose message sits at or above the topmost item in
// view. There is none without chapters, or when the view starts above the first chapter's message.
// Each chapter tried costs a search through keys.
std::optional<std::size_t> current_chapter(Frame& f)
{
    auto const& st = f.state.transcript;
    // A position in keys is compared with this item index, so keys must run in step with the
    // list's items.
    std::size_t first = st.list.logical_scroll_top().item;
    auto const& keys = st.keys;
    auto const& chapters = f.rooms.active_session().chapters();
    // Walking backwards makes the first hit the latest chapter, and testing before the decrement
    // ends the loop at 0 without the unsigned i wrapping into the body. With messages at items 0,
    // 4 and 9 and item 6 on top, 9 fails, 4 passes and 1 is returned, which chapter_row numbers 2.
    for (std::size_t i = chapters.size(); i-- > 0;) {
        auto at = std::find(keys.begin(), keys.end(), chapters[i].message_id);
        // A chapter whose message has no key is passed over, and the search goes on to the one
        // before it.
        if (at != keys.end() && static_cast<std::size_t>(at - keys.begin()) <= first)
            return i;
    }
    return std::nullopt;
}

}
