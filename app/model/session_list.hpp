#pragma once

// The session list and the sidebar's arrangement of it: the project folders, the rows, pins,
// groups, renames in flight, the search filter and its sections, and the marks the rows show
// (reverts, busy and subagent times, notified). The sidebar's operations (sidebar.cpp) are the
// record's own; the rows from the engine's records come through the view model (sessions.cpp).

#include <app/model/by_session.hpp>
#include <app/model/settings.hpp>

#include <api/session.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

struct Project {
    std::string path; // canonical
    bool operator==(Project const&) const = default;
};

struct SessionRow {
    std::string id;
    std::string title;
    bool running = false;
    std::optional<std::string> parent_id;
    bool pinned = false;
    std::string directory; // the folder it is listed under
    std::optional<std::string> worktree;
    double updated = 0; // the sort key; not in the snapshot
    bool operator==(SessionRow const&) const = default;
};

struct Sidebar {
    std::string search;
    std::vector<std::string> visible_ids; // in display order
};

enum class SectionKind : std::uint8_t { pinned, group, folder };

struct Section {
    std::string id; // "pinned", "group:<name>", "folder:<path>"
    std::string title;
    std::vector<std::string> session_ids;
    SectionKind kind = SectionKind::folder;
    bool operator==(Section const&) const = default;
};

class SessionList {
public:
    std::vector<Project> const& projects() const { return m_projects; }
    std::string const& active_project() const { return m_active_project; }
    std::vector<SessionRow> const& sessions() const { return m_sessions; }
    // Counts the changes that may have moved, added, removed or renamed a row (every relayout):
    // equal counts, the same rows in the same places.
    std::uint64_t rows_version() const { return m_rows_version; }
    Sidebar const& sidebar() const { return m_sidebar; }
    std::vector<settings::Group> const& groups() const { return m_groups; }
    std::vector<std::string> const& pinned() const { return m_pinned; }
    std::map<std::string, settings::SavedWorktree, std::less<>> const& worktrees() const
    {
        return m_worktrees;
    }
    SessionSet const& removed_ids() const { return m_removed_ids; }
    BySession<std::string> const& pending_titles() const { return m_pending_titles; }
    BySession<qvx_api::SessionRevert> const& reverts() const { return m_reverts; }
    BySession<double> const& busy_since() const { return m_busy_since; }
    BySession<double> const& subagent_since() const { return m_subagent_since; }
    SessionSet const& notified() const { return m_notified; }

    // The sidebar (sidebar.cpp)
    bool lists_session(std::string_view id) const;
    SessionRow const* row(std::string_view id) const;
    bool pin_session(std::string_view id, bool pin);
    bool create_group(std::string_view name);
    bool move_to_group(std::string_view id, std::string_view group);
    bool rename_session(std::string_view id, std::string_view title);
    void rename_failed(std::string_view id);
    void set_sidebar_search(std::string_view);
    void relayout();
    std::vector<Section> sections() const;
    bool add_project(std::string_view path);
    bool open_project(std::string_view path);
    // A delete the engine refused, or was never asked for: the next listing shows the session again.
    void keep_session(std::string const& id) { m_removed_ids.erase(id); }

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // which makes the rows from the engine's records and marks them

    SessionRow* edit_row(std::string_view id);

    std::vector<Project> m_projects;
    std::string m_active_project;
    std::vector<SessionRow> m_sessions;
    std::uint64_t m_rows_version = 0;
    Sidebar m_sidebar;
    std::vector<settings::Group> m_groups;
    std::vector<std::string> m_pinned;
    std::map<std::string, settings::SavedWorktree, std::less<>> m_worktrees;
    SessionSet m_removed_ids;
    BySession<std::string> m_pending_titles;
    BySession<qvx_api::SessionRevert> m_reverts;
    BySession<double> m_busy_since;
    BySession<double> m_subagent_since;
    SessionSet m_notified;
};

}
