#pragma once

// Fixtures shared by the view model's tests.

#include <app/model/viewmodel.hpp>

#include <base/json/value.hpp>

#include <tests/support/event.hpp>
#include <tests/support/json.hpp>

#include <string_view>

namespace model {

// The tests' way into the fields that have one writer, for a state set directly that no owner's
// call would leave.
struct Testing {
    static Server& server(ViewModel& vm) { return vm.m_server; }
    static std::optional<std::string>& engine_version(ViewModel& vm) { return vm.m_engine_version; }
    static std::vector<Project>& projects(ViewModel& vm) { return vm.m_projects; }
    static std::string& active_project(ViewModel& vm) { return vm.m_active_project; }
    static std::optional<bool>& engine_backgrounds(ViewModel& vm) { return vm.m_engine_backgrounds; }
    static std::vector<SessionRow>& sessions(ViewModel& vm) { return vm.m_sessions; }
    static Sidebar& sidebar(ViewModel& vm) { return vm.m_sidebar; }
    static std::vector<settings::Group>& groups(ViewModel& vm) { return vm.m_groups; }
    static std::vector<std::string>& pinned(ViewModel& vm) { return vm.m_pinned; }
    static auto& worktrees(ViewModel& vm) { return vm.m_worktrees; }
    static SessionSet& removed_ids(ViewModel& vm) { return vm.m_removed_ids; }
    static BySession<std::string>& pending_titles(ViewModel& vm) { return vm.m_pending_titles; }
    static BySession<qvx_api::SessionRevert>& reverts(ViewModel& vm) { return vm.m_reverts; }
    static BySession<double>& busy_since(ViewModel& vm) { return vm.m_busy_since; }
    static BySession<double>& subagent_since(ViewModel& vm) { return vm.m_subagent_since; }
    static SessionSet& notified(ViewModel& vm) { return vm.m_notified; }
    static SessionRow* row(ViewModel& vm, std::string_view id) { return vm.edit_row(id); }
    static Panes& panes(ViewModel& vm) { return vm.m_panes; }
    static Focus& focus(ViewModel& vm) { return vm.m_focus; }
};

}

namespace model_test {

using test_support::event;
using test_support::json;
using test_support::part;

qvx_api::Session session(
    std::string_view id, std::string_view title, std::string_view directory, double updated);

// A view model with something in every part of the snapshot.
model::ViewModel rich_model();

}
