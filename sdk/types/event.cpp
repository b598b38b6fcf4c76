/*
 * Maps the engine's events to and from JSON in layers. Payload records bind the keys of each kind
 * of event, a thin record per event wraps its payload under the key properties, and the Event
 * union chooses among those records by the value of type. Reading runs from the outside in: tag,
 * event record, payload. type_name goes the other way, from the alternative held to its tag.
 * GlobalEvent is an envelope with a directory and a payload; its two readers and its writer are
 * written out by hand around one shared table.
 */
#include <sdk/types/event.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// These enums are fields of the payload records that follow. The variant of a prompt suggestion
// has its support in config_prompt_variant.cpp, as the configuration shares it, so it must not be
// repeated here. Keys in the payload tables match exactly: session.idle needs sessionID, and
// sessionId would count as unknown and leave the required key unfilled.
// EventSessionErrorProperties is the one payload table here where sessionID is optional, so a
// handler must cope with an error tied to no session. A task's exitCode is optional too, whereas a
// terminal's is required in EventPtyExitedProperties.
BASE_JSON_ENUM(EventSessionNotificationQueuedPropertiesPriority)
BASE_JSON_ENUM(EventSessionVerificationVerdictPropertiesVerdict)
BASE_JSON_ENUM(EventTaskCreatedPropertiesStatus)
BASE_JSON_ENUM(EventFileWatcherUpdatedPropertiesEvent)
BASE_JSON_ENUM(EventAgentThreadCreatedPropertiesStatus)
BASE_JSON_ENUM(EventAgentCoordinatorDispatchUpdatedPropertiesStatus)

BASE_JSON_RECORD(EventLspUpdatedProperties, "EventLspUpdatedProperties")

BASE_JSON_RECORD(EventInstallationUpdatedProperties, "EventInstallationUpdatedProperties",
    json::key("version", &EventInstallationUpdatedProperties::version, json::required))

BASE_JSON_RECORD(EventInstallationUpdateAvailableProperties, "EventInstallationUpdateAvailableProperties",
    json::key("version", &EventInstallationUpdateAvailableProperties::version, json::required),
    json::key("command", &EventInstallationUpdateAvailableProperties::command, json::optional),
    json::key("installable", &EventInstallationUpdateAvailableProperties::installable, json::optional))

BASE_JSON_RECORD(EventConfigChangedProperties, "EventConfigChangedProperties",
    json::key("file", &EventConfigChangedProperties::file, json::required),
    json::key("source", &EventConfigChangedProperties::source, json::required))

BASE_JSON_RECORD(EventConfigManagedPolicyChangedProperties, "EventConfigManagedPolicyChangedProperties",
    json::key("url", &EventConfigManagedPolicyChangedProperties::url, json::required),
    json::key("changedKeys", &EventConfigManagedPolicyChangedProperties::changed_keys, json::required),
    json::key("hash", &EventConfigManagedPolicyChangedProperties::hash, json::required))

BASE_JSON_RECORD(EventFlagRefreshedProperties, "EventFlagRefreshedProperties",
    json::key("source", &EventFlagRefreshedProperties::source, json::required),
    json::key("count", &EventFlagRefreshedProperties::count, json::required))

BASE_JSON_RECORD(EventSessionCreatedProperties, "EventSessionCreatedProperties",
    json::key("info", &EventSessionCreatedProperties::info, json::required))

BASE_JSON_RECORD(EventMessageUpdatedProperties, "EventMessageUpdatedProperties",
    json::key("info", &EventMessageUpdatedProperties::info, json::required))

BASE_JSON_RECORD(EventMcpStatusChangedProperties, "EventMcpStatusChangedProperties",
    json::key("status", &EventMcpStatusChangedProperties::status, json::required))

BASE_JSON_RECORD(EventScheduleCreatedProperties, "EventScheduleCreatedProperties",
    json::key("info", &EventScheduleCreatedProperties::info, json::required))

BASE_JSON_RECORD(EventSessionStatusProperties, "EventSessionStatusProperties",
    json::key("sessionID", &EventSessionStatusProperties::session_id, json::required),
    json::key("status", &EventSessionStatusProperties::status, json::required))

BASE_JSON_RECORD(EventSessionIdleProperties, "EventSessionIdleProperties",
    json::key("sessionID", &EventSessionIdleProperties::session_id, json::required))

BASE_JSON_RECORD(EventSessionDiffProperties, "EventSessionDiffProperties",
    json::key("sessionID", &EventSessionDiffProperties::session_id, json::required),
    json::key("diff", &EventSessionDiffProperties::diff, json::required))

BASE_JSON_RECORD(EventSessionErrorProperties, "EventSessionErrorProperties",
    json::key("sessionID", &EventSessionErrorProperties::session_id, json::optional),
    json::key("error", &EventSessionErrorProperties::error, json::optional))

BASE_JSON_RECORD(EventSessionCompactedProperties, "EventSessionCompactedProperties",
    json::key("sessionID", &EventSessionCompactedProperties::session_id, json::required),
    json::key("layer", &EventSessionCompactedProperties::layer, json::required),
    json::key("tokensBefore", &EventSessionCompactedProperties::tokens_before, json::optional),
    json::key("tokensAfter", &EventSessionCompactedProperties::tokens_after, json::optional),
    json::key("tokensFreed", &EventSessionCompactedProperties::tokens_freed, json::optional),
    json::key("durationMs", &EventSessionCompactedProperties::duration_ms, json::optional),
    json::key(
        "summarizerInputTokens", &EventSessionCompactedProperties::summarizer_input_tokens, json::optional),
    json::key(
        "summarizerOutputTokens", &EventSessionCompactedProperties::summarizer_output_tokens, json::optional),
    json::key("summarizerCost", &EventSessionCompactedProperties::summarizer_cost, json::optional))

BASE_JSON_RECORD(EventSessionCompactionFailedProperties, "EventSessionCompactionFailedProperties",
    json::key("sessionID", &EventSessionCompactionFailedProperties::session_id, json::required),
    json::key("layer", &EventSessionCompactionFailedProperties::layer, json::required),
    json::key("error", &EventSessionCompactionFailedProperties::error, json::required),
    json::key(
        "consecutiveFailures", &EventSessionCompactionFailedProperties::consecutive_failures, json::required))

BASE_JSON_RECORD(EventSessionToolSummaryProperties, "EventSessionToolSummaryProperties",
    json::key("sessionID", &EventSessionToolSummaryProperties::session_id, json::required),
    json::key("summary", &EventSessionToolSummaryProperties::summary, json::required),
    json::key("messageID", &EventSessionToolSummaryProperties::message_id, json::optional))

BASE_JSON_RECORD(EventSessionPromptSuggestionProperties, "EventSessionPromptSuggestionProperties",
    json::key("sessionID", &EventSessionPromptSuggestionProperties::session_id, json::required),
    json::key("suggestion", &EventSessionPromptSuggestionProperties::suggestion, json::required),
    json::key("variant", &EventSessionPromptSuggestionProperties::variant, json::required))

BASE_JSON_RECORD(EventSessionBudgetCompletedProperties, "EventSessionBudgetCompletedProperties",
    json::key("sessionID", &EventSessionBudgetCompletedProperties::session_id, json::required),
    json::key(
        "continuationCount", &EventSessionBudgetCompletedProperties::continuation_count, json::required),
    json::key("pct", &EventSessionBudgetCompletedProperties::pct, json::required),
    json::key("turnTokens", &EventSessionBudgetCompletedProperties::turn_tokens, json::required),
    json::key("budget", &EventSessionBudgetCompletedProperties::budget, json::required),
    json::key(
        "diminishingReturns", &EventSessionBudgetCompletedProperties::diminishing_returns, json::required),
    json::key("durationMs", &EventSessionBudgetCompletedProperties::duration_ms, json::required))

BASE_JSON_RECORD(EventSessionNotificationQueuedProperties, "EventSessionNotificationQueuedProperties",
    json::key("sessionID", &EventSessionNotificationQueuedProperties::session_id, json::required),
    json::key("taskID", &EventSessionNotificationQueuedProperties::task_id, json::required),
    json::key("priority", &EventSessionNotificationQueuedProperties::priority, json::required))

BASE_JSON_RECORD(EventSessionNotificationDrainedProperties, "EventSessionNotificationDrainedProperties",
    json::key("sessionID", &EventSessionNotificationDrainedProperties::session_id, json::required),
    json::key("count", &EventSessionNotificationDrainedProperties::count, json::required))

BASE_JSON_RECORD(EventSessionVerificationVerdictProperties, "EventSessionVerificationVerdictProperties",
    json::key("sessionID", &EventSessionVerificationVerdictProperties::session_id, json::required),
    json::key("verdict", &EventSessionVerificationVerdictProperties::verdict, json::required),
    json::key("source", &EventSessionVerificationVerdictProperties::source, json::optional))

BASE_JSON_RECORD(EventMessageRemovedProperties, "EventMessageRemovedProperties",
    json::key("sessionID", &EventMessageRemovedProperties::session_id, json::required),
    json::key("messageID", &EventMessageRemovedProperties::message_id, json::required))

BASE_JSON_RECORD(EventMessagePartUpdatedProperties, "EventMessagePartUpdatedProperties",
    json::key("part", &EventMessagePartUpdatedProperties::part, json::required),
    json::key("delta", &EventMessagePartUpdatedProperties::delta, json::optional))

BASE_JSON_RECORD(EventMessagePartRemovedProperties, "EventMessagePartRemovedProperties",
    json::key("sessionID", &EventMessagePartRemovedProperties::session_id, json::required),
    json::key("messageID", &EventMessagePartRemovedProperties::message_id, json::required),
    json::key("partID", &EventMessagePartRemovedProperties::part_id, json::required))

BASE_JSON_RECORD(EventPermissionRepliedProperties, "EventPermissionRepliedProperties",
    json::key("sessionID", &EventPermissionRepliedProperties::session_id, json::required),
    json::key("requestID", &EventPermissionRepliedProperties::request_id, json::required),
    json::key("reply", &EventPermissionRepliedProperties::reply, json::required))

BASE_JSON_RECORD(EventQuestionRepliedProperties, "EventQuestionRepliedProperties",
    json::key("sessionID", &EventQuestionRepliedProperties::session_id, json::required),
    json::key("requestID", &EventQuestionRepliedProperties::request_id, json::required),
    json::key("answers", &EventQuestionRepliedProperties::answers, json::required))

BASE_JSON_RECORD(EventQuestionRejectedProperties, "EventQuestionRejectedProperties",
    json::key("sessionID", &EventQuestionRejectedProperties::session_id, json::required),
    json::key("requestID", &EventQuestionRejectedProperties::request_id, json::required))

BASE_JSON_RECORD(EventTodoUpdatedProperties, "EventTodoUpdatedProperties",
    json::key("sessionID", &EventTodoUpdatedProperties::session_id, json::required),
    json::key("todos", &EventTodoUpdatedProperties::todos, json::required))

BASE_JSON_RECORD(EventTaskCreatedProperties, "EventTaskCreatedProperties",
    json::key("id", &EventTaskCreatedProperties::id, json::required),
    json::key("sessionID", &EventTaskCreatedProperties::session_id, json::required),
    json::key("messageID", &EventTaskCreatedProperties::message_id, json::required),
    json::key("partID", &EventTaskCreatedProperties::part_id, json::required),
    json::key("command", &EventTaskCreatedProperties::command, json::required),
    json::key("status", &EventTaskCreatedProperties::status, json::required),
    json::key("pid", &EventTaskCreatedProperties::pid, json::optional),
    json::key("exitCode", &EventTaskCreatedProperties::exit_code, json::optional),
    json::key("outputFilePath", &EventTaskCreatedProperties::output_file_path, json::optional),
    json::key("startTime", &EventTaskCreatedProperties::start_time, json::required),
    json::key("endTime", &EventTaskCreatedProperties::end_time, json::optional),
    json::key("isBackground", &EventTaskCreatedProperties::is_background, json::optional),
    json::key("error", &EventTaskCreatedProperties::error, json::optional))

BASE_JSON_RECORD(EventScheduleRemovedProperties, "EventScheduleRemovedProperties",
    json::key("id", &EventScheduleRemovedProperties::id, json::required))

BASE_JSON_RECORD(EventCommandExecutedProperties, "EventCommandExecutedProperties",
    json::key("name", &EventCommandExecutedProperties::name, json::required),
    json::key("sessionID", &EventCommandExecutedProperties::session_id, json::required),
    json::key("arguments", &EventCommandExecutedProperties::arguments, json::required),
    json::key("messageID", &EventCommandExecutedProperties::message_id, json::required))

BASE_JSON_RECORD(EventFileEditedProperties, "EventFileEditedProperties",
    json::key("file", &EventFileEditedProperties::file, json::required))

BASE_JSON_RECORD(EventFileWatcherUpdatedProperties, "EventFileWatcherUpdatedProperties",
    json::key("file", &EventFileWatcherUpdatedProperties::file, json::required),
    json::key("event", &EventFileWatcherUpdatedProperties::event, json::required))

BASE_JSON_RECORD(EventVcsBranchUpdatedProperties, "EventVcsBranchUpdatedProperties",
    json::key("branch", &EventVcsBranchUpdatedProperties::branch, json::optional))

BASE_JSON_RECORD(EventLspClientDiagnosticsProperties, "EventLspClientDiagnosticsProperties",
    json::key("serverID", &EventLspClientDiagnosticsProperties::server_id, json::required),
    json::key("path", &EventLspClientDiagnosticsProperties::path, json::required))

BASE_JSON_RECORD(EventMcpToolsChangedProperties, "EventMcpToolsChangedProperties",
    json::key("server", &EventMcpToolsChangedProperties::server, json::required))

BASE_JSON_RECORD(EventPtyCreatedProperties, "EventPtyCreatedProperties",
    json::key("info", &EventPtyCreatedProperties::info, json::required))

BASE_JSON_RECORD(EventPtyExitedProperties, "EventPtyExitedProperties",
    json::key("id", &EventPtyExitedProperties::id, json::required),
    json::key("exitCode", &EventPtyExitedProperties::exit_code, json::required))

BASE_JSON_RECORD(EventPtyDeletedProperties, "EventPtyDeletedProperties",
    json::key("id", &EventPtyDeletedProperties::id, json::required))

BASE_JSON_RECORD(EventScheduleFiredProperties, "EventScheduleFiredProperties",
    json::key("id", &EventScheduleFiredProperties::id, json::required),
    json::key("sessionID", &EventScheduleFiredProperties::session_id, json::required))

BASE_JSON_RECORD(EventAgentTeamCreatedProperties, "EventAgentTeamCreatedProperties",
    json::key("name", &EventAgentTeamCreatedProperties::name, json::required),
    json::key("members", &EventAgentTeamCreatedProperties::members, json::required))

BASE_JSON_RECORD(EventAgentTeamDeletedProperties, "EventAgentTeamDeletedProperties",
    json::key("name", &EventAgentTeamDeletedProperties::name, json::required))

BASE_JSON_RECORD(EventAgentThreadCreatedProperties, "EventAgentThreadCreatedProperties",
    json::key("id", &EventAgentThreadCreatedProperties::id, json::required),
    json::key("parentID", &EventAgentThreadCreatedProperties::parent_id, json::optional),
    json::key("nickname", &EventAgentThreadCreatedProperties::nickname, json::required),
    json::key("role", &EventAgentThreadCreatedProperties::role, json::optional),
    json::key("status", &EventAgentThreadCreatedProperties::status, json::required),
    json::key("depth", &EventAgentThreadCreatedProperties::depth, json::required),
    json::key("created", &EventAgentThreadCreatedProperties::created, json::required),
    json::key("completed", &EventAgentThreadCreatedProperties::completed, json::optional),
    json::key("error", &EventAgentThreadCreatedProperties::error, json::optional))

BASE_JSON_RECORD(EventAgentWorkitemUpdatedProperties, "EventAgentWorkitemUpdatedProperties",
    json::key("items", &EventAgentWorkitemUpdatedProperties::items, json::required))

BASE_JSON_RECORD(EventAgentLimitReachedProperties, "EventAgentLimitReachedProperties",
    json::key("maxThreads", &EventAgentLimitReachedProperties::max_threads, json::required),
    json::key("activeThreads", &EventAgentLimitReachedProperties::active_threads, json::required))

BASE_JSON_RECORD(EventAgentCoordinatorDispatchedProperties, "EventAgentCoordinatorDispatchedProperties",
    json::key("sessionID", &EventAgentCoordinatorDispatchedProperties::session_id, json::required),
    json::key("taskID", &EventAgentCoordinatorDispatchedProperties::task_id, json::required),
    json::key(
        "workerSessionID", &EventAgentCoordinatorDispatchedProperties::worker_session_id, json::optional),
    json::key("agent", &EventAgentCoordinatorDispatchedProperties::agent, json::optional),
    json::key("description", &EventAgentCoordinatorDispatchedProperties::description, json::required))

BASE_JSON_RECORD(EventAgentCoordinatorDispatchUpdatedProperties,
    "EventAgentCoordinatorDispatchUpdatedProperties",
    json::key("sessionID", &EventAgentCoordinatorDispatchUpdatedProperties::session_id, json::required),
    json::key("taskID", &EventAgentCoordinatorDispatchUpdatedProperties::task_id, json::required),
    json::key("status", &EventAgentCoordinatorDispatchUpdatedProperties::status, json::required))

BASE_JSON_RECORD(EventSwarmMessageReceivedProperties, "EventSwarmMessageReceivedProperties",
    json::key("id", &EventSwarmMessageReceivedProperties::id, json::required),
    json::key("from", &EventSwarmMessageReceivedProperties::from, json::required),
    json::key("to", &EventSwarmMessageReceivedProperties::to, json::required),
    json::key("type", &EventSwarmMessageReceivedProperties::type, json::required),
    json::key("payload", &EventSwarmMessageReceivedProperties::payload, json::optional),
    json::key("time", &EventSwarmMessageReceivedProperties::time, json::required))

#define VELQUIN_EVENT_RECORD(Name)                                                                           \
    BASE_JSON_RECORD(Name, #Name, json::key("properties", &Name::properties, json::required))

VELQUIN_EVENT_RECORD(EventGlobalDisposed)
VELQUIN_EVENT_RECORD(EventServerConnected)
VELQUIN_EVENT_RECORD(EventServerInstanceDisposed)
VELQUIN_EVENT_RECORD(EventInstallationUpdated)
VELQUIN_EVENT_RECORD(EventInstallationUpdateAvailable)
VELQUIN_EVENT_RECORD(EventProjectUpdated)
VELQUIN_EVENT_RECORD(EventConfigChanged)
VELQUIN_EVENT_RECORD(EventConfigManagedPolicyChanged)
VELQUIN_EVENT_RECORD(EventFlagRefreshed)
VELQUIN_EVENT_RECORD(EventSessionCreated)
VELQUIN_EVENT_RECORD(EventSessionUpdated)
VELQUIN_EVENT_RECORD(EventSessionDeleted)
VELQUIN_EVENT_RECORD(EventSessionStatus)
VELQUIN_EVENT_RECORD(EventSessionIdle)
VELQUIN_EVENT_RECORD(EventSessionDiff)
VELQUIN_EVENT_RECORD(EventSessionError)
VELQUIN_EVENT_RECORD(EventSessionCompacted)
VELQUIN_EVENT_RECORD(EventSessionCompactionFailed)
VELQUIN_EVENT_RECORD(EventSessionToolSummary)
VELQUIN_EVENT_RECORD(EventSessionPromptSuggestion)
VELQUIN_EVENT_RECORD(EventSessionBudgetCompleted)
VELQUIN_EVENT_RECORD(EventSessionNotificationQueued)
VELQUIN_EVENT_RECORD(EventSessionNotificationDrained)
VELQUIN_EVENT_RECORD(EventSessionVerificationVerdict)
VELQUIN_EVENT_RECORD(EventMessageUpdated)
VELQUIN_EVENT_RECORD(EventMessageRemoved)
VELQUIN_EVENT_RECORD(EventMessagePartUpdated)
VELQUIN_EVENT_RECORD(EventMessagePartRemoved)
VELQUIN_EVENT_RECORD(EventPermissionAsked)
VELQUIN_EVENT_RECORD(EventPermissionReplied)
VELQUIN_EVENT_RECORD(EventPermissionDeclined)
VELQUIN_EVENT_RECORD(EventQuestionAsked)
VELQUIN_EVENT_RECORD(EventQuestionReplied)
VELQUIN_EVENT_RECORD(EventQuestionRejected)
VELQUIN_EVENT_RECORD(EventTodoUpdated)
VELQUIN_EVENT_RECORD(EventTaskCreated)
VELQUIN_EVENT_RECORD(EventTaskUpdated)
VELQUIN_EVENT_RECORD(EventTaskRemoved)
VELQUIN_EVENT_RECORD(EventTaskActivated)
VELQUIN_EVENT_RECORD(EventTaskDeactivated)
VELQUIN_EVENT_RECORD(EventTaskBackgrounded)
VELQUIN_EVENT_RECORD(EventCommandExecuted)
VELQUIN_EVENT_RECORD(EventFileEdited)
VELQUIN_EVENT_RECORD(EventFileWatcherUpdated)
VELQUIN_EVENT_RECORD(EventVcsBranchUpdated)
VELQUIN_EVENT_RECORD(EventLspUpdated)
VELQUIN_EVENT_RECORD(EventLspClientDiagnostics)
VELQUIN_EVENT_RECORD(EventMcpStatusChanged)
VELQUIN_EVENT_RECORD(EventMcpToolsChanged)
VELQUIN_EVENT_RECORD(EventPtyCreated)
VELQUIN_EVENT_RECORD(EventPtyUpdated)
VELQUIN_EVENT_RECORD(EventPtyExited)
VELQUIN_EVENT_RECORD(EventPtyDeleted)
VELQUIN_EVENT_RECORD(EventScheduleCreated)
VELQUIN_EVENT_RECORD(EventScheduleUpdated)
VELQUIN_EVENT_RECORD(EventScheduleRemoved)
VELQUIN_EVENT_RECORD(EventScheduleFired)
VELQUIN_EVENT_RECORD(EventAgentTeamCreated)
VELQUIN_EVENT_RECORD(EventAgentTeamDeleted)
VELQUIN_EVENT_RECORD(EventAgentThreadCreated)
VELQUIN_EVENT_RECORD(EventAgentThreadCompleted)
VELQUIN_EVENT_RECORD(EventAgentThreadError)
VELQUIN_EVENT_RECORD(EventAgentThreadInterrupted)
VELQUIN_EVENT_RECORD(EventAgentWorkitemUpdated)
VELQUIN_EVENT_RECORD(EventAgentLimitReached)
VELQUIN_EVENT_RECORD(EventAgentCoordinatorEnabled)
VELQUIN_EVENT_RECORD(EventAgentCoordinatorDisabled)
VELQUIN_EVENT_RECORD(EventAgentCoordinatorDispatched)
VELQUIN_EVENT_RECORD(EventAgentCoordinatorDispatchUpdated)
VELQUIN_EVENT_RECORD(EventSwarmMessageReceived)
VELQUIN_EVENT_RECORD(EventSwarmMailboxMessage)

#undef VELQUIN_EVENT_RECORD

BASE_JSON_RECORD(ServerReset, "ServerReset")

// Each event record with its type name.
BASE_JSON_TAGGED(Event, "Event", "type", json::tag<EventGlobalDisposed>("global.disposed"),
    json::tag<EventServerConnected>("server.connected"),
    json::tag<EventServerInstanceDisposed>("server.instance.disposed"),
    json::tag<ServerReset>("server.reset"), json::tag<EventInstallationUpdated>("installation.updated"),
    json::tag<EventInstallationUpdateAvailable>("installation.update-available"),
    json::tag<EventProjectUpdated>("project.updated"), json::tag<EventConfigChanged>("config.changed"),
    json::tag<EventConfigManagedPolicyChanged>("config.managed.policy_changed"),
    json::tag<EventFlagRefreshed>("flag.refreshed"), json::tag<EventSessionCreated>("session.created"),
    json::tag<EventSessionUpdated>("session.updated"), json::tag<EventSessionDeleted>("session.deleted"),
    json::tag<EventSessionStatus>("session.status"), json::tag<EventSessionIdle>("session.idle"),
    json::tag<EventSessionDiff>("session.diff"), json::tag<EventSessionError>("session.error"),
    json::tag<EventSessionCompacted>("session.compacted"),
    json::tag<EventSessionCompactionFailed>("session.compaction.failed"),
    json::tag<EventSessionToolSummary>("session.tool_summary"),
    json::tag<EventSessionPromptSuggestion>("session.prompt_suggestion"),
    json::tag<EventSessionBudgetCompleted>("session.budget.completed"),
    json::tag<EventSessionNotificationQueued>("session.notification.queued"),
    json::tag<EventSessionNotificationDrained>("session.notification.drained"),
    json::tag<EventSessionVerificationVerdict>("session.verification_verdict"),
    json::tag<EventMessageUpdated>("message.updated"), json::tag<EventMessageRemoved>("message.removed"),
    json::tag<EventMessagePartUpdated>("message.part.updated"),
    json::tag<EventMessagePartRemoved>("message.part.removed"),
    json::tag<EventPermissionAsked>("permission.asked"),
    json::tag<EventPermissionReplied>("permission.replied"),
    json::tag<EventPermissionDeclined>("permission.declined"),
    json::tag<EventQuestionAsked>("question.asked"), json::tag<EventQuestionReplied>("question.replied"),
    json::tag<EventQuestionRejected>("question.rejected"), json::tag<EventTodoUpdated>("todo.updated"),
    json::tag<EventTaskCreated>("task.created"), json::tag<EventTaskUpdated>("task.updated"),
    json::tag<EventTaskRemoved>("task.removed"), json::tag<EventTaskActivated>("task.activated"),
    json::tag<EventTaskDeactivated>("task.deactivated"),
    json::tag<EventTaskBackgrounded>("task.backgrounded"),
    json::tag<EventCommandExecuted>("command.executed"), json::tag<EventFileEdited>("file.edited"),
    json::tag<EventFileWatcherUpdated>("file.watcher.updated"),
    json::tag<EventVcsBranchUpdated>("vcs.branch.updated"), json::tag<EventLspUpdated>("lsp.updated"),
    json::tag<EventLspClientDiagnostics>("lsp.client.diagnostics"),
    json::tag<EventMcpStatusChanged>("mcp.status.changed"),
    json::tag<EventMcpToolsChanged>("mcp.tools.changed"), json::tag<EventPtyCreated>("pty.created"),
    json::tag<EventPtyUpdated>("pty.updated"), json::tag<EventPtyExited>("pty.exited"),
    json::tag<EventPtyDeleted>("pty.deleted"), json::tag<EventScheduleCreated>("schedule.created"),
    json::tag<EventScheduleUpdated>("schedule.updated"), json::tag<EventScheduleRemoved>("schedule.removed"),
    json::tag<EventScheduleFired>("schedule.fired"), json::tag<EventAgentTeamCreated>("agent.team.created"),
    json::tag<EventAgentTeamDeleted>("agent.team.deleted"),
    json::tag<EventAgentThreadCreated>("agent.thread.created"),
    json::tag<EventAgentThreadCompleted>("agent.thread.completed"),
    json::tag<EventAgentThreadError>("agent.thread.error"),
    json::tag<EventAgentThreadInterrupted>("agent.thread.interrupted"),
    json::tag<EventAgentWorkitemUpdated>("agent.workitem.updated"),
    json::tag<EventAgentLimitReached>("agent.limit.reached"),
    json::tag<EventAgentCoordinatorEnabled>("agent.coordinator.enabled"),
    json::tag<EventAgentCoordinatorDisabled>("agent.coordinator.disabled"),
    json::tag<EventAgentCoordinatorDispatched>("agent.coordinator.dispatched"),
    json::tag<EventAgentCoordinatorDispatchUpdated>("agent.coordinator.dispatch_updated"),
    json::tag<EventSwarmMessageReceived>("swarm.message.received"),
    json::tag<EventSwarmMailboxMessage>("swarm.mailbox.message"))

std::string_view type_name(Event const& event)
{
    // The tag table comes from the BASE_JSON_TAGGED list above, so an EventFileEdited gives
    // file.edited. Tags cannot be derived from type names, because their separators vary:
    // installation.update-available, session.tool_summary and session.compaction.failed each use a
    // different one. A new event needs both a VELQUIN_EVENT_RECORD line before the #undef and a
    // json::tag entry in the list. ServerReset is the only alternative without a properties key,
    // so {"type":"server.reset"} is its complete form. The payload of lsp.updated has no keys
    // either, but its event must still carry "properties":{}.
    return json::tag_of(Event_json_tags, event);
}

// The envelope is read under the name of its wire form; the payload itself never fails.
namespace {

    // One table serves both readers and the writer, so the three cannot drift apart in keys, order
    // or rules on absence. An envelope without directory is read with that member absent, but {}
    // is refused because payload is required: leniency about what the payload holds does not
    // extend to leaving it out. The row order puts directory before payload in the written object.
    // The unnamed namespace gives the table internal linkage, so the same name in another source
    // file would not clash with it.
    constexpr auto global_event_table
        = json::record<GlobalEvent>(json::key("directory", &GlobalEvent::directory, json::optional),
            json::key("payload", &GlobalEvent::payload, json::required));

}

// Reads the envelope straight from JSON text. The envelope has two names, one for its errors and
// one for registration, while BASE_JSON_RECORD takes a single string; hence the separate functions
// and the registration at the end. The function belongs in the namespace of GlobalEvent, where an
// unqualified json_read call finds it by argument-dependent lookup. Only this path sees the text
// as it was written, so a payload key given twice is refused here as a duplicate field, and an
// error can give its line and column.
bool json_read(json::TextReader& r, GlobalEvent& out)
{
    // The name in quotes goes into the error text, not into the accepted keys. Just as "config"
    // read as a Config reports that struct Config was expected, a bare string read as this
    // envelope reports struct Wire. Renaming it therefore changes messages that tests or logs may
    // compare, while every valid input reads as before. The result is handed on unchanged, so out
    // should be relied on only after a successful read.
    return json::detail::read_record(r, global_event_table, out, "Wire");
}

// Reads the envelope from a value that has been parsed already. Parsing has by then merged
// repeated keys, the last one winning, so an object with two payload keys succeeds here with the
// second, although the text overload refuses it. Errors carry no line or column, since a value no
// longer knows its place in the text. Code that must notice duplicates has to read from text. The
// source value is taken by const reference and stays as it was.
bool json_read(json::ValueReader& r, json::Value const& v, GlobalEvent& out)
{
    // Apart from the value passed in, this call mirrors the text one and must keep the same table
    // and name, or the two paths would accept different envelopes or name them differently. Some
    // errors differ in wording all the same: an array with three elements, one more than the table
    // has rows, gives trailing characters from text but invalid length 3 from a value.
    return json::detail::read_record(r, v, global_event_table, out, "Wire");
}

// Turns the envelope back into a JSON value; unlike reading, this needs one overload only, with no
// variant for text. It returns nothing, as there is no failure to report: the payload member
// exists in any GlobalEvent, so the required key can be filled. An absent directory is left out
// rather than written as null. An envelope that arrived with "directory":null thus goes out
// without that key, which means the same to the readers.
void json_write(GlobalEvent const& in, json::Value& out)
{
    // Here the table comes first, then the source, then the target, which is not the argument
    // order of the readers. No name is passed, since it serves only the messages of a failed read.
    // The keys come out in table order, so an envelope that arrived with payload first is written
    // with directory first.
    json::detail::write_record(global_event_table, in, out);
}

// Registers the envelope by its type name, under which a lookup such as base::json::find_type can
// reach its functions. The records built with BASE_JSON_RECORD need no such line, as the tests
// find ServerConfig by name without one. This string and the one given to the readers are
// independent: a caller looks up GlobalEvent, yet a mismatch it gets back speaks of Wire. Renaming
// one does not rename the other.
BASE_JSON_REGISTER(GlobalEvent, "GlobalEvent")

}
