// The settings room's commands: a change stored into the eight settings and saved.

#include <app/model/choices.hpp>
#include <app/settings/apply.hpp>
#include <app/settings/panel.hpp>

#include <app/core/reply.hpp>

#include <ui/window.hpp>

#include <variant>

namespace settings {

// Saves only when the value changed; a new transcript view also forgets the rows opened or closed by
// hand. The theme follows once it is resolved from the settings.
void Panel::apply(Services& s, SettingChange const& change, ui::Window& w)
{
    if (settings::apply(s.choices().user_settings({}), change))
        s.save();
    if (std::holds_alternative<SettingChange::TranscriptView>(change.kind))
        s.forget_opened_steps();
    w.refresh();
}

base::json::Value Panel::run(Services& s, model::Command::SetSetting& c, ui::Window& w, RootCx&)
{
    apply(s, c.change, w);
    return ok();
}

base::json::Value Panel::run(Services& s, model::Command::SetTranscriptView& c, ui::Window& w, RootCx&)
{
    apply(s, SettingChange { SettingChange::TranscriptView { c.view } }, w);
    return ok();
}

}
