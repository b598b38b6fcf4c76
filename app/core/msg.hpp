#pragma once

// Everything sent to the UI thread over the one unbounded message channel: worker results, server
// events, automation and DevTools requests, web-view and terminal output. Each kind has a label the
// message pump names it by when it held the UI thread too long.

#include <app/core/browser_page.hpp>
#include <app/core/command.hpp>
#include <app/core/history_hit.hpp>
#include <app/core/memory_hit.hpp>
#include <app/core/provider_answers.hpp>
#include <app/core/rail_info.hpp>
#include <app/core/reply.hpp>
#include <app/core/schedule.hpp>
#include <app/markdown/highlight.hpp>
#include <app/model/attachment.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/diff.hpp>
#include <app/model/settings.hpp>

#include <api/agent.hpp>
#include <api/client.hpp>
#include <api/mcp.hpp>
#include <api/message_list.hpp>
#include <api/permission.hpp>
#include <api/permission_mode.hpp>
#include <api/provider.hpp>
#include <api/question.hpp>
#include <api/session.hpp>
#include <api/todo.hpp>

#include <base/budget.hpp>
#include <base/channel.hpp>
#include <base/error.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A prompt whose post failed, given back to its session's composer, and why it failed.
struct RefusedPrompt {
    std::string session_id;
    std::string text;
    std::vector<model::Attachment> attachments;
    base::Error error { base::ErrorKind::other, {}, {} };
};

// A file's text and its highlighted lines, each line's ranges relative to the line.
struct FileText {
    using Line = std::pair<std::string, std::vector<highlight::Token>>;
    std::string text;
    std::shared_ptr<std::vector<Line> const> lines;
};

// One page of a file to show as a picture: its encoded bytes and format, and its natural size
// when known (0 when not).
namespace media {
struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
    std::string format;
    // How many pages the document has when it has more than are shown; 0 when all are shown.
    std::uint32_t of = 0;
};
}

// What the messages of features still to be built carry: only the few fields a message needs,
// so that the message type is whole from the start; each feature brings its own record.
namespace pictures {
// One decoded picture and the key it was asked for under.
struct Decoded {
    std::string key;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
}

namespace browser_mcp {
// The answer of an agent's browser tool: its text, and for a screenshot the PNG bytes.
struct Output {
    std::optional<std::vector<std::uint8_t>> image;
    std::string text;
};
}

namespace browser {
// The answer to one of the agent's browser-tool calls: its output or an error text.
using ToolResult = std::expected<browser_mcp::Output, std::string>;
using ToolReply = base::Sender<ToolResult>;

// A call's reply end as it travels with the call: it answers once, and a call dropped unanswered
// (its script dropped, its task ended with the window) answers that no answer will come, so the
// caller never waits on a call that is gone.
class ToolCall {
public:
    static constexpr char const* dropped
        = "the call ended without an answer: its page or the window went away";

    ToolCall() = default;
    explicit ToolCall(ToolReply reply)
        : m_reply(std::move(reply))
    {
    }
    ToolCall(ToolCall&& o) noexcept
        : m_reply(std::exchange(o.m_reply, std::nullopt))
    {
    }
    ToolCall& operator=(ToolCall&& o) noexcept;
    ToolCall(ToolCall const&) = delete;
    ToolCall& operator=(ToolCall const&) = delete;
    // Out of line: inlined into every holder, GCC 12 takes the moved answer for uninitialised.
    ~ToolCall();

    // Sends the one answer; later ones are dropped.
    void finish(ToolResult result);
    bool open() const { return m_reply.has_value(); }

private:
    std::optional<ToolReply> m_reply;
};
}

namespace git {
// A finished git request (app/changes/git.hpp).
struct Done;
}

namespace dictation {
// A running capture; owned by the dictation feature.
struct Recording;
}

namespace webview {
// What a page did, as its web view reports it: a load committed, a load finished (each with the
// view's current address), the title changed, a new window asked for (always refused), a load
// failed, the page's process stopped or started answering, a dialog the page opened, the page's
// process ended for its memory.
// `load`: the number of the load asked for (`webview::Web::load`), 0 for one the page started.
struct Started {
    std::string url;
    std::uint64_t load = 0;
};
struct Finished {
    std::string url;
    std::uint64_t load = 0;
};
struct Title {
    std::string title;
};
struct NewWindow {
    std::string url;
};
// A load that could not be done: the address asked for and "Cannot load {url}: {reason}".
struct Failed {
    std::string url;
    std::string message;
    std::uint64_t load = 0;
};
// The page's process stopped answering, or answers again; a process that ended counts as stopped.
struct Responsive {
    bool responsive = true;
};
// A script of the page asks the user (its `kind`: "alert", "confirm", "prompt", or "beforeunload"
// for leaving the page); the page waits until it is answered (`webview::Web::answer_dialog`).
struct Dialog {
    std::string kind;
    std::string message;
    std::string text; // a prompt's default answer
};
// The page's process used more memory than a page may (`limit_mb`) and was ended.
struct Ended {
    std::uint32_t limit_mb = 0;
};
using Event = std::variant<Started, Finished, Title, NewWindow, Failed, Responsive, Dialog, Ended>;
}

namespace remote {
// An answer of the remote-control jobs: the devices (for load `generation`, with the device id
// used), a pairing, or a revocation (whether the engine said it revoked the device).
struct RemoteMsg {
    struct Devices {
        std::uint64_t generation = 0;
        std::string device_id;
        base::Expected<std::vector<qvx_api::RemoteDevice>> result;
    };
    struct Paired {
        base::Expected<qvx_api::RemoteEnrollment> result;
    };
    struct Revoked {
        std::string id;
        base::Expected<bool> result;
    };
    std::variant<Devices, Paired, Revoked> answer;
};
}

namespace update {
struct Event; // app/update/event.hpp
}

// A feature job's result: its value, or the error as the step that failed gave it, with its kind
// and cause; it becomes text where the window shows it.
template<class T> using Outcome = base::Expected<T>;

// The engine's lists and facts loaded once it is ready; one that fails is loaded again when the
// event stream (re)connects, the health check next answers, or its picker opens.
enum class Catalogue : std::uint8_t { models, agents, commands, version, routes };
inline constexpr std::size_t catalogue_count = 5;

// Every kind of `Msg`, once: the variant, the pump's labels and the dispatcher's handlers are
// expanded from this list.
#define QVX_MSG_KINDS(X)                                                                                     \
    X(Rail)                                                                                                  \
    X(MemoryHits)                                                                                            \
    X(MemoryForgot)                                                                                          \
    X(Compacted)                                                                                             \
    X(ServerReady)                                                                                           \
    X(ServerFailed)                                                                                          \
    X(EngineSilent)                                                                                          \
    X(Sending)                                                                                               \
    X(CatalogueFailed)                                                                                       \
    X(Sessions)                                                                                              \
    X(SessionsListed)                                                                                        \
    X(Transcript)                                                                                            \
    X(TranscriptLoaded)                                                                                      \
    X(Event)                                                                                                 \
    X(Renamed)                                                                                               \
    X(Deleted)                                                                                               \
    X(WorktreeMade)                                                                                          \
    X(Automation)                                                                                            \
    X(SessionMade)                                                                                           \
    X(BrowserTool)                                                                                           \
    X(Cdp)                                                                                                   \
    X(CdpClosed)                                                                                             \
    X(MakeWeb)                                                                                               \
    X(PageShortcut)                                                                                          \
    X(Snapshot)                                                                                              \
    X(Permissions)                                                                                           \
    X(Questions)                                                                                             \
    X(Todos)                                                                                                 \
    X(EngineBackgrounds)                                                                                     \
    X(EngineVersion)                                                                                         \
    X(PictureDecoded)                                                                                        \
    X(Backgrounded)                                                                                          \
    X(Stopped)                                                                                               \
    X(Providers)                                                                                             \
    X(Agents)                                                                                                \
    X(ModeFailed)                                                                                            \
    X(Forked)                                                                                                \
    X(Reverted)                                                                                              \
    X(ReplyFailed)                                                                                           \
    X(RetryFailed)                                                                                           \
    X(TaskOutput)                                                                                            \
    X(SubagentMessageFailed)                                                                                 \
    X(TerminalOutput)                                                                                        \
    X(Commands)                                                                                              \
    X(Started)                                                                                               \
    X(StartFailed)                                                                                           \
    X(SchedulePrompt)                                                                                        \
    X(RunsFound)                                                                                             \
    X(Plugins)                                                                                               \
    X(PluginChanged)                                                                                         \
    X(Mcp)                                                                                                   \
    X(McpChanged)                                                                                            \
    X(FileSuggestions)                                                                                       \
    X(CommandFailed)                                                                                         \
    X(Attached)                                                                                              \
    X(Diff)                                                                                                  \
    X(HistoryResults)                                                                                        \
    X(ProjectOpened)                                                                                         \
    X(Remote)                                                                                                \
    X(ProviderAuth)                                                                                          \
    X(PromptRefused)                                                                                         \
    X(PromptUnconfirmed)                                                                                     \
    X(PromptAsideSettled)                                                                                    \
    X(StartUnconfirmed)                                                                                      \
    X(StartEnded)                                                                                            \
    X(Update)                                                                                                \
    X(BrowserLoaded)                                                                                         \
    X(Git)                                                                                                   \
    X(DictationStarted)                                                                                      \
    X(DictationText)                                                                                         \
    X(FileLoaded)                                                                                            \
    X(Web)                                                                                                   \
    X(FileMedia)                                                                                             \
    X(Elements)                                                                                              \
    X(Window)

struct Msg {
    struct Rail {
        rail::RailInfo info;
    };
    struct MemoryHits {
        Outcome<std::vector<memory_view::Hit>> result;
        std::uint64_t search = 0;
    };
    struct MemoryForgot {
        Outcome<std::vector<std::string>> result; // the texts forgotten, or that would be
        std::string text;
        bool dry_run = false;
    };
    struct Compacted {
        std::string session_id;
        std::optional<base::Error> error;
    };
    struct ServerReady {
        qvx_api::Client client;
        model::Engine engine;
        std::optional<std::filesystem::path> store_folder;
        std::uint64_t start = 0; // the start's number; 0: of none in particular
    };
    // The engine could not start, or ended; the error is the line the window shows.
    struct ServerFailed {
        base::Error error { base::ErrorKind::other, {}, {} };
        model::Engine engine;
        std::uint64_t start = 0; // the start's number; 0: the link to the engine that runs
    };
    // The event stream's heartbeats stopped: the engine does not answer; the stream is reopened.
    struct EngineSilent { };
    // A prompt, command or session start waits for the event stream to connect (held), or has
    // stopped waiting.
    struct Sending {
        bool held = false;
    };
    struct CatalogueFailed {
        Catalogue which = Catalogue::models;
    };
    struct Sessions {
        std::vector<qvx_api::Session> sessions;
    };
    struct SessionsListed {
        std::optional<std::vector<qvx_api::Session>> sessions; // none: the listing failed
    };
    struct Transcript {
        std::string session_id;
        qvx_api::MessageList messages;
    };
    struct TranscriptLoaded {
        std::string session_id;
        std::optional<qvx_api::MessageList> messages; // none: the load failed
        bool local = false; // read from the engine's storage folder
        bool more = false; // stopped at its message limit
    };
    struct Event {
        qvx_api::Event event; // as the SDK typed it
        base::Credit credit = {}; // of the event stream's budget, given back once handled
    };
    struct Renamed {
        std::string session_id;
        bool ok = false;
    };
    struct Deleted {
        std::string session_id;
        bool ok = false;
    };
    struct WorktreeMade {
        std::string session_id;
        settings::SavedWorktree worktree;
    };
    struct Automation {
        Reply reply;
        model::Command command;
    };
    struct SessionMade {
        qvx_api::Session session;
    };
    struct BrowserTool {
        std::string name;
        base::json::Value args;
        browser::ToolCall reply;
    };
    struct Cdp {
        std::optional<std::string> text;
        base::json::Value message;
        std::uint64_t connection = 0;
        // The request's bytes as the endpoint counts them until the window takes it.
        std::size_t bytes = 0;
    };
    struct CdpClosed {
        std::uint64_t connection = 0;
    };
    struct MakeWeb { };
    struct PageShortcut {
        std::string keystroke;
    };
    struct Snapshot {
        Signal reply;
    };
    // Every element of the last frame with an id, for automation that clicks what is not a
    // labelled control (menu rows, backdrops).
    struct Elements {
        Reply reply;
    };
    // What the window shows beyond the model (the toast, the open overlays, a pending delete or
    // rename, the focus ring, the frames drawn), read afresh for automation.
    struct Window {
        Reply reply;
    };
    struct Permissions {
        std::vector<qvx_api::PermissionRequest> list;
        std::optional<std::uint64_t> stamp; // `request_stamp` when the listing started
    };
    struct Questions {
        std::vector<qvx_api::QuestionRequest> list;
        std::optional<std::uint64_t> stamp;
    };
    struct Todos {
        std::string session_id;
        std::vector<qvx_api::Todo> list;
    };
    struct EngineBackgrounds {
        bool offered = false;
    };
    struct EngineVersion {
        std::optional<std::string> version;
    };
    struct PictureDecoded {
        pictures::Decoded picture;
    };
    struct Backgrounded {
        std::string task_id;
        std::optional<base::Error> error;
    };
    struct Stopped {
        std::string session_id;
        Outcome<void> result; // why not, when not
        std::optional<Reply> reply; // the caller waiting for the engine's answer
    };
    struct Providers {
        qvx_api::ProviderList list;
        std::optional<std::string> model; // the configured default, "provider/model"
    };
    struct Agents {
        std::vector<qvx_api::Agent> list;
    };
    struct ModeFailed {
        std::string session_id;
        qvx_api::PermissionMode mode = qvx_api::PermissionMode::default_;
        qvx_api::PermissionMode before = qvx_api::PermissionMode::default_;
    };
    struct Forked {
        Reply reply;
        base::Expected<qvx_api::Session> result;
    };
    struct Reverted {
        Reply reply;
        std::string session_id;
        base::Expected<qvx_api::Session> result;
        std::optional<std::string> prompt;
    };
    struct ReplyFailed { };
    // The error is the toast.
    struct RetryFailed {
        base::Error error { base::ErrorKind::other, {}, {} };
    };
    struct TaskOutput {
        Outcome<std::string> result;
        std::string task_id;
    };
    struct SubagentMessageFailed {
        base::Error error { base::ErrorKind::other, {}, {} };
    };
    struct TerminalOutput {
        std::string key;
        std::optional<std::vector<std::uint8_t>> bytes; // none: the shell ended
        std::uint64_t generation = 0;
        base::Credit credit = {}; // of the reader's budget, given back once applied
    };
    struct Commands {
        std::vector<qvx_api::CommandInfo> list;
    };
    struct Started {
        std::optional<Reply> reply;
        std::string session_id;
        model::StartPrompt prompt;
    };
    // The prompt goes back to the composer of the session it was taken from (none: no session).
    struct StartFailed {
        model::StartPrompt prompt;
        base::Error error { base::ErrorKind::other, {}, {} };
        std::optional<std::string> session_id;
    };
    struct SchedulePrompt {
        std::string session_id;
        std::string text;
    };
    // The next runs the schedules file had lost, found on a worker after start.
    struct RunsFound {
        std::vector<schedule::FoundRun> runs;
    };
    struct Plugins {
        Outcome<std::vector<qvx_api::InstalledPlugin>> result;
    };
    struct PluginChanged {
        std::optional<base::Error> error;
    };
    struct Mcp {
        Outcome<qvx_api::McpStatusMap> result;
    };
    struct McpChanged {
        Outcome<qvx_api::McpStatusMap> result;
        std::optional<Reply> reply;
        std::string name;
        std::optional<base::Error> error; // of the connect or disconnect
        bool connect = false;
    };
    struct FileSuggestions {
        std::string query;
        std::vector<std::string> paths;
    };
    // A job the window started failed; the error is its toast.
    struct CommandFailed {
        base::Error error { base::ErrorKind::other, {}, {} };
    };
    struct Attached {
        Outcome<model::Attachment> result;
        Reply reply;
        std::optional<std::string> session_id; // the session it was asked for
    };
    struct Diff {
        Outcome<std::vector<diff::DiffFile>> result;
        std::string session_id;
    };
    struct HistoryCancelled { };
    struct HistoryResults {
        std::variant<std::vector<history::HistoryHit>, std::string, HistoryCancelled> outcome;
        Reply reply;
        std::uint64_t search = 0;
    };
    struct ProjectOpened {
        Outcome<std::string> result; // the canonical folder
        Reply reply;
        bool picked = false; // from the open-folder field or the folder picker
    };
    struct Remote {
        remote::RemoteMsg answer;
    };
    struct ProviderAuth {
        providers::ProvidersMsg answer;
    };
    struct PromptRefused {
        RefusedPrompt prompt;
    };
    // A prompt whose post failed after it may have reached the engine: it is kept aside, not
    // given back as unsent, until its user message arrives, or until the engine, answering again,
    // shows twice a bound apart that its session holds no user message since it was sent.
    struct PromptUnconfirmed {
        RefusedPrompt prompt;
        double sent_at = 0; // when its post began, in ms since the epoch
    };
    // What the session's messages, read after a prompt was set aside, told of it.
    struct PromptAsideSettled {
        std::uint64_t serial = 0;
        bool taken = false;
    };
    // The same for a session start: the session the engine may still make in the folder is
    // taken as this start's, and its held prompt (or a scheduled task's) sent there.
    struct StartUnconfirmed {
        std::string folder;
        std::optional<model::StartPrompt> prompt;
        std::optional<std::string> schedule;
        base::Error error { base::ErrorKind::other, {}, {} };
    };
    // A session start in a folder answered, with the session it made or with an error (a start
    // the engine did not confirm ends with `StartUnconfirmed`).
    struct StartEnded {
        std::string folder;
        std::optional<std::string> session_id;
    };
    struct Update {
        std::shared_ptr<update::Event> event;
    };
    struct BrowserLoaded {
        Outcome<browser::Page> result;
        std::uint64_t tab = 0;
        std::uint64_t load = 0; // the tab's load number
    };
    struct Git {
        std::shared_ptr<git::Done> done;
    };
    struct DictationStarted {
        Outcome<std::shared_ptr<dictation::Recording>> result;
        std::uint64_t number = 0;
    };
    struct DictationText {
        base::Expected<std::string> result;
        std::optional<std::string> session_id;
    };
    struct FileLoaded {
        std::string path;
        Outcome<FileText> result;
    };
    struct Web {
        webview::Event event;
        std::uint64_t tab = 0;
    };
    struct FileMedia {
        Outcome<std::vector<media::Page>> result;
        std::string path;
    };

    // The list expands to ", K" per kind, so a first type (void) is dropped.
    template<class, class... Kinds> using KindsOf = std::variant<Kinds...>;
#define QVX_MSG_ALTERNATIVE(K) , K
    using Kind = KindsOf<void QVX_MSG_KINDS(QVX_MSG_ALTERNATIVE)>;
#undef QVX_MSG_ALTERNATIVE
    Kind kind;

    // Made from one of the kinds by its own type, and moved and destroyed in msg.cpp: the variant of
    // every kind costs each file that names it seconds to compile.
    template<class K>
    requires model::is_kind_of<std::remove_cvref_t<K>, Kind> Msg(K&& k)
        : kind(std::in_place_type<std::remove_cvref_t<K>>, std::forward<K>(k))
    {
    }
    Msg(Msg&&) noexcept;
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};

using MsgTx = base::Sender<Msg>;
using MsgRx = base::Receiver<Msg>;

// The kind's label: its name; "Event {type}", "Cdp {method}" and "BrowserTool {name}" add a detail.
std::string label(Msg const&);
