// Construction from the stored settings, the start folder, and the persisted copy.

#include <app/model/clock.hpp>
#include <app/model/keymap.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace model {

namespace {

    // Below zero: the wall clock.
    std::atomic<double> g_fixed_now { -1.0 };

}

// A negative time is raised to 0, because a stored value below zero means the wall clock: -5 fixes
// the time at 0. Passing no value returns to the wall clock.
void fix_clock(std::optional<double> ms)
{
    g_fixed_now.store(ms ? std::max(*ms, 0.0) : -1.0, std::memory_order_relaxed);
}

double now_ms()
{
    if (double fixed = g_fixed_now.load(std::memory_order_relaxed); fixed >= 0)
        return fixed;
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before the epoch reads as 0, so the result is never negative.
    if (since.count() < 0)
        return 0.0;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

ViewModel ViewModel::from_stored(settings::Stored const& stored)
{
    ViewModel vm;
    for (auto const& row : keymap::DEFAULT_KEYS)
        vm.m_keybindings.push_back({ std::string(row.action), std::string(row.linux_keys.front()) });
    vm.m_settings.user = stored.settings;
    vm.m_groups = stored.groups;
    vm.m_pinned = stored.pinned;
    vm.m_layout = stored.layout;
    vm.m_worktrees = stored.worktrees;
    vm.m_intro.seen = stored.intro_seen;
    // Added one by one, not assigned, so that add_project can leave out blank and repeated paths.
    for (auto const& path : stored.projects)
        vm.add_project(path);
    vm.relayout();
    return vm;
}

// Puts the folder first and makes it active. An existing entry is erased and built anew from its
// path, so the folder is listed once. The argument must not refer to a path inside m_projects,
// which the erase may move or destroy.
void ViewModel::start_in(std::string const& folder)
{
    std::erase_if(m_projects, [&](Project const& p) { return p.path == folder; });
    m_projects.insert(m_projects.begin(), Project { folder });
    m_active_project = folder;
    relayout();
}

// Leaves dictation_command and mcp_off at their defaults, so a caller that saves the result must
// fill them from their owners.
settings::Stored ViewModel::stored() const
{
    settings::Stored out;
    out.settings = m_settings.user;
    out.pinned = m_pinned;
    out.groups = m_groups;
    for (auto const& p : m_projects)
        out.projects.push_back(p.path);
    out.worktrees = m_worktrees;
    out.layout = m_layout;
    out.intro_seen = m_intro.seen;
    return out;
}

std::string const& ViewModel::active_key() const
{
    // Static, so that the returned reference stays valid when no session is active.
    static std::string const none;
    return m_active_session_id ? *m_active_session_id : none;
}

}
