#pragma once

// What the active session shows of the records kept by session: its usage, its pending request,
// plan and todos, and its tasks among every session's. The view model's operations (active.cpp,
// events.cpp) bring them up to date when the records or the active session change.

#include <app/model/tasks.hpp>
#include <app/model/text_record.hpp>

#include <api/permission.hpp>
#include <api/question.hpp>
#include <api/todo.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace model {

struct Pending {
    std::optional<qvx_api::PermissionRequest> permission;
    std::optional<qvx_api::QuestionRequest> question;
    std::optional<Text> plan;
    // What the active session's turn asked before it ended (stopped, failed, the engine gone):
    // shown as ended until its next turn, never answered.
    std::optional<qvx_api::PermissionRequest> ended_permission;
    std::optional<qvx_api::QuestionRequest> ended_question;
    // The plan it asked to have approved, ended the same way.
    std::optional<Text> ended_plan;
};

struct Usage {
    std::uint64_t context_tokens = 0;
    std::uint64_t context_limit = 0;
    double session_cost = 0;
    bool operator==(Usage const&) const = default;
};

class ActiveCopies {
public:
    Usage const& usage() const { return m_usage; }
    Pending const& pending() const { return m_pending; }
    std::optional<Text> const& plan() const { return m_plan; }
    std::vector<qvx_api::Todo> const& todos() const { return m_todos; }
    std::vector<tasks::Task> const& tasks() const { return m_tasks; }
    std::vector<tasks::Task> const& all_tasks() const { return m_all_tasks; }

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // whose operations copy them

    Usage m_usage;
    Pending m_pending;
    std::optional<Text> m_plan;
    std::vector<qvx_api::Todo> m_todos;
    std::vector<tasks::Task> m_tasks; // the active session's
    std::vector<tasks::Task> m_all_tasks; // every session's
};

}
