#include <app/keys/bindings.hpp>
#include <app/keys/keymap.hpp>

#include <app/commands/actions.hpp>
#include <app/widgets/text_field_keys.hpp>

#include <base/result.hpp>

#include <ui/app.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keymap {

namespace {

    using ActionPtr = std::shared_ptr<ui::Action const>;

    template<typename A> ActionPtr a()
    {
        return std::make_shared<A>();
    }

    // The window group's rows: bound in "Root".
    std::optional<ActionPtr> window_action(std::string_view name)
    {
        using namespace actions;
        struct Row {
            std::string_view name;
            ActionPtr (*make)();
        };
        static constexpr Row rows[] = {
            { "new_session", a<NewSession> },
            { "new_worktree_session", a<NewWorktreeSession> },
            { "open_palette", a<TogglePalette> },
            { "open_settings", a<ShowSettings> },
            { "show_shortcuts", a<ShowShortcuts> },
            { "open_plugins", a<ShowPlugins> },
            { "open_mcp", a<ShowMcp> },
            { "open_schedules", a<ShowSchedules> },
            { "open_remote", a<ShowRemote> },
            { "open_history", a<OpenHistory> },
            { "toggle_chapters", a<ToggleChapters> },
            { "toggle_diff", a<ToggleDiff> },
            { "toggle_terminal", a<ToggleTerminal> },
            { "toggle_dictation", a<ToggleDictation> },
            { "toggle_tasks", a<ToggleTasks> },
            { "toggle_browser", a<ToggleBrowser> },
            { "rename_session", a<RenameActiveSession> },
            { "delete_session", a<DeleteActiveSession> },
            { "cycle_permission_mode", a<CyclePermissionMode> },
            { "cycle_transcript_view", a<CycleTranscriptView> },
            { "stop", a<Stop> },
            { "focus_next", a<::a11y::FocusNext> },
        };
        for (auto const& r : rows)
            if (r.name == name)
                return r.make();
        return std::nullopt;
    }

    // The focused-control group's rows: bound in "A11yControl".
    std::optional<ActionPtr> control_action(std::string_view name)
    {
        if (name == "focus_prev")
            return a<::a11y::FocusPrev>();
        if (name == "activate")
            return a<::a11y::Activate>();
        return std::nullopt;
    }

    struct Out {
        std::vector<ui::KeyBindingSpec> specs;
        void add(std::string_view key, ActionPtr action, std::string_view context)
        {
            specs.push_back({ std::string(key), std::move(action), std::string(context) });
        }
    };

}

std::vector<ui::KeyBindingSpec> default_bindings()
{
    using namespace actions;
    Out out;
    auto noop = a<ui::NoAction>();

    out.add("enter", a<ConfirmDelete>(), "Root");
    out.add("escape", a<CancelDelete>(), "Root");

    // The table's rows; a name its group's map does not know binds nothing.
    for (auto const& row : DEFAULT_KEYS) {
        if (row.group == KeyGroup::composer)
            continue;
        bool window = row.group == KeyGroup::window;
        auto action = window ? window_action(row.action) : control_action(row.action);
        if (!action)
            continue;
        for (auto key : row.linux_keys)
            out.add(key, *action, window ? "Root" : "A11yControl");
    }

    // Inside overlays and pickers Tab and Shift-Tab go nowhere.
    for (auto context : { "Palette", "History", "Shortcuts", "Settings", "Plugins", "Mcp", "Memory", "Remote",
             "Providers", "AgentPicker" }) {
        out.add("tab", noop, context);
        out.add("shift-tab", noop, context);
    }

    out.add("escape", a<CloseUsage>(), "Root");
    out.add("escape", a<StopDictation>(), "Root");

    out.add("escape", a<CloseShortcuts>(), "Shortcuts");
    out.add("escape", a<CloseSettings>(), "Settings");
    out.add("escape", a<ClosePlugins>(), "Plugins");
    out.add("escape", a<CloseMcp>(), "Mcp");
    out.add("escape", a<CloseMemory>(), "Memory");
    out.add("escape", a<CloseUpdates>(), "Updates");
    out.add("escape", a<CloseSchedules>(), "Schedules");
    out.add("escape", a<CloseRemote>(), "Remote");
    out.add("escape", a<CloseProviders>(), "Providers");

    auto picker
        = [&](std::string_view context, ActionPtr up, ActionPtr down, ActionPtr confirm, ActionPtr dismiss) {
              out.add("up", std::move(up), context);
              out.add("down", std::move(down), context);
              out.add("enter", std::move(confirm), context);
              out.add("escape", std::move(dismiss), context);
          };
    picker("History", a<::history::HistoryUp>(), a<::history::HistoryDown>(), a<::history::HistoryConfirm>(),
        a<::history::HistoryDismiss>());
    picker("Palette", a<PaletteUp>(), a<PaletteDown>(), a<PaletteConfirm>(), a<PaletteDismiss>());
    picker("AgentPicker", a<AgentUp>(), a<AgentDown>(), a<AgentConfirm>(), a<AgentDismiss>());

    out.add("ctrl-enter", a<SendReview>(), "DiffComment");
    out.add("cmd-enter", a<SendReview>(), "DiffComment");

    out.add("up", a<SuggestUp>(), "ComposerSuggestions");
    out.add("down", a<SuggestDown>(), "ComposerSuggestions");
    out.add("tab", a<SuggestAccept>(), "ComposerSuggestions");
    out.add("escape", a<SuggestDismiss>(), "ComposerSuggestions");

    // The terminal gets these keys itself instead of the window's shortcuts.
    for (auto key :
        { "enter", "escape", "f2", "ctrl-backspace", "ctrl-n", "ctrl-k", "tab", "shift-tab", "ctrl-o" })
        out.add(key, noop, "Terminal");

    return std::move(out.specs);
}

namespace {

    // The arrows of a list whose query field has focus: after the field's own bindings, so that at the
    // field's depth they are tried before its caret moves.
    std::vector<ui::KeyBindingSpec> list_arrow_bindings()
    {
        using namespace actions;
        Out out;
        out.add("up", a<SuggestUp>(), "ComposerSuggestions > TextField");
        out.add("down", a<SuggestDown>(), "ComposerSuggestions > TextField");
        out.add("up", a<PaletteUp>(), "Palette > TextField");
        out.add("down", a<PaletteDown>(), "Palette > TextField");
        out.add("up", a<::history::HistoryUp>(), "History > TextField");
        out.add("down", a<::history::HistoryDown>(), "History > TextField");
        return std::move(out.specs);
    }

    // The permission and question cards of the conversation.
    std::vector<ui::KeyBindingSpec> card_bindings()
    {
        Out out;
        out.add("enter", a<::conversation::AllowOnce>(), "PermissionCard");
        out.add("escape", a<::conversation::DenyPermission>(), "PermissionCard");
        out.add("enter", a<::conversation::SubmitQuestion>(), "QuestionCard");
        out.add("escape", a<::conversation::DismissQuestion>(), "QuestionCard");
        return std::move(out.specs);
    }

}

}

void bind_keys(ui::App& app)
{
    auto bound = app.keymap().bind_keys(keymap::default_bindings());
    VERIFY(bound.has_value(), "the default key bindings do not parse");
    bound = text_field::bind_keys(app);
    VERIFY(bound.has_value(), "the text field's key bindings do not parse");
    bound = app.keymap().bind_keys(keymap::list_arrow_bindings());
    VERIFY(bound.has_value(), "the list arrow bindings do not parse");
    bound = app.keymap().bind_keys(keymap::card_bindings());
    VERIFY(bound.has_value(), "the conversation's card bindings do not parse");
}
