/*
 * Checks the action registry against a list of names written out by hand, and the functions that
 * step through the permission modes and transcript views against the steps expected of them. Each
 * listed name is looked up among the registered ones and built twice, which shows that values of
 * one name are equal, a clone included. The check runs from the list to the registry, so a new
 * action has to be added to the list by hand to be covered.
 */
#include <app/core/actions.hpp>
#include <app/core/cycles.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every action name the application registers, as the key table spells them.
constexpr std::string_view names[] = {
    "composer::Stop",
    "composer::CloseUsage",
    "composer::StopDictation",
    "composer::ToggleDictation",
    "composer_suggestions::SuggestUp",
    "composer_suggestions::SuggestDown",
    "composer_suggestions::SuggestAccept",
    "composer_suggestions::SuggestDismiss",
    "palette::TogglePalette",
    "palette::PaletteUp",
    "palette::PaletteDown",
    "palette::PaletteConfirm",
    "palette::PaletteDismiss",
    "agent_picker::AgentUp",
    "agent_picker::AgentDown",
    "agent_picker::AgentConfirm",
    "agent_picker::AgentDismiss",
    "history::HistoryUp",
    "history::HistoryDown",
    "history::HistoryConfirm",
    "history::HistoryDismiss",
    "diff_review::SendReview",
    "a11y::Activate",
    "a11y::FocusNext",
    "a11y::FocusPrev",
    "sidebar::NewSession",
    "sidebar::NewWorktreeSession",
    "sidebar::RenameActiveSession",
    "sidebar::DeleteActiveSession",
    "sidebar::ConfirmDelete",
    "sidebar::CancelDelete",
    "sidebar::CyclePermissionMode",
    "sidebar::CycleTranscriptView",
    "sidebar::ToggleDiff",
    "sidebar::ToggleBrowser",
    "sidebar::ToggleTerminal",
    "sidebar::ToggleTasks",
    "sidebar::ToggleChapters",
    "sidebar::OpenHistory",
    "sidebar::ShowSettings",
    "sidebar::CloseSettings",
    "sidebar::ShowShortcuts",
    "sidebar::CloseShortcuts",
    "sidebar::ShowPlugins",
    "sidebar::ClosePlugins",
    "sidebar::ShowSchedules",
    "sidebar::CloseSchedules",
    "sidebar::ShowMcp",
    "sidebar::CloseMcp",
    "sidebar::ShowRemote",
    "sidebar::CloseRemote",
    "sidebar::CloseMemory",
    "sidebar::CloseProviders",
    "sidebar::CloseUpdates",
    "permission::AllowOnce",
    "permission::DenyPermission",
    "question::SubmitQuestion",
    "question::DismissQuestion",
    "question::NextOption",
    "question::PreviousOption",
};

TEST(Actions, EveryNameBuildsAUnitValueOfItsOwnType)
{
    // Of the 54, 29 are the "sidebar" names; the 6 are the "permission" and "question" ones that
    // end the list. A name added or taken away stops the build until the sum is changed with it.
    static_assert(std::size(names) == 54 + 6); // the main window's, and the cards'
    auto registered = ui::action_names();
    for (auto name : names) {
        SCOPED_TRACE(std::string(name));
        EXPECT_NE(std::find(registered.begin(), registered.end(), name), registered.end());
        auto a = ui::build_action(name);
        // Assert, not expect: the value is dereferenced below.
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ((*a)->name(), name);
        auto b = ui::build_action(name);
        EXPECT_TRUE((*a)->equals(**b));
        EXPECT_TRUE((*a)->boxed_clone()->equals(**a));
    }
}

TEST(Actions, TypesDifferAcrossNames)
{
    EXPECT_FALSE(actions::ShowMcp {}.equals(actions::CloseMcp {}));
    EXPECT_TRUE(actions::ShowMcp {}.equals(actions::ShowMcp {}));
    // The type lives in `conversation`, yet its name starts with "permission".
    EXPECT_EQ(conversation::AllowOnce {}.name(), "permission::AllowOnce");
    EXPECT_EQ(history::HistoryUp {}.name(), "history::HistoryUp");
}

TEST(Cycles, PermissionModesAndTranscriptViews)
{
    using M = qvx_api::PermissionMode;
    struct Step {
        std::optional<M> from;
        M next;
        std::string_view label;
    };
    // The first five steps close a circle over five modes. dont_ask is not on it and, like no mode
    // at all, leads in at default_. The label is that of the mode arrived at, so a step to
    // default_ reads "Manual".
    for (auto const& s : std::initializer_list<Step> {
             { M::default_, M::accept_edits, "Accept edits" },
             { M::accept_edits, M::plan, "Plan" },
             { M::plan, M::bypass_permissions, "Bypass permissions" },
             { M::bypass_permissions, M::auto_, "Auto" },
             { M::auto_, M::default_, "Manual" },
             { M::dont_ask, M::default_, "Manual" },
             { std::nullopt, M::default_, "Manual" },
         }) {
        auto step = model::next_permission_mode(s.from);
        EXPECT_EQ(step.next, s.next);
        EXPECT_EQ(step.label, s.label);
    }
    using V = settings::TranscriptView;
    EXPECT_EQ(model::next_transcript_view(V::normal), V::thinking);
    EXPECT_EQ(model::next_transcript_view(V::thinking), V::verbose);
    EXPECT_EQ(model::next_transcript_view(V::verbose), V::normal);
}

}
