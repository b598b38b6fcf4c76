// The executor's frame: the popups closed before an overlay opens, then the kind's step.

#include <app/model/composer_record.hpp>
#include <app/shell/commands/exec.hpp>
#include <app/shell/commands/execute.hpp>
#include <app/shell/root.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

namespace commands {

namespace {

    bool opens_overlay(C const& c)
    {
        return c.is<C::OpenPalette>() || c.is<C::OpenHistory>() || c.is<C::OpenShortcuts>()
            || c.is<C::OpenSettings>() || c.is<C::OpenSchedules>() || c.is<C::OpenPlugins>()
            || c.is<C::OpenMcp>() || c.is<C::OpenUpdates>() || c.is<C::OpenRemote>()
            || c.is<C::OpenProviders>();
    }

    // Closes every transient popup; true when one was open.
    bool close_popups(Root& r)
    {
        // Remembers closed suggestions separately, because the last line must call close_popovers
        // first: with the operands of || swapped, open suggestions would skip that call and leave
        // the popovers up.
        bool any = false;
        if (!r.composer_record().composer().suggestions.empty()) {
            r.composer_record().dismiss_suggestions();
            any = true;
        }
        return r.composer.close_popovers(r) || any;
    }

}

base::json::Value execute(Root& r, model::Command command, ui::Window& w, ui::Context<Root>& cx)
{
    // A command that opens no overlay stops at the first operand and leaves the popups alone; a
    // redraw is asked for just when something closed.
    if (opens_overlay(command) && close_popups(r))
        w.refresh();
    // The steps take their kind by mutable reference and may move from it, which the by-value
    // command allows.
    return std::visit(Exec { r, w, cx }, command.kind);
}

Value Exec::operator()(C::Invalid& c)
{
    return err(c.message);
}
Value Exec::operator()(C::Unknown& c)
{
    return err(base::text::fill("unsupported action: {}", c.name));
}

}
