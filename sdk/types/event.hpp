/*
 * Gives each stream event its own C++ type, so code can choose a handler by type rather than by
 * comparing strings. The types build up in layers: property structs hold the fields, a record
 * wraps one such struct as `properties`, `Event` is a variant over the records, and `GlobalEvent`
 * adds the folder to an `Event`. Several records share one property struct, so the record type,
 * not the shape of its fields, tells such events apart. A stream message enters through
 * `GlobalEvent::from_message`, which hands back an item, a read error or a skip.
 */
#pragma once

// The engine's event stream: the envelope of each message, the union of every event
// type, and the properties that each type carries.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>
#include <sdk/types/config_prompt_variant.hpp>
#include <sdk/types/file.hpp>
#include <sdk/types/mcp.hpp>
#include <sdk/types/message.hpp>
#include <sdk/types/message_assistant.hpp>
#include <sdk/types/part.hpp>
#include <sdk/types/permission.hpp>
#include <sdk/types/project.hpp>
#include <sdk/types/question.hpp>
#include <sdk/types/schedule.hpp>
#include <sdk/types/session.hpp>
#include <sdk/types/session_request.hpp>
#include <sdk/types/todo.hpp>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::events {
// Declared here without a body because this header only takes it by reference, which keeps the
// transport's headers out of the types.
struct SseMessage;
// Named only inside a return type, so a declaration is enough here. Code that calls or defines
// `from_message` needs the full type, since the variant then has to hold one.
struct Skip;
}

namespace velquin::types {

// Open enums of the properties.
struct EventSessionNotificationQueuedPropertiesPriorityTraits {
    // The enumerators stand in the same order as the texts in `spellings`: `now` is 0 and "now" is
    // entry 0, `later` is 2 and "later" is entry 2. Insert or move an entry in both lists
    // together.
    enum class Known { now, next, later };
    static constexpr std::string_view name = "EventSessionNotificationQueuedPropertiesPriority";
    // The length is written by hand. One text too many fails to compile, but one too few compiles
    // and leaves an empty view at the end, so raise the number and add the text in one step.
    static constexpr std::array<std::string_view, 3> spellings { "now", "next", "later" };
};
using EventSessionNotificationQueuedPropertiesPriority
    = base::json::OpenEnum<EventSessionNotificationQueuedPropertiesPriorityTraits>;

// Same layout as the traits above: a name equal to the alias, and two lists that must stay in
// step.
struct EventSessionVerificationVerdictPropertiesVerdictTraits {
    enum class Known { pass, fail };
    static constexpr std::string_view name = "EventSessionVerificationVerdictPropertiesVerdict";
    static constexpr std::array<std::string_view, 2> spellings { "pass", "fail" };
};
using EventSessionVerificationVerdictPropertiesVerdict
    = base::json::OpenEnum<EventSessionVerificationVerdictPropertiesVerdictTraits>;

// These states belong to tasks. Agent threads and coordinator dispatches have sets of their own
// below with different words for a bad end, so a value can't be carried from one enum to another
// by its position.
struct EventTaskCreatedPropertiesStatusTraits {
    enum class Known { running, completed, failed, aborted };
    static constexpr std::string_view name = "EventTaskCreatedPropertiesStatus";
    static constexpr std::array<std::string_view, 4> spellings { "running", "completed", "failed",
        "aborted" };
};
using EventTaskCreatedPropertiesStatus = base::json::OpenEnum<EventTaskCreatedPropertiesStatusTraits>;

// Tells what happened to the watched file. The file itself is named beside it in
// `EventFileWatcherUpdatedProperties`.
struct EventFileWatcherUpdatedPropertiesEventTraits {
    enum class Known { add, change, unlink };
    static constexpr std::string_view name = "EventFileWatcherUpdatedPropertiesEvent";
    static constexpr std::array<std::string_view, 3> spellings { "add", "change", "unlink" };
};
using EventFileWatcherUpdatedPropertiesEvent
    = base::json::OpenEnum<EventFileWatcherUpdatedPropertiesEventTraits>;

// The widest of the status sets: it has a state before running, `pending`, and three ways to end
// other than `completed`. Position 1 is `running` here but `completed` in the task and dispatch
// enums.
struct EventAgentThreadCreatedPropertiesStatusTraits {
    enum class Known { pending, running, completed, error, interrupted, shutdown };
    static constexpr std::string_view name = "EventAgentThreadCreatedPropertiesStatus";
    static constexpr std::array<std::string_view, 6> spellings { "pending", "running", "completed", "error",
        "interrupted", "shutdown" };
};
using EventAgentThreadCreatedPropertiesStatus
    = base::json::OpenEnum<EventAgentThreadCreatedPropertiesStatusTraits>;

// Close to the task states but not equal: the last entry is `stopped` here and `aborted` there.
struct EventAgentCoordinatorDispatchUpdatedPropertiesStatusTraits {
    enum class Known { running, completed, failed, stopped };
    static constexpr std::string_view name = "EventAgentCoordinatorDispatchUpdatedPropertiesStatus";
    static constexpr std::array<std::string_view, 4> spellings { "running", "completed", "failed",
        "stopped" };
};
using EventAgentCoordinatorDispatchUpdatedPropertiesStatus
    = base::json::OpenEnum<EventAgentCoordinatorDispatchUpdatedPropertiesStatusTraits>;

// Properties with no fields: any object is taken, and it is written as {}.
struct EventLspUpdatedProperties { };
// Despite its name, this struct serves four records: global disposed, server connected, server
// instance disposed and LSP updated. A field added here would appear in all four.
BASE_JSON_DECLARE(EventLspUpdatedProperties);

struct EventInstallationUpdatedProperties {
    std::string version;
};
BASE_JSON_DECLARE(EventInstallationUpdatedProperties);

struct EventInstallationUpdateAvailableProperties {
    std::string version;
    // Absent and empty are different states for the optional fields, so test for a value before
    // reading. `installable` has three outcomes: absent, false and true.
    std::optional<std::string> command;
    std::optional<bool> installable;
};
BASE_JSON_DECLARE(EventInstallationUpdateAvailableProperties);

struct EventConfigChangedProperties {
    std::string file;
    std::string source;
};
BASE_JSON_DECLARE(EventConfigChangedProperties);

struct EventConfigManagedPolicyChangedProperties {
    std::string url;
    // Names the keys only; the new values are not part of the event.
    std::vector<std::string> changed_keys;
    std::string hash;
};
BASE_JSON_DECLARE(EventConfigManagedPolicyChangedProperties);

struct EventFlagRefreshedProperties {
    std::string source;
    // Counts in these structs are doubles, like every other number here, and start at 0 so that a
    // default-built struct holds no indeterminate value.
    double count = 0;
};
BASE_JSON_DECLARE(EventFlagRefreshedProperties);

struct EventSessionStatusProperties {
    std::string session_id;
    // `SessionStatus` comes from an included header, unlike the open enums at the top of this one.
    SessionStatus status;
};
BASE_JSON_DECLARE(EventSessionStatusProperties);

// Also the properties of the coordinator enabled and disabled events, which need nothing beyond
// the session id. A field added for the idle event would reach those two as well.
struct EventSessionIdleProperties {
    std::string session_id;
};
BASE_JSON_DECLARE(EventSessionIdleProperties);

struct EventSessionDiffProperties {
    std::string session_id;
    // A vector has no absent state, so an empty list is the only way for this struct to show that
    // there are no file diffs.
    std::vector<FileDiff> diff;
};
BASE_JSON_DECLARE(EventSessionDiffProperties);

// An error event may name no session and carry no error.
struct EventSessionErrorProperties {
    std::optional<std::string> session_id;
    std::optional<AssistantMessageError> error;
};
BASE_JSON_DECLARE(EventSessionErrorProperties);

// The session and layer are plain fields, while all seven measurements are optional. Check each
// one alone: having `tokens_before` does not imply having `tokens_after`, and an absent
// `tokens_freed` is not the same as 0 freed.
struct EventSessionCompactedProperties {
    std::string session_id;
    std::string layer;
    std::optional<double> tokens_before;
    std::optional<double> tokens_after;
    std::optional<double> tokens_freed;
    std::optional<double> duration_ms;
    std::optional<double> summarizer_input_tokens;
    std::optional<double> summarizer_output_tokens;
    std::optional<double> summarizer_cost;
};
BASE_JSON_DECLARE(EventSessionCompactedProperties);

struct EventSessionCompactionFailedProperties {
    std::string session_id;
    std::string layer;
    std::string error;
    // The running count arrives with the event, so a consumer can read it here without tallying
    // earlier failures.
    double consecutive_failures = 0;
};
BASE_JSON_DECLARE(EventSessionCompactionFailedProperties);

struct EventSessionToolSummaryProperties {
    std::string session_id;
    std::string summary;
    // Optional, so a summary can't be relied on to point at a message.
    std::optional<std::string> message_id;
};
BASE_JSON_DECLARE(EventSessionToolSummaryProperties);

struct EventSessionPromptSuggestionProperties {
    std::string session_id;
    std::string suggestion;
    // This enum is not among those declared above; it comes from an included header.
    EventSessionPromptSuggestionPropertiesVariant variant;
};
BASE_JSON_DECLARE(EventSessionPromptSuggestionProperties);

struct EventSessionBudgetCompletedProperties {
    std::string session_id;
    // None of the numbers in this struct is optional, so a 0 can't be told apart from an untouched
    // default.
    double continuation_count = 0;
    double pct = 0;
    double turn_tokens = 0;
    double budget = 0;
    bool diminishing_returns = false;
    double duration_ms = 0;
};
BASE_JSON_DECLARE(EventSessionBudgetCompletedProperties);

struct EventSessionNotificationQueuedProperties {
    std::string session_id;
    std::string task_id;
    // An open enum from the top of this header, so handle values beyond the three known ones too.
    EventSessionNotificationQueuedPropertiesPriority priority;
};
BASE_JSON_DECLARE(EventSessionNotificationQueuedProperties);

struct EventSessionNotificationDrainedProperties {
    std::string session_id;
    // Gives a number and no task ids, so this event alone does not say which queued notifications
    // were drained.
    double count = 0;
};
BASE_JSON_DECLARE(EventSessionNotificationDrainedProperties);

struct EventSessionVerificationVerdictProperties {
    std::string session_id;
    // The verdict is an open enum rather than a bool, so code should not take "not pass" to mean
    // "fail".
    EventSessionVerificationVerdictPropertiesVerdict verdict;
    std::optional<std::string> source;
};
BASE_JSON_DECLARE(EventSessionVerificationVerdictProperties);

struct EventMessageRemovedProperties {
    std::string session_id;
    std::string message_id;
};
BASE_JSON_DECLARE(EventMessageRemovedProperties);

struct EventMessagePartUpdatedProperties {
    // The part travels in full, with the optional `delta` beside it. There are no separate id
    // fields at this level, unlike the removed event below.
    Part part;
    std::optional<std::string> delta;
};
BASE_JSON_DECLARE(EventMessagePartUpdatedProperties);

// With the part gone there is no `Part` to send, so the three ids name it instead.
struct EventMessagePartRemovedProperties {
    std::string session_id;
    std::string message_id;
    std::string part_id;
};
BASE_JSON_DECLARE(EventMessagePartRemovedProperties);

struct EventPermissionRepliedProperties {
    std::string session_id;
    // Ties the reply to a request; the request's own details are not repeated here, so a consumer
    // that needs them must have kept them from the asked event.
    std::string request_id;
    EventPermissionRepliedPropertiesReply reply;
};
BASE_JSON_DECLARE(EventPermissionRepliedProperties);

struct EventQuestionRepliedProperties {
    std::string session_id;
    std::string request_id;
    // The nesting keeps groups apart: {{"a"}, {"b", "c"}} is two groups, the second with two
    // texts, not three answers in a row. Flattening it would lose that, and an inner list may be
    // empty.
    std::vector<std::vector<std::string>> answers;
};
BASE_JSON_DECLARE(EventQuestionRepliedProperties);

struct EventQuestionRejectedProperties {
    std::string session_id;
    std::string request_id;
};
BASE_JSON_DECLARE(EventQuestionRejectedProperties);

struct EventTodoUpdatedProperties {
    std::string session_id;
    std::vector<Todo> todos;
};
BASE_JSON_DECLARE(EventTodoUpdatedProperties);

// Shared by the task created and updated events, so a field must make sense for both. Removal and
// the activation and backgrounding events carry the id alone.
struct EventTaskCreatedProperties {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string part_id;
    std::string command;
    EventTaskCreatedPropertiesStatus status;
    // Optional, as are the exit code and end time, because this struct also describes tasks that
    // have not ended. An `exit_code` of 0 is a value; an absent one means none was given.
    std::optional<double> pid;
    std::optional<double> exit_code;
    std::optional<std::string> output_file_path;
    // The one time that is not optional. Its unit is not expressed in the type, so don't mix it
    // with other clocks without checking.
    double start_time = 0;
    std::optional<double> end_time;
    std::optional<bool> is_background;
    std::optional<std::string> error;
};
BASE_JSON_DECLARE(EventTaskCreatedProperties);

// The one id of "schedule.removed" and of the task events that name a task only.
struct EventScheduleRemovedProperties {
    std::string id;
};
BASE_JSON_DECLARE(EventScheduleRemovedProperties);

struct EventCommandExecutedProperties {
    std::string name;
    std::string session_id;
    std::string arguments;
    std::string message_id;
};
BASE_JSON_DECLARE(EventCommandExecutedProperties);

struct EventFileEditedProperties {
    std::string file;
};
BASE_JSON_DECLARE(EventFileEditedProperties);

struct EventFileWatcherUpdatedProperties {
    std::string file;
    EventFileWatcherUpdatedPropertiesEvent event;
};
BASE_JSON_DECLARE(EventFileWatcherUpdatedProperties);

struct EventVcsBranchUpdatedProperties {
    // The only field, and optional: an event without a branch is valid and must not be read as a
    // branch named "".
    std::optional<std::string> branch;
};
BASE_JSON_DECLARE(EventVcsBranchUpdatedProperties);

struct EventLspClientDiagnosticsProperties {
    // Says where diagnostics concern a file, but does not carry the diagnostics themselves.
    std::string server_id;
    std::string path;
};
BASE_JSON_DECLARE(EventLspClientDiagnosticsProperties);

struct EventMcpToolsChangedProperties {
    std::string server;
};
BASE_JSON_DECLARE(EventMcpToolsChangedProperties);

struct EventPtyCreatedProperties {
    // Used for both the created and updated events, so each brings the whole `Pty` record, not a
    // list of changes.
    Pty info;
};
BASE_JSON_DECLARE(EventPtyCreatedProperties);

struct EventPtyExitedProperties {
    std::string id;
    // Not optional, unlike the exit code of a task, so 0 is also what a default-built struct
    // shows.
    double exit_code = 0;
};
BASE_JSON_DECLARE(EventPtyExitedProperties);

struct EventPtyDeletedProperties {
    std::string id;
};
BASE_JSON_DECLARE(EventPtyDeletedProperties);

struct EventScheduleFiredProperties {
    std::string id;
    // Present here but not in the removed event, which has the schedule's id only.
    std::string session_id;
};
BASE_JSON_DECLARE(EventScheduleFiredProperties);

struct EventAgentTeamCreatedProperties {
    std::string name;
    std::vector<std::string> members;
};
BASE_JSON_DECLARE(EventAgentTeamCreatedProperties);

struct EventAgentTeamDeletedProperties {
    // Teams are matched by name, since neither team event has an id.
    std::string name;
};
BASE_JSON_DECLARE(EventAgentTeamDeletedProperties);

// Four records share this struct: created, completed, error and interrupted. The record type and
// the `status` field are separate facts, and nothing in these types forces them to agree.
struct EventAgentThreadCreatedProperties {
    std::string id;
    // Absent for a thread that names no parent, so code that walks up the tree must stop there.
    std::optional<std::string> parent_id;
    std::string nickname;
    std::optional<std::string> role;
    EventAgentThreadCreatedPropertiesStatus status;
    double depth = 0;
    double created = 0;
    // Optional beside the plain `created`, because a thread that is still going has no completion
    // time to give.
    std::optional<double> completed;
    std::optional<std::string> error;
};
BASE_JSON_DECLARE(EventAgentThreadCreatedProperties);

struct EventAgentWorkitemUpdatedProperties {
    std::vector<Workitem> items;
};
BASE_JSON_DECLARE(EventAgentWorkitemUpdatedProperties);

struct EventAgentLimitReachedProperties {
    // Both numbers travel together, so a message about the limit can be built from this event
    // alone.
    double max_threads = 0;
    double active_threads = 0;
};
BASE_JSON_DECLARE(EventAgentLimitReachedProperties);

struct EventAgentCoordinatorDispatchedProperties {
    std::string session_id;
    std::string task_id;
    // The worker session may be missing, so use `task_id` to follow a dispatch.
    std::optional<std::string> worker_session_id;
    std::optional<std::string> agent;
    std::string description;
};
BASE_JSON_DECLARE(EventAgentCoordinatorDispatchedProperties);

// Repeats the session and task ids and adds a status. The agent, worker session and description
// are only in the dispatched event, so keep them from there, keyed by `task_id`, if they are
// needed later.
struct EventAgentCoordinatorDispatchUpdatedProperties {
    std::string session_id;
    std::string task_id;
    EventAgentCoordinatorDispatchUpdatedPropertiesStatus status;
};
BASE_JSON_DECLARE(EventAgentCoordinatorDispatchUpdatedProperties);

// "type" here is the message's own kind, not the event's.
struct EventSwarmMessageReceivedProperties {
    std::string id;
    std::string from;
    std::string to;
    std::string type;
    // Left as raw JSON, since its shape is not fixed by this struct; code that uses it must check
    // the shape first.
    std::optional<base::json::Value> payload;
    double time = 0;
};
BASE_JSON_DECLARE(EventSwarmMessageReceivedProperties);

struct EventSessionCreatedProperties {
    // Shared by session created, updated and deleted, so even a deletion carries the full
    // `Session`, and the id has to be read from inside `info`.
    Session info;
};
BASE_JSON_DECLARE(EventSessionCreatedProperties);

struct EventMessageUpdatedProperties {
    // Holds the whole message, while the removed event names it by its ids.
    Message info;
};
BASE_JSON_DECLARE(EventMessageUpdatedProperties);

// Server name to status, in the order the engine sent them.
struct EventMcpStatusChangedProperties {
    base::json::OrderedMap<McpStatus> status;
};
BASE_JSON_DECLARE(EventMcpStatusChangedProperties);

struct EventScheduleCreatedProperties {
    // Serves schedule created and updated. Removed and fired use smaller structs that identify the
    // schedule by id.
    ScheduledTask info;
};
BASE_JSON_DECLARE(EventScheduleCreatedProperties);

// Every event record holds its properties under "properties" alone.
#define VELQUIN_EVENT_RECORD(Name, Properties)                                                               \
    struct Name {                                                                                            \
        Properties properties;                                                                               \
    };                                                                                                       \
    BASE_JSON_DECLARE(Name)

// Each line makes a new type, even where the properties are the same, so the alternatives of
// `Event` stay distinct and can be picked by type. The macro's second argument must be a single
// name: a type with a comma in its template arguments would be split in two.
VELQUIN_EVENT_RECORD(EventGlobalDisposed, EventLspUpdatedProperties);
VELQUIN_EVENT_RECORD(EventServerConnected, EventLspUpdatedProperties);
VELQUIN_EVENT_RECORD(EventServerInstanceDisposed, EventLspUpdatedProperties);
VELQUIN_EVENT_RECORD(EventInstallationUpdated, EventInstallationUpdatedProperties);
VELQUIN_EVENT_RECORD(EventInstallationUpdateAvailable, EventInstallationUpdateAvailableProperties);
// Uses `Project` itself as the properties, so its fields are reached directly through
// `properties`, with no `info` between as in the session events.
VELQUIN_EVENT_RECORD(EventProjectUpdated, Project);
VELQUIN_EVENT_RECORD(EventConfigChanged, EventConfigChangedProperties);
VELQUIN_EVENT_RECORD(EventConfigManagedPolicyChanged, EventConfigManagedPolicyChangedProperties);
VELQUIN_EVENT_RECORD(EventFlagRefreshed, EventFlagRefreshedProperties);
VELQUIN_EVENT_RECORD(EventSessionCreated, EventSessionCreatedProperties);
VELQUIN_EVENT_RECORD(EventSessionUpdated, EventSessionCreatedProperties);
VELQUIN_EVENT_RECORD(EventSessionDeleted, EventSessionCreatedProperties);
VELQUIN_EVENT_RECORD(EventSessionStatus, EventSessionStatusProperties);
VELQUIN_EVENT_RECORD(EventSessionIdle, EventSessionIdleProperties);
VELQUIN_EVENT_RECORD(EventSessionDiff, EventSessionDiffProperties);
VELQUIN_EVENT_RECORD(EventSessionError, EventSessionErrorProperties);
VELQUIN_EVENT_RECORD(EventSessionCompacted, EventSessionCompactedProperties);
VELQUIN_EVENT_RECORD(EventSessionCompactionFailed, EventSessionCompactionFailedProperties);
VELQUIN_EVENT_RECORD(EventSessionToolSummary, EventSessionToolSummaryProperties);
VELQUIN_EVENT_RECORD(EventSessionPromptSuggestion, EventSessionPromptSuggestionProperties);
VELQUIN_EVENT_RECORD(EventSessionBudgetCompleted, EventSessionBudgetCompletedProperties);
VELQUIN_EVENT_RECORD(EventSessionNotificationQueued, EventSessionNotificationQueuedProperties);
VELQUIN_EVENT_RECORD(EventSessionNotificationDrained, EventSessionNotificationDrainedProperties);
VELQUIN_EVENT_RECORD(EventSessionVerificationVerdict, EventSessionVerificationVerdictProperties);
VELQUIN_EVENT_RECORD(EventMessageUpdated, EventMessageUpdatedProperties);
VELQUIN_EVENT_RECORD(EventMessageRemoved, EventMessageRemovedProperties);
VELQUIN_EVENT_RECORD(EventMessagePartUpdated, EventMessagePartUpdatedProperties);
VELQUIN_EVENT_RECORD(EventMessagePartRemoved, EventMessagePartRemovedProperties);
// Asked and declined both carry the full request, while replied refers to it by `request_id`. Code
// that handles all three must read the request's identity from different places.
VELQUIN_EVENT_RECORD(EventPermissionAsked, PermissionRequest);
VELQUIN_EVENT_RECORD(EventPermissionReplied, EventPermissionRepliedProperties);
VELQUIN_EVENT_RECORD(EventPermissionDeclined, PermissionRequest);
VELQUIN_EVENT_RECORD(EventQuestionAsked, QuestionRequest);
VELQUIN_EVENT_RECORD(EventQuestionReplied, EventQuestionRepliedProperties);
VELQUIN_EVENT_RECORD(EventQuestionRejected, EventQuestionRejectedProperties);
VELQUIN_EVENT_RECORD(EventTodoUpdated, EventTodoUpdatedProperties);
VELQUIN_EVENT_RECORD(EventTaskCreated, EventTaskCreatedProperties);
VELQUIN_EVENT_RECORD(EventTaskUpdated, EventTaskCreatedProperties);
// From here to the backgrounded event only the id is sent, so the rest of the task's state has to
// come from an earlier created or updated event.
VELQUIN_EVENT_RECORD(EventTaskRemoved, EventScheduleRemovedProperties);
VELQUIN_EVENT_RECORD(EventTaskActivated, EventScheduleRemovedProperties);
VELQUIN_EVENT_RECORD(EventTaskDeactivated, EventScheduleRemovedProperties);
VELQUIN_EVENT_RECORD(EventTaskBackgrounded, EventScheduleRemovedProperties);
VELQUIN_EVENT_RECORD(EventCommandExecuted, EventCommandExecutedProperties);
VELQUIN_EVENT_RECORD(EventFileEdited, EventFileEditedProperties);
VELQUIN_EVENT_RECORD(EventFileWatcherUpdated, EventFileWatcherUpdatedProperties);
VELQUIN_EVENT_RECORD(EventVcsBranchUpdated, EventVcsBranchUpdatedProperties);
VELQUIN_EVENT_RECORD(EventLspUpdated, EventLspUpdatedProperties);
VELQUIN_EVENT_RECORD(EventLspClientDiagnostics, EventLspClientDiagnosticsProperties);
VELQUIN_EVENT_RECORD(EventMcpStatusChanged, EventMcpStatusChangedProperties);
VELQUIN_EVENT_RECORD(EventMcpToolsChanged, EventMcpToolsChangedProperties);
VELQUIN_EVENT_RECORD(EventPtyCreated, EventPtyCreatedProperties);
VELQUIN_EVENT_RECORD(EventPtyUpdated, EventPtyCreatedProperties);
VELQUIN_EVENT_RECORD(EventPtyExited, EventPtyExitedProperties);
VELQUIN_EVENT_RECORD(EventPtyDeleted, EventPtyDeletedProperties);
VELQUIN_EVENT_RECORD(EventScheduleCreated, EventScheduleCreatedProperties);
VELQUIN_EVENT_RECORD(EventScheduleUpdated, EventScheduleCreatedProperties);
VELQUIN_EVENT_RECORD(EventScheduleRemoved, EventScheduleRemovedProperties);
VELQUIN_EVENT_RECORD(EventScheduleFired, EventScheduleFiredProperties);
VELQUIN_EVENT_RECORD(EventAgentTeamCreated, EventAgentTeamCreatedProperties);
VELQUIN_EVENT_RECORD(EventAgentTeamDeleted, EventAgentTeamDeletedProperties);
VELQUIN_EVENT_RECORD(EventAgentThreadCreated, EventAgentThreadCreatedProperties);
// The three records after created reuse its struct, so one function taking
// `EventAgentThreadCreatedProperties` can serve all four.
VELQUIN_EVENT_RECORD(EventAgentThreadCompleted, EventAgentThreadCreatedProperties);
VELQUIN_EVENT_RECORD(EventAgentThreadError, EventAgentThreadCreatedProperties);
VELQUIN_EVENT_RECORD(EventAgentThreadInterrupted, EventAgentThreadCreatedProperties);
VELQUIN_EVENT_RECORD(EventAgentWorkitemUpdated, EventAgentWorkitemUpdatedProperties);
VELQUIN_EVENT_RECORD(EventAgentLimitReached, EventAgentLimitReachedProperties);
VELQUIN_EVENT_RECORD(EventAgentCoordinatorEnabled, EventSessionIdleProperties);
VELQUIN_EVENT_RECORD(EventAgentCoordinatorDisabled, EventSessionIdleProperties);
VELQUIN_EVENT_RECORD(EventAgentCoordinatorDispatched, EventAgentCoordinatorDispatchedProperties);
VELQUIN_EVENT_RECORD(EventAgentCoordinatorDispatchUpdated, EventAgentCoordinatorDispatchUpdatedProperties);
// Both swarm records have equal fields, so only the record type shows whether a message was
// received or came as a mailbox message.
VELQUIN_EVENT_RECORD(EventSwarmMessageReceived, EventSwarmMessageReceivedProperties);
VELQUIN_EVENT_RECORD(EventSwarmMailboxMessage, EventSwarmMessageReceivedProperties);

#undef VELQUIN_EVENT_RECORD

// "server.reset": a type that carries nothing.
struct ServerReset { };
// Has no `properties` member, unlike the macro's records, so a generic visitor that reads
// `properties` from each alternative will not compile until it treats this one apart.
BASE_JSON_DECLARE(ServerReset);

// One event, picked by its "type". A type not known here, or a known one whose
// properties do not read, is kept whole as Unknown.
struct Event
    : std::variant<EventGlobalDisposed, EventServerConnected, EventServerInstanceDisposed, ServerReset,
          EventInstallationUpdated, EventInstallationUpdateAvailable, EventProjectUpdated, EventConfigChanged,
          EventConfigManagedPolicyChanged, EventFlagRefreshed, EventSessionCreated, EventSessionUpdated,
          EventSessionDeleted, EventSessionStatus, EventSessionIdle, EventSessionDiff, EventSessionError,
          EventSessionCompacted, EventSessionCompactionFailed, EventSessionToolSummary,
          EventSessionPromptSuggestion, EventSessionBudgetCompleted, EventSessionNotificationQueued,
          EventSessionNotificationDrained, EventSessionVerificationVerdict, EventMessageUpdated,
          EventMessageRemoved, EventMessagePartUpdated, EventMessagePartRemoved, EventPermissionAsked,
          EventPermissionReplied, EventPermissionDeclined, EventQuestionAsked, EventQuestionReplied,
          EventQuestionRejected, EventTodoUpdated, EventTaskCreated, EventTaskUpdated, EventTaskRemoved,
          EventTaskActivated, EventTaskDeactivated, EventTaskBackgrounded, EventCommandExecuted,
          EventFileEdited, EventFileWatcherUpdated, EventVcsBranchUpdated, EventLspUpdated,
          EventLspClientDiagnostics, EventMcpStatusChanged, EventMcpToolsChanged, EventPtyCreated,
          EventPtyUpdated, EventPtyExited, EventPtyDeleted, EventScheduleCreated, EventScheduleUpdated,
          EventScheduleRemoved, EventScheduleFired, EventAgentTeamCreated, EventAgentTeamDeleted,
          EventAgentThreadCreated, EventAgentThreadCompleted, EventAgentThreadError,
          EventAgentThreadInterrupted, EventAgentWorkitemUpdated, EventAgentLimitReached,
          EventAgentCoordinatorEnabled, EventAgentCoordinatorDisabled, EventAgentCoordinatorDispatched,
          EventAgentCoordinatorDispatchUpdated, EventSwarmMessageReceived, EventSwarmMailboxMessage,
          base::json::Unknown> {
    using variant::variant;
};
// Position in the variant list matters to code that uses `index()`: `EventGlobalDisposed` is 0 and
// `ServerReset` is 3, and an insertion shifts all later ones. A new event needs its record above
// and an entry in the list, and visitors that name each alternative need a new case.
BASE_JSON_DECLARE(Event);

// The event's type as the engine spells it ("session.status"); an unknown event's own "type"
// when that is a text, else "".
std::string_view type_name(Event const&);

// One message of the stream: the project folder it concerns, and the event.
struct GlobalEvent {
    // Optional because an event need not belong to one project folder; handle the absent case
    // before routing by folder.
    std::optional<std::string> directory;
    // Has no empty state: a default-built `GlobalEvent` holds `EventGlobalDisposed`, the first
    // alternative, so don't use a fresh one as a "nothing arrived" marker.
    Event payload;

    // One stream message read as an item, skipped, or failed; the transport defines it.
    static std::variant<GlobalEvent, base::json::ReadError, events::Skip> from_message(
        events::SseMessage const&);
};
// The JSON form covers the item alone. The skip and failure outcomes exist only in the result of
// `from_message`, so callers there must handle three cases.
BASE_JSON_DECLARE(GlobalEvent);

}
