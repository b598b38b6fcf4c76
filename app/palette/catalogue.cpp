/*
 * Builds the command palette's list from the view model's current state. Four group functions push
 * items through one Builder, each item pairing a displayed entry with the target that picking it
 * leads to, and an item is left out when the state gives it nothing to act on. Nothing is kept
 * between calls: `entries` and `target` both build the whole catalogue again, the first to show it
 * and the second to find one id in it. They agree as long as the view model, the dictation flag
 * and the hints are the same for both. The view model is only read here.
 */
#include <app/model/viewmodel.hpp>
#include <app/palette/catalogue.hpp>

#include <app/model/folders.hpp>
#include <app/model/text.hpp>

#include <algorithm>
#include <array>

namespace palette {

namespace {

    using model::Command;
    using settings::SettingChange;

    struct IconRow {
        std::string_view prefix;
        std::string_view icon;
    };
    // Matched against the whole part of an id before its first colon, so "session" serves
    // "session:abc" but not "rename_session". An id without a row still gets an icon from the
    // fallbacks in `icon_for`, as "pin_session" does.
    constexpr IconRow icon_rows[] = {
        { "new_session", "icons/plus.svg" },
        { "new_worktree_session", "icons/git-branch.svg" },
        { "fork_session", "icons/git-branch.svg" },
        { "git_commit", "icons/git-branch.svg" },
        { "git_push", "icons/git-branch.svg" },
        { "delete_session", "icons/x.svg" },
        { "close_split", "icons/x.svg" },
        { "close_pane", "icons/x.svg" },
        { "rewind", "icons/rotate-ccw.svg" },
        { "undo_rewind", "icons/rotate-ccw.svg" },
        { "retry", "icons/rotate-ccw.svg" },
        { "check_update", "icons/rotate-ccw.svg" },
        { "open_split", "icons/file-diff.svg" },
        { "send_review", "icons/file-diff.svg" },
        { "show_changes", "icons/file-diff.svg" },
        { "search_sessions", "icons/search.svg" },
        { "open_project", "icons/folder.svg" },
        { "project", "icons/folder.svg" },
        { "session", "icons/folder.svg" },
        { "toggle_dictation", "icons/mic.svg" },
        { "toggle_tasks", "icons/list-checks.svg" },
        { "open_browser", "icons/monitor.svg" },
        { "theme_system", "icons/monitor.svg" },
        { "search_history", "icons/history.svg" },
        { "open_schedules", "icons/history.svg" },
        { "open_settings", "icons/settings.svg" },
        { "show_shortcuts", "icons/keyboard.svg" },
        { "open_plugins", "icons/puzzle.svg" },
        { "open_mcp", "icons/server.svg" },
        { "open_remote", "icons/server.svg" },
        { "open_providers", "icons/key-round.svg" },
        { "play_intro", "icons/sparkles.svg" },
        { "switch_model", "icons/sparkles.svg" },
        { "switch_agent", "icons/sparkles.svg" },
        { "frame_timing", "icons/activity.svg" },
        { "show_plan", "icons/list-tree.svg" },
        { "jump_chapter", "icons/list-tree.svg" },
        { "theme_light", "icons/sun.svg" },
        { "theme_dark", "icons/moon.svg" },
        { "toggle_keep_awake", "icons/zap.svg" },
        { "font_size_increase", "icons/sliders-horizontal.svg" },
        { "font_size_decrease", "icons/sliders-horizontal.svg" },
        { "copy_last_reply", "icons/copy.svg" },
    };

    // Parallel to `views`: an index must mean the same view in both. `look_items` also uses the
    // setting's enum value as that index, so a reordering has to keep all three in step.
    constexpr std::array<std::string_view, 3> view_names { "normal", "thinking", "verbose" };
    constexpr std::array<settings::TranscriptView, 3> views { settings::TranscriptView::normal,
        settings::TranscriptView::thinking, settings::TranscriptView::verbose };

    // Collects items in the order they are added, which is the order the palette's entries are
    // returned in.
    struct Builder {
        Hints hints;
        std::vector<Item> items;

        void add(std::string id, std::string title, std::optional<std::string> shortcut, Target target)
        {
            // Taken before `id` is moved into the entry on the next line; a lookup after the move
            // would read an emptied string. The result points at a literal and not into `id`, so
            // it stays valid.
            auto icon = icon_for(id);
            items.push_back(
                { Entry { std::move(id), std::move(title), std::move(shortcut), icon }, std::move(target) });
        }
        // An entry whose hint is that of a key-table row.
        void add(std::string id, std::string title, std::string_view shortcut_of, Target target)
        {
            add(std::move(id), std::move(title), hints(shortcut_of), std::move(target));
        }
        // An entry that runs a command directly. Without `shortcut_of` the hints are still asked,
        // with an empty name.
        void run(std::string id, std::string title, Command command, std::string_view shortcut_of = {})
        {
            add(std::move(id), std::move(title), shortcut_of, Target { Target::Run { std::move(command) } });
        }
    };

    // The texts of the last assistant message, joined by an empty line; only that message counts.
    std::optional<std::string> last_reply(std::vector<model::Message> const& transcript)
    {
        // Searches from the end, so an earlier assistant message is never used: if the last one
        // holds no text part, there is no reply to copy even when an older one has text.
        auto it = std::find_if(
            transcript.rbegin(), transcript.rend(), [](auto const& m) { return m.role == "assistant"; });
        if (it == transcript.rend())
            return std::nullopt;
        std::string joined;
        // A flag and not a test for an empty `joined`, so that an empty first text part still
        // counts as a part: "" then "B" gives two line breaks and "B". Parts of other kinds are
        // skipped and add no separator, so "A", a tool call, "B" gives "A", an empty line, "B".
        bool first = true;
        for (auto const& part : it->parts)
            if (auto const* text = std::get_if<model::TextPart>(&part)) {
                if (!first)
                    joined += "\n\n";
                joined += text->text;
                first = false;
            }
        // Trimming serves only to test for blank text; the reply is returned with its own leading
        // and trailing whitespace.
        if (model::trim(joined).empty())
            return std::nullopt;
        return joined;
    }

    SettingChange change(SettingChange::Kind kind)
    {
        return SettingChange { std::move(kind) };
    }

}

std::string_view icon_for(std::string_view id)
{
    // With no colon `find` gives npos and the whole id is the prefix. Only the first colon splits,
    // so a path that contains colons itself, as in "project:C:/work", still yields "project".
    auto prefix = id.substr(0, id.find(':'));
    for (auto const& row : icon_rows)
        if (row.prefix == prefix)
            return row.icon;
    // The view ids carry the view's name after an underscore, not a colon, so the table's exact
    // match can't catch them: "transcript_view_verbose" gets its icon here.
    if (id.size() >= 16 && id.starts_with("transcript_view_"))
        return "icons/sliders-horizontal.svg";
    return "icons/command.svg";
}

namespace {

    // The active session's entries, and those that make a session.
    void session_items(Builder& b, model::ViewModel const& vm)
    {
        // Null both when no session is active and when the active id has no row, so everything
        // that needs the row's id or pinned state is left out in either case.
        auto const* active = vm.active_session_id() ? vm.row(*vm.active_session_id()) : nullptr;
        b.run("new_session", "New session", Command::NewSession { false }, "new_session");
        b.run("new_worktree_session", "New session in a git worktree", Command::NewSession { true },
            "new_worktree_session");
        if (active) {
            // The explicit string_view picks the overload that looks the hint up. A bare literal
            // converts equally well to an optional string and would make the call ambiguous.
            b.add("rename_session", "Rename session", std::string_view("rename_session"),
                Target { Target::Rename { active->id } });
            b.add("delete_session", "Delete session", std::string_view("delete_session"),
                Target { Target::Delete { active->id } });
            if (active->pinned)
                b.run("unpin_session", "Unpin session", Command::PinSession { active->id, false });
            else
                b.run("pin_session", "Pin session", Command::PinSession { active->id, true });
            b.run("fork_session", "Fork session from last message", Command::ForkSession { std::nullopt });
            // The newest user message is where the rewind goes, whatever replies follow it; with
            // no user message there is no turn to rewind and no entry.
            auto user_message = std::find_if(vm.transcript().rbegin(), vm.transcript().rend(),
                [](auto const& m) { return m.role == "user"; });
            if (user_message != vm.transcript().rend())
                b.run("rewind", "Rewind last turn", Command::Rewind { user_message->id });
            if (vm.reverts().contains(active->id))
                b.run("undo_rewind", "Undo rewind", Command::UndoRewind {});
        }
    }

    // The split view, the project, the panes and git.
    void workspace_items(Builder& b, model::ViewModel const& vm, bool dictating)
    {
        auto pane = vm.panes().right;
        if (auto const* candidate = vm.split_candidate())
            b.run("open_split", "Open in split view: " + candidate->title,
                Command::OpenSplit { candidate->id });
        if (vm.split().side_id)
            b.run("close_split", "Close split view", Command::CloseSplit {});
        if (vm.banner())
            b.run("retry", "Retry last turn", Command::Retry {});
        // A session can have an entry in the map whose comment list is empty, so finding the key
        // is not enough to offer a review.
        if (vm.active_session_id())
            if (auto it = vm.review_comments().find(*vm.active_session_id());
                it != vm.review_comments().end() && !it->second.empty())
                b.run("send_review", "Send review", Command::SendReview {});
        b.add("search_sessions", "Search sessions", std::nullopt, Target { Target::SearchSessions {} });
        b.add("open_project", "Open folder\u2026", std::nullopt, Target { Target::OpenFolder {} });
        // The path is part of the id, which keeps the ids of different projects apart, while the
        // title shows only the folder's name. The active project is skipped, since switching to it
        // would change nothing.
        for (auto const& project : vm.projects())
            if (project.path != vm.active_project())
                b.run("project:" + project.path, "Switch to project: " + model::folder_name(project.path),
                    Command::OpenProject { project.path });
        if (vm.active_session_id() && pane != model::Pane::diff)
            b.run("show_changes", "Show changes", Command::OpenPane { model::Pane::diff }, "toggle_diff");
        // Only the title follows the dictation state; the id stays the same, so the icon, the hint
        // and the lookup in `target` don't depend on it.
        b.run("toggle_dictation", dictating ? "Stop dictation" : "Start dictation",
            Command::ToggleDictation {}, "toggle_dictation");
        // The toggle is resolved while the list is built: the command names the pane to end up
        // with, none if tasks is open now and tasks otherwise. `target` builds the list again, so
        // the choice follows the pane at that moment.
        b.run("toggle_tasks", "Toggle tasks pane",
            Command::OpenPane { pane == model::Pane::tasks ? model::Pane::none : model::Pane::tasks },
            "toggle_tasks");
        if (pane != model::Pane::browser)
            b.run("open_browser", "Open browser pane", Command::OpenPane { model::Pane::browser },
                "toggle_browser");
        // Both git entries need a project folder; an empty path means none is open.
        if (!vm.active_project().empty()) {
            b.add("git_commit", "Git: Commit all changes\u2026", std::nullopt, Target { Target::Commit {} });
            b.run("git_push", "Git: Push", Command::GitPush {});
        }
    }

    // The dialogs, the pickers, the plan and the chapters.
    void dialog_items(Builder& b, model::ViewModel const& vm)
    {
        auto const& user = vm.settings().user;
        auto pane = vm.panes().right;
        b.run("search_history", "Search history", Command::OpenHistory {}, "open_history");
        b.run("open_settings", "Open settings", Command::OpenSettings {}, "open_settings");
        b.run("show_shortcuts", "Keyboard shortcuts", Command::OpenShortcuts {}, "show_shortcuts");
        b.run("open_plugins", "Plugins and skills", Command::OpenPlugins {}, "open_plugins");
        b.run("open_mcp", "MCP servers\u2026", Command::OpenMcp {}, "open_mcp");
        b.run("open_remote", "Remote control\u2026", Command::OpenRemote {}, "open_remote");
        b.run("open_providers", "Connect a provider\u2026", Command::OpenProviders {});
        b.add("check_update", "Check for updates", std::nullopt, Target { Target::CheckUpdates {} });
        b.run("open_schedules", "Scheduled tasks", Command::OpenSchedules {}, "open_schedules");
        b.run("play_intro", "Play the intro", Command::PlayIntro {});
        if (!vm.settings().models.empty())
            b.run("switch_model", "Switch model", Command::OpenModelPicker {});
        if (vm.active_session_id() && !vm.settings().agents.empty())
            b.run("switch_agent", "Switch agent", Command::OpenAgentPicker {});
        // The command carries the new value, not a request to flip it, so it is the opposite of
        // the setting as read here and the title must name the same direction.
        b.run("frame_timing", user.frame_timing ? "Hide frame timing" : "Show frame timing",
            Command::SetSetting { change(SettingChange::FrameTiming { !user.frame_timing }) });
        // Offered only while a plan awaits an answer and its pane isn't already the one shown.
        if (vm.pending_plan_request() && pane != model::Pane::plan)
            b.run("show_plan", "Show plan", Command::OpenPane { model::Pane::plan });
        if (!vm.chapters().empty())
            b.run("jump_chapter", "Jump to chapter\u2026", Command::OpenChapters {}, "toggle_chapters");
    }

    // The theme, the transcript view, keeping awake and the font size.
    void look_items(Builder& b, model::ViewModel const& vm, Hints const& hints)
    {
        auto const& user = vm.settings().user;
        b.run("theme_system", "Theme: System",
            Command::SetSetting { change(SettingChange::Theme { settings::ThemeMode::system }) });
        b.run("theme_light", "Theme: Light",
            Command::SetSetting { change(SettingChange::Theme { settings::ThemeMode::light }) });
        b.run("theme_dark", "Theme: Dark",
            Command::SetSetting { change(SettingChange::Theme { settings::ThemeMode::dark }) });
        // The two other views; the one that follows the current one in the cycle carries its key.
        auto current = static_cast<std::size_t>(user.transcript_view) % views.size();
        // With thinking current (1), normal (0) is listed without a hint and verbose (2) with the
        // cycle key. With verbose current (2), the next is (2 + 1) % 3 = 0, so normal carries the
        // key.
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (i == current)
                continue;
            std::string name(view_names[i]);
            std::optional<std::string> shortcut;
            if (i == (current + 1) % views.size())
                shortcut = hints("cycle_transcript_view");
            b.add("transcript_view_" + name, "Transcript view: " + name, std::move(shortcut),
                Target { Target::Run { Command::SetTranscriptView { views[i] } } });
        }
        b.run("toggle_keep_awake", "Toggle keep computer awake",
            Command::SetSetting { change(SettingChange::KeepAwake { !user.keep_awake }) });
        // Steps of one within 12 to 20: at 19 the increase still leads to 20, where only the
        // decrease remains, and at 12 only the increase does. The two bounds are tested apart, so
        // between them both entries show.
        if (user.font_size < 20)
            b.run("font_size_increase", "Increase font size",
                Command::SetSetting {
                    change(SettingChange::FontSize { static_cast<std::uint8_t>(user.font_size + 1) }) });
        if (user.font_size > 12)
            b.run("font_size_decrease", "Decrease font size",
                Command::SetSetting {
                    change(SettingChange::FontSize { static_cast<std::uint8_t>(user.font_size - 1) }) });
    }

}

// The order of these calls is the order of the list: session, workspace, dialogs, look, then the
// reply, the pane and the other sessions.
std::vector<Item> catalogue(model::ViewModel const& vm, bool dictating, Hints hints)
{
    Builder b { hints, {} };
    auto pane = vm.panes().right;
    session_items(b, vm);
    workspace_items(b, vm, dictating);
    dialog_items(b, vm);
    look_items(b, vm, hints);
    // The reply's full text travels in the target, so what is copied is the text as it stood when
    // this list was built.
    if (auto reply = last_reply(vm.transcript()))
        b.add("copy_last_reply", "Copy last reply", std::nullopt,
            Target { Target::Copy { std::move(*reply) } });
    // The hint is a fixed text and not a key-table lookup, so it is passed as an optional string
    // to reach the other `add` overload.
    if (pane != model::Pane::none)
        b.add("close_pane", "Close file pane", std::optional<std::string>("Esc"),
            Target { Target::Run { Command::OpenPane { model::Pane::none } } });
    for (auto const& row : vm.sessions())
        if (!vm.active_session_id() || row.id != *vm.active_session_id())
            b.run("session:" + row.id,
                "Go to session: " + (row.title.empty() ? std::string("Untitled session") : row.title),
                Command::SelectSession { row.id });
    // `items` is a member of a local and not a local itself, so a plain return would copy the
    // whole list; the move avoids that.
    return std::move(b.items);
}

std::vector<Entry> entries(model::ViewModel const& vm, bool dictating, Hints hints)
{
    auto items = catalogue(vm, dictating, hints);
    std::vector<Entry> out;
    out.reserve(items.size());
    for (auto& item : items)
        out.push_back(std::move(item.entry));
    return out;
}

// Gives nothing when the id is no longer offered, for instance "close_pane" once no pane is open,
// so a caller holding an older list must expect an empty result. The target is moved out of the
// temporary catalogue, which lives until the loop ends.
std::optional<Target> target(model::ViewModel const& vm, bool dictating, Hints hints, std::string_view id)
{
    for (auto& item : catalogue(vm, dictating, hints))
        if (item.entry.id == id)
            return std::move(item.target);
    return std::nullopt;
}

}
