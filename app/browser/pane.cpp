// The browser pane: the front session's tab strip, back, forward, reload and the address field, a
// badge for a fixed page size, then the page: an empty state, the live web view placed over the
// page area, or the page read as text.

#include <app/browser/reader_view.hpp>
#include <app/browser/tabs.hpp>
#include <app/core/url.hpp>
#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>
#include <app/model/resize.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/element.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>

namespace browser {

namespace {

    using views::Frame;
    using views::Handler;

    constexpr char const* placeholder = "Search or type a URL";

    // One of the pane's toolbar buttons: an icon, its label for the keyboard and the element list,
    // and the command it runs; greyed, and without a pointer, when it has nothing to do.
    struct ToolbarButton {
        std::string id;
        icons::Icon icon;
        std::string label;
        std::uint32_t order = 0;
        bool enabled = true;
        bool label_as_tooltip = false;
    };

    ui::Div toolbar_button(Frame& f, ToolbarButton b, Handler command)
    {
        auto look = ui::div()
                        .id(b.id)
                        .flex_none()
                        .w(ui::px(30))
                        .h(ui::px(30))
                        .rounded(7)
                        .flex()
                        .items_center()
                        .justify_center();
        if (b.enabled)
            look.hover_bg(f.t.hover)
                .cursor(ui::CursorStyle::PointingHand)
                .child(icons::icon(b.icon, f.t.text_muted, 16));
        else
            look.child(icons::icon(b.icon, f.t.text_faint.opacity(0.5f), 16));
        if (b.label_as_tooltip)
            look.tooltip(controls::tooltip(b.label, f.t));
        return views::control(
            std::move(look), f, b.id, "button", std::move(b.label), b.order, std::move(command));
    }

    ui::AnyElement empty_state(Frame& f)
    {
        return ui::div()
            .flex_col()
            .flex_grow(1)
            .flex_shrink(1)
            .flex_basis(ui::px(0))
            .items_center()
            .justify_center()
            .gap(ui::px(6))
            .child(icons::icon(icons::Icon::Globe, f.t.text_faint, 28))
            .child(ui::div().mt(ui::px(8)).text_size(f.sz(15)).text_color(f.t.text).child("Browse the web"))
            .child(ui::div()
                       .text_size(f.sz(13))
                       .text_color(f.t.text_muted)
                       .child("Search, or type a URL to open a site."))
            .take();
    }

    // Above the page read as text where the page engine could not start here (its library or GTK's
    // missing): what is missing, in the loader's words.
    ui::AnyElement engine_missing(Frame& f, base::Error const& error)
    {
        auto& t = f.t;
        auto bar = ui::div()
                       .flex()
                       .flex_none()
                       .items_center()
                       .gap(ui::px(8))
                       .min_h(ui::px(38))
                       .pl(ui::px(12))
                       .pr(ui::px(12))
                       .border_b(1)
                       .border_color(t.border_strong.opacity(0.8f))
                       .text_size(f.sz(13))
                       .text_color(t.text_muted)
                       .child(icons::icon(icons::Icon::TriangleAlert, t.danger, 14))
                       .child(ui::div().flex_grow(1).min_w(ui::px(0)).child(error.text()));
        return views::labelled(std::move(bar), f, "browser-engine-missing", "status", error.text()).take();
    }

    std::string badge_text(webview::Viewport const& v, std::shared_ptr<webview::Web> const& web)
    {
        auto dims = std::to_string(std::llround(v.width)) + " × " + std::to_string(std::llround(v.height));
        if (web && web->shown() && web->zoom() < 0.99)
            dims += " · " + std::to_string(std::llround(web->zoom() * 100)) + "%";
        return dims;
    }

    // Above a page whose process does not answer, or was ended: what is wrong and the way out.
    ui::AnyElement not_answering(Frame& f, Handler reload_page, std::string const& id = "browser-stuck",
        std::string const& said = "This page is not answering.")
    {
        auto& t = f.t;
        auto reload = ui::div()
                          .id(id + "-reload")
                          .flex_none()
                          .h(ui::px(26))
                          .pl(ui::px(10))
                          .pr(ui::px(10))
                          .rounded(6)
                          .flex()
                          .items_center()
                          .bg(t.surface)
                          .hover_bg(t.hover)
                          .cursor(ui::CursorStyle::PointingHand)
                          .text_size(f.sz(12.5f))
                          .text_color(t.text)
                          .child("Reload");
        auto button = views::control(
            std::move(reload), f, id + "-reload", "button", "Reload the page", 705, std::move(reload_page));
        return ui::div()
            .id(id)
            .flex()
            .flex_none()
            .items_center()
            .gap(ui::px(8))
            .h(ui::px(38))
            .pl(ui::px(12))
            .pr(ui::px(8))
            .border_b(1)
            .border_color(t.border_strong.opacity(0.8f))
            .text_size(f.sz(13))
            .text_color(t.text_muted)
            .child(icons::icon(icons::Icon::TriangleAlert, t.danger, 14))
            .child(ui::div().flex_grow(1).min_w(ui::px(0)).truncate().child(said))
            .child(std::move(button))
            .take();
    }

    // One of the dialog's answers, as the reload offer looks.
    ui::AnyElement dialog_button(
        Frame& f, std::string const& id, std::string label, std::uint32_t order, bool primary, Handler answer)
    {
        auto& t = f.t;
        auto look = ui::div()
                        .id(id)
                        .flex_none()
                        .h(ui::px(26))
                        .pl(ui::px(10))
                        .pr(ui::px(10))
                        .rounded(6)
                        .flex()
                        .items_center()
                        .bg(primary ? t.accent : t.surface)
                        .hover_bg(t.hover)
                        .cursor(ui::CursorStyle::PointingHand)
                        .text_size(f.sz(12.5f))
                        .text_color(primary ? t.bg : t.text)
                        .child(label);
        return views::control(std::move(look), f, id, "button", std::move(label), order, std::move(answer))
            .take();
    }

    // Runs a command the way every control does: the browser kept in step, then publish.
    void send(Services& s, model::Command c, ui::Window& w, RootCx& cx)
    {
        (void)s.dispatch(std::move(c), Feedback::silent(), w, cx);
    }

}

// A prompt's answer, its default text in the field at first; Enter answers, Escape dismisses.
ui::AnyElement Tabs::prompt_field(Frame& f, std::string const& text)
{
    auto& t = f.t;
    auto tab = m_active;
    // One field, the front tab's: another tab's prompt starts from its own default text.
    if (m_dialog_field && m_dialog_field->target != std::to_string(tab))
        m_dialog_field.reset();
    if (!m_dialog_field) {
        auto field = f.cx.app().new_entity<text_field::TextField>(
            [&](text_field::TextField::Cx& fcx) { return text_field::TextField::new_(fcx, text); });
        m_dialog_field = Editing { std::to_string(tab), field, {} };
        m_dialog_field->subscriptions.push_back(
            f.cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
                [this, tab, link = f.link](ui::Entity<text_field::TextField>&,
                    text_field::TextFieldEvent const& event, ui::App& app) {
                    bool submit = std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value);
                    bool cancel = std::holds_alternative<text_field::TextFieldEvent::Cancel>(event.value);
                    auto* window = app.window();
                    if (!window || (!submit && !cancel))
                        return;
                    (void)link.update(app, [&](Services& root, RootCx& cx) {
                        answer_dialog(app, tab, submit);
                        root.publish(*window, cx);
                    });
                }));
    }
    views::adopt(f, "browser-dialog-text", 707, m_dialog_field->field.read(f.cx.app()).focus_handle);
    return views::labelled(ui::div()
                               .h(ui::px(30))
                               .pl(ui::px(8))
                               .pr(ui::px(8))
                               .flex()
                               .items_center()
                               .rounded(6)
                               .bg(t.bg)
                               .child(ui::div().flex_grow(1).min_w(ui::px(0)).child(
                                   ui::ViewElement(ui::view(m_dialog_field->field)))),
        f, "browser-dialog-text", "input", "Answer")
        .take();
}

namespace {

    // A page's message may run to megabytes: the bar shows its start, a few lines high and
    // scrolled within, so that the answers below it stay in view and a frame lays out little.
    constexpr std::size_t shown_chars = 2000;

    std::string shown_message(webview::Dialog const& dialog)
    {
        if (dialog.kind == "beforeunload" && dialog.message.empty())
            return "Leave this page? What you changed may not be saved.";
        auto start = base::text::first_chars(dialog.message, shown_chars);
        if (start.size() == dialog.message.size())
            return dialog.message;
        return std::string(start) + "\u2026";
    }

}

// Above a page whose script waits on a dialog: its message and the answers, a prompt's with its
// field; the page itself stays as it was.
ui::AnyElement Tabs::dialog_bar(Frame& f, webview::Dialog const& dialog)
{
    auto& t = f.t;
    auto tab = m_active;
    auto answer = [this, tab](bool accept) {
        return [this, tab, accept](Services& root, ui::Window& w, RootCx& cx) {
            answer_dialog(cx.app(), tab, accept);
            root.publish(w, cx);
        };
    };
    bool asks = dialog.kind != "alert";
    std::string message = shown_message(dialog);
    auto bar = ui::div()
                   .flex_col()
                   .flex_none()
                   .gap(ui::px(8))
                   .p(ui::px(12))
                   .border_b(1)
                   .border_color(t.border_strong.opacity(0.8f))
                   .bg(t.surface.opacity(0.6f))
                   .text_size(f.sz(13))
                   .text_color(t.text)
                   .child(ui::div().text_size(f.sz(12)).text_color(t.text_muted).child("The page asks:"))
                   .child(ui::div()
                              .id("browser-dialog-message")
                              .flex_none()
                              .max_h(ui::px(f.t.scaled(13) * 7.5f))
                              .overflow_y_scroll()
                              .child(message));
    if (dialog.kind == "prompt")
        bar.child(prompt_field(f, dialog.text));
    auto buttons = ui::div().flex().gap(ui::px(8)).justify_end();
    if (asks)
        buttons.child(dialog_button(f, "browser-dialog-cancel",
            dialog.kind == "beforeunload" ? "Stay" : "Cancel", 708, false, answer(false)));
    buttons.child(dialog_button(
        f, "browser-dialog-ok", dialog.kind == "beforeunload" ? "Leave" : "OK", 709, true, answer(true)));
    bar.child(std::move(buttons));
    return views::labelled(std::move(bar.id("browser-dialog")), f, "browser-dialog", "dialog", message)
        .take();
}

Editing Tabs::address_field(Services& s, RootCx& cx)
{
    std::string url = m_front ? m_front->url : std::string();
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& fcx) {
        auto f = text_field::TextField::new_(fcx, url);
        f.placeholder = placeholder;
        f.frameless = true; // the address box draws the frame
        return f;
    });
    Editing e { "", field, {} };
    // The tabs live in the root, which the link reaches only while it lives.
    e.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [this, link = s.link()](
            ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& event, ui::App& app) {
            auto* window = app.window();
            if (!window)
                return;
            (void)link.update(
                app, [&](Services& root, RootCx& rcx) { address_event(root, event, *window, rcx); });
        }));
    return e;
}

void Tabs::address_event(Services& s, text_field::TextFieldEvent const& event, ui::Window& w, RootCx& cx)
{
    if (std::holds_alternative<text_field::TextFieldEvent::Changed>(event.value)) {
        m_address_typed = true;
        return;
    }
    if (auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&event.value)) {
        m_address_typed = false;
        auto url = normalize_url(submit->text);
        if (url) {
            send(s, model::Command::OpenBrowser { std::move(*url) }, w, cx);
            return;
        }
        if (!m_front)
            m_front = BrowserState {};
        m_front->status = PageStatus::error;
        m_front->message = url.error().text();
        s.publish(w, cx);
    } else if (std::holds_alternative<text_field::TextFieldEvent::Cancel>(event.value)) {
        m_address_typed = false;
        m_url_synced = false;
        cx.notify();
    }
}

ui::AnyElement Tabs::live_page(Frame& f, bool visible)
{
    auto web = m_web;
    auto page = ui::div()
                    .id("browser-page")
                    .flex_grow(1)
                    .flex_shrink(1)
                    .flex_basis(ui::px(0))
                    .min_h(ui::px(0))
                    .w_full()
                    .bg(f.t.bg);
    ui::LayoutStyle fill;
    fill.position = ui::Position::Absolute;
    fill.inset = ui::Edges<ui::Length>::all(ui::px(0));
    auto surface = ui::canvas(nullptr, [web, visible](ui::Bounds b, ui::Window& w, ui::App&) {
        if (!web)
            return;
        double before = web->zoom();
        web->place(webview::Rect { b.left(), b.top(), b.size.width, b.size.height }, visible);
        // The badge shows the new percentage on the next frame.
        if (std::abs(web->zoom() - before) > 1e-6)
            w.refresh();
    });
    return std::move(page.relative().child(std::move(surface).style(fill))).take();
}

namespace {

    // A tab's close button, shown on the active tab and on a hovered one.
    ui::Div tab_close(Frame& f, TabRow const& row, std::string const& group)
    {
        auto& t = f.t;
        auto id = std::to_string(row.id);
        auto close
            = ui::div()
                  .id("browser-tab-close-" + id)
                  .flex_none()
                  .w(ui::px(20))
                  .h(ui::px(20))
                  .rounded(5)
                  .flex()
                  .items_center()
                  .justify_center()
                  .cursor(ui::CursorStyle::PointingHand)
                  .hover_bg(t.hover)
                  .tooltip(controls::tooltip("Close tab", t))
                  .child(icons::icon(icons::Icon::X, t.text_muted, 12))
                  // The close button's click stops here, so closing a tab never selects it first.
                  .on_click([](ui::ClickEvent const&, ui::Window&, ui::App& app) { app.stop_propagation(); });
        if (!row.active) {
            ui::Decoration shown;
            shown.opacity = 1.f;
            close.opacity(0.f).group_hover(group, std::move(shown));
        }
        // A tab stop after its tab, as "+" is after the last.
        return views::control(std::move(close), f, "browser-tab-close-" + id, "button",
            "Close tab " + row.title, 705, [tab = row.id](Services& root, ui::Window& w, RootCx& cx) {
                send(root, model::Command::CloseBrowserTab { tab }, w, cx);
            });
    }

    // One tab of the strip: its title and its close button.
    ui::Div tab_button(Frame& f, TabRow const& row, std::size_t count)
    {
        auto& t = f.t;
        auto group = "browser-tab-" + std::to_string(row.id);
        auto close = tab_close(f, row, group);
        auto tab = ui::div()
                       .id(group)
                       .group(group)
                       .flex()
                       .flex_none()
                       .items_center()
                       .gap(ui::px(4))
                       .h(ui::px(30))
                       .pl(ui::px(10))
                       .pr(ui::px(5))
                       .rounded(7)
                       .cursor(ui::CursorStyle::PointingHand)
                       .max_w(ui::px(count == 1 ? 300 : 190))
                       .tooltip(controls::tooltip(row.url.empty() ? row.title : row.url, t))
                       .child(ui::div()
                                  .min_w(ui::px(0))
                                  .truncate()
                                  .text_size(f.sz(13.5f))
                                  .text_color(row.active ? t.text : t.text_muted)
                                  .child(row.title))
                       .child(std::move(close));
        if (row.active)
            tab.bg(t.surface);
        else
            tab.hover_bg(t.hover);
        // A tab stop in the pane's band, in the one key no toolbar control takes: after the
        // external link, before the pane's close.
        return views::control(std::move(tab), f, group, "button", row.title, 705,
            [tab = row.id](Services& root, ui::Window& w, RootCx& cx) {
                send(root, model::Command::SelectBrowserTab { tab }, w, cx);
            });
    }

    ui::Div new_tab_button(Frame& f)
    {
        auto& t = f.t;
        auto look = ui::div()
                        .id("browser-new-tab")
                        .flex_none()
                        .w(ui::px(28))
                        .h(ui::px(28))
                        .rounded(7)
                        .flex()
                        .items_center()
                        .justify_center()
                        .cursor(ui::CursorStyle::PointingHand)
                        .hover_bg(t.hover)
                        .tooltip(controls::tooltip("New tab", t))
                        .child(icons::icon(icons::Icon::Plus, t.text_muted, 15));
        return views::control(std::move(look), f, "browser-new-tab", "button", "New tab", 705,
            [](Services& root, ui::Window& w, RootCx& cx) {
                send(root, model::Command::NewBrowserTab {}, w, cx);
            });
    }

    // The strip of tabs and "+", scrolled across by `scroll`.
    ui::Div tab_strip(Frame& f, std::vector<TabRow> const& rows, ui::ScrollHandle const& scroll)
    {
        auto strip = ui::div()
                         .id("browser-tabs")
                         .flex()
                         .flex_grow(1)
                         .flex_shrink(1)
                         .flex_basis(ui::px(0))
                         .min_w(ui::px(0))
                         .gap(ui::px(2))
                         .items_center()
                         .overflow_x_scroll()
                         .track_scroll(scroll)
                         // The strip only runs across: a vertical wheel moves it too, so that the last
                         // tabs and "+" can be reached with any mouse.
                         .on_scroll_wheel(
                             [handle = scroll](ui::ScrollWheelEvent const& e, ui::Window& w, ui::App& app) {
                                 auto d = e.pixel_delta(w.line_height());
                                 if (std::abs(d.y) <= std::abs(d.x))
                                     return;
                                 auto& st = handle.state();
                                 // Offsets run from 0 down to minus the overflow, as the box's own.
                                 float next = std::clamp(
                                     st.offset.x + d.y, -std::max(0.f, st.max_offset.width), 0.f);
                                 if (next == st.offset.x)
                                     return;
                                 st.offset.x = next;
                                 app.stop_propagation();
                                 w.refresh();
                             });
        for (auto const& row : rows)
            strip.child(tab_button(f, row, rows.size()));
        strip.child(new_tab_button(f));
        return strip;
    }

    // The address box around the field, which a click anywhere in it focuses.
    ui::AnyElement address_box(Frame& f, Editing const& address)
    {
        auto& t = f.t;
        auto field = address.field;
        auto field_focus = field.read(f.cx.app()).focus_handle;
        views::adopt(f, "browser-url", 703, field_focus);
        return views::labelled(
            ui::div()
                .id("browser-address")
                .flex()
                .flex_grow(1)
                .flex_shrink(1)
                .flex_basis(ui::px(0))
                .min_w(ui::px(0))
                .h(ui::px(32))
                .pl(ui::px(12))
                .pr(ui::px(12))
                .gap(ui::px(8))
                .items_center()
                .rounded(8)
                .bg(t.surface)
                .text_size(f.sz(13))
                .text_color(t.text)
                .cursor(ui::CursorStyle::IBeam)
                .relative()
                .on_click(
                    [field_focus](ui::ClickEvent const&, ui::Window& w, ui::App&) { w.focus(field_focus); })
                .child(icons::icon(icons::Icon::Globe, t.text_faint, 14))
                .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0)).child(
                    ui::ViewElement(ui::view(field)))),
            f, "browser-url", "input", "Address")
            .take();
    }

    // The size the agent gave the page, beside the address.
    ui::Div viewport_badge(Frame& f, webview::Viewport const& v, std::shared_ptr<webview::Web> const& web)
    {
        auto& t = f.t;
        return ui::div()
            .id("browser-viewport")
            .flex()
            .flex_none()
            .items_center()
            .h(ui::px(30))
            .ml(ui::px(6))
            .pl(ui::px(6))
            .pr(ui::px(6))
            .gap(ui::px(5))
            .text_size(f.sz(12.5f))
            .text_color(t.text_muted)
            .tooltip(controls::tooltip(
                "The agent set this page's size; it is shown smaller when it is larger than the pane", t))
            .child(icons::icon(icons::Icon::Monitor, t.text_faint, 14))
            .child(badge_text(v, web));
    }

}

void Tabs::frame_start(Frame& f)
{
    auto& s = f.services;
    // With the pane open a page is soon wanted: its view is made ahead, off the frame.
    if (web_in_use())
        webview::linux_::prepare_view();
    // Making a web view holds the UI thread for tens of milliseconds (its web process, its
    // window, the walk for the main window): it is made right after this frame, and the frame
    // it asks for places it.
    if (!m_web && !m_web_error && !m_web_coming && m_front && !m_front->url.empty()) {
        m_web_coming = true;
        f.cx.defer([this, link = f.link](ui::App& app) {
            (void)link.update(app, [this](Services& root, RootCx& cx) {
                m_web_coming = false;
                ensure_web(root);
                root.mark_snapshot_stale();
                cx.notify();
            });
        });
    }
    if (!m_address) {
        m_address = address_field(s, f.cx);
        m_url_synced = true;
    } else if (!m_url_synced
        && !(m_address_typed && m_address->field.read(f.cx.app()).focus_handle.is_focused(f.window))) {
        m_url_synced = true;
        m_address_typed = false;
        std::string url = m_front ? m_front->url : std::string();
        m_address->field.update(f.cx.app(),
            [&](text_field::TextField& field, text_field::TextField::Cx& fcx) { field.set_text(url, fcx); });
    }
}

// A front tab that changed (a new one, one the agent selected) is scrolled into the strip's view,
// from where the last frame laid the tabs out; one not laid out yet is, the frame after.
void Tabs::reveal_front(Frame& f, std::vector<TabRow> const& rows)
{
    if (m_strip_front == m_active)
        return;
    auto at = std::ranges::find_if(rows, [](TabRow const& r) { return r.active; });
    if (at == rows.end()) {
        m_strip_front = m_active;
        return;
    }
    auto& st = m_strip_scroll.state();
    auto i = std::size_t(at - rows.begin());
    // The strip's children are its tabs, then "+": laid out for another count of tabs, the next
    // frame has them.
    if (st.children.size() != rows.size() + 1 || st.bounds.size.width <= 0) {
        f.window.refresh();
        return;
    }
    m_strip_front = m_active;
    float left = st.children[i].left(), right = st.children[i].right(); // from the strip's own origin
    float width = st.bounds.size.width, off = st.offset.x;
    if (left < -off)
        off = -left;
    else if (right > -off + width)
        off = -(right - width);
    st.offset.x = std::clamp(off, -std::max(0.f, st.max_offset.width), 0.f);
}

// 1. The tab bar: the strip, and the buttons that open the page elsewhere and close the pane.
ui::Div Tabs::tab_bar(Frame& f, std::string const& url, ui::Hsla border)
{
    auto rows = tab_rows(m_front_session);
    reveal_front(f, rows);
    auto strip = tab_strip(f, rows, m_strip_scroll);
    auto external = toolbar_button(f,
        { .id = "browser-external",
            .icon = icons::Icon::ExternalLink,
            .label = "Open in your browser",
            .order = 704,
            .enabled = !url.empty(),
            .label_as_tooltip = true },
        [url](Services&, ui::Window&, RootCx& cx) {
            if (!url.empty())
                cx.app().open_url(url);
        });
    auto close = toolbar_button(f, { "browser-close", icons::Icon::X, "Close browser pane", 706 },
        [](Services& root, ui::Window& w, RootCx& cx) { views::close_pane(root, w, cx); });
    return ui::div()
        .flex()
        .flex_none()
        .h(ui::px(44))
        .pl(ui::px(8))
        .pr(ui::px(8))
        .gap(ui::px(2))
        .items_center()
        .border_b(1)
        .border_color(border)
        .child(std::move(strip))
        .child(std::move(external))
        .child(std::move(close));
}

// 2. The navigation row: back, forward, reload, the address and the page's size.
ui::Div Tabs::nav_row(Frame& f, BrowserState const& state, bool live, ui::Hsla border)
{
    auto const& url = state.url;
    bool back_on = live ? !url.empty() : !state.back.empty();
    bool forward_on = live ? !url.empty() : !state.forward.empty();
    auto history_button = [&](ToolbarButton b, Step step) {
        return toolbar_button(f, std::move(b), [this, step](Services& root, ui::Window& w, RootCx& cx) {
            browser_history(root, step);
            root.publish(w, cx);
        });
    };
    auto address = address_box(f, *m_address);
    auto nav
        = ui::div()
              .flex()
              .flex_none()
              .h(ui::px(48))
              .pl(ui::px(8))
              .pr(ui::px(8))
              .gap(ui::px(2))
              .items_center()
              .border_b(1)
              .border_color(border)
              .child(history_button(
                  { "browser-back", icons::Icon::ArrowLeft, "Back", 700, back_on }, Step::back))
              .child(history_button(
                  { "browser-forward", icons::Icon::ArrowRight, "Forward", 701, forward_on }, Step::forward))
              .child(history_button(
                  { "browser-reload", icons::Icon::RotateCw, "Reload", 702, !url.empty() }, Step::reload))
              .child(ui::div().flex_none().w(ui::px(4)))
              .child(std::move(address));
    if (auto v = viewport_of(m_active))
        nav.child(viewport_badge(f, *v, m_web));
    return nav;
}

ui::AnyElement Tabs::render(Frame& f, bool page_visible)
{
    auto& s = f.services;
    auto& t = f.t;
    frame_start(f);
    static BrowserState const none;
    auto const& state = m_front ? *m_front : none;
    auto const& url = state.url;
    bool live = web_in_use();
    auto border = t.border_strong.opacity(0.8f);
    auto bar = tab_bar(f, url, border);
    auto nav = nav_row(f, state, live, border);

    float width = views::shown_width(s, resize::Resizing::of_pane(model::Pane::browser));
    auto pane = ui::div()
                    .id("browser-pane")
                    .flex_col()
                    .flex_none()
                    .w(ui::px(width))
                    .h_full()
                    .border_l(1)
                    .border_color(border)
                    .bg(t.bg)
                    .font_family(std::string(t.fonts.ui))
                    .child(std::move(bar))
                    .child(std::move(nav));
    if (state.status == PageStatus::loading && !url.empty())
        pane.child(ui::div().flex_none().h(ui::px(2)).w_full().bg(t.accent.opacity(0.8f)));
    if (auto const* dialog = live ? dialog_of(m_active) : nullptr)
        pane.child(dialog_bar(f, *dialog));
    else if (live && (stuck(m_active) || ended(m_active)))
        pane.child(not_answering(
            f,
            [this](Services& root, ui::Window& w, RootCx& cx) {
                reload_page(root, m_active);
                root.publish(w, cx);
            },
            ended(m_active) ? "browser-ended" : "browser-stuck",
            ended(m_active) ? "This page used more memory than a page may, and was ended."
                            : "This page is not answering."));
    if (m_web_error && webview::linux_::ready() && !url.empty())
        pane.child(engine_missing(f, *m_web_error));
    // A page that could not load says why, as a page read as text does, in place of the last one.
    bool failed = state.status == PageStatus::error;
    if (url.empty() || failed)
        hide_page();
    if (url.empty())
        pane.child(empty_state(f));
    else if (live && !failed)
        pane.child(live_page(f, page_visible));
    else
        pane.child(reader_page(f, state));
    return views::labelled(std::move(pane), f, "browser-pane", "region", "Browser: " + page_label(state))
        .take();
}

}
