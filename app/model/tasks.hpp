#pragma once

// Background work of the tasks pane: the agent's shell commands left running, kept
// from the engine's task events, and one subagent row per child session.

#include <api/event.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace model {
struct Banner;
struct SessionRow;
}

namespace tasks {

enum class TaskKind : std::uint8_t { shell, subagent };
enum class TaskStatus : std::uint8_t { running, completed, error };

struct Task {
    TaskKind kind = TaskKind::shell;
    std::string id;
    std::string title;
    TaskStatus status = TaskStatus::running;
    std::optional<std::uint32_t> pid;
    std::string session_id;
    std::string part_id;
    double started_ms = 0;
    std::optional<double> ended_ms;
    bool is_background = false;
    bool operator==(Task const&) const = default;

    // "42s", "5m 07s", "2h 05m": from the start to the end, or to now while it runs.
    std::string elapsed(double now) const;
};

// Applies "task.created", "task.updated" and "task.removed"; true when the list changed.
bool apply_event(std::vector<Task>& shells, qvx_api::Event const& event);

// The rows of the pane for the root session (every row without one).
std::vector<Task> list(std::vector<Task> const& shells, std::vector<model::SessionRow> const& rows,
    std::optional<std::string_view> root, double now, std::unordered_map<std::string, double>& first_seen,
    std::unordered_map<std::string, model::Banner> const& banners);

// Whether the session is the root or lies below it through the rows' parent links.
bool under(std::vector<model::SessionRow> const& rows, std::string_view id, std::string_view root);

// A child session's title without the engine's " (@agent subagent)" ending.
std::string subagent_title(std::string_view title);

void json_write(Task const&, base::json::Value&);

}
