// Focus, pane and overlay commands: keyboard focus, what the panes show, chapters, and the
// window's overlays.

#include <app/changes/git.hpp>
#include <app/keys/focus.hpp>
#include <app/model/active_session.hpp>
#include <app/model/viewmodel.hpp>
#include <app/shell/commands/exec.hpp>
#include <app/shell/commands/execute.hpp>
#include <app/shell/root.hpp>
#include <app/views/overlays/overlays.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <array>

namespace commands {

namespace {

    // Marks a dialog of the store closed, its focus given back on the next frame; repaints only
    // when it was open.
    void close_overlay(Exec& e, Overlay which)
    {
        if (e.r.overlays().close(which))
            e.w.refresh();
    }

    // Each overlay's close hook, its row's close command; none for one closed another way.
    using CloseHook = void (*)(Exec&);
    struct Closes : model::Command {
        struct none { };
    };
    template<class Close>
    constexpr CloseHook close_hook = [](Exec& e) { (void)e.r.execute(Close {}, e.w, e.cx); };
    template<> constexpr CloseHook close_hook<Closes::none> = nullptr;

#define QVX_OVERLAY_CLOSE_HOOK(which, name, context, close, ...) close_hook<Closes::close>,
    constexpr std::array<CloseHook, overlay_count> close_hooks { { QVX_OVERLAYS(QVX_OVERLAY_CLOSE_HOOK) } };
#undef QVX_OVERLAY_CLOSE_HOOK

    // What an overlay replaces is closed by its own command. Under the sanitizers GCC does not
    // take a function's address as a constant, so the plain build checks the hooks.
#ifndef __SANITIZE_ADDRESS__
    constexpr bool replaced_ones_close()
    {
        for (auto const& by : overlays::ROWS)
            for (auto const& replaced : overlays::ROWS)
                if (by.replaces.has(replaced.which) && !close_hooks[static_cast<std::size_t>(replaced.which)])
                    return false;
        return true;
    }
    static_assert(replaced_ones_close(), "an overlay another replaces has a close command");
#endif

    // Closes the open overlays `which` takes the place of, each as its close command does, before
    // `which` opens. Their focus steps are dropped: `which` takes the focus on the next frame, and
    // when it was not open it gives back, once it closes, the focus they would have given back.
    void open_replacing(Exec& e, Overlay which)
    {
        bool opening = !views::overlay_open(e.r, which);
        for (auto const& replaced : overlays::ROWS) {
            if (!overlays::row(which).replaces.has(replaced.which)
                || !views::overlay_open(e.r, replaced.which))
                continue;
            close_hooks[static_cast<std::size_t>(replaced.which)](e);
            if (opening)
                e.r.overlays().hand_over(replaced.which, which);
            else
                e.r.overlays().request(replaced.which, FocusRequest::none);
        }
    }

}

void search_history(Root& r, std::string text, Reply reply, ui::Window& w, RootCx& cx)
{
    Exec e { r, w, cx };
    open_replacing(e, Overlay::history);
    (void)r.history.search(r, std::move(text), std::move(reply), w, cx);
    r.overlays().request(Overlay::history, FocusRequest::open);
}

Value Exec::operator()(C::FocusNext&)
{
    return keys::move_focus(r, a11y::Direction::forward, w);
}
Value Exec::operator()(C::FocusPrev&)
{
    return keys::move_focus(r, a11y::Direction::backward, w);
}
Value Exec::operator()(C::OpenFile& c)
{
    r.files.open_file(r, std::move(c.path), c.line);
    return ok();
}

Value Exec::operator()(C::OpenPane& c)
{
    if (c.pane == model::Pane::diff) {
        r.changes.open_diff(r);
        (void)r.changes.start_git(r, { git::Kind::refresh, {} }, std::nullopt);
        return ok();
    }
    if (c.pane == model::Pane::browser) {
        auto opened = r.tabs.open_browser(r, std::nullopt);
        return opened ? ok() : err(opened.error().text());
    }
    if (c.pane == model::Pane::terminal) {
        r.terminals.open(r);
        return ok();
    }
    r.show_pane(c.pane);
    return ok();
}

Value Exec::operator()(C::SetRail& c)
{
    r.set_rail(c.open);
    return ok();
}

Value Exec::operator()(C::SetRailSection& c)
{
    r.rail.set_context_open(c.open);
    return ok();
}

Value Exec::operator()(C::ViewTaskOutput& c)
{
    if (r.active_session().split().docked)
        r.model().close_split();
    r.show_pane(model::Pane::tasks);
    r.tasks.view_output(std::move(c.id));
    return ok();
}

// What the entry asks of the session list or the changes pane is done here.
Value Exec::operator()(C::RunPaletteItem& c)
{
    auto ran = r.palette.run(r, c.id, w, cx);
    if (ran.handoff) {
        if (auto* doomed = std::get_if<palette::Target::Delete>(&ran.handoff->kind))
            r.sidebar.ask_delete(std::move(doomed->session_id));
        else if (std::holds_alternative<palette::Target::Commit>(ran.handoff->kind))
            r.changes.focus_commit_message();
    }
    return std::move(ran.answer);
}
// The hits arrive later as a message; these callers do not wait for them.
Value Exec::operator()(C::OpenHistory&)
{
    auto [reply, unheard] = reply_channel();
    search_history(r, r.history.state().query, std::move(reply), w, cx);
    return ok();
}

Value Exec::operator()(C::CloseHistory&)
{
    // The field held the focus: the next frame gives it back to what had it before.
    if (r.history.close(r, w))
        r.overlays().request(Overlay::history, FocusRequest::close);
    return ok();
}

Value Exec::operator()(C::SearchHistory& c)
{
    auto [reply, unheard] = reply_channel();
    search_history(r, std::move(c.text), std::move(reply), w, cx);
    return ok();
}

Value Exec::operator()(C::JumpChapter& c)
{
    auto target = r.model().jump_chapter(static_cast<std::size_t>(c.index));
    if (!target)
        return err(target.error().text());
    r.transcript.jump_to(std::move(*target));
    r.overlays().close_popover(Popover::chapters);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::OpenChapters&)
{
    if (r.active_session().chapters().empty())
        return err("this session has no prompts yet");
    r.overlays().open_popover(Popover::chapters);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::OpenShortcuts&)
{
    open_replacing(*this, Overlay::shortcuts);
    r.overlays().open(Overlay::shortcuts);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseShortcuts&)
{
    close_overlay(*this, Overlay::shortcuts);
    return ok();
}

// Opened again, the panel only closes the overlays it replaces again.
Value Exec::operator()(C::OpenSettings&)
{
    open_replacing(*this, Overlay::settings);
    r.sidebar.close_user_menu();
    if (!r.overlays().is_open(Overlay::settings))
        r.overlays().open(Overlay::settings);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseSettings&)
{
    close_overlay(*this, Overlay::settings);
    return ok();
}

Value Exec::operator()(C::OpenUpdates&)
{
    open_replacing(*this, Overlay::updates);
    if (!r.overlays().is_open(Overlay::updates))
        r.overlays().open(Overlay::updates);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseUpdates&)
{
    close_overlay(*this, Overlay::updates);
    return ok();
}

Value Exec::operator()(C::OpenMcp&)
{
    open_replacing(*this, Overlay::mcp);
    r.mcp.open(r);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseMcp&)
{
    close_overlay(*this, Overlay::mcp);
    return ok();
}

// Opening the dialog again only reloads.
Value Exec::operator()(C::OpenRemote&)
{
    open_replacing(*this, Overlay::remote);
    r.remote.open(r);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseRemote&)
{
    if (r.remote.close(r, FocusRequest::close))
        w.refresh();
    return ok();
}

// An open dialog keeps its fields and their texts.
Value Exec::operator()(C::OpenSchedules&)
{
    open_replacing(*this, Overlay::schedules);
    r.schedules.open(r, cx);
    r.overlays().open(Overlay::schedules);
    w.refresh();
    return ok();
}

// The form's fields go with the dialog.
Value Exec::operator()(C::CloseSchedules&)
{
    close_overlay(*this, Overlay::schedules);
    (void)r.schedules.close();
    return ok();
}

Value Exec::operator()(C::OpenPlugins&)
{
    open_replacing(*this, Overlay::plugins);
    r.plugins.open(r, cx);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::ClosePlugins&)
{
    if (r.overlays().is_open(Overlay::plugins))
        r.plugins.forget_removal();
    close_overlay(*this, Overlay::plugins);
    r.plugins.close();
    return ok();
}

// The model picker closes with the other popups before any overlay opens.
Value Exec::operator()(C::OpenProviders&)
{
    open_replacing(*this, Overlay::providers);
    r.providers.open(r, cx);
    w.refresh();
    return ok();
}
Value Exec::operator()(C::CloseProviders&)
{
    if (r.providers.close(r))
        w.refresh();
    return ok();
}
Value Exec::operator()(C::OpenMemory&)
{
    r.memory.open(r);
    // The rail's overview of the engine's memory is loaded again: the panel's standing rules.
    r.rail.reload();
    return ok();
}

Value Exec::operator()(C::CloseMemory&)
{
    r.memory.close(r, w);
    return ok();
}
Value Exec::operator()(C::PlayIntro&)
{
    r.intro.play(r, cx);
    return ok();
}

}
