// The providers dialog: the header, the search row, the status line and the provider rows, one of
// which may hold the masked key field with its Save and Cancel.

#include <app/providers/providers.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

namespace providers {

namespace {

    using model::Command;
    using views::command;
    using views::Frame;
    using views::Handler;
    namespace dialog = views::dialog;

    // Tab walks the search field (800), then the rows' controls, then the close button.
    constexpr std::uint32_t rows_order = 801;
    // The rows' controls all share 801, so a longer list never reaches this value. The close
    // button therefore comes last by Tab although it is drawn in the header.
    constexpr std::uint32_t close_order = 899;

    // Every button of the dialog: fixed height, padded, rounded, tinted on hover; reached by Tab.
    ui::Div dialog_button(
        Frame& f, std::string id, std::string text, bool primary, bool enabled, Handler handler)
    {
        auto b = ui::div()
                     .id(id)
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .h(ui::px(28))
                     .px_(ui::px(12))
                     .rounded(6)
                     .border(1)
                     .text_size(f.sz(12.5f))
                     .whitespace_nowrap()
                     .cursor(ui::CursorStyle::PointingHand)
                     .child(text);
        if (primary)
            b.bg(f.t.accent)
                .border_color(f.t.accent)
                .text_color(ui::Hsla { 0, 0, 1, 1 })
                .hover_bg(f.t.accent_text);
        else
            b.bg(f.t.surface_muted).border_color(f.t.border).text_color(f.t.text).hover_bg(f.t.hover);
        // Disabling only dims the button. Its handler is still attached below, so an action that
        // must not run has to be guarded in the handler, as Save does in `key_row()`.
        if (!enabled)
            b.opacity(0.5f);
        return views::control(std::move(b), f, id, std::string(a11y::role::button), std::move(text),
            rows_order, std::move(handler));
    }

}

namespace {

    // The header: title, subtitle and a close button the keyboard reaches too.
    ui::AnyElement header(Frame& f, dialog::Spec const& spec, Handler const& close)
    {
        auto close_id = std::string("providers-close");
        auto close_button = views::control(controls::icon_button_sized(close_id, f.t, 26)
                                               .text_size(ui::px(16))
                                               .text_color(f.t.text_faint)
                                               .child(std::string("\u00d7")),
            f, close_id, std::string(a11y::role::button), "Close", close_order, close);
        auto titles = ui::div()
                          .flex_col()
                          .gap(ui::px(2))
                          .min_w(ui::px(0))
                          .child(ui::div()
                                     .text_size(f.sz(15))
                                     .font_weight(600)
                                     .text_color(f.t.text)
                                     .child(spec.title)
                                     .take())
                          .child(ui::div()
                                     .text_size(f.sz(12.5f))
                                     .text_color(f.t.text_muted)
                                     .child(std::string("Connect a model provider with its API key."))
                                     .take());
        return ui::div()
            .flex_row()
            .flex_none()
            .items_start()
            .justify_between()
            .px_(ui::px(20))
            .pt(ui::px(18))
            .pb(ui::px(10))
            .child(titles.take())
            .child(close_button.take())
            .take();
    }

    ui::AnyElement search(Frame& f, Editing const& field)
    {
        // The row keeps its height when the dialog runs short of space, as do the header and the
        // status line.
        return ui::div()
            .flex_col()
            .flex_none()
            .px_(ui::px(20))
            .pb(ui::px(8))
            .child(dialog::search_row(f, "providers-search", "Search providers", field)
                       .px_(ui::px(10))
                       .rounded(8)
                       .border(1)
                       .border_color(f.t.border)
                       .take())
            .take();
    }

    // The status line: the error, else the save under way, else the notice, else the first load.
    std::optional<ui::AnyElement> status_line(Frame& f, ProvidersState const& s)
    {
        auto const& d = s.dialog;
        std::optional<std::string> status;
        auto tone = f.t.text_muted;
        // The order of these branches decides what shows when several are set. `begin_save()`
        // clears the error and the notice, so a new save is announced at once instead of staying
        // hidden behind an old refusal.
        if (d.error) {
            status = *d.error;
            tone = f.t.danger;
        } else if (d.saving) {
            // `name_of()` falls back to the id, so the line still names a provider that is not in
            // the list.
            status = "Saving the key for " + s.name_of(*d.saving) + "\u2026";
        } else if (d.notice) {
            status = *d.notice;
            // Asked only while there are no entries, so loading again over a filled list shows no
            // such line.
            tone = f.t.success;
        } else if (d.loading && s.list.empty()) {
            status = "Loading\u2026";
        }
        if (!status)
            return std::nullopt;
        // The same text is drawn and given as the label, so the two cannot drift apart.
        return views::labelled(ui::div()
                                   .id("providers-status")
                                   .flex_none()
                                   .px_(ui::px(20))
                                   .pb(ui::px(8))
                                   .text_size(f.sz(12.5f))
                                   .text_color(tone)
                                   .child(*status),
            f, "providers-status", std::string(a11y::role::status), *status)
            .take();
    }

    // A provider's name and id, and the pill and buttons at its end.
    ui::Div provider_text(Frame& f, qvx_api::ProviderInfo const& p)
    {
        return dialog::row_text(2)
            .child(ui::div()
                       .truncate()
                       .text_size(f.sz(13))
                       .font_weight(500)
                       .text_color(f.t.text)
                       .child(p.name)
                       .take())
            .child(style::caption(f.t, 11.5f, style::Tone::faint).truncate().child(p.id).take());
    }

    // Yields an empty block while the key is being typed, since Save and Cancel in `key_row()`
    // take over. Otherwise a connected provider gets the pill and Replace key, and an unconnected
    // one gets Connect; both buttons run the same `entry` handler.
    ui::Div provider_end(Frame& f, qvx_api::ProviderInfo const& p, bool keying, Handler const& entry)
    {
        // The block does not shrink, so a long provider name is truncated before the buttons are
        // squeezed.
        auto end = ui::div().flex_row().flex_none().items_center().gap(ui::rems(0.5f));
        if (!keying && p.connected) {
            end.child(ui::div()
                          .px_(ui::px(8))
                          .py(ui::px(2))
                          .rounded_full()
                          .bg(f.t.success_bg)
                          .text_color(f.t.success_text)
                          .text_size(f.sz(11))
                          .child(std::string("Connected"))
                          .take());
            end.child(dialog_button(f, "provider-rekey-" + p.id, "Replace key", false, true, entry).take());
        } else if (!keying) {
            end.child(dialog_button(f, "provider-connect-" + p.id, "Connect", true, true, entry).take());
        }
        return end;
    }

}

// The key entry under a provider's line: the masked field, Save and Cancel.
ui::AnyElement Providers::key_row(Frame& f, qvx_api::ProviderInfo const& p)
{
    // `m_key` must be set here, because it is dereferenced without a check; `provider_row()` tests
    // it before calling.
    auto const& d = m_state.dialog;
    auto key_id = "provider-key-" + p.id;
    // The text field brings its own focus handle. It is passed on under the id of the labelled
    // wrapper below and with the rows' Tab order, so both calls must use the same `key_id`.
    views::adopt(f, key_id, rows_order, m_key->field.read(f.cx).focus_handle);
    // A zero basis and a zero minimum width let the field take just the room the two buttons
    // leave, however long its content is.
    auto field = views::labelled(ui::div()
                                     .id(key_id)
                                     .flex_grow(1)
                                     .flex_shrink(1)
                                     .flex_basis(ui::px(0))
                                     .min_w(ui::px(0))
                                     .text_size(f.sz(13))
                                     .child(ui::ViewElement(ui::view(m_key->field))),
        f, key_id, std::string(a11y::role::input), "API key for " + p.name);
    // An empty `saving` equals no id, so the button is dimmed only while this provider's own key
    // is being stored.
    bool saving_this = d.saving == p.id;
    auto save = [this](Services& root, ui::Window& w, RootCx& rcx) {
        // Checked when the handler runs, not when the row is drawn, because the dimmed button
        // still reacts. It refuses to start a second save while one for any provider is under way.
        if (!m_state.dialog.saving)
            save_key_field(root, w, rcx);
        root.publish(w, rcx);
    };
    auto cancel = [this](Services& root, ui::Window& w, RootCx& rcx) {
        end_key_entry(root);
        w.refresh();
        root.publish(w, rcx);
    };
    return ui::div()
        .flex_row()
        .items_center()
        .gap(ui::rems(0.5f))
        .px_(ui::px(12))
        .pb(ui::px(10))
        .child(field.take())
        .child(dialog_button(f, "provider-save-" + p.id, "Save", true, !saving_this, save).take())
        .child(dialog_button(f, "provider-cancel-" + p.id, "Cancel", false, true, cancel).take())
        .take();
}

ui::AnyElement Providers::provider_row(Frame& f, qvx_api::ProviderInfo const& p, std::size_t index)
{
    auto const& d = m_state.dialog;
    // Both are needed: `editing` picks the row, and `key_row()` dereferences `m_key`.
    bool keying = d.editing == p.id && m_key;
    auto text = provider_text(f, p);
    // The id is copied into the handler because `p` points into the list, which a later answer may
    // replace before the button is pressed. The room itself is held by a bare `this` and must
    // outlive the handler.
    auto entry = [this, id = p.id](Services& root, ui::Window& w, RootCx& rcx) {
        start_key_entry(root, id, rcx);
        w.refresh();
        root.publish(w, rcx);
    };
    auto end = provider_end(f, p, keying, entry);
    auto line = dialog::card_row(f, "provider-line-" + p.id, 0, std::move(text), std::move(end));
    auto row = ui::div().id("provider-" + p.id).flex_col().child(line.take());
    // A line goes between rows, so the first one shown has none above it.
    if (index > 0)
        row.border_t(1).border_color(f.t.border);
    if (keying) {
        row.bg(f.t.hover);
        row.child(key_row(f, p));
    }
    // The connection is put in words, as in "Acme, connected". This also keeps it available while
    // the key field is open and the pill is not drawn.
    return views::labelled(std::move(row), f, "provider-" + p.id, std::string(a11y::role::row),
        p.name + (p.connected ? ", connected" : ", not connected"))
        .take();
}

// Builds the dialog anew from the records for each call. It gives nothing when the dialog is
// closed or has no search field, which also protects the dereference of `m_search` further down.
std::optional<ui::AnyElement> Providers::dialog(Frame& f)
{
    auto const& d = m_state.dialog;
    if (!d.open || !m_search)
        return std::nullopt;
    // The flag is cleared as it is read, so focus is moved once and later frames leave it where
    // the user put it. A request made while the dialog is closed waits, because the return above
    // comes first.
    if (std::exchange(m_focus_pending, false))
        if (auto target = focus_target(f.cx))
            f.window.focus(*target);

    dialog::Spec spec {
        .name = "providers", .key_context = "Providers", .title = "Providers", .width = 520, .top = 72
    };
    // One handler serves the panel, the header's button and the frame, so each way of closing runs
    // the same command.
    auto close = command(Command::CloseProviders {});
    auto panel = dialog::panel<actions::CloseProviders>(f, spec, close);
    panel = dialog::tab_within(std::move(panel), f, "provider");
    panel.child(header(f, spec, close));
    panel.child(search(f, *m_search));
    if (auto status = status_line(f, m_state))
        panel.child(std::move(*status));

    auto items = dialog::body(spec.name, 420);
    auto shown = ui::div().id("providers-list").flex_col();
    // These point into `m_state.list`, so the list must not change until the rows are built.
    auto visible = m_state.visible(d.query);
    if (visible.empty()) {
        // Before the first answer the body stays blank and the status line speaks for it.
        // Afterwards an empty list is told apart from a search that dropped every entry.
        if (d.loaded)
            shown.child(dialog::empty_card(
                f, m_state.list.empty() ? "The server lists no providers." : "No providers match.")
                            .take());
    } else {
        auto list = dialog::card(f);
        std::size_t index = 0;
        // The index counts shown rows, not positions in the stored list, so the first match has no
        // line above it whatever the search removed.
        for (auto const* p : visible)
            list.child(provider_row(f, *p, index++));
        shown.child(list.take());
    }
    items.child(shown.take());
    // Only the rows go into the scrolling part; the header, search and status line were added to
    // the panel directly and stay in place.
    panel.child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
