/*
 * Declares the visitor that carries out a command: the type held by the command selects the
 * overload, and that overload is the step. A step works on the root, window and context the struct
 * refers to, and hands back a JSON value that reports success or an error. Refusals for features
 * that cannot run yet take their wording from the shared constants at the end, so that steps in
 * different source files can use the same text.
 */
#pragma once

// The executor's steps, one per kind: sessions (sessions.cpp), the composer, prompts and
// answers (composer.cpp), focus, panes and overlays (panes.cpp), and the features
// (features.cpp). Each step returns the command's result.

#include <app/commands/command.hpp>
#include <app/core/root.hpp>

#include <base/json/value.hpp>

namespace commands {

using Value = base::json::Value;
using C = model::Command;

// An aggregate of three references, filled in this order by brace initialisation. It owns nothing,
// so it must not outlive the root, window or context, and whatever one step leaves for another has
// to be stored behind these references.
struct Exec {
    Root& r;
    ui::Window& w;
    // The focus, pane and overlay steps in panes.cpp do their work through r and w alone.
    RootCx& cx;

    // Each overload takes its command by non-const reference, so a step can move strings out of
    // it, as OpenPane does with its pane. The command passed in must be a mutable lvalue, and its
    // text should not be read after the call.
    Value operator()(C::NewSession&);
    Value operator()(C::SelectSession&);
    Value operator()(C::RenameSession&);
    Value operator()(C::DeleteSession&);
    Value operator()(C::PinSession&);
    Value operator()(C::SetSidebarSearch&);
    Value operator()(C::CreateGroup&);
    Value operator()(C::MoveToGroup&);
    Value operator()(C::SetComposer&);
    Value operator()(C::AcceptSuggestion&);
    Value operator()(C::FocusComposer&);
    Value operator()(C::FocusNext&);
    Value operator()(C::FocusPrev&);
    Value operator()(C::AttachFile&);
    Value operator()(C::RemoveAttachment&);
    Value operator()(C::Send&);
    Value operator()(C::Stop&);
    Value operator()(C::Retry&);
    Value operator()(C::SendNow&);
    Value operator()(C::PermissionReply&);
    Value operator()(C::PermissionAllowAllSites&);
    Value operator()(C::QuestionReply&);
    Value operator()(C::QuestionReject&);
    Value operator()(C::SetSetting&);
    Value operator()(C::SetTranscriptView&);
    Value operator()(C::SetPermissionMode&);
    Value operator()(C::SetModel&);
    Value operator()(C::OpenModelPicker&);
    Value operator()(C::SetAgent&);
    Value operator()(C::OpenAgentPicker&);
    Value operator()(C::PlanReply&);
    Value operator()(C::CopyCodeBlock&);
    Value operator()(C::OpenFile&);
    Value operator()(C::OpenPane&);
    Value operator()(C::SetRail&);
    Value operator()(C::CompactSession&);
    Value operator()(C::SetRailSection&);
    Value operator()(C::StopTask&);
    Value operator()(C::NewBrowserTab&);
    Value operator()(C::SelectBrowserTab&);
    Value operator()(C::CloseBrowserTab&);
    Value operator()(C::SetBrowserViewport&);
    Value operator()(C::ViewTaskOutput&);
    Value operator()(C::BackgroundTask&);
    Value operator()(C::OpenBrowser&);
    Value operator()(C::TerminalInput&);
    Value operator()(C::OpenPalette&);
    // The close steps in panes.cpp answer ok even when nothing is open, while several of the open
    // steps there answer with an error. A caller can therefore close without asking about the
    // state first.
    Value operator()(C::ClosePalette&);
    Value operator()(C::RunPaletteItem&);
    Value operator()(C::ForkSession&);
    Value operator()(C::Rewind&);
    Value operator()(C::UndoRewind&);
    Value operator()(C::OpenHistory&);
    Value operator()(C::CloseHistory&);
    Value operator()(C::SearchHistory&);
    Value operator()(C::JumpChapter&);
    Value operator()(C::OpenShortcuts&);
    Value operator()(C::CloseShortcuts&);
    Value operator()(C::OpenSettings&);
    Value operator()(C::CloseSettings&);
    Value operator()(C::CreateSchedule&);
    Value operator()(C::DeleteSchedule&);
    Value operator()(C::OpenSchedules&);
    Value operator()(C::CloseSchedules&);
    Value operator()(C::OpenPlugins&);
    Value operator()(C::ClosePlugins&);
    Value operator()(C::SetPluginEnabled&);
    Value operator()(C::RemovePlugin&);
    Value operator()(C::OpenMcp&);
    Value operator()(C::OpenMemory&);
    Value operator()(C::OpenSubagent&);
    Value operator()(C::CloseMemory&);
    Value operator()(C::MessageSubagent&);
    Value operator()(C::MemorySearch&);
    Value operator()(C::CloseMcp&);
    Value operator()(C::McpConnect&);
    Value operator()(C::McpDisconnect&);
    Value operator()(C::OpenChapters&);
    Value operator()(C::OpenProject&);
    Value operator()(C::AddDiffComment&);
    Value operator()(C::RemoveDiffComment&);
    Value operator()(C::SendReview&);
    Value operator()(C::OpenSplit&);
    Value operator()(C::CloseSplit&);
    Value operator()(C::CheckUpdate&);
    Value operator()(C::OpenUpdates&);
    Value operator()(C::InstallUpdate&);
    Value operator()(C::DismissUpdate&);
    Value operator()(C::GitCommit&);
    Value operator()(C::GitPush&);
    Value operator()(C::RefreshGit&);
    Value operator()(C::CloseUpdates&);
    Value operator()(C::OpenRemote&);
    Value operator()(C::CloseRemote&);
    Value operator()(C::RemoteEnroll&);
    Value operator()(C::RemoteRevoke&);
    Value operator()(C::OpenProviders&);
    Value operator()(C::CloseProviders&);
    Value operator()(C::SetProviderKey&);
    Value operator()(C::PlayIntro&);
    Value operator()(C::StartDictation&);
    Value operator()(C::StopDictation&);
    Value operator()(C::ToggleDictation&);
    // Invalid and Unknown are command types like the rest, so a failed parse can travel the same
    // path as a real command. There is no generic overload here: visiting a command with this
    // struct compiles only if each type it can hold has a line in this list.
    Value operator()(C::Invalid&);
    Value operator()(C::Unknown&);
};

// The texts that name a feature a later step brings.
namespace later {
    // Being inline constexpr, these have one definition however many source files include the
    // header. Each is a whole message that a step hands to err() unchanged.
    inline constexpr char const* palette = "the command palette is not built yet";
    inline constexpr char const* file_pane = "the file pane is not built yet";
    inline constexpr char const* schedules = "scheduled prompts are not built yet";
    inline constexpr char const* plugins = "plugins and skills are not built yet";
    inline constexpr char const* providers = "the providers panel is not built yet";
    inline constexpr char const* slash = "slash commands are not built yet";
}

}
