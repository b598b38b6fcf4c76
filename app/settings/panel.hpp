#pragma once

// The settings room: the panel, a tab list and one page per tab, drawn each frame from the view
// model. A switch or a choice runs set_setting, a model row set_model, a permission row
// set_permission_mode, and the three manage buttons close the panel and open their dialog. Whether
// it is open is the overlay store's; the panel keeps its selected tab and the focus its panel takes.
// The room runs the settings' commands, and alone writes the eight settings of the view model.

#include <app/settings/rows.hpp>

#include <app/core/services.hpp>

#include <base/json/value.hpp>

#include <ui/div.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <optional>
#include <utility>

namespace views {
struct Frame;
}

namespace settings {

class Panel {
public:
    explicit Panel(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    // The selected tab: General in a new window, kept while the panel is closed.
    settings_view::Tab tab() const { return m_tab; }
    void select(settings_view::Tab tab) { m_tab = tab; }
    // The panel's own handle, where the focus goes as it opens.
    ui::FocusHandle const& focus_target() const { return m_focus; }
    // The panel over its backdrop, none while it is closed.
    std::optional<ui::AnyElement> render(views::Frame&);

    // Its commands (commands.cpp): a setting's change, the transcript view chosen.
    base::json::Value run(Services&, model::Command::SetSetting&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::SetTranscriptView&, ui::Window&, RootCx&);

private:
    // Stores the change, saved when the value changed (commands.cpp).
    void apply(Services&, SettingChange const&, ui::Window&);
    // The list of tabs down the panel's side, each selecting its page (panel.cpp).
    ui::Div tab_list(views::Frame&);

    ui::FocusHandle m_focus;
    settings_view::Tab m_tab = settings_view::Tab::general;
};

}
