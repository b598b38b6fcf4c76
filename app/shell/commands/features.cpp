// Feature commands: the settings.

#include <app/model/text.hpp>
#include <app/settings/apply.hpp>
#include <app/shell/commands/exec.hpp>
#include <app/shell/root.hpp>

#include <ui/window.hpp>

#include <algorithm>

namespace commands {

namespace {

    // Stores the change, saves when the value changed; a new transcript view also forgets the
    // rows opened or closed by hand. The theme follows once it is resolved from the settings.
    void apply_setting(Exec& e, settings::SettingChange const& change)
    {
        if (settings::apply(e.r.model.settings.user, change))
            e.r.save();
        if (std::holds_alternative<settings::SettingChange::TranscriptView>(change.kind))
            e.r.transcript.forget_opened();
        e.w.refresh();
    }

}

Value Exec::operator()(C::SetSetting& c)
{
    apply_setting(*this, c.change);
    return ok();
}

Value Exec::operator()(C::SetTranscriptView& c)
{
    apply_setting(*this, settings::SettingChange { settings::SettingChange::TranscriptView { c.view } });
    return ok();
}

}
