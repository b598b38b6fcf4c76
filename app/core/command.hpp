/*
 * Defines `Command`, a value that holds one of a fixed set of payload types, and the table that
 * lists them. The variant's alternatives are expanded from the table's rows, and each row also
 * says how the kind is read and which part runs it. A command is made from a payload, by parse()
 * or by one of the builders, and is then taken apart with is() and get_if(). A new kind needs both
 * a row and a payload struct of the same name inside `Command`. The parser's two verdicts travel
 * as kinds too.
 */
#pragma once

// The command language: one value per user intent, whatever its source (a key, a
// click, the palette, the automation socket). Parsing never fails: a known name with
// bad arguments is `Invalid` with a fixed message, an unknown name is `Unknown`.

#include <app/model/pane.hpp>
#include <app/model/review.hpp>
#include <app/model/setting_change.hpp>

#include <api/permission_mode.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace model {

// Every command, once, in the order of `Command::Kind`: X(Type, wire name, parse, step).
// - wire name: the name the parser, the automation socket and `Command::name` know it by;
// - parse: `reads` its arguments in its row of parse.cpp, `unit` is read from its name alone,
//   `ui_only` is built by the window only and has no name the parser knows;
// - step: the executor's group, the file of its step (sessions, panes), or the room that
//   runs it (its `run`, which the shell forwards to; see exec.hpp).
#define QVX_COMMANDS(X)                                                                                      \
    /* Sessions and the session list. */                                                                     \
    X(NewSession, "new_session", reads, sessions)                                                            \
    X(SelectSession, "select_session", reads, sessions)                                                      \
    X(RenameSession, "rename_session", reads, sessions)                                                      \
    X(DeleteSession, "delete_session", reads, sessions)                                                      \
    X(PinSession, "pin_session", reads, sessions)                                                            \
    X(SetSidebarSearch, "set_sidebar_search", reads, sessions)                                               \
    X(CreateGroup, "create_group", reads, sessions)                                                          \
    X(MoveToGroup, "move_to_group", reads, sessions)                                                         \
    /* The composer, focus and the running turn. */                                                          \
    X(SetComposer, "set_composer", reads, composer)                                                          \
    X(AcceptSuggestion, "accept_suggestion", reads, composer)                                                \
    X(FocusComposer, "focus_composer", unit, composer)                                                       \
    X(FocusNext, "focus_next", unit, panes)                                                                  \
    X(FocusPrev, "focus_prev", unit, panes)                                                                  \
    X(AttachFile, "attach_file", reads, composer)                                                            \
    X(RemoveAttachment, "remove_attachment", reads, composer)                                                \
    X(Send, "send", unit, composer)                                                                          \
    X(Stop, "stop", unit, sessions)                                                                          \
    X(Retry, "retry", unit, sessions)                                                                        \
    X(SendNow, "send_now", unit, sessions)                                                                   \
    /* Answers to the agent and per-session choices. */                                                      \
    X(PermissionReply, "permission_reply", reads, composer)                                                  \
    X(PermissionAllowAllSites, "permission_allow_all_sites", unit, composer)                                 \
    X(QuestionReply, "question_reply", reads, composer)                                                      \
    X(QuestionReject, "question_reject", unit, composer)                                                     \
    X(SetSetting, "set_setting", reads, settings)                                                            \
    X(SetTranscriptView, "set_transcript_view", reads, settings)                                             \
    X(SetPermissionMode, "set_permission_mode", reads, composer)                                             \
    X(SetModel, "set_model", reads, composer)                                                                \
    X(OpenModelPicker, "open_model_picker", ui_only, composer)                                               \
    X(SetAgent, "set_agent", reads, composer)                                                                \
    X(OpenAgentPicker, "open_agent_picker", ui_only, composer)                                               \
    X(PlanReply, "plan_reply", reads, composer)                                                              \
    /* The transcript, panes, browser, tasks and terminal. */                                                \
    X(CopyCodeBlock, "copy_code_block", reads, composer)                                                     \
    X(OpenFile, "open_file", reads, panes)                                                                   \
    X(OpenPane, "open_pane", reads, panes)                                                                   \
    X(SetRail, "set_rail", reads, panes)                                                                     \
    X(CompactSession, "compact_session", unit, sessions)                                                     \
    X(SetRailSection, "set_rail_section", reads, panes)                                                      \
    X(StopTask, "stop_task", reads, tasks)                                                                   \
    X(NewBrowserTab, "new_browser_tab", reads, browser)                                                      \
    X(SelectBrowserTab, "select_browser_tab", reads, browser)                                                \
    X(CloseBrowserTab, "close_browser_tab", reads, browser)                                                  \
    X(SetBrowserViewport, "set_browser_viewport", reads, browser)                                            \
    X(ViewTaskOutput, "view_task_output", reads, panes)                                                      \
    X(BackgroundTask, "background_task", reads, tasks)                                                       \
    X(OpenBrowser, "open_browser", reads, browser)                                                           \
    X(TerminalInput, "terminal_input", reads, terminals)                                                     \
    X(OpenPalette, "open_palette", unit, palette)                                                            \
    /* The palette, history edits, history search, chapters and two overlays. */                             \
    X(ClosePalette, "close_palette", ui_only, palette)                                                       \
    X(RunPaletteItem, "run_palette_item", ui_only, panes)                                                    \
    X(ForkSession, "fork_session", reads, sessions)                                                          \
    X(Rewind, "rewind", reads, sessions)                                                                     \
    X(UndoRewind, "undo_rewind", ui_only, sessions)                                                          \
    X(OpenHistory, "open_history", ui_only, panes)                                                           \
    X(CloseHistory, "close_history", ui_only, panes)                                                         \
    X(SearchHistory, "search_history", reads, panes)                                                         \
    X(JumpChapter, "jump_chapter", reads, panes)                                                             \
    X(OpenShortcuts, "open_shortcuts", unit, panes)                                                          \
    X(CloseShortcuts, "close_shortcuts", unit, panes)                                                        \
    X(OpenSettings, "open_settings", unit, panes)                                                            \
    X(CloseSettings, "close_settings", unit, panes)                                                          \
    /* Schedules, plugins, MCP servers, memory and subagents. */                                             \
    X(CreateSchedule, "create_schedule", reads, schedules)                                                   \
    X(DeleteSchedule, "delete_schedule", reads, schedules)                                                   \
    X(OpenSchedules, "open_schedules", unit, panes)                                                          \
    X(CloseSchedules, "close_schedules", unit, panes)                                                        \
    X(OpenPlugins, "open_plugins", unit, panes)                                                              \
    X(ClosePlugins, "close_plugins", unit, panes)                                                            \
    X(SetPluginEnabled, "set_plugin_enabled", reads, plugins)                                                \
    X(RemovePlugin, "remove_plugin", reads, plugins)                                                         \
    X(OpenMcp, "open_mcp", unit, panes)                                                                      \
    X(OpenMemory, "open_memory", unit, panes)                                                                \
    X(OpenSubagent, "open_subagent", reads, sessions)                                                        \
    X(CloseMemory, "close_memory", unit, panes)                                                              \
    X(MessageSubagent, "message_subagent", reads, tasks)                                                     \
    X(MemorySearch, "memory_search", reads, memory)                                                          \
    X(CloseMcp, "close_mcp", unit, panes)                                                                    \
    X(McpConnect, "mcp_connect", reads, mcp)                                                                 \
    X(McpDisconnect, "mcp_disconnect", reads, mcp)                                                           \
    X(OpenChapters, "open_chapters", ui_only, panes)                                                         \
    /* Projects, review, split view, updates, git, remote control, providers, intro, dictation. */           \
    X(OpenProject, "open_project", reads, sessions)                                                          \
    X(AddDiffComment, "add_diff_comment", reads, composer)                                                   \
    X(RemoveDiffComment, "remove_diff_comment", ui_only, composer)                                           \
    X(SendReview, "send_review", unit, composer)                                                             \
    X(OpenSplit, "open_split", reads, sessions)                                                              \
    X(CloseSplit, "close_split", unit, sessions)                                                             \
    X(CheckUpdate, "check_update", reads, updates)                                                           \
    X(OpenUpdates, "open_updates", unit, panes)                                                              \
    X(InstallUpdate, "install_update", unit, updates)                                                        \
    X(DismissUpdate, "dismiss_update", unit, updates)                                                        \
    X(GitCommit, "git_commit", reads, changes)                                                               \
    X(GitPush, "git_push", unit, changes)                                                                    \
    X(RefreshGit, "refresh_git", unit, changes)                                                              \
    X(CloseUpdates, "close_updates", unit, panes)                                                            \
    X(OpenRemote, "open_remote", unit, panes)                                                                \
    X(CloseRemote, "close_remote", unit, panes)                                                              \
    X(RemoteEnroll, "remote_enroll", unit, remote)                                                           \
    X(RemoteRevoke, "remote_revoke", reads, remote)                                                          \
    X(OpenProviders, "open_providers", unit, panes)                                                          \
    X(CloseProviders, "close_providers", unit, panes)                                                        \
    X(SetProviderKey, "set_provider_key", reads, providers)                                                  \
    X(PlayIntro, "play_intro", unit, panes)                                                                  \
    X(StartDictation, "start_dictation", unit, dictation)                                                    \
    X(StopDictation, "stop_dictation", unit, dictation)                                                      \
    X(ToggleDictation, "toggle_dictation", ui_only, dictation)

// A kind without a payload: equality between two of it.
#define QVX_UNIT_COMMAND(Type)                                                                               \
    struct Type {                                                                                            \
        bool operator==(Type const&) const = default;                                                        \
    }

// Whether K is one of the variant V's alternatives.
template<class K, class V> inline constexpr bool is_kind_of = false;
// Takes the variant apart and compares K with each alternative by exact type, so `Command::Send`
// counts and a std::string does not, nor would a type that merely converts to a kind. For a V that
// is no variant the general form above stays false.
template<class K, class... Ks>
inline constexpr bool is_kind_of<K, std::variant<Ks...>> = (std::is_same_v<K, Ks> || ...);

// The payloads come first because `Kind` below has to see all of them complete. A command owns its
// strings by value, so it can outlive the key press or request it was made from. Payloads are
// plain aggregates with no checks of their own; the rules noted beside fields, such as "trimmed,
// not empty", are up to whoever fills them in.
struct Command {
    // Sessions and the session list.
    struct NewSession {
        bool worktree = false;
        // Every payload needs an equality: the comparison of two commands uses the one of the kind
        // they hold, and a field without == would leave it deleted.
        bool operator==(NewSession const&) const = default;
    };
    struct SelectSession {
        std::string id;
        bool operator==(SelectSession const&) const = default;
    };
    struct RenameSession {
        std::string id;
        std::string title; // trimmed, not empty
        bool operator==(RenameSession const&) const = default;
    };
    struct DeleteSession {
        std::string id;
        // An id alone also asks for the worktree to go; keeping it takes an explicit false.
        bool remove_worktree = true;
        bool operator==(DeleteSession const&) const = default;
    };
    struct PinSession {
        std::string id;
        // One kind for both directions: the id alone pins, false unpins.
        bool pinned = true;
        bool operator==(PinSession const&) const = default;
    };
    struct SetSidebarSearch {
        std::string text;
        bool operator==(SetSidebarSearch const&) const = default;
    };
    struct CreateGroup {
        std::string name; // trimmed, not empty
        bool operator==(CreateGroup const&) const = default;
    };
    struct MoveToGroup {
        std::string id;
        // Unlike the name in CreateGroup, the empty string is a legal value here, so it must not
        // be taken for a missing argument.
        std::string group; // trimmed, may be empty
        bool operator==(MoveToGroup const&) const = default;
    };

    // The composer, focus and the running turn.
    struct SetComposer {
        std::string text;
        bool operator==(SetComposer const&) const = default;
    };
    struct AcceptSuggestion {
        // No index is a case of its own and differs from index 0: two such commands do not compare
        // equal.
        std::optional<std::uint64_t> index;
        bool operator==(AcceptSuggestion const&) const = default;
    };
    QVX_UNIT_COMMAND(FocusComposer);
    // Not the UI actions of the same names in `a11y`: these two are model kinds, read from
    // "focus_next" and "focus_prev" and run by the panes group, while FocusComposer goes to the
    // composer.
    QVX_UNIT_COMMAND(FocusNext);
    QVX_UNIT_COMMAND(FocusPrev);
    struct AttachFile {
        std::string path;
        bool operator==(AttachFile const&) const = default;
    };
    struct RemoveAttachment {
        // A position and not an id, so it holds only for the attachment list as it was when the
        // command was made.
        std::uint64_t index = 0;
        bool operator==(RemoveAttachment const&) const = default;
    };
    // Sending is run by the composer, the three kinds after it by the sessions group. None of them
    // carries a session id, so which session is meant depends on the state when they run.
    QVX_UNIT_COMMAND(Send);
    QVX_UNIT_COMMAND(Stop);
    QVX_UNIT_COMMAND(Retry);
    QVX_UNIT_COMMAND(SendNow);

    // Answers to the agent and per-session choices.
    enum class Reply : std::uint8_t { once, always, reject };
    struct PermissionReply {
        // A reply left as built means `once`; a refusal has to be set.
        Reply reply = Reply::once;
        bool operator==(PermissionReply const&) const = default;
    };
    QVX_UNIT_COMMAND(PermissionAllowAllSites);
    struct QuestionReply {
        // The outer list has to line up with the questions. For two questions, with A and B chosen
        // in the first and nothing in the second, it is {{"A", "B"}, {}}: the empty list holds the
        // second one's place.
        std::vector<std::vector<std::string>> answers; // chosen labels, one list per question
        bool operator==(QuestionReply const&) const = default;
    };
    QVX_UNIT_COMMAND(QuestionReject);
    struct SetSetting {
        settings::SettingChange change;
        bool operator==(SetSetting const&) const = default;
    };
    struct SetTranscriptView {
        settings::TranscriptView view = settings::TranscriptView::normal;
        bool operator==(SetTranscriptView const&) const = default;
    };
    struct SetPermissionMode {
        qvx_api::PermissionMode mode = qvx_api::PermissionMode::default_;
        bool operator==(SetPermissionMode const&) const = default;
    };
    struct SetModel {
        std::string model; // "provider/model", trimmed
        bool operator==(SetModel const&) const = default;
    };
    // As a `ui_only` kind it does have a name(), but handing that name to parse() gives Unknown;
    // the same goes for OpenAgentPicker.
    QVX_UNIT_COMMAND(OpenModelPicker);
    struct SetAgent {
        std::string agent;
        bool operator==(SetAgent const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenAgentPicker);
    struct PlanReply {
        // The default is no approval, the other way round from PermissionReply, whose untouched
        // value is `once`.
        bool approve = false;
        // Absent feedback and empty feedback are two different values, also to ==.
        std::optional<std::string> feedback;
        bool operator==(PlanReply const&) const = default;
    };

    // The transcript, panes, browser, tasks and terminal.
    struct CopyCodeBlock {
        std::string message_id;
        // Counts within the message above, so the two fields only make sense together.
        std::uint64_t index = 0;
        bool operator==(CopyCodeBlock const&) const = default;
    };
    struct OpenFile {
        std::string path;
        // Lines start at 1 here, which is also the value when no other line is set.
        std::uint32_t line = 1;
        bool operator==(OpenFile const&) const = default;
    };
    struct OpenPane {
        Pane pane = Pane::none;
        bool operator==(OpenPane const&) const = default;
    };
    struct SetRail {
        // The state wanted, not a flip: the same command twice asks for the same thing. Contrast
        // ToggleDictation, whose effect hangs on the state it meets.
        bool open = false;
        bool operator==(SetRail const&) const = default;
    };
    QVX_UNIT_COMMAND(CompactSession);
    struct SetRailSection {
        std::string section; // always "context"
        bool open = false;
        bool operator==(SetRailSection const&) const = default;
    };
    struct StopTask {
        std::string id;
        bool operator==(StopTask const&) const = default;
    };
    struct NewBrowserTab {
        // A tab may be asked for without an address; OpenBrowser below has no such form.
        std::optional<std::string> url;
        bool operator==(NewBrowserTab const&) const = default;
    };
    struct SelectBrowserTab {
        // Browser tabs have numeric ids while sessions and tasks have text ones; the 0 gives the
        // field a defined value until the real id is filled in.
        std::uint64_t id = 0;
        bool operator==(SelectBrowserTab const&) const = default;
    };
    struct CloseBrowserTab {
        std::uint64_t id = 0;
        bool operator==(CloseBrowserTab const&) const = default;
    };
    struct SetBrowserViewport {
        // Three independent optionals: the type lets a preset stand beside a size, and a width
        // come without a height, so code that reads it has to decide on each mixture and on all
        // three being absent.
        std::optional<std::string> preset;
        std::optional<double> width;
        std::optional<double> height;
        bool operator==(SetBrowserViewport const&) const = default;
    };
    struct ViewTaskOutput {
        std::string id;
        bool operator==(ViewTaskOutput const&) const = default;
    };
    struct BackgroundTask {
        std::string id;
        bool operator==(BackgroundTask const&) const = default;
    };
    struct OpenBrowser {
        // The address is already in its final form when it gets here, so code that fills this in
        // directly has to normalise first.
        std::string url; // normalised into a web address
        bool operator==(OpenBrowser const&) const = default;
    };
    struct TerminalInput {
        // To a terminal a line end is input like any other, so this text is not one of those
        // marked as trimmed.
        std::string text;
        bool operator==(TerminalInput const&) const = default;
    };
    // Only half of the pair can be asked for by name: "open_palette" is known to the parser,
    // "close_palette" is the window's own.
    QVX_UNIT_COMMAND(OpenPalette);

    // The palette, history edits, history search, chapters and two overlays.
    QVX_UNIT_COMMAND(ClosePalette);
    struct RunPaletteItem {
        // The empty id is a normal case, so the step that runs this must cope with finding no
        // item.
        std::string id; // empty when nothing is selected
        bool operator==(RunPaletteItem const&) const = default;
    };
    struct ForkSession {
        std::optional<std::string> message_id; // always present from automation
        bool operator==(ForkSession const&) const = default;
    };
    struct Rewind {
        std::string message_id;
        bool operator==(Rewind const&) const = default;
    };
    QVX_UNIT_COMMAND(UndoRewind);
    // The overlay opens and closes from the window only, while SearchHistory can also be asked for
    // by name.
    QVX_UNIT_COMMAND(OpenHistory);
    QVX_UNIT_COMMAND(CloseHistory);
    struct SearchHistory {
        std::string text;
        bool operator==(SearchHistory const&) const = default;
    };
    struct JumpChapter {
        std::uint64_t index = 0;
        bool operator==(JumpChapter const&) const = default;
    };
    // These four, unlike the history pair above, are known to the parser in both directions.
    QVX_UNIT_COMMAND(OpenShortcuts);
    QVX_UNIT_COMMAND(CloseShortcuts);
    QVX_UNIT_COMMAND(OpenSettings);
    QVX_UNIT_COMMAND(CloseSettings);

    // Schedules, plugins, MCP servers, memory and subagents.
    struct CreateSchedule {
        // Both forms share one string, so the reader must tell them apart. A cron line has fields
        // separated by spaces: "0 9 * * *" repeats each day at nine.
        std::string at; // an ISO time, or a cron line for a repeat
        std::string prompt;
        bool operator==(CreateSchedule const&) const = default;
    };
    struct DeleteSchedule {
        std::string id;
        bool operator==(DeleteSchedule const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenSchedules);
    QVX_UNIT_COMMAND(CloseSchedules);
    QVX_UNIT_COMMAND(OpenPlugins);
    QVX_UNIT_COMMAND(ClosePlugins);
    struct SetPluginEnabled {
        std::string name;
        // False until set: built from a name alone it switches the plugin off, whereas PinSession
        // with an id alone switches the pin on.
        bool enabled = false;
        bool operator==(SetPluginEnabled const&) const = default;
    };
    struct RemovePlugin {
        std::string name;
        bool operator==(RemovePlugin const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenMcp);
    QVX_UNIT_COMMAND(OpenMemory);
    // Opening goes to the sessions group by id; MessageSubagent has no id and goes to the tasks
    // group, so its receiver depends on the state at the time it runs.
    struct OpenSubagent {
        std::string id;
        bool operator==(OpenSubagent const&) const = default;
    };
    QVX_UNIT_COMMAND(CloseMemory);
    struct MessageSubagent {
        std::string text;
        bool operator==(MessageSubagent const&) const = default;
    };
    struct MemorySearch {
        std::string query;
        bool operator==(MemorySearch const&) const = default;
    };
    QVX_UNIT_COMMAND(CloseMcp);
    struct McpConnect {
        std::string name;
        bool operator==(McpConnect const&) const = default;
    };
    struct McpDisconnect {
        std::string name;
        bool operator==(McpDisconnect const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenChapters);

    // Projects, review, split view, updates, git, remote control, providers, intro, dictation.
    struct OpenProject {
        std::string path;
        bool operator==(OpenProject const&) const = default;
    };
    struct AddDiffComment {
        // A comment is added as a whole value but removed by its index, so a removal depends on
        // how many were added or removed before it.
        ReviewComment comment;
        bool operator==(AddDiffComment const&) const = default;
    };
    struct RemoveDiffComment {
        std::uint64_t index = 0;
        bool operator==(RemoveDiffComment const&) const = default;
    };
    // Brings no comments along: they have to be gathered by AddDiffComment beforehand.
    QVX_UNIT_COMMAND(SendReview);
    struct OpenSplit {
        std::string id;
        bool operator==(OpenSplit const&) const = default;
    };
    QVX_UNIT_COMMAND(CloseSplit);
    struct CheckUpdate {
        // No feed given is not the same as an empty one; the choice of a feed is then left to the
        // updates room.
        std::optional<std::string> feed;
        bool operator==(CheckUpdate const&) const = default;
    };
    // Opening and closing the view goes to the panes group; checking, installing and dismissing go
    // to the updates room.
    QVX_UNIT_COMMAND(OpenUpdates);
    QVX_UNIT_COMMAND(InstallUpdate);
    QVX_UNIT_COMMAND(DismissUpdate);
    struct GitCommit {
        std::string message; // trimmed, not empty
        bool operator==(GitCommit const&) const = default;
    };
    QVX_UNIT_COMMAND(GitPush);
    QVX_UNIT_COMMAND(RefreshGit);
    QVX_UNIT_COMMAND(CloseUpdates);
    QVX_UNIT_COMMAND(OpenRemote);
    QVX_UNIT_COMMAND(CloseRemote);
    QVX_UNIT_COMMAND(RemoteEnroll);
    struct RemoteRevoke {
        std::string id;
        bool operator==(RemoteRevoke const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenProviders);
    QVX_UNIT_COMMAND(CloseProviders);
    struct SetProviderKey {
        std::string provider; // trimmed, not empty
        // Held as plain text and copied with the command. name() gives the kind's name without the
        // payload, so it can be printed without showing the key.
        std::string key; // trimmed, not empty
        bool operator==(SetProviderKey const&) const = default;
    };
    QVX_UNIT_COMMAND(PlayIntro);
    QVX_UNIT_COMMAND(StartDictation);
    QVX_UNIT_COMMAND(StopDictation);
    // The only one of the three that the parser does not know: by name, the wanted state has to be
    // said with start or stop.
    QVX_UNIT_COMMAND(ToggleDictation);

    // The parser's verdicts, answered by the executor with an error result.
    struct Invalid {
        // This kind and the next have no row in the table, and so no step of their own. They are
        // added to `Kind` by hand, which lets parse() report a failure as an ordinary Command.
        std::string message;
        bool operator==(Invalid const&) const = default;
    };
    struct Unknown {
        // Kept as it came, so two unknown names compare unequal even if they differ only in case
        // or blanks.
        std::string name; // as given
        bool operator==(Unknown const&) const = default;
    };

    // The table expands to ", Type" per kind, so a first type (void) is dropped.
    template<class, class... Kinds> using KindsOf = std::variant<Kinds...>;
// Each row yields a comma and its type, so the list reads `void, NewSession, SelectSession, ...`
// and KindsOf makes the variant start at NewSession. The order of the rows is thus the order of
// the alternatives and decides their index.
#define QVX_COMMAND_ALTERNATIVE(Type, wire, parse, step) , Type
    using Kind = KindsOf<void QVX_COMMANDS(QVX_COMMAND_ALTERNATIVE), Invalid, Unknown>;
#undef QVX_COMMAND_ALTERNATIVE

    // Public, so it can be visited directly. There is no default constructor, so a command holds a
    // real kind from the start; a moved-from one keeps its kind, with its payload moved out.
    Kind kind;

    // Made from one of the kinds by its own type: the variant's overload resolution over every
    // kind would be paid by each file for each kind it names.
    template<class K>
    requires is_kind_of<std::remove_cvref_t<K>, Kind> Command(K&& k)
        : kind(std::in_place_type<std::remove_cvref_t<K>>, std::forward<K>(k))
    {
    }
    // Defined once, in command.cpp: copying, moving, comparing and destroying the variant of
    // every kind costs a file seconds to compile.
    Command(Command const&);
    // The noexcept lets a std::vector of commands move them when it grows; without it the vector
    // would copy every string.
    Command(Command&&) noexcept;
    Command& operator=(Command const&);
    Command& operator=(Command&&) noexcept;
    // Declaring a destructor would by itself suppress the implicit moves, so all five special
    // members are declared together.
    ~Command();

    // The name and the request's arguments; a value that is not an object reads as {}.
    static Command parse(std::string_view name, base::json::Value const& args);

    // The builders the UI shares with the parser.
    static Command create_group(std::string_view name);
    // The underscore avoids the keyword. Like the other builders it returns a Command and not the
    // bare payload, which leaves room for an Invalid verdict.
    static Command delete_(std::string_view session_id);
    static Command rename(std::string_view session_id, std::string_view title);

    // The kind's snake_case name ("invalid" and "unknown" for the verdicts).
    std::string_view name() const;

    // K must be one of the alternatives and occur just once, or this does not compile; that is why
    // the table may list each type only once.
    template<class K> bool is() const
    {
        return std::holds_alternative<K>(kind);
    }
    // Null when another kind is held, so test the pointer before use. It points into this command
    // and is good only until the command is assigned to or destroyed, so do not keep one taken
    // from a temporary.
    template<class K> K const* get_if() const
    {
        return std::get_if<K>(&kind);
    }
    // Different kinds are never equal; the same kind is compared field by field, so two Send
    // commands are equal while two OpenFile commands need the same path and line.
    bool operator==(Command const&) const;
};

#undef QVX_UNIT_COMMAND

// Every name the parser knows: the table's `reads` and `unit` kinds, then "open_file_link".
std::vector<std::string_view> parse_names();

}
