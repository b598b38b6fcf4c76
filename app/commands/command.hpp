/*
 * Gives the app one value type, Command, for passing, comparing and dispatching user intents,
 * built as a std::variant over small payload structs. A value comes into being in two ways: parse
 * turns a name and JSON arguments into one, or C++ code builds a payload struct and lets the
 * converting constructor wrap it. Whoever applies the command then asks is or get_if for the
 * payload. Failed parsing travels the same path, because the verdicts are alternatives of the same
 * variant. A new command needs its struct and an entry in Kind; without the entry, neither the
 * constructor nor is will accept it.
 */
#pragma once

// The command language: one value per user intent, whatever its source (a key, a
// click, the palette, the automation socket). Parsing never fails: a known name with
// bad arguments is `Invalid` with a fixed message, an unknown name is `Unknown`.

#include <app/model/records.hpp>
#include <app/settings/setting_change.hpp>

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

// A kind without a payload: its name, and equality between two of it.
#define QVX_UNIT_COMMAND(Type, wire)                                                                         \
    struct Type {                                                                                            \
        static constexpr std::string_view command_name = wire;                                               \
        bool operator==(Type const&) const = default;                                                        \
    }

// The payloads are nested so that short names such as Send, Stop or Invalid stay out of the model
// namespace; outside they are written Command::Send. Nothing here executes a command: the payloads
// are plain data, and their effects belong to the code that receives them.
struct Command {
    // Sessions and the session list.
    struct NewSession {
        // Being static, the name takes no room in the value and can be read from the type alone,
        // as NewSession::command_name, with no instance at hand.
        static constexpr std::string_view command_name = "new_session";
        bool worktree = false;
        // The defaulted comparison covers the members, so a field added later takes part without
        // an edit here. A payload lacking this operator would make comparing two Commands fail to
        // compile, as the variant compares its alternatives with ==.
        bool operator==(NewSession const&) const = default;
    };
    struct SelectSession {
        static constexpr std::string_view command_name = "select_session";
        std::string id;
        bool operator==(SelectSession const&) const = default;
    };
    struct RenameSession {
        static constexpr std::string_view command_name = "rename_session";
        std::string id;
        // The struct does not enforce this: brace initialisation stores the text as it comes. Code
        // with raw user input should go through Command::rename instead of filling this field
        // directly.
        std::string title; // trimmed, not empty
        bool operator==(RenameSession const&) const = default;
    };
    struct DeleteSession {
        static constexpr std::string_view command_name = "delete_session";
        std::string id;
        // Starts as true, the reverse of NewSession::worktree, so DeleteSession { "ses_1" } also
        // asks for the worktree's removal. A caller that wants to keep it has to pass false.
        bool remove_worktree = true;
        bool operator==(DeleteSession const&) const = default;
    };
    struct PinSession {
        static constexpr std::string_view command_name = "pin_session";
        std::string id;
        // One struct serves both directions: PinSession { "ses_1" } pins, and PinSession {
        // "ses_1", false } unpins.
        bool pinned = true;
        bool operator==(PinSession const&) const = default;
    };
    struct SetSidebarSearch {
        static constexpr std::string_view command_name = "set_sidebar_search";
        std::string text;
        bool operator==(SetSidebarSearch const&) const = default;
    };
    struct CreateGroup {
        static constexpr std::string_view command_name = "create_group";
        std::string name; // trimmed, not empty
        bool operator==(CreateGroup const&) const = default;
    };
    struct MoveToGroup {
        static constexpr std::string_view command_name = "move_to_group";
        std::string id;
        // Unlike CreateGroup::name, an empty string is a legal value here, so it must not be
        // treated as a missing argument.
        std::string group; // trimmed, may be empty
        bool operator==(MoveToGroup const&) const = default;
    };

    // The composer, focus and the running turn.
    struct SetComposer {
        static constexpr std::string_view command_name = "set_composer";
        std::string text;
        bool operator==(SetComposer const&) const = default;
    };
    struct AcceptSuggestion {
        static constexpr std::string_view command_name = "accept_suggestion";
        // Optional because "no index given" differs from index 0: the two compare unequal, and the
        // receiver has to settle which suggestion an absent index means.
        std::optional<std::uint64_t> index;
        bool operator==(AcceptSuggestion const&) const = default;
    };
    // The macro's struct ends without a semicolon, so the use supplies it. With no members to
    // compare, two values of such a type are equal, yet FocusNext and FocusPrev remain distinct
    // types and so distinct commands.
    QVX_UNIT_COMMAND(FocusComposer, "focus_composer");
    QVX_UNIT_COMMAND(FocusNext, "focus_next");
    QVX_UNIT_COMMAND(FocusPrev, "focus_prev");
    struct AttachFile {
        static constexpr std::string_view command_name = "attach_file";
        std::string path;
        bool operator==(AttachFile const&) const = default;
    };
    struct RemoveAttachment {
        static constexpr std::string_view command_name = "remove_attachment";
        // A position and not a stable identity. It says nothing about the list's present length,
        // so it has to be checked against the list when the command is applied.
        std::uint64_t index = 0;
        bool operator==(RemoveAttachment const&) const = default;
    };
    QVX_UNIT_COMMAND(Send, "send");
    QVX_UNIT_COMMAND(Stop, "stop");
    QVX_UNIT_COMMAND(Retry, "retry");
    QVX_UNIT_COMMAND(SendNow, "send_now");

    // Answers to the agent and per-session choices.
    enum class Reply : std::uint8_t { once, always, reject };
    struct PermissionReply {
        static constexpr std::string_view command_name = "permission_reply";
        // A PermissionReply left at its default is a one-time approval, not a refusal; code that
        // means to refuse must set reject explicitly.
        Reply reply = Reply::once;
        bool operator==(PermissionReply const&) const = default;
    };
    QVX_UNIT_COMMAND(PermissionAllowAllSites, "permission_allow_all_sites");
    struct QuestionReply {
        static constexpr std::string_view command_name = "question_reply";
        // For two questions, the first answered with two labels and the second with one, this
        // holds { { "A", "B" }, { "C" } }. The order counts in comparisons too: { "A", "B" } and {
        // "B", "A" } are unequal.
        std::vector<std::vector<std::string>> answers; // chosen labels, one list per question
        bool operator==(QuestionReply const&) const = default;
    };
    // Refusing a question is a command of its own, where a refused permission is a value of Reply.
    // An empty answers list is therefore not the way to express a refusal.
    QVX_UNIT_COMMAND(QuestionReject, "question_reject");
    struct SetSetting {
        static constexpr std::string_view command_name = "set_setting";
        settings::SettingChange change;
        bool operator==(SetSetting const&) const = default;
    };
    struct SetTranscriptView {
        static constexpr std::string_view command_name = "set_transcript_view";
        settings::TranscriptView view = settings::TranscriptView::normal;
        bool operator==(SetTranscriptView const&) const = default;
    };
    struct SetPermissionMode {
        static constexpr std::string_view command_name = "set_permission_mode";
        // The trailing underscore is there because default is a C++ keyword and cannot name an
        // enumerator.
        qvx_api::PermissionMode mode = qvx_api::PermissionMode::default_;
        bool operator==(SetPermissionMode const&) const = default;
    };
    struct SetModel {
        static constexpr std::string_view command_name = "set_model";
        std::string model; // "provider/model", trimmed
        bool operator==(SetModel const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenModelPicker, "open_model_picker");
    struct SetAgent {
        static constexpr std::string_view command_name = "set_agent";
        std::string agent;
        bool operator==(SetAgent const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenAgentPicker, "open_agent_picker");
    struct PlanReply {
        static constexpr std::string_view command_name = "plan_reply";
        // Starts as false, so a reply built without a choice does not approve the plan. The
        // feedback is separate from it, and being optional it can tell no feedback from an empty
        // text.
        bool approve = false;
        std::optional<std::string> feedback;
        bool operator==(PlanReply const&) const = default;
    };

    // The transcript, panes, browser, tasks and terminal.
    struct CopyCodeBlock {
        static constexpr std::string_view command_name = "copy_code_block";
        std::string message_id;
        std::uint64_t index = 0;
        bool operator==(CopyCodeBlock const&) const = default;
    };
    struct OpenFile {
        static constexpr std::string_view command_name = "open_file";
        std::string path;
        // Lines count from 1, so OpenFile { "src/lib.rs" } means the top of the file and OpenFile
        // { "src/lib.rs", 3 } its third line.
        std::uint32_t line = 1;
        bool operator==(OpenFile const&) const = default;
    };
    struct OpenPane {
        static constexpr std::string_view command_name = "open_pane";
        // Held as text and not as an enum, so the type alone does not guarantee that it names a
        // pane; the reader has to handle a name it does not know.
        std::string pane;
        bool operator==(OpenPane const&) const = default;
    };
    struct SetRail {
        static constexpr std::string_view command_name = "set_rail";
        bool open = false;
        bool operator==(SetRail const&) const = default;
    };
    QVX_UNIT_COMMAND(CompactSession, "compact_session");
    struct SetRailSection {
        static constexpr std::string_view command_name = "set_rail_section";
        // The member itself starts out empty, so C++ code that builds this payload has to fill the
        // name in.
        std::string section; // always "context"
        bool open = false;
        bool operator==(SetRailSection const&) const = default;
    };
    struct StopTask {
        static constexpr std::string_view command_name = "stop_task";
        std::string id;
        bool operator==(StopTask const&) const = default;
    };
    struct NewBrowserTab {
        static constexpr std::string_view command_name = "new_browser_tab";
        std::optional<std::string> url;
        bool operator==(NewBrowserTab const&) const = default;
    };
    struct SelectBrowserTab {
        static constexpr std::string_view command_name = "select_browser_tab";
        std::uint64_t id = 0;
        bool operator==(SelectBrowserTab const&) const = default;
    };
    struct CloseBrowserTab {
        static constexpr std::string_view command_name = "close_browser_tab";
        std::uint64_t id = 0;
        bool operator==(CloseBrowserTab const&) const = default;
    };
    struct SetBrowserViewport {
        static constexpr std::string_view command_name = "set_browser_viewport";
        // The three optionals are independent as far as the type goes: a preset alone, a width and
        // height, or a width without a height can all be stored, and the reader must decide what
        // such mixtures mean. As the sizes are doubles, a NaN in one would make the command
        // unequal even to a copy of itself.
        std::optional<std::string> preset;
        std::optional<double> width;
        std::optional<double> height;
        bool operator==(SetBrowserViewport const&) const = default;
    };
    struct ViewTaskOutput {
        static constexpr std::string_view command_name = "view_task_output";
        std::string id;
        bool operator==(ViewTaskOutput const&) const = default;
    };
    struct BackgroundTask {
        static constexpr std::string_view command_name = "background_task";
        std::string id;
        bool operator==(BackgroundTask const&) const = default;
    };
    struct OpenBrowser {
        static constexpr std::string_view command_name = "open_browser";
        // The normalising has to happen before the value is stored, since the struct accepts
        // whatever string it gets. NewBrowserTab::url carries no such promise.
        std::string url; // normalised into a web address
        bool operator==(OpenBrowser const&) const = default;
    };
    struct TerminalInput {
        static constexpr std::string_view command_name = "terminal_input";
        std::string text;
        bool operator==(TerminalInput const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenPalette, "open_palette");

    // The palette, history edits, history search, chapters and two overlays.
    QVX_UNIT_COMMAND(ClosePalette, "close_palette");
    struct RunPaletteItem {
        static constexpr std::string_view command_name = "run_palette_item";
        std::string id; // empty when nothing is selected
        bool operator==(RunPaletteItem const&) const = default;
    };
    struct ForkSession {
        static constexpr std::string_view command_name = "fork_session";
        // An absent id can thus still come from inside the app, and the receiver needs a branch
        // for it. Rewind, by contrast, takes a plain string because it cannot do without a target.
        std::optional<std::string> message_id; // always present from automation
        bool operator==(ForkSession const&) const = default;
    };
    struct Rewind {
        static constexpr std::string_view command_name = "rewind";
        std::string message_id;
        bool operator==(Rewind const&) const = default;
    };
    QVX_UNIT_COMMAND(UndoRewind, "undo_rewind");
    QVX_UNIT_COMMAND(OpenHistory, "open_history");
    QVX_UNIT_COMMAND(CloseHistory, "close_history");
    struct SearchHistory {
        static constexpr std::string_view command_name = "search_history";
        std::string text;
        bool operator==(SearchHistory const&) const = default;
    };
    struct JumpChapter {
        static constexpr std::string_view command_name = "jump_chapter";
        std::uint64_t index = 0;
        bool operator==(JumpChapter const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenShortcuts, "open_shortcuts");
    QVX_UNIT_COMMAND(CloseShortcuts, "close_shortcuts");
    QVX_UNIT_COMMAND(OpenSettings, "open_settings");
    QVX_UNIT_COMMAND(CloseSettings, "close_settings");

    // Schedules, plugins, MCP servers, memory and subagents.
    struct CreateSchedule {
        static constexpr std::string_view command_name = "create_schedule";
        // Two formats share this string, so the reader has to tell them apart. A cron line such as
        // "0 9 * * 1", which repeats at 9:00 on Mondays, has its fields separated by spaces.
        std::string at; // an ISO time, or a cron line for a repeat
        std::string prompt;
        bool operator==(CreateSchedule const&) const = default;
    };
    struct DeleteSchedule {
        static constexpr std::string_view command_name = "delete_schedule";
        std::string id;
        bool operator==(DeleteSchedule const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenSchedules, "open_schedules");
    QVX_UNIT_COMMAND(CloseSchedules, "close_schedules");
    QVX_UNIT_COMMAND(OpenPlugins, "open_plugins");
    QVX_UNIT_COMMAND(ClosePlugins, "close_plugins");
    struct SetPluginEnabled {
        static constexpr std::string_view command_name = "set_plugin_enabled";
        std::string name;
        // Naming just the plugin asks for it to be switched off: SetPluginEnabled { "x" } has
        // enabled == false.
        bool enabled = false;
        bool operator==(SetPluginEnabled const&) const = default;
    };
    struct RemovePlugin {
        static constexpr std::string_view command_name = "remove_plugin";
        std::string name;
        bool operator==(RemovePlugin const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenMcp, "open_mcp");
    QVX_UNIT_COMMAND(OpenMemory, "open_memory");
    struct OpenSubagent {
        static constexpr std::string_view command_name = "open_subagent";
        std::string id;
        bool operator==(OpenSubagent const&) const = default;
    };
    QVX_UNIT_COMMAND(CloseMemory, "close_memory");
    struct MessageSubagent {
        static constexpr std::string_view command_name = "message_subagent";
        // The command carries no recipient, unlike OpenSubagent with its id, so the receiver has
        // to take the subagent from its own state at the moment it applies this.
        std::string text;
        bool operator==(MessageSubagent const&) const = default;
    };
    struct MemorySearch {
        static constexpr std::string_view command_name = "memory_search";
        std::string query;
        bool operator==(MemorySearch const&) const = default;
    };
    QVX_UNIT_COMMAND(CloseMcp, "close_mcp");
    struct McpConnect {
        static constexpr std::string_view command_name = "mcp_connect";
        std::string name;
        bool operator==(McpConnect const&) const = default;
    };
    struct McpDisconnect {
        static constexpr std::string_view command_name = "mcp_disconnect";
        std::string name;
        bool operator==(McpDisconnect const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenChapters, "open_chapters");

    // Projects, review, split view, updates, git, remote control, providers, intro, dictation.
    struct OpenProject {
        static constexpr std::string_view command_name = "open_project";
        std::string path;
        bool operator==(OpenProject const&) const = default;
    };
    struct AddDiffComment {
        static constexpr std::string_view command_name = "add_diff_comment";
        ReviewComment comment;
        bool operator==(AddDiffComment const&) const = default;
    };
    struct RemoveDiffComment {
        static constexpr std::string_view command_name = "remove_diff_comment";
        // Refers to a position, so removing one comment can shift those after it: in a list of
        // three, once 0 is gone the former 2 is found at 1. Several removals worked out from one
        // listing should go from the highest index down.
        std::uint64_t index = 0;
        bool operator==(RemoveDiffComment const&) const = default;
    };
    QVX_UNIT_COMMAND(SendReview, "send_review");
    struct OpenSplit {
        static constexpr std::string_view command_name = "open_split";
        std::string id;
        bool operator==(OpenSplit const&) const = default;
    };
    QVX_UNIT_COMMAND(CloseSplit, "close_split");
    struct CheckUpdate {
        static constexpr std::string_view command_name = "check_update";
        std::optional<std::string> feed;
        bool operator==(CheckUpdate const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenUpdates, "open_updates");
    QVX_UNIT_COMMAND(InstallUpdate, "install_update");
    QVX_UNIT_COMMAND(DismissUpdate, "dismiss_update");
    struct GitCommit {
        static constexpr std::string_view command_name = "git_commit";
        // No shared builder is declared for this kind, so C++ code that makes one itself has to
        // trim the message and turn away an empty one first.
        std::string message; // trimmed, not empty
        bool operator==(GitCommit const&) const = default;
    };
    QVX_UNIT_COMMAND(GitPush, "git_push");
    QVX_UNIT_COMMAND(RefreshGit, "refresh_git");
    QVX_UNIT_COMMAND(CloseUpdates, "close_updates");
    QVX_UNIT_COMMAND(OpenRemote, "open_remote");
    QVX_UNIT_COMMAND(CloseRemote, "close_remote");
    QVX_UNIT_COMMAND(RemoteEnroll, "remote_enroll");
    struct RemoteRevoke {
        static constexpr std::string_view command_name = "remote_revoke";
        std::string id;
        bool operator==(RemoteRevoke const&) const = default;
    };
    QVX_UNIT_COMMAND(OpenProviders, "open_providers");
    QVX_UNIT_COMMAND(CloseProviders, "close_providers");
    struct SetProviderKey {
        static constexpr std::string_view command_name = "set_provider_key";
        std::string provider; // trimmed, not empty
        // The key is carried as plain text, so code that prints or records whole commands has to
        // leave this field out.
        std::string key; // trimmed, not empty
        bool operator==(SetProviderKey const&) const = default;
    };
    QVX_UNIT_COMMAND(PlayIntro, "play_intro");
    QVX_UNIT_COMMAND(StartDictation, "start_dictation");
    QVX_UNIT_COMMAND(StopDictation, "stop_dictation");
    // Its outcome depends on the state when it is applied, so two in a row cancel out. Use
    // StartDictation or StopDictation where a definite end state is wanted.
    QVX_UNIT_COMMAND(ToggleDictation, "toggle_dictation");

    // The parser's verdicts, answered by the executor with an error result.
    struct Invalid {
        // An ordinary alternative of Kind, which lets parse report bad arguments through its
        // normal return value, with no exception or null. Code that handles parsed commands
        // therefore has to cover this case and Unknown.
        static constexpr std::string_view command_name = "invalid";
        std::string message;
        bool operator==(Invalid const&) const = default;
    };
    struct Unknown {
        static constexpr std::string_view command_name = "unknown";
        // Distinct from Command::name(): for a request called "foo", this field holds "foo" while
        // name() gives "unknown".
        std::string name; // as given
        bool operator==(Unknown const&) const = default;
    };

    using Kind = std::variant<NewSession, SelectSession, RenameSession, DeleteSession, PinSession,
        SetSidebarSearch, CreateGroup, MoveToGroup, SetComposer, AcceptSuggestion, FocusComposer, FocusNext,
        FocusPrev, AttachFile, RemoveAttachment, Send, Stop, Retry, SendNow, PermissionReply,
        PermissionAllowAllSites, QuestionReply, QuestionReject, SetSetting, SetTranscriptView,
        SetPermissionMode, SetModel, OpenModelPicker, SetAgent, OpenAgentPicker, PlanReply, CopyCodeBlock,
        OpenFile, OpenPane, SetRail, CompactSession, SetRailSection, StopTask, NewBrowserTab,
        SelectBrowserTab, CloseBrowserTab, SetBrowserViewport, ViewTaskOutput, BackgroundTask, OpenBrowser,
        TerminalInput, OpenPalette, ClosePalette, RunPaletteItem, ForkSession, Rewind, UndoRewind,
        OpenHistory, CloseHistory, SearchHistory, JumpChapter, OpenShortcuts, CloseShortcuts, OpenSettings,
        CloseSettings, CreateSchedule, DeleteSchedule, OpenSchedules, CloseSchedules, OpenPlugins,
        ClosePlugins, SetPluginEnabled, RemovePlugin, OpenMcp, OpenMemory, OpenSubagent, CloseMemory,
        MessageSubagent, MemorySearch, CloseMcp, McpConnect, McpDisconnect, OpenChapters, OpenProject,
        AddDiffComment, RemoveDiffComment, SendReview, OpenSplit, CloseSplit, CheckUpdate, OpenUpdates,
        InstallUpdate, DismissUpdate, GitCommit, GitPush, RefreshGit, CloseUpdates, OpenRemote, CloseRemote,
        RemoteEnroll, RemoteRevoke, OpenProviders, CloseProviders, SetProviderKey, PlayIntro, StartDictation,
        StopDictation, ToggleDictation, Invalid, Unknown>;

    // Exactly one payload is held at a time. Command has no default constructor, because the
    // template below suppresses it, so a value cannot exist without a chosen kind. Select on the
    // type and not on the variant's index, which changes when an alternative is inserted into the
    // list.
    Kind kind;

    // Wraps a payload, and is left implicit so that a function taking a Command accepts
    // Command::Send {} directly. The first condition keeps Command itself out: for a non-const
    // Command c, the copy Command d = c would otherwise prefer this template with K = Command&
    // over the copy constructor, which takes a const reference. The second rejects types from
    // which the variant cannot pick an alternative, so the error appears at the call and not
    // inside the initialiser.
    template<class K>
    requires(!std::is_same_v<std::remove_cvref_t<K>, Command> && std::is_constructible_v<Kind, K&&>)
        Command(K&& k)
        : kind(std::forward<K>(k))
    {
    }

    // The name and the request's arguments; a value that is not an object reads as {}.
    static Command parse(std::string_view name, base::json::Value const& args);

    // The builders the UI shares with the parser.
    static Command create_group(std::string_view name);
    // Named with an underscore because delete is a keyword. It takes no choice about the worktree,
    // so a caller that needs to set remove_worktree builds DeleteSession itself.
    static Command delete_(std::string_view session_id);
    // Returns a Command and not a RenameSession, so the result may hold another kind; check it
    // with is or get_if before relying on the payload.
    static Command rename(std::string_view session_id, std::string_view title);

    // The kind's snake_case name ("invalid" and "unknown" for the verdicts).
    std::string_view name() const;

    // K must appear exactly once in Kind, otherwise this does not compile, so a struct forgotten
    // in that list is caught when the code is built.
    template<class K> bool is() const { return std::holds_alternative<K>(kind); }
    // Gives nullptr when another kind is held: on a Command holding Send, get_if<OpenFile>() is
    // null. The pointer leads into this object, so it must not be used after the Command is
    // destroyed or kind is given a different alternative; avoid keeping it from a temporary.
    template<class K> K const* get_if() const { return std::get_if<K>(&kind); }
    // Values of different kinds are unequal whatever they contain; for the same kind the payloads
    // decide, so OpenFile { "a", 1 } and OpenFile { "a", 2 } differ.
    bool operator==(Command const&) const = default;
};

#undef QVX_UNIT_COMMAND

// Every name the parser knows, in declaration order ("open_file_link" after "open_file").
std::vector<std::string_view> parse_names();

}
