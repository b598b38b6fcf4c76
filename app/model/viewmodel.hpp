#pragma once

// The whole state of one window: sessions and their rows, the active session's
// transcript and pending requests, banners, the composer, review comments and the
// side lists. Plain data changed only on the UI thread; no thread, timer or channel
// of its own. The operations are grouped by file (see app/model/README.md).

#include <app/model/active_copies.hpp>
#include <app/model/active_session.hpp>
#include <app/model/banners.hpp>
#include <app/model/by_session.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/choices.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/notify.hpp>
#include <app/model/requests.hpp>
#include <app/model/review.hpp>
#include <app/model/session_list.hpp>
#include <app/model/settings.hpp>
#include <app/model/suggest.hpp>
#include <app/model/targets.hpp>
#include <app/model/tasks.hpp>
#include <app/model/window_state.hpp>

#include <api/agent.hpp>
#include <api/event.hpp>
#include <api/message.hpp>
#include <api/permission_mode.hpp>
#include <api/provider.hpp>
#include <api/session.hpp>
#include <api/todo.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

class Services;
struct Root;
namespace commands {
struct Exec;
}

namespace model {

// What `remove_session` did to the active session.
struct ActiveUnchanged { };
using RemoveOutcome = std::variant<ActiveUnchanged, std::optional<std::string>>;

struct ViewModel : Catalogues,
                   WindowState,
                   SessionList,
                   ActiveSession,
                   Requests,
                   Choices,
                   Review,
                   Banners,
                   ComposerRecord,
                   ActiveCopies {
    // State and lifecycle (lifecycle.cpp)
    static ViewModel from_stored(settings::Stored const&);
    void start_in(std::string const& folder);
    settings::Stored stored() const;

    // The JSON snapshot (snapshot.cpp): the view model's keys, and null in the place of each of
    // `room_keys`, which their rooms write.
    base::json::Value snapshot() const;
    static constexpr std::string_view room_keys[] { "skills", "plugins", "mcp", "remote", "providers",
        "palette", "history", "memory", "schedules", "browser", "browserTabs", "update", "dictation" };

    // Session rows from the engine's records (sessions.cpp)
    void set_sessions(std::vector<qvx_api::Session> const&);
    void insert_session(qvx_api::Session const&);
    SessionRow row_of(qvx_api::Session const&, bool running) const;
    RemoveOutcome remove_session(std::string const& id);

    // Server events (events.cpp), each switched on the SDK's typed event
    void apply_status_event(qvx_api::Event const&);
    bool apply_message_event(qvx_api::Event const&);
    bool apply_session_updated(qvx_api::Event const&);
    void apply_diff_event(qvx_api::Event const&);
    void apply_tasks_event(qvx_api::Event const&);
    // Every record an event can change besides its streamed part, in the dispatcher's
    // order; gives the notification it raises. The clock is read only for an event that can notify.
    std::optional<notify::Notification> apply_event_records(qvx_api::Event const&, std::uint64_t now);
    std::optional<notify::Notification> apply_event_records(qvx_api::Event const&, std::uint64_t (*now)());
    // The records of a streamed part that follows another in one run, whose records listed the
    // tasks: a part changes nothing they are listed from but a retry banner it ends.
    void apply_following_part_records(qvx_api::Event const&);

    // Banners and notifications (banners.cpp)
    bool apply_banner_event(qvx_api::Event const&);
    void sync_banner();
    void clear_banner(std::string const& session_id);
    // Every banner that says `text`, as the engine's silence when it answers again.
    void drop_banners(std::string_view text);
    std::optional<notify::Notification> apply_notify_event(qvx_api::Event const&, std::uint64_t now);
    bool needs_you(std::string_view session_id) const;

    // Pending permissions, questions, plans and todos (requests.cpp)
    void set_permissions(std::vector<qvx_api::PermissionRequest> const&);
    void set_questions(std::vector<qvx_api::QuestionRequest> const&);
    void set_todos(std::string const& session_id, std::vector<qvx_api::Todo>);
    bool apply_request_event(qvx_api::Event const&);
    void forget_permission(std::string const& session_id, std::string_view request_id);
    void forget_question(std::string const& session_id, std::string_view request_id);
    // The session's turn has ended: what it asked can no longer be answered, and is kept only to
    // be shown as ended until the session's next turn; a listing that still names it is not believed.
    void end_requests(std::string const& session_id);
    // What the session asks as a Stop is sent: the engine may refuse it before it answers the
    // Stop, and it is shown ended all the same once the Stop worked.
    void note_stopping(std::string const& session_id);
    void stop_failed(std::string const& session_id);
    qvx_api::PermissionRequest const* pending_plan_request() const;
    std::optional<PermissionMode> leave_plan();
    // A full listing stamped with `request_stamp()` when its job started.
    void set_permissions(std::vector<qvx_api::PermissionRequest> const&, std::uint64_t stamp);
    void set_questions(std::vector<qvx_api::QuestionRequest> const&, std::uint64_t stamp);

    // Streamed parts (streaming.cpp)
    bool apply_part_event(qvx_api::Event const&);
    // The part events held while a transcript load was in flight, landed on the loaded messages:
    // each judged against the loaded copy before any lands, those with news in the order they came.
    void apply_held_parts(std::span<qvx_api::Event const> held);

    // Composer (composer.cpp): the prompt taken out, and a rewound one put back in the place of its
    // composer's text when it is active, else of its draft.
    std::string take_composer();
    void put_back_prompt(std::string const& id, std::string text);

    // Transcript loading and chapters (chapters.cpp)
    // The session's messages as the SDK's records read them, whether from the engine or its store.
    void set_transcript(std::span<velquin::types::MessageWithParts const> messages);
    void set_split_transcript(
        std::string_view session_id, std::span<velquin::types::MessageWithParts const> messages);
    void sync_chapters();
    base::Expected<std::string> jump_chapter(std::size_t index);

    // Query filters (filters.cpp)
    std::vector<ModelInfo const*> visible_models(std::string_view query) const;

    // Active session and switching (active.cpp)
    bool sync_active();
    void switch_session(std::optional<std::string> target);
    void follow_active_session();
    bool leave_session_outside(std::string_view folder);
    void clear_transcript();
    bool is_running(std::string_view id) const;
    void mark_stopped(std::string_view id);
    void note_send(std::string_view id);
    // The messages sent while the turn ran are no longer held back behind it.
    void clear_queue(std::string const& id);
    std::vector<Message const*> queued_messages() const;
    void set_revert(std::string const& id, std::optional<qvx_api::SessionRevert>);
    bool sync_tasks();
    // A lost engine ends every running turn with `text` as the session's banner; the calls and
    // tasks it was running show as failed, and the requests it was waiting on are dropped.
    void end_turns(std::string const& text);

    // Models, agents, permission modes and providers (choices.cpp)
    std::string active_agent() const;
    std::optional<std::string> chosen_agent_for_active() const;
    std::optional<std::string> chosen_model_for_active() const;
    std::optional<std::string> active_model() const;
    std::string model_name(std::string_view id) const;
    base::Expected<void> set_model(std::string_view id);
    base::Expected<std::optional<PermissionMode>> set_agent(std::string_view name);
    bool set_agents(std::vector<qvx_api::Agent> const&);
    bool set_providers(qvx_api::ProviderList, std::optional<std::string> configured);
    void set_commands(std::vector<qvx_api::CommandInfo>);
    PermissionMode active_mode() const;
    PermissionMode set_session_mode(std::string const& id, PermissionMode);
    // The mode chosen while no session is active, which the next session starts in.
    void set_next_mode(PermissionMode);
    void session_mode_failed(std::string const& id, PermissionMode attempted, PermissionMode previous);
    void reapply_pending_modes();

    // Review comments and diff state (review.cpp)
    base::Expected<void> add_comment(ReviewComment);
    base::Expected<void> remove_comment(std::size_t index);
    void sync_comments();
    base::Expected<std::string> take_review();
    void set_diff(std::string const& id, std::vector<diff::DiffFile> files);
    std::optional<std::string> take_stale_diff();
    void record_worktree(std::string const& id, settings::SavedWorktree);
    std::optional<settings::SavedWorktree> take_worktree(std::string_view id);

    // Action targets and split view (targets.cpp)
    base::Expected<std::string> stop_target() const;
    base::Expected<tasks::Task> task_stop_target(std::string_view id) const;
    base::Expected<RetryTarget> retry_target() const;
    base::Expected<std::string> rewind_target() const;
    base::Expected<ForkTarget> fork_target() const;
    base::Expected<bool> open_split(std::string_view id);
    void close_split();
    void sync_split();
    SessionRow const* split_candidate() const;

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly

    void drop_ended_requests(std::string const& session_id);

    std::string const& active_key() const;
    // The parts of `snapshot`, in the order of its keys, and of `remove_session`.
    void snapshot_sessions(base::json::Object&) const;
    void snapshot_view(base::json::Object&) const;
    void snapshot_features(base::json::Object&) const;
    void forget_session(std::string const& id);
    std::optional<std::string> leave_removed();
};

// Records or removes a session's revert marker.
void note_revert(
    BySession<qvx_api::SessionRevert>&, std::string const& id, std::optional<qvx_api::SessionRevert>);

// What is read of a part of any kind: its record's, or for a part the SDK refused the head the
// SDK reads of it alone (`velquin::types::PartHead`). The views point into the part or into that
// head, which the keys hold: they are neither copied nor moved, and no view outlives the keys.
struct PartKeys {
    explicit PartKeys(velquin::types::Part const&);
    PartKeys(PartKeys const&) = delete;
    PartKeys& operator=(PartKeys const&) = delete;

    std::optional<std::string_view> id;
    std::string_view message_id;
    std::optional<std::string_view> session_id;
    bool has_text = false; // the part carries its text, so a delta does not make it
    std::optional<std::string_view> text;
    std::optional<double> start;

private:
    std::optional<velquin::types::PartHead> m_refused;
};

// Merges one streamed part into a message list; true when the list changed.
bool apply_part(std::vector<Message>&, velquin::types::Part const&, std::optional<std::string_view> delta,
    std::vector<qvx_api::MessageInfo> const* infos);
// Whether a part held during a load still carries news for the loaded messages.
bool part_is_newer(std::vector<Message> const&, velquin::types::Part const&);

}
