// Which actions a keystroke reaches in a context path, in the order the dispatch tries them.

#include <app/core/actions.hpp>
#include <app/keys/bindings.hpp>
#include <app/model/keymap.hpp>

#include <ui/app.hpp>
#include <ui/backend/headless.hpp>
#include <ui/input/keymap.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

namespace {

// The name of a bound action type; empty for a row that binds nothing.
template<typename A> std::string action_name()
{
    if constexpr (std::is_void_v<A>)
        return {};
    else
        return std::string(A {}.name());
}

struct Keys {
    ui::HeadlessApp h { { 200, 100 }, 1, ui::Shaper::Fake };
    Keys() { bind_keys(h.app()); }

    // The action names tried for a keystroke, up to and including a no-op that ends the search.
    std::string tried(std::string_view keystroke, std::string_view contexts)
    {
        std::vector<std::string> path;
        std::istringstream in { std::string(contexts) };
        for (std::string c; in >> c;)
            path.push_back(c);
        auto ks = ui::Keystroke::parse(keystroke);
        EXPECT_TRUE(ks.has_value()) << keystroke;
        std::string out;
        for (auto const* b : h.app().keymap().candidates(*ks, path)) {
            if (!out.empty())
                out += ' ';
            out += b->action->name();
            if (b->action->type() == typeid(ui::NoAction))
                break;
        }
        return out;
    }
};

TEST(Bindings, SharedKeysReachTheirActionsInOrder)
{
    Keys k;
    struct Case {
        std::string_view keystroke, contexts, tried;
    };
    constexpr Case cases[] = {
        // Escape in the root: dictation, the popovers, the turn, then the rest.
        { "escape", "Root",
            "composer::StopDictation composer::CloseUsage composer::Stop sidebar::CancelDelete" },
        { "enter", "Root", "sidebar::ConfirmDelete" },
        { "tab", "Root", "a11y::FocusNext" },
        { "shift-tab", "Root", "sidebar::CyclePermissionMode" },
        { "shift-tab", "Root A11yControl", "a11y::FocusPrev sidebar::CyclePermissionMode" },
        { "enter", "Root A11yControl", "a11y::Activate sidebar::ConfirmDelete" },
        { "space", "Root A11yControl", "a11y::Activate" },
        { "ctrl-k", "Root", "palette::TogglePalette" },
        { "ctrl-shift-p", "Root", "palette::TogglePalette" },
        // Overlays and pickers keep Tab and Shift-Tab; the dialogs that cycle walk their own controls.
        { "tab", "Root Palette TextField", "ui::NoAction" },
        { "shift-tab", "Root AgentPicker", "ui::NoAction" },
        { "tab", "Root Updates", "a11y::FocusNext a11y::FocusNext" },
        { "shift-tab", "Root Updates", "a11y::FocusPrev sidebar::CyclePermissionMode" },
        { "shift-tab", "Root Schedules", "a11y::FocusPrev sidebar::CyclePermissionMode" },
        { "shift-tab", "Root Settings A11yControl",
            "a11y::FocusPrev a11y::FocusPrev sidebar::CyclePermissionMode" },
        // Shift-Tab in a field goes back a field, wherever it is; only the composer's cycles the mode.
        { "shift-tab", "Root TextField", "a11y::FocusPrev sidebar::CyclePermissionMode" },
        { "shift-tab", "Root Schedules TextField",
            "a11y::FocusPrev a11y::FocusPrev sidebar::CyclePermissionMode" },
        { "shift-tab", "Root Palette TextField", "a11y::FocusPrev ui::NoAction" },
        { "shift-tab", "Root Composer TextField",
            "sidebar::CyclePermissionMode a11y::FocusPrev sidebar::CyclePermissionMode" },
        { "shift-tab", "Root ComposerSuggestions TextField",
            "sidebar::CyclePermissionMode a11y::FocusPrev sidebar::CyclePermissionMode" },
        { "escape", "Root Schedules",
            "sidebar::CloseSchedules composer::StopDictation composer::CloseUsage composer::Stop "
            "sidebar::CancelDelete" },
        { "escape", "Root Shortcuts",
            "sidebar::CloseShortcuts composer::StopDictation composer::CloseUsage composer::Stop "
            "sidebar::CancelDelete" },
        // The query fields' arrows move their lists, before the field's own caret moves.
        { "up", "Root Palette TextField", "palette::PaletteUp text_field::Up palette::PaletteUp" },
        { "down", "Root History TextField", "history::HistoryDown text_field::Down history::HistoryDown" },
        { "down", "Root ComposerSuggestions TextField",
            "composer_suggestions::SuggestDown text_field::Down composer_suggestions::SuggestDown" },
        { "up", "Root TextField", "text_field::Up" },
        { "enter", "Root Palette TextField",
            "text_field::Submit palette::PaletteConfirm sidebar::ConfirmDelete" },
        { "tab", "Root ComposerSuggestions TextField",
            "composer_suggestions::SuggestAccept a11y::FocusNext" },
        { "escape", "Root ComposerSuggestions TextField",
            "text_field::Cancel composer_suggestions::SuggestDismiss composer::StopDictation "
            "composer::CloseUsage composer::Stop sidebar::CancelDelete" },
        // A field's own Ctrl-Backspace wins over deleting the session.
        { "ctrl-backspace", "Root TextField", "text_field::DeleteWordLeft sidebar::DeleteActiveSession" },
        { "ctrl-enter", "Root DiffComment TextField", "diff_review::SendReview" },
        { "cmd-enter", "Root DiffComment TextField", "diff_review::SendReview" },
        // The terminal keeps its keys; keys it does not claim still reach the window.
        { "f2", "Root Terminal", "ui::NoAction" },
        { "ctrl-n", "Root Terminal", "ui::NoAction" },
        { "escape", "Root Terminal", "ui::NoAction" },
        { "shift-tab", "Root Terminal", "ui::NoAction" },
        { "ctrl-shift-d", "Root Terminal", "sidebar::ToggleDiff" },
        { "enter", "Root PermissionCard", "permission::AllowOnce sidebar::ConfirmDelete" },
        // A focused button of a card presses itself; Escape there is still the card's.
        { "enter", "Root PermissionCard A11yControl",
            "a11y::Activate permission::AllowOnce sidebar::ConfirmDelete" },
        { "escape", "Root PermissionCard A11yControl",
            "permission::DenyPermission composer::StopDictation composer::CloseUsage composer::Stop "
            "sidebar::CancelDelete" },
        { "down", "Root QuestionCard A11yControl", "question::NextOption" },
        { "up", "Root QuestionCard A11yControl", "question::PreviousOption" },
        { "escape", "Root QuestionCard",
            "question::DismissQuestion composer::StopDictation composer::CloseUsage composer::Stop "
            "sidebar::CancelDelete" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.keystroke) + " in " + std::string(c.contexts));
        EXPECT_EQ(k.tried(c.keystroke, c.contexts), c.tried);
    }
}

TEST(Bindings, EveryLinuxKeyOfTheTableReachesItsRowsAction)
{
    Keys k;
    // The bound column's action names, by row.
#define QVX_ACTION_NAME(action, label, linux_keys, mac_keys, group, action_type) action_name<action_type>(),
    std::string const action_of[] = { QVX_DEFAULT_KEYS(QVX_ACTION_NAME) };
#undef QVX_ACTION_NAME
    for (std::size_t i = 0; i < keymap::DEFAULT_KEYS.size(); ++i) {
        auto const& row = keymap::DEFAULT_KEYS[i];
        if (row.group == keymap::KeyGroup::composer)
            continue;
        ASSERT_FALSE(action_of[i].empty()) << row.action;
        auto context = row.group == keymap::KeyGroup::window ? "Root" : "Root A11yControl";
        for (auto key : row.linux_keys) {
            SCOPED_TRACE(std::string(row.action) + " " + std::string(key));
            auto tried = " " + k.tried(key, context) + " ";
            EXPECT_NE(tried.find(" " + action_of[i] + " "), std::string::npos) << tried;
        }
    }
}

}
