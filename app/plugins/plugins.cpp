// The plugins dialog's state: its filter field, the catalogue's load and the plugin changes.

#include <app/plugins/plugins.hpp>

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/model/filters.hpp>
#include <app/model/session_list.hpp>
#include <app/widgets/text_field.hpp>

#include <base/json/codec.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <variant>

namespace plugins {

// Keeps the dialog's rows, skills and filter on the UI thread and sends engine calls to detached
// workers, which answer with messages. A switch or removal edits the rows at once, then
// start_change runs the call and changed() reloads the catalogue whatever the outcome. The
// reload's answer reaches set_installed, which replaces the rows, so a refused change is undone by
// the engine's own list. The active folder, the client and the sender are copied before a worker
// starts, so the worker does not touch this object.
void Plugins::load_commands(Services& s)
{
    if (!s.client() || !s.tx())
        return;
    if (!spawn_detached([c = *s.client(), t = *s.tx(), folder = s.session_list().active_project()]() mutable {
            // An empty folder means no project is active and is passed as no folder at all.
            auto list = c.list_commands(folder.empty() ? std::nullopt : std::optional<std::string>(folder));
            if (!list) {
                std::fprintf(stderr, "cannot load the commands: %s\n", list.error().text().c_str());
                // The failure is sent as well as printed, so that the UI thread learns that the
                // commands are still missing.
                t.send(Msg::CatalogueFailed { Catalogue::commands });
                return;
            }
            t.send(Msg::Commands { std::move(*list) });
        }))
        std::fprintf(stderr, "cannot load the commands: %s\n", no_thread_text);
}

void Plugins::load_catalog(Services& s)
{
    if (!s.client() || !s.tx())
        return;
    // Recorded when the load starts, not when it succeeds. Otherwise publish() would start another
    // load at each step while an answer is pending or after a failure.
    m_catalog_folder = s.session_list().active_project();
    // The MCP statuses are loaded after it (the shell asks at the next publish).
    m_catalogue_load = true;
    load_commands(s);
    if (!spawn_detached([c = s.client()->with_directory(s.session_list().active_project()),
                            t = *s.tx()]() mutable { t.send(Msg::Plugins { c.plugins_installed() }); })) {
        // No worker means no answer will come, so the load is ended here the way loaded() ends a
        // failed one.
        m_dialog.loaded = true;
        m_dialog.error = base::text::fill("Could not load the plugins: {}", no_thread_text);
    }
}

namespace {

    constexpr char const* not_ready = "The server is not ready yet.";

}

// One change on a worker, answered as Msg::PluginChanged.
void Plugins::start_change(Services& s, std::function<qvx_api::Result<void>(qvx_api::Client const&)> call)
{
    // The caller must have checked the client and the sender, since both are dereferenced here;
    // set_enabled and remove do so first.
    if (!spawn_detached([c = s.client()->with_directory(s.session_list().active_project()), t = *s.tx(),
                            call = std::move(call)]() mutable {
            auto done = call(c);
            // An empty error stands for success. The message goes out in both cases because
            // changed() needs it to start the reload.
            t.send(Msg::PluginChanged { done ? std::nullopt : std::optional(std::move(done).error()) });
        }))
        m_dialog.error = base::text::fill("Could not change the plugin: {}", no_thread_text);
}

void Plugins::open(Services& s, RootCx& cx)
{
    auto& d = m_dialog;
    d.error.reset();
    d.pending_removal.reset();
    // Tested before the overlay is opened below, since afterwards is_open would hold in any case.
    // Opening the dialog again while it is up keeps the field and the text typed so far.
    if (!s.overlays().is_open(Overlay::plugins) || !m_filter) {
        d.filter.clear();
        m_filter = filter_field(s, cx);
    }
    s.overlays().open(Overlay::plugins);
    load_catalog(s);
}

Editing Plugins::filter_field(Services& s, RootCx& cx)
{
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& fcx) {
        auto f = text_field::TextField::new_(fcx, "");
        f.placeholder = "Filter skills";
        f.frameless = true; // the search row around it is its frame
        return f;
    });
    Editing e { "plugins", field, {} };
    // The subscription is stored in the Editing beside its field, so dropping the filter drops
    // both. The handler goes through the link to reach the root, which it needs for publishing and
    // dispatching.
    e.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [this, link = s.link()](
            ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& event, ui::App& app) {
            auto* window = app.window();
            if (!window)
                return;
            (void)link.update(app, [&](Services& root, RootCx& rcx) {
                // Typing stores the text and publishes so that the list is drawn under the new
                // filter. Submit changes nothing and just publishes; any other event closes the
                // dialog through the ordinary command.
                if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&event.value)) {
                    m_dialog.filter = changed->text;
                    root.publish(*window, rcx);
                } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value)) {
                    root.publish(*window, rcx);
                } else {
                    (void)root.dispatch(model::Command::ClosePlugins {}, Feedback::silent(), *window, rcx);
                }
            });
        }));
    return e;
}

void Plugins::set_enabled(Services& s, std::string const& name, bool enabled)
{
    auto& d = m_dialog;
    d.error.reset();
    // The row changes before the engine is asked and even without one, so the switch answers at
    // once. The next successful load overwrites it with the engine's state.
    for (auto& p : m_rows)
        if (p.name == name)
            p.enabled = enabled;
    if (!s.client() || !s.tx()) {
        // Set after the reset above, so an old error gives way to this one.
        d.error = not_ready;
        return;
    }
    start_change(
        s, [name, enabled](qvx_api::Client const& c) { return c.set_plugin_enabled(name, enabled); });
}

void Plugins::remove(Services& s, std::string const& name)
{
    auto& d = m_dialog;
    d.error.reset();
    d.pending_removal.reset();
    // The row goes before the answer, as in set_enabled; if the engine refuses, the reload brings
    // it back.
    std::erase_if(m_rows, [&](PluginRow const& p) { return p.name == name; });
    if (!s.client() || !s.tx()) {
        d.error = not_ready;
        return;
    }
    start_change(s, [name](qvx_api::Client const& c) { return c.remove_plugin(name); });
}

void Plugins::loaded(Services&, Msg::Plugins& m)
{
    if (!m.result) {
        // A failed load also counts as loaded, and the rows from the last good one stay under the
        // error.
        m_dialog.loaded = true;
        m_dialog.error = base::text::fill("Could not load the plugins: {}", m.result.error().text());
        return;
    }
    set_installed(*m.result);
}

void Plugins::changed(Services& s, Msg::PluginChanged& m)
{
    // The reload below leaves this error in place when it succeeds, so the refusal stays readable
    // after the row has flipped back. It is cleared by the next change or by opening the dialog.
    if (m.error)
        m_dialog.error = base::Error("Could not change the plugin", std::move(*m.error)).text();
    load_catalog(s);
}

void Plugins::publish(Services& s)
{
    // An absent folder means no load has started yet, so the first publish with a client starts
    // one. After that, only a different active project does.
    if (s.client() && (!m_catalog_folder || *m_catalog_folder != s.session_list().active_project()))
        load_catalog(s);
}

void Plugins::set_installed(std::vector<qvx_api::InstalledPlugin> const& installed)
{
    m_rows.clear();
    for (auto const& p : installed)
        m_rows.push_back({ p.name, p.version, p.description, p.enabled });
    m_dialog.loaded = true;
    // A confirmation survives a reload as long as its plugin is still listed. With "a" pending, a
    // list of a and b keeps it, and a list of b alone drops it.
    auto& pending = m_dialog.pending_removal;
    if (pending
        && std::none_of(m_rows.begin(), m_rows.end(), [&](auto const& p) { return p.name == *pending; }))
        pending.reset();
}

void Plugins::set_skills(std::vector<qvx_api::CommandInfo> const& list)
{
    m_skills = skills_of(list);
}

std::vector<Skill const*> Plugins::visible_skills(std::string_view query) const
{
    // The result points at skills instead of copying them, so use it before set_skills replaces
    // the list.
    return model::filtered(m_skills, query, &Skill::name, &Skill::description);
}

base::json::Value Plugins::run(Services& s, model::Command::SetPluginEnabled& c, ui::Window&, RootCx&)
{
    set_enabled(s, c.name, c.enabled);
    return ok();
}

base::json::Value Plugins::run(Services& s, model::Command::RemovePlugin& c, ui::Window&, RootCx&)
{
    remove(s, c.name);
    return ok();
}

void Plugins::write_snapshot(base::json::Object& o) const
{
    using base::json::to_value;
    // The snapshot holds the full lists, whatever the filter currently hides.
    base::json::Array skills;
    for (auto const& skill : m_skills)
        skills.push_back(to_value(skill));
    base::json::Array rows;
    for (auto const& row : m_rows)
        rows.push_back(to_value(row));
    o["skills"] = std::move(skills);
    o["plugins"] = std::move(rows);
}

void Plugins::show_filter(Editing filter)
{
    m_filter = std::move(filter);
}

void Plugins::close()
{
    // open() takes a missing filter as the sign to build a new field and clear the old text.
    m_filter.reset();
}

std::optional<ui::FocusHandle> Plugins::focus_target(RootCx& cx) const
{
    if (!m_filter)
        return std::nullopt;
    return m_filter->field.read(cx).focus_handle;
}

}
