#pragma once

// The application's blocking client of the engine. One is made per engine start;
// copies travel into worker threads and share the connection pool and the runtime
// (two "velquin" workers). Every method runs one SDK operation to its end on that
// runtime while the calling thread waits, and gives the application's own record or
// one error value. Never call a method on the UI thread or inside an async task.

#include <api/agent.hpp>
#include <api/error.hpp>
#include <api/event.hpp>
#include <api/mcp.hpp>
#include <api/permission.hpp>
#include <api/permission_mode.hpp>
#include <api/prompt_input.hpp>
#include <api/provider.hpp>
#include <api/question.hpp>
#include <api/remote.hpp>
#include <api/session.hpp>
#include <api/todo.hpp>

#include <base/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::blocking {
struct Client;
}

namespace qvx_api {

// The answer to a permission request.
enum class PermissionReply : std::uint8_t { once, always, reject };
std::string_view spelling(PermissionReply);

enum class DryRun : bool { no, yes };

// Given each event in stream order, as the SDK typed it; false once it can deliver no more.
using EventSink = std::function<bool(Event)>;
// Told, from any thread, that the stream went silent past its bound (the engine's heartbeats
// stopped) and is being opened again.
using SilenceSink = std::function<void()>;

// How long the engine may take over one answer; a turn's own work (a summary, a command) and
// outside work (a worktree, a pairing) are not bounded. QVX_ENGINE_ANSWER_SECONDS may shorten it.
inline constexpr std::chrono::seconds answer_limit { 30 };
// The bound in force: `answer_limit`, or shorter as QVX_ENGINE_ANSWER_SECONDS says.
std::chrono::steady_clock::duration answer_bound();

class Client {
public:
    // Aborts when the runtime cannot start: nothing could be done with the engine.
    Client(std::string base_url, std::string token);

    // A copy bound to another project folder (none when empty), sharing everything else.
    Client with_directory(std::string directory) const;
    // A copy whose calls fail when the engine has not answered within `limit` (none: they wait).
    Client with_time_limit(std::optional<std::chrono::steady_clock::duration> limit) const;

    // For application code that runs an SDK operation itself and reads it with read().
    velquin::blocking::Client const& sdk() const { return *m_sdk; }

    // Sessions and prompts.
    Result<Session> create_session(std::optional<std::string> title) const;
    Result<std::vector<Session>> search_sessions(std::string search, std::uint32_t limit) const;
    Result<Session> fork_session(std::string_view session_id, std::optional<std::string> message_id) const;
    Result<Session> update_session_title(std::string_view session_id, std::string title) const;
    Result<Session> set_permission_mode(std::string_view session_id, PermissionMode) const;
    // mode: "both", "conversation", "files" or another word, sent as given.
    Result<Session> revert(
        std::string_view session_id, std::string message_id, std::optional<std::string> mode) const;
    Result<void> compact_session(
        std::string_view session_id, std::string provider_id, std::string model_id) const;
    Result<void> session_command(std::string_view session_id, std::string_view command, std::string arguments,
        std::optional<std::string> model, std::optional<std::string> agent) const;
    Result<void> prompt_with_extras(std::string_view session_id, std::string text,
        std::vector<FileAttachment> const& attachments, std::optional<ModelRef> const& model,
        std::optional<std::string> agent, PromptExtras const& extras) const;
    Result<void> background_task(std::string_view session_id, std::string_view task_id) const;
    Result<std::string> task_output(std::string_view session_id, std::string_view task_id) const;

    // What the agent waits for, and what it changed.
    Result<std::vector<PermissionRequest>> list_permissions() const;
    Result<void> reply_permission(
        std::string_view request_id, PermissionReply, std::optional<std::string> message) const;
    Result<std::vector<QuestionRequest>> list_questions() const;
    // One list of chosen option labels per question of the request, in order.
    Result<void> reply_question(
        std::string_view request_id, std::vector<std::vector<std::string>> answers) const;
    Result<std::vector<Todo>> session_todos(std::string_view session_id) const;
    Result<std::vector<FileDiff>> session_diff(std::string_view session_id) const;

    // Reads the engine's event stream until it ends, is refused, or the sink gives up. While it
    // is connected (from its first event until the connection drops) every copy of this client
    // says so: the engine tells only the streams open at the time what a request sets going.
    Result<void> global_events(EventSink sink, SilenceSink silent = {}) const;
    // Connected, or no stream is read or expected (nothing to wait for).
    bool events_connected() const;
    // Told before the stream is read on another thread, so that a wait begun meanwhile waits.
    void expect_events() const;
    // Waits at most `limit` for the event stream to be connected, when one is read or expected;
    // whether it is.
    bool await_events(std::chrono::steady_clock::duration limit) const;

    // Configuration, providers and health.
    Result<base::json::Value> config() const;
    Result<std::optional<std::string>> config_model() const;
    Result<ProviderList> config_providers() const;
    Result<std::vector<ProviderInfo>> providers() const;
    Result<void> set_auth(std::string_view provider_id, std::string key) const;
    Result<base::json::Value> health() const;
    // Whether the engine's API document lists the route, byte for byte.
    Result<bool> offers_route(std::string_view route) const;

    // Memory, MCP, plugins and file search.
    // folder: the project folder to search, or empty for the client's own.
    Result<std::vector<std::string>> find_files(
        std::string_view folder, std::string query, std::uint32_t limit) const;
    Result<McpStatusMap> mcp_status() const;
    Result<base::json::Value> memory_overview() const;
    Result<std::vector<base::json::Value>> memory_search(std::string query, std::uint64_t limit) const;
    Result<base::json::Value> memory_forget(std::string query, DryRun) const;
    Result<std::vector<InstalledPlugin>> plugins_installed() const;
    Result<void> set_plugin_enabled(std::string name, bool enabled) const;
    Result<void> remove_plugin(std::string name) const;

    // Remote devices and worktrees.
    Result<std::vector<RemoteDevice>> remote_devices() const;
    Result<RemoteEnrollment> remote_enroll(
        std::string device_id, std::string device_name, std::optional<std::string> session_id) const;
    Result<Worktree> create_worktree() const;

    // Agents and slash commands.
    Result<std::vector<Agent>> agents() const;
    // folder: the project whose commands are wanted; absent or empty for the client's own.
    Result<std::vector<CommandInfo>> list_commands(std::optional<std::string> folder) const;

private:
    struct Connected;
    Client(std::shared_ptr<velquin::blocking::Client const>, std::shared_ptr<Connected>);

    std::shared_ptr<velquin::blocking::Client const> m_sdk;
    // Shared by every copy: whether one of them reads a connected event stream.
    std::shared_ptr<Connected> m_connected;
};

}
