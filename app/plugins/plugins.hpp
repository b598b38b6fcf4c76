#pragma once

// The plugins and skills dialog: the installed plugins with their switch and removal, the
// project's skills under a filter, and the load of the engine's command catalogue it refreshes.
// The room keeps the plugins' rows, the skills, the dialog's load, error, pending removal and
// filter text (state.hpp), its filter field and the folder the catalogue was last loaded for.

#include <app/core/editing.hpp>
#include <app/core/services.hpp>
#include <app/plugins/state.hpp>

#include <base/json/value.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace views {
struct Frame;
}

namespace plugins {

class Plugins {
public:
    // Loads the installed plugins and the command catalogue for the active project, each on a
    // worker, and asks for the MCP statuses after them. Nothing without an engine.
    void load_catalog(Services&);
    // The slash commands alone, asked again when their first load failed.
    void load_commands(Services&);
    // The dialog opens (the shell has closed what it replaces): a new filter unless it is open
    // with one, its error and waiting removal cleared, the catalogue loaded.
    void open(Services&, RootCx&);
    // The jobs' answers, on the UI thread; the command catalogue's skills.
    void loaded(Services&, Msg::Plugins&);
    void changed(Services&, Msg::PluginChanged&);
    void set_skills(std::vector<qvx_api::CommandInfo> const&);
    // Its commands: a plugin switched on or off, or removed; always {"ok": true}, a refusal shows
    // in the dialog.
    base::json::Value run(Services&, model::Command::SetPluginEnabled&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::RemovePlugin&, ui::Window&, RootCx&);
    // The plugin whose removal waits for a confirmation (its trash pressed), or none: dropped as
    // the dialog closes or another takes its place.
    void pend_removal(std::optional<std::string> name) { m_dialog.pending_removal = std::move(name); }
    void forget_removal() { m_dialog.pending_removal.reset(); }

    // The installed plugins' rows, which the settings panel shows too; the skills the filter keeps.
    std::vector<PluginRow> const& rows() const { return m_rows; }
    std::vector<Skill> const& skills() const { return m_skills; }
    PluginsDialog const& state() const { return m_dialog; }
    std::vector<Skill const*> visible_skills(std::string_view query) const;
    // Its part of the automation snapshot: "skills" and "plugins".
    void write_snapshot(base::json::Object&) const;
    // The publish step: the catalogue is loaded again once the active project is another.
    void publish(Services&);
    // Whether a catalogue load started since this was last asked, for the MCP statuses after it.
    bool take_catalogue_load() { return std::exchange(m_catalogue_load, false); }
    // The skills' filter field: the dialog is drawn only with it.
    void show_filter(Editing filter);
    std::optional<Editing> const& filter() const { return m_filter; }
    // The filter goes with the dialog (its text stays until the next opening).
    void close();
    // Where the focus goes as the dialog opens: the filter, none without it.
    std::optional<ui::FocusHandle> focus_target(RootCx&) const;
    // The dialog, none while it is closed or has no filter (view.cpp).
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    friend struct Testing; // the tests' and the screens' way to set a state directly
    Editing filter_field(Services&, RootCx&);
    // The rows in the engine's order; a removal waiting on a plugin that went is forgotten.
    void set_installed(std::vector<qvx_api::InstalledPlugin> const&);
    void set_enabled(Services&, std::string const& name, bool enabled);
    void remove(Services&, std::string const& name);
    void start_change(Services&, std::function<qvx_api::Result<void>(qvx_api::Client const&)> call);

    std::vector<Skill> m_skills;
    std::vector<PluginRow> m_rows;
    PluginsDialog m_dialog;

    std::optional<Editing> m_filter;
    // The folder the catalogue was last loaded for.
    std::optional<std::string> m_catalog_folder;
    bool m_catalogue_load = false;
};

}
