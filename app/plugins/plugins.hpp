#pragma once

// The plugins and skills dialog: the installed plugins with their switch and removal, the
// project's skills under a filter, and the load of the engine's command catalogue it refreshes.
// The plugins, skills and the dialog's open flag, pending removal and error are the view model's
// (app/model/plugins.hpp); the dialog keeps its filter field and the folder the catalogue was
// last loaded for.

#include <app/core/editing.hpp>
#include <app/core/services.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <string>

namespace views {
struct Frame;
}

namespace plugins {

class Plugins {
public:
    // Loads the installed plugins and the command catalogue for the active project, each on a
    // worker, and asks for the MCP statuses after them. Nothing without an engine.
    void load_catalog(Services&);
    // The dialog opens (the shell has closed what it replaces): a new filter unless it is open
    // with one, its error and waiting removal cleared, the catalogue loaded.
    void open(Services&, RootCx&);
    // The row changes at once; the engine's answer reloads the catalogue.
    void set_enabled(Services&, std::string const& name, bool enabled);
    void remove(Services&, std::string const& name);
    // The jobs' answers, on the UI thread.
    void loaded(Services&, Msg::Plugins&);
    void changed(Services&, Msg::PluginChanged&);
    // The publish step: the catalogue is loaded again once the active project is another.
    void publish(Services&);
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
    Editing filter_field(Services&, RootCx&);

    std::optional<Editing> m_filter;
    // The folder the catalogue was last loaded for.
    std::optional<std::string> m_catalog_folder;
};

}
