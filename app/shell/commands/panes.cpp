// Focus, pane and overlay commands: keyboard focus, what the panes show, chapters, and the
// window's overlays.

#include <app/changes/git.hpp>
#include <app/keys/focus.hpp>
#include <app/shell/commands/exec.hpp>
#include <app/shell/commands/execute.hpp>
#include <app/shell/root.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <algorithm>

namespace commands {

namespace {

    // Marks a dialog of the store closed, its focus given back on the next frame; repaints only
    // when it was open.
    void close_overlay(Exec& e, Overlay which)
    {
        if (e.r.overlays.close(which))
            e.w.refresh();
    }

}

void search_history(Root& r, std::string text, Reply reply, ui::Window& w, RootCx& cx)
{
    if (r.history.search(r, std::move(text), std::move(reply), w, cx) && r.schedules.close())
        w.refresh();
    r.overlays.request(Overlay::history, FocusRequest::open);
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
    if (c.pane == "diff") {
        r.changes.open_diff(r);
        (void)r.changes.start_git(r, { git::Kind::refresh, {} }, std::nullopt);
        return ok();
    }
    if (c.pane == "browser") {
        auto opened = r.tabs.open_browser(r, std::nullopt);
        return opened ? ok() : err(opened.error());
    }
    if (c.pane == "terminal") {
        r.terminals.open(r);
        return ok();
    }
    r.model.panes.right = std::move(c.pane);
    return ok();
}

Value Exec::operator()(C::SetRail& c)
{
    r.model.panes.rail = c.open;
    return ok();
}

Value Exec::operator()(C::SetRailSection& c)
{
    r.rail.set_context_open(c.open);
    return ok();
}

Value Exec::operator()(C::ViewTaskOutput& c)
{
    if (r.model.split.docked)
        r.model.close_split();
    r.model.panes.right = "tasks";
    r.tasks.view_output(std::move(c.id));
    return ok();
}

Value Exec::operator()(C::OpenPalette&)
{
    r.palette.open(r, w, cx);
    return ok();
}

Value Exec::operator()(C::ClosePalette&)
{
    r.palette.close(r, w, cx);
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
    search_history(r, r.model.history.query, std::move(reply), w, cx);
    return ok();
}

Value Exec::operator()(C::CloseHistory&)
{
    // The field held the focus: the next frame gives it back to what had it before.
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::close);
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
    auto target = r.model.jump_chapter(static_cast<std::size_t>(c.index));
    if (!target)
        return err(target.error());
    r.transcript.jump_to(std::move(*target));
    r.overlays.close_popover(Popover::chapters);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::OpenChapters&)
{
    if (r.model.chapters.empty())
        return err("this session has no prompts yet");
    r.overlays.open_popover(Popover::chapters);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::OpenShortcuts&)
{
    // The overlay takes the place of the palette, history, plugins, schedules and MCP panels.
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::none);
    if (r.overlays.drop(Overlay::plugins))
        r.plugins.close();
    if (r.overlays.drop(Overlay::schedules))
        (void)r.schedules.close();
    (void)r.overlays.drop(Overlay::mcp);
    r.overlays.open(Overlay::shortcuts);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseShortcuts&)
{
    close_overlay(*this, Overlay::shortcuts);
    return ok();
}

// The panel takes the place of the palette, history, shortcuts, plugins, schedules and MCP
// panels; opened again, it only closes them again.
Value Exec::operator()(C::OpenSettings&)
{
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::close);
    close_overlay(*this, Overlay::shortcuts);
    if (r.overlays.is_open(Overlay::plugins)) {
        close_overlay(*this, Overlay::plugins);
        r.plugins.close();
        r.plugins.forget_removal();
    }
    if (r.overlays.is_open(Overlay::schedules)) {
        close_overlay(*this, Overlay::schedules);
        (void)r.schedules.close();
    }
    close_overlay(*this, Overlay::mcp);
    r.sidebar.close_user_menu();
    if (!r.overlays.is_open(Overlay::settings))
        r.overlays.open(Overlay::settings);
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
    // The dialog takes the place of the palette, history, shortcuts and plugins; the others stay.
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::none);
    (void)r.overlays.close(Overlay::shortcuts);
    if (r.overlays.drop(Overlay::plugins))
        r.plugins.close();
    if (!r.overlays.is_open(Overlay::updates))
        r.overlays.open(Overlay::updates);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseUpdates&)
{
    close_overlay(*this, Overlay::updates);
    return ok();
}

// The dialog takes the place of the palette, history, shortcuts, plugins, schedules, updates and
// remote control; the settings, providers and memory stay.
Value Exec::operator()(C::OpenMcp&)
{
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::close);
    close_overlay(*this, Overlay::shortcuts);
    close_overlay(*this, Overlay::plugins);
    r.plugins.close();
    r.plugins.forget_removal();
    if (r.overlays.is_open(Overlay::schedules))
        (void)r.execute(C::CloseSchedules {}, w, cx);
    close_overlay(*this, Overlay::updates);
    if (r.remote.close(r, FocusRequest::close))
        w.refresh();
    r.mcp.open(r);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::CloseMcp&)
{
    close_overlay(*this, Overlay::mcp);
    return ok();
}

// The dialog takes the place of the palette, history, shortcuts, plugins, schedules, updates and
// MCP servers; opening it again only reloads.
Value Exec::operator()(C::OpenRemote&)
{
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::none);
    if (r.overlays.drop(Overlay::shortcuts))
        w.refresh();
    if (r.overlays.drop(Overlay::plugins)) {
        r.plugins.close();
        r.plugins.forget_removal();
        w.refresh();
    }
    if (r.overlays.drop(Overlay::schedules)) {
        (void)r.schedules.close();
        w.refresh();
    }
    if (r.overlays.drop(Overlay::updates))
        w.refresh();
    if (r.overlays.drop(Overlay::mcp))
        w.refresh();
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

// The dialog takes the place of the palette, history, shortcuts, plugins and MCP panels; an open
// one keeps its fields and their texts.
Value Exec::operator()(C::OpenSchedules&)
{
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::none);
    (void)r.overlays.drop(Overlay::shortcuts);
    if (r.overlays.drop(Overlay::plugins))
        r.plugins.close();
    (void)r.overlays.drop(Overlay::mcp);
    r.schedules.open(r, cx);
    r.overlays.open(Overlay::schedules);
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

// The dialog takes the place of the palette, history, shortcuts, schedules and MCP servers.
Value Exec::operator()(C::OpenPlugins&)
{
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::close);
    close_overlay(*this, Overlay::shortcuts);
    if (r.overlays.is_open(Overlay::schedules))
        (void)r.execute(C::CloseSchedules {}, w, cx);
    close_overlay(*this, Overlay::mcp);
    r.plugins.open(r, cx);
    w.refresh();
    return ok();
}

Value Exec::operator()(C::ClosePlugins&)
{
    if (r.overlays.is_open(Overlay::plugins))
        r.plugins.forget_removal();
    close_overlay(*this, Overlay::plugins);
    r.plugins.close();
    return ok();
}
// The dialog takes the place of the palette, history, shortcuts, plugins, schedules, updates and
// remote control panels and the model picker; the settings panel and the MCP servers stay.
Value Exec::operator()(C::OpenProviders&)
{
    if (r.model.palette.open)
        (void)r.execute(C::ClosePalette {}, w, cx);
    if (r.history.close(r, w))
        r.overlays.request(Overlay::history, FocusRequest::none);
    (void)r.overlays.drop(Overlay::shortcuts);
    if (r.overlays.drop(Overlay::plugins))
        r.plugins.close();
    if (r.overlays.drop(Overlay::schedules))
        (void)r.schedules.close();
    (void)r.overlays.drop(Overlay::updates);
    (void)r.remote.close(r, FocusRequest::none);
    (void)r.composer.close_model_picker(r);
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
    r.model.rail_reload = true;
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
