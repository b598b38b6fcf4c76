#pragma once

// The pending requests of every session: permissions, questions, plans waiting for approval and
// todo lists, from full listings and from events. The view model changes them through the
// operations here and then brings the active session's copies up to date.

#include <app/model/by_session.hpp>

#include <api/permission.hpp>
#include <api/question.hpp>
#include <api/todo.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace model {

class Requests {
public:
    BySession<std::vector<qvx_api::PermissionRequest>> const& permissions() const { return m_permissions; }
    BySession<std::vector<qvx_api::QuestionRequest>> const& questions() const { return m_questions; }
    BySession<std::vector<qvx_api::Todo>> const& session_todos() const { return m_session_todos; }
    BySession<std::string> const& plans() const { return m_plans; }
    // A plan waiting for approval: the engine names it "exit_plan_mode" or "plan".
    static bool is_plan(std::string_view permission)
    {
        return permission == "exit_plan_mode" || permission == "plan";
    }
    // Each full listing is stamped with `request_stamp()` when its job starts; on
    // landing, what events added or removed after the stamp is applied again, so a
    // request asked while the listing was in flight never disappears.
    std::uint64_t request_stamp() const { return m_request_stamp; }

protected:
    // A full listing in place of the one held.
    void replace_permissions(std::vector<qvx_api::PermissionRequest> const&);
    void replace_questions(std::vector<qvx_api::QuestionRequest> const&);
    // What events added or removed after `since`, applied again on a listing.
    void replay_request_changes(std::uint64_t since, bool questions);
    // A request asked or answered: logged for the listings in flight.
    void put_permission(qvx_api::PermissionRequest);
    void put_question(qvx_api::QuestionRequest);
    void drop_permission(std::string const& session_id, std::string_view request_id);
    void drop_question(std::string const& session_id, std::string_view request_id);
    void put_todos(std::string const& session_id, std::vector<qvx_api::Todo>);
    // The plan's text of a plan request, kept for its session.
    void remember_plan(qvx_api::PermissionRequest const&);
    qvx_api::PermissionRequest const* plan_request(std::string const& session_id) const;
    // A removed session's requests.
    void forget_requests(std::string const& session_id);

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // which drops a removed session's and ends a lost engine's requests

    struct RequestChange {
        std::uint64_t stamp = 0;
        std::string session_id;
        std::string id;
        std::optional<qvx_api::PermissionRequest> permission; // asked; else forgotten
        std::optional<qvx_api::QuestionRequest> question;
        bool is_question = false;
    };
    void log_request_change(RequestChange);

    BySession<std::vector<qvx_api::PermissionRequest>> m_permissions;
    BySession<std::vector<qvx_api::QuestionRequest>> m_questions;
    BySession<std::vector<qvx_api::Todo>> m_session_todos;
    BySession<std::string> m_plans;
    // What a turn that ended asked: shown as ended until the session's next turn, and not
    // believed again from a listing or an event.
    BySession<std::vector<qvx_api::PermissionRequest>> m_ended_permissions;
    BySession<std::vector<qvx_api::QuestionRequest>> m_ended_questions;
    std::set<std::string, std::less<>> m_ended_ids;
    // What a session asked as its Stop was sent.
    struct Asked {
        std::vector<qvx_api::PermissionRequest> permissions;
        std::vector<qvx_api::QuestionRequest> questions;
    };
    BySession<Asked> m_stopping;
    std::uint64_t m_request_stamp = 0;
    std::vector<RequestChange> m_request_log; // the newest changes, oldest first
};

}
