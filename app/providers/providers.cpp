// The providers dialog's fields, its opening and closing, and the two workers: the list's load and
// the key's save.

#include <app/providers/providers.hpp>

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/model/text.hpp>
#include <app/widgets/text_field.hpp>

#include <base/json/codec.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <utility>

namespace providers {

namespace {

    using text_field::TextField;
    using text_field::TextFieldEvent;

    // What a refusal may carry back of the key is cut out before the text is shown anywhere.
    std::string without_key(std::string text, std::string const& key)
    {
        // An empty string is found at every position, so without this the loop below would never
        // end.
        if (key.empty())
            return text;
        // Every occurrence is replaced, not just the first: with the key "abc", "bad abc, abc"
        // loses both.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, key.size(), "\u2022\u2022\u2022");
        return text;
    }

    // Overwrites the key's bytes before its memory goes back.
    void wipe(std::string& key)
    {
        std::fill(key.begin(), key.end(), '\0');
        key.clear();
    }

    ui::Entity<TextField> new_field(RootCx& cx, std::string placeholder, bool masked)
    {
        return cx.app().new_entity<TextField>([&](TextField::Cx& fcx) {
            auto f = TextField::new_(fcx, {});
            f.placeholder = std::move(placeholder);
            f.masked = masked;
            f.frameless = !masked; // the search row around it is its frame
            return f;
        });
    }

    // Called on the workers' threads. The list and the error's text share one return type, so both
    // outcomes travel back in the same message.
    ListOutcome listed(qvx_api::Client const& c)
    {
        auto list = c.providers();
        if (!list)
            return list.error().text();
        return std::move(*list);
    }

}

Editing Providers::search_field(Services& s, RootCx& cx)
{
    auto field = new_field(cx, "Search providers", false);
    Editing e { {}, field, {} };
    // The dialog lives in the root, which the link reaches only while it lives.
    e.subscriptions.push_back(cx.app().subscribe<TextField, TextFieldEvent>(
        field, [this, link = s.link()](ui::Entity<TextField>&, TextFieldEvent const& event, ui::App& app) {
            auto* window = app.window();
            if (!window)
                return;
            (void)link.update(app, [&](Services& root, RootCx& rcx) {
                if (auto const* changed = std::get_if<TextFieldEvent::Changed>(&event.value)) {
                    m_state.dialog.query = changed->text;
                    root.mark_snapshot_stale();
                    root.publish(*window, rcx);
                } else if (std::holds_alternative<TextFieldEvent::Submit>(event.value)) {
                    // Enter takes the first provider that the query keeps and that is not
                    // connected: with Acme first and connected, an empty query passes over it to
                    // the next. When all are connected, no entry opens.
                    auto visible = m_state.visible(m_state.dialog.query);
                    auto first = std::ranges::find_if(
                        visible, [](qvx_api::ProviderInfo const* p) { return !p->connected; });
                    if (first != visible.end())
                        start_key_entry(root, (*first)->id, rcx);
                    root.publish(*window, rcx);
                } else {
                    (void)root.dispatch(model::Command::CloseProviders {}, Feedback::silent(), *window, rcx);
                }
            });
        }));
    return e;
}

Editing Providers::key_field(Services& s, std::string id, RootCx& cx)
{
    auto field = new_field(cx, "Paste your API key", true);
    Editing e { std::move(id), field, {} };
    e.subscriptions.push_back(cx.app().subscribe<TextField, TextFieldEvent>(
        field, [this, link = s.link()](ui::Entity<TextField>&, TextFieldEvent const& event, ui::App& app) {
            auto* window = app.window();
            if (!window)
                return;
            (void)link.update(app, [&](Services& root, RootCx& rcx) {
                // A change only redraws: unlike the search's query, the key's text is not copied
                // into the state, and nothing is published.
                if (std::holds_alternative<TextFieldEvent::Changed>(event.value)) {
                    window->refresh();
                    return;
                }
                // Enter saves; the field's remaining event ends the entry and leaves the dialog
                // open, whereas in the search field it closes the dialog.
                if (std::holds_alternative<TextFieldEvent::Submit>(event.value))
                    save_key_field(root, *window, rcx);
                else
                    end_key_entry(root);
                window->refresh();
                root.publish(*window, rcx);
            });
        }));
    return e;
}

void Providers::open(Services& s, RootCx& cx)
{
    auto& d = m_state.dialog;
    d.error.reset();
    d.notice.reset();
    // A dialog already open with its search field skips this block, so opening it again keeps the
    // query and the key entry, and only clears the texts and reloads.
    if (!d.open || !m_search) {
        d.open = true;
        d.query.clear();
        d.editing.reset();
        m_key.reset();
        m_search = search_field(s, cx);
    }
    s.overlays().request(Overlay::providers, FocusRequest::open);
    load(s);
    s.mark_snapshot_stale();
    cx.notify();
}

bool Providers::close(Services& s)
{
    auto& d = m_state.dialog;
    if (!d.open)
        return false;
    // A load or save still running is not stopped by closing; its answer still reaches answered()
    // and is applied to the state.
    d.open = false;
    d.editing.reset();
    m_search.reset();
    m_key.reset();
    // A focus move asked for but not yet carried out would otherwise be left over for the next
    // opening.
    m_focus_pending = false;
    s.overlays().request(Overlay::providers, FocusRequest::close);
    s.mark_snapshot_stale();
    return true;
}

void Providers::load(Services& s)
{
    auto& d = m_state.dialog;
    // Each load takes the next number and its answer brings it back, so an answer overtaken by a
    // later load can be told apart: with loads 4 and 5 out, only 5 counts.
    auto token = ++d.load_token;
    d.loading = true;
    if (!s.client() || !s.tx())
        return; // the engine's ready message loads it
    // The worker gets its own copies of the client and the sender and touches nothing of the room;
    // the result comes back as a message for answered(). If no thread starts, the failure is
    // recorded under the same token, since no message will follow.
    if (!spawn_detached([c = *s.client(), t = *s.tx(), token]() mutable {
            t.send(Msg::ProviderAuth { ProvidersMsg { ProvidersMsg::Loaded { listed(c), token } } });
        }))
        m_state.loaded(token, std::string(no_thread_text));
}

void Providers::start_key_entry(Services& s, std::string id, RootCx& cx)
{
    auto& d = m_state.dialog;
    d.editing = id;
    d.error.reset();
    d.notice.reset();
    // An earlier field goes with its text.
    m_key = key_field(s, std::move(id), cx);
    m_focus_pending = true;
    s.mark_snapshot_stale();
    cx.notify();
}

void Providers::end_key_entry(Services& s)
{
    m_state.dialog.editing.reset();
    m_key.reset();
    // With m_key gone, focus_target now yields the search field, which is where the next frame
    // moves the focus.
    m_focus_pending = true;
    s.mark_snapshot_stale();
}

void Providers::save_key_field(Services& s, ui::Window& w, RootCx& cx)
{
    auto const& editing = m_state.dialog.editing;
    if (!editing || !m_key)
        return;
    // Trimming comes before the check, so blanks alone count as no key and send no command.
    auto key = std::string(model::trim(m_key->field.read(cx).text()));
    if (key.empty()) {
        m_state.dialog.error = "Paste an API key first.";
        w.refresh();
        return;
    }
    // A refusal reaches the command's caller only: the dialog stays as it is.
    (void)s.dispatch(model::Command::SetProviderKey { *editing, std::move(key) }, Feedback::silent(), w, cx);
    wipe(key);
    // Sent once: the field keeps no copy (nor its undo history), and another try is typed anew.
    if (m_state.dialog.saving && m_key)
        m_key->field.update(cx.app(), [](TextField& f, TextField::Cx& fcx) { f.set_text({}, fcx); });
}

base::Expected<void> Providers::set_key(Services& s, std::string provider, std::string key)
{
    // Both refusals come before begin_save, so they leave the state as it was and start no worker.
    if (!s.client() || !s.tx())
        return std::unexpected(base::Error(base::ErrorKind::unreachable, {}, "the server is not ready yet"));
    if (m_state.dialog.saving)
        return std::unexpected(base::Error(base::ErrorKind::other, {}, "a key is already being saved"));
    // Marked before the worker starts: from here until saved() is applied, the check above turns
    // away a second key.
    m_state.begin_save(provider);
    s.mark_snapshot_stale();
    auto started = spawn_detached([c = *s.client(), t = *s.tx(), provider, key = std::move(key)]() mutable {
        auto trimmed = std::string(model::trim(key));
        wipe(key);
        auto stored = c.set_auth(provider, trimmed);
        std::optional<std::string> error;
        // The text is cleaned while trimmed still holds the key; after the wipe there would be
        // nothing left to search for.
        if (!stored)
            error = without_key(stored.error().text(), trimmed);
        wipe(trimmed);
        std::optional<ListOutcome> reload;
        if (!error)
            reload = listed(c);
        t.send(Msg::ProviderAuth {
            ProvidersMsg { ProvidersMsg::Saved { provider, std::move(error), std::move(reload) } } });
    });
    // Without a worker no Saved message will come, so the failure goes through saved() here;
    // otherwise the save would stay pending and later keys would be refused.
    if (!started) {
        (void)m_state.saved(provider, std::string(no_thread_text), std::nullopt);
        return std::unexpected(base::Error(base::ErrorKind::io, {}, no_thread_text));
    }
    return {};
}

bool Providers::answered(Services& s, ProvidersMsg msg)
{
    s.mark_snapshot_stale();
    if (auto* loaded = std::get_if<ProvidersMsg::Loaded>(&msg.kind)) {
        m_state.loaded(loaded->token, std::move(loaded->result));
        return false;
    }
    auto& saved = std::get<ProvidersMsg::Saved>(msg.kind);
    if (!m_state.saved(saved.provider, std::move(saved.error), std::move(saved.reload)))
        return false;
    // The entry of the provider just connected closes; its field goes with the key it held.
    if (!m_state.dialog.editing && m_key) {
        m_key.reset();
        m_focus_pending = m_state.dialog.open;
    }
    return true;
}

base::json::Value Providers::run(Services& s, model::Command::SetProviderKey& c, ui::Window& w, RootCx&)
{
    auto started = set_key(s, std::move(c.provider), std::move(c.key));
    if (!started)
        return err(started.error().text());
    w.refresh();
    // This says only that the worker started; whether the key was stored is known later, in
    // answered().
    return ok();
}

void Providers::write_snapshot(base::json::Object& o) const
{
    base::json::Array rows;
    for (auto const& p : m_state.list)
        rows.push_back(base::json::to_value(p));
    o["providers"] = std::move(rows);
}

std::optional<ui::FocusHandle> Providers::focus_target(RootCx& cx) const
{
    // Both fields exist while a key is being entered, so the order matters: the key field has to
    // win over the search.
    if (m_key)
        return m_key->field.read(cx).focus_handle;
    if (m_search)
        return m_search->field.read(cx).focus_handle;
    return std::nullopt;
}

}
