// Feature commands: settings, background tasks and subagents, the browser, the terminal,
// memory, git, provider keys and dictation.

#include <app/changes/git.hpp>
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

Value Exec::operator()(C::StopTask& c)
{
    if (auto refused = r.tasks.stop(r, c.id))
        return err(*refused);
    return ok();
}

Value Exec::operator()(C::BackgroundTask& c)
{
    if (auto refused = r.tasks.background(r, c.id))
        return err(*refused);
    return ok();
}
Value Exec::operator()(C::MessageSubagent& c)
{
    if (auto refused = r.tasks.message_subagent(r, std::move(c.text)))
        return err(*refused);
    return ok();
}
Value Exec::operator()(C::MemorySearch& c)
{
    auto query = std::string(model::trim(c.query));
    if (!r.model.memory.open) {
        C::OpenMemory open;
        (void)(*this)(open);
    }
    if (!query.empty())
        r.memory.search(r, std::move(query), true);
    return ok();
}
Value Exec::operator()(C::TerminalInput& c)
{
    r.terminals.open(r).type_text(c.text);
    return ok();
}
Value Exec::operator()(C::StartDictation&)
{
    r.dictation.start(r, w, cx);
    return ok();
}
Value Exec::operator()(C::StopDictation&)
{
    r.dictation.stop(r, w);
    return ok();
}
Value Exec::operator()(C::ToggleDictation&)
{
    r.dictation.toggle(r, w, cx);
    return ok();
}

namespace {

    // Git refusals are both answered and shown; the work itself reports when it is done.
    Value start_git(Exec& e, git::GitOp op)
    {
        if (auto refused = e.r.changes.start_git(e.r, std::move(op), std::nullopt)) {
            e.r.show_toast(*refused, e.w, e.cx);
            return err(*refused);
        }
        return ok();
    }

}

Value Exec::operator()(C::GitCommit& c)
{
    return start_git(*this, { git::Kind::commit, std::move(c.message) });
}
Value Exec::operator()(C::GitPush&)
{
    return start_git(*this, { git::Kind::push, {} });
}
Value Exec::operator()(C::RefreshGit&)
{
    return start_git(*this, { git::Kind::refresh, {} });
}

// The key goes to the save's worker; a refusal leaves the dialog as it was.
Value Exec::operator()(C::SetProviderKey& c)
{
    auto started = r.providers.set_key(r, std::move(c.provider), std::move(c.key));
    if (!started)
        return err(started.error());
    w.refresh();
    return ok();
}
}
