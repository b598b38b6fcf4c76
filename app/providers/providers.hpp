#pragma once

// The providers dialog: the model providers the engine knows, a search over them, and the masked
// field through which one provider's API key is given to the engine. The room keeps the list and
// the dialog's texts (state.hpp), written by its jobs' answers and its fields alone, and its two
// fields. The key lives only in the key field, the set_provider_key command and the save's worker.

#include <app/core/editing.hpp>
#include <app/core/services.hpp>
#include <app/providers/state.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace views {
struct Frame;
}

namespace providers {

class Providers {
public:
    // Opens the dialog (a dialog open already keeps its fields), clears its texts and asks the
    // engine for the list; other overlays are the caller's.
    void open(Services&, RootCx&);
    // Closes it and gives the focus back; false when it was not open.
    bool close(Services&);
    // Asks the engine for the list on a worker; without an engine only marks it loading.
    void load(Services&);
    // Opens the key field for one provider, in place of any other's.
    void start_key_entry(Services&, std::string id, RootCx&);
    // Drops the key field and its text; the focus goes to the search field.
    void end_key_entry(Services&);
    // The key field's text, trimmed, as a set_provider_key command; an empty one is refused.
    void save_key_field(Services&, ui::Window&, RootCx&);
    // Its command: stores the key on a worker, which reads the list again after a success; a
    // refusal leaves the dialog as it was.
    base::json::Value run(Services&, model::Command::SetProviderKey&, ui::Window&, RootCx&);
    // Applies a worker's answer; true when a key was stored, so the models are read again.
    bool answered(Services&, ProvidersMsg);

    bool is_open() const { return m_state.dialog.open; }
    // The providers as last listed, which the settings panel shows too.
    std::vector<qvx_api::ProviderInfo> const& list() const { return m_state.list; }
    ProvidersState const& state() const { return m_state; }
    // Its part of the automation snapshot, "providers": the list, nothing of the dialog.
    void write_snapshot(base::json::Object&) const;

    // Where the focus goes as the dialog opens: the key field, else the search field.
    std::optional<ui::FocusHandle> focus_target(RootCx&) const;
    bool has_key_field() const { return m_key.has_value(); }
    // The dialog, none while it is closed (view.cpp).
    std::optional<ui::AnyElement> dialog(views::Frame&);

private:
    friend struct Testing; // the tests' and the screens' way to set a state directly
    base::Expected<void> set_key(Services&, std::string provider, std::string key);
    Editing search_field(Services&, RootCx&);
    // The dialog's parts (view.cpp): a provider's row, and the key entry under it.
    ui::AnyElement provider_row(views::Frame&, qvx_api::ProviderInfo const&, std::size_t index);
    ui::AnyElement key_row(views::Frame&, qvx_api::ProviderInfo const&);
    Editing key_field(Services&, std::string id, RootCx&);

    ProvidersState m_state;
    std::optional<Editing> m_search;
    std::optional<Editing> m_key;
    // A focus move inside the open dialog, carried out by its next frame.
    bool m_focus_pending = false;
};

}
