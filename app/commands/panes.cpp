// Focus, pane and overlay commands: keyboard focus, what the panes show, chapters, and the
// window's overlays.

#include <app/commands/exec.hpp>
#include <app/core/dispatch.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <app/core/fill.hpp>

namespace commands {

namespace {

// The next (or previous) id of the tab order after the focused one, wrapping at the ends;
// from nothing, the first (or the last).
std::optional<std::string> step(std::vector<std::string> const& order, std::optional<std::string> const& focused, bool next)
{
    // Besides having no answer to give, an empty order must leave here because front(), back() and
    // the modulo below all need at least one element.
    if (order.empty())
        return std::nullopt;
    // The search stops at the first match, so ids have to be unique for the steps to reach every
    // element.
    auto at = focused ? std::find(order.begin(), order.end(), *focused) : order.end();
    // A focused id that has since left the order is treated like no focus at all.
    if (at == order.end())
        return next ? order.front() : order.back();
    auto i = static_cast<std::size_t>(at - order.begin());
    // With three ids, next from index 2 gives 3 % 3 = 0, and previous from index 0 gives (0 + 3 -
    // 1) % 3 = 2. Adding the size before subtracting keeps the unsigned index from wrapping below
    // zero.
    return order[next ? (i + 1) % order.size() : (i + order.size() - 1) % order.size()];
}

Value move_focus(Exec& e, bool next)
{
    // A null element list leaves the order empty, which ends in the error below with the focus
    // unchanged.
    std::vector<std::string> order;
    if (e.r.elements)
        for (auto const& el : e.r.elements->copy())
            order.push_back(el.id);
    auto id = step(order, e.r.model.focus.id, next);
    if (!id)
        return err("nothing can take focus");
    // The request and the model are both set: the next step starts from the model's id, so a
    // second command moves on from here.
    e.r.focus_request = *id;
    e.r.model.focus.id = *id;
    e.w.refresh();
    return ok();
}

// Marks an overlay closed and drops its pending first focus; repaints only when it was open.
void close_overlay(Exec& e, bool& open, Overlay which)
{
    // Leaving here also keeps the overlay's focus request as it was.
    if (!open)
        return;
    open = false;
    // There is one slot per overlay, so this overwrites an open request that has not been handled
    // yet. The enum value is the index and must stay within the array.
    e.r.focus_requests[static_cast<std::size_t>(which)] = FocusRequest::close;
    e.w.refresh();
}

// There is no check for an overlay that is already open: opening it again renews the focus request
// and repaints.
void open_overlay(Exec& e, bool& open, Overlay which)
{
    open = true;
    e.r.focus_requests[static_cast<std::size_t>(which)] = FocusRequest::open;
    e.w.refresh();
}

}

Value Exec::operator()(C::FocusNext&) { return move_focus(*this, true); }
Value Exec::operator()(C::FocusPrev&) { return move_focus(*this, false); }
Value Exec::operator()(C::OpenFile&) { return err(later::file_pane); }

Value Exec::operator()(C::OpenPane& c)
{
    // These three are valid pane names to the parser but are refused here, before the assignment,
    // so the pane shown now stays. The names left for the parser to let through are none, file,
    // plan and tasks.
    if (c.pane == "diff")
        return err(missing::git);
    if (c.pane == "browser")
        return err(missing::browser);
    if (c.pane == "terminal")
        return err(missing::terminal);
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
    // The section name is not looked at, since the parser lets only "context" through.
    r.rail.context_open = c.open;
    return ok();
}

Value Exec::operator()(C::ViewTaskOutput& c)
{
    if (r.model.split.docked)
        r.model.close_split();
    // Set after close_split(), so "tasks" is the final choice whatever that call does to the
    // panes.
    r.model.panes.right = "tasks";
    r.task_output = std::move(c.id);
    return ok();
}

Value Exec::operator()(C::OpenPalette&) { return err(later::palette); }
// Closing is a successful no-op although opening is refused; the history, schedules, plugins and
// providers pairs follow the same pattern.
Value Exec::operator()(C::ClosePalette&) { return ok(); }
Value Exec::operator()(C::RunPaletteItem& c) { return err(core::fill("no such palette item: {}", c.id)); }
Value Exec::operator()(C::OpenHistory&) { return err(missing::history); }
Value Exec::operator()(C::CloseHistory&) { return ok(); }
Value Exec::operator()(C::SearchHistory&) { return err(missing::history); }

Value Exec::operator()(C::JumpChapter& c)
{
    // On failure the model's own error is passed on, and the chapter list stays open with the
    // scroll target untouched.
    auto target = r.model.jump_chapter(static_cast<std::size_t>(c.index));
    if (!target)
        return err(target.error());
    r.scroll_to = std::move(*target);
    r.chapters_open = false;
    w.refresh();
    return ok();
}

Value Exec::operator()(C::OpenChapters&)
{
    // Checked first, so the list is never opened empty by this step.
    if (r.model.chapters.empty())
        return err("this session has no prompts yet");
    r.chapters_open = true;
    w.refresh();
    return ok();
}

Value Exec::operator()(C::OpenShortcuts&)
{
    open_overlay(*this, r.shortcuts_open, Overlay::shortcuts);
    return ok();
}

Value Exec::operator()(C::CloseShortcuts&)
{
    close_overlay(*this, r.shortcuts_open, Overlay::shortcuts);
    return ok();
}

Value Exec::operator()(C::OpenSettings&)
{
    open_overlay(*this, r.settings_open, Overlay::settings);
    return ok();
}

Value Exec::operator()(C::CloseSettings&)
{
    close_overlay(*this, r.settings_open, Overlay::settings);
    return ok();
}

Value Exec::operator()(C::OpenUpdates&) { return err(missing::update); }

Value Exec::operator()(C::CloseUpdates&)
{
    close_overlay(*this, r.updates_open, Overlay::updates);
    return ok();
}

Value Exec::operator()(C::OpenMcp&) { return err(missing::mcp); }

Value Exec::operator()(C::CloseMcp&)
{
    // This flag lives in the model rather than directly in the root; the helper takes a plain bool
    // reference, so both places work alike.
    close_overlay(*this, r.model.mcp_dialog.open, Overlay::mcp);
    return ok();
}

Value Exec::operator()(C::OpenRemote&) { return err(missing::remote); }

Value Exec::operator()(C::CloseRemote&)
{
    close_overlay(*this, r.model.remote.open, Overlay::remote);
    return ok();
}

Value Exec::operator()(C::OpenSchedules&) { return err(later::schedules); }
Value Exec::operator()(C::CloseSchedules&) { return ok(); }
Value Exec::operator()(C::OpenPlugins&) { return err(later::plugins); }
Value Exec::operator()(C::ClosePlugins&) { return ok(); }
Value Exec::operator()(C::OpenProviders&) { return err(later::providers); }
Value Exec::operator()(C::CloseProviders&) { return ok(); }
Value Exec::operator()(C::OpenMemory&)
{
    r.open_memory();
    return ok();
}

Value Exec::operator()(C::CloseMemory&)
{
    r.close_memory(w);
    return ok();
}
Value Exec::operator()(C::PlayIntro&) { return err(later::intro); }

}
