/*
 * Gives tests references to the view model's own fields, to set up or inspect a state without
 * going through its calls, and declares the ready-made session and model. A plain accessor returns
 * the field and nothing more: writing through it runs no code of the view model, so a test that
 * needs dependent state calls the matching sync afterwards, as rich_model does. A few accessors
 * first advance a counter, because the caller is expected to write. Every reference points into
 * the model passed in and must not outlive it.
 */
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
    // Only the string is set; nothing checks that it names one of the projects.
    static std::string& active_project(ViewModel& vm) { return vm.m_active_project; }
    // Three states: no value is different from false, so a test of the unknown case assigns
    // std::nullopt.
    static std::optional<bool>& engine_backgrounds(ViewModel& vm) { return vm.m_engine_backgrounds; }
    // The rows may be changed through it: counted as a change.
    static std::vector<SessionRow>& sessions(ViewModel& vm)
    {
        // The version advances when the reference is taken, not when it is written through. A test
        // that keeps the reference and writes again after the version was read has to call this
        // again, or the later write goes uncounted.
        ++vm.m_rows_version;
        return vm.m_sessions;
    }
    static Sidebar& sidebar(ViewModel& vm) { return vm.m_sidebar; }
    static std::vector<settings::Group>& groups(ViewModel& vm) { return vm.m_groups; }
    static std::vector<std::string>& pinned(ViewModel& vm) { return vm.m_pinned; }
    // The return type is deduced, so the map's type need not be repeated here.
    static auto& worktrees(ViewModel& vm) { return vm.m_worktrees; }
    static SessionSet& removed_ids(ViewModel& vm) { return vm.m_removed_ids; }
    static BySession<std::string>& pending_titles(ViewModel& vm) { return vm.m_pending_titles; }
    static BySession<qvx_api::SessionRevert>& reverts(ViewModel& vm) { return vm.m_reverts; }
    static BySession<double>& busy_since(ViewModel& vm) { return vm.m_busy_since; }
    static BySession<double>& subagent_since(ViewModel& vm) { return vm.m_subagent_since; }
    static SessionSet& notified(ViewModel& vm) { return vm.m_notified; }
    static SessionRow* row(ViewModel& vm, std::string_view id)
    {
        // Advances before the row is looked up, so the call counts as a change whatever edit_row
        // returns.
        ++vm.m_rows_version;
        return vm.edit_row(id);
    }
    // Keyed by session. Writing here leaves the single banner field as it was; rich_model calls
    // sync_active after such a write.
    static BySession<Banner>& banners(ViewModel& vm) { return vm.m_banners; }
    static BySession<std::vector<qvx_api::PermissionRequest>>& permissions(ViewModel& vm)
    {
        return vm.m_permissions;
    }
    static BySession<std::vector<qvx_api::QuestionRequest>>& questions(ViewModel& vm)
    {
        return vm.m_questions;
    }
    static BySession<std::vector<qvx_api::Todo>>& session_todos(ViewModel& vm) { return vm.m_session_todos; }
    // Indexing with a session id that has no plan yet adds an entry, which is how rich_model
    // stores one for ses_a.
    static BySession<std::string>& plans(ViewModel& vm) { return vm.m_plans; }
    static BySession<std::vector<qvx_api::MessageInfo>>& message_infos(ViewModel& vm)
    {
        return vm.m_message_infos;
    }
    static BySession<std::string>& queued_after(ViewModel& vm) { return vm.m_queued_after; }
    // These modes are kept by session, while the mode field further down is one value for the
    // whole model. A write to either leaves the other alone.
    static BySession<PermissionMode>& session_modes(ViewModel& vm) { return vm.m_session_modes; }
    static BySession<PermissionMode>& pending_modes(ViewModel& vm) { return vm.m_pending_modes; }
    static BySession<PermissionMode>& modes_before_plan(ViewModel& vm) { return vm.m_modes_before_plan; }
    static BySession<std::string>& chosen_models(ViewModel& vm) { return vm.m_chosen_models; }
    static BySession<std::string>& chosen_agents(ViewModel& vm) { return vm.m_chosen_agents; }
    static BySession<std::vector<ReviewComment>>& review_comments(ViewModel& vm)
    {
        return vm.m_review_comments;
    }
    static BySession<std::vector<diff::DiffFile>>& diffs(ViewModel& vm) { return vm.m_diffs; }
    static PermissionMode& mode(ViewModel& vm) { return vm.m_mode; }
    // No value and an empty string are different states; assign std::nullopt to clear a choice.
    static std::optional<std::string>& next_model(ViewModel& vm) { return vm.m_next_model; }
    static std::optional<std::string>& default_model(ViewModel& vm) { return vm.m_default_model; }
    static std::optional<qvx_api::ProviderList>& provider_list(ViewModel& vm) { return vm.m_provider_list; }
    static SettingsView& settings(ViewModel& vm) { return vm.m_settings; }
    static Panes& panes(ViewModel& vm) { return vm.m_panes; }
    static Focus& focus(ViewModel& vm) { return vm.m_focus; }
    static std::optional<std::string>& active_session_id(ViewModel& vm) { return vm.m_active_session_id; }
    // Counts as a change: the caller writes through it.
    static std::vector<Message>& transcript(ViewModel& vm)
    {
        // The revision is stamped before the caller writes, so take the reference anew for each
        // change that has to be noticed. On a non-const model this overload is chosen even for
        // reading; std::as_const picks the one below, which leaves the revision alone.
        vm.m_transcript_revision = ViewModel::next_revision();
        return vm.m_transcript;
    }
    static std::vector<Message> const& transcript(ViewModel const& vm) { return vm.m_transcript; }
    // Not adjusted when messages are added through transcript(); a test that relies on both sets
    // both.
    static std::uint64_t& message_count(ViewModel& vm) { return vm.m_message_count; }
    static std::uint64_t const& message_count(ViewModel const& vm) { return vm.m_message_count; }
    static std::uint64_t& call_count(ViewModel& vm) { return vm.m_call_count; }
    static std::uint64_t const& call_count(ViewModel const& vm) { return vm.m_call_count; }
    static std::vector<Chapter>& chapters(ViewModel& vm) { return vm.m_chapters; }
    static std::vector<Chapter> const& chapters(ViewModel const& vm) { return vm.m_chapters; }
    static Scroll& scroll(ViewModel& vm) { return vm.m_scroll; }
    static Scroll const& scroll(ViewModel const& vm) { return vm.m_scroll; }
    static Split& split(ViewModel& vm) { return vm.m_split; }
    static Split const& split(ViewModel const& vm) { return vm.m_split; }
    static Usage& usage(ViewModel& vm) { return vm.m_usage; }
    static Usage const& usage(ViewModel const& vm) { return vm.m_usage; }
    // The one banner outside the map by session; it is empty when there is none, so check it
    // before reading through it.
    static std::optional<Banner>& banner(ViewModel& vm) { return vm.m_banner; }
    static std::optional<Banner> const& banner(ViewModel const& vm) { return vm.m_banner; }
    static Pending& pending(ViewModel& vm) { return vm.m_pending; }
    static Pending const& pending(ViewModel const& vm) { return vm.m_pending; }
    // The same record type as the clipboard, but optional: no plan is different from a plan with
    // empty text.
    static std::optional<Text>& plan(ViewModel& vm) { return vm.m_plan; }
    static std::optional<Text> const& plan(ViewModel const& vm) { return vm.m_plan; }
    static std::vector<qvx_api::Todo>& todos(ViewModel& vm) { return vm.m_todos; }
    static std::vector<qvx_api::Todo> const& todos(ViewModel const& vm) { return vm.m_todos; }
    // The shown tasks. rich_model pushes into all_tasks instead and then calls sync_tasks; a task
    // pushed here is not added to the full list.
    static std::vector<tasks::Task>& tasks(ViewModel& vm) { return vm.m_tasks; }
    static std::vector<tasks::Task> const& tasks(ViewModel const& vm) { return vm.m_tasks; }
    static std::vector<tasks::Task>& all_tasks(ViewModel& vm) { return vm.m_all_tasks; }
    static std::vector<tasks::Task> const& all_tasks(ViewModel const& vm) { return vm.m_all_tasks; }
    static DiffState& diff(ViewModel& vm) { return vm.m_diff; }
    static DiffState const& diff(ViewModel const& vm) { return vm.m_diff; }
    static std::optional<FileView>& file(ViewModel& vm) { return vm.m_file; }
    static std::optional<FileView> const& file(ViewModel const& vm) { return vm.m_file; }
    // Counted as a change of its text, so the composer's field puts its caret at the end.
    static Composer& composer(ViewModel& vm)
    {
        // Each call counts once, so add_view, which calls it for the text and again for the
        // attachments, advances the revision twice. There is no const overload, so merely reading
        // through it counts too.
        ++vm.m_composer.revision;
        return vm.m_composer;
    }
    static suggest::SuggestState& suggest(ViewModel& vm) { return vm.m_suggest; }
    static Text& clipboard(ViewModel& vm) { return vm.m_clipboard; }
    static Text const& clipboard(ViewModel const& vm) { return vm.m_clipboard; }
    // TerminalState is another name for Text, so the screen is set through its text member like
    // the clipboard.
    static TerminalState& terminal(ViewModel& vm) { return vm.m_terminal; }
    static TerminalState const& terminal(ViewModel const& vm) { return vm.m_terminal; }
    static settings::Layout& layout(ViewModel& vm) { return vm.m_layout; }
    static settings::Layout const& layout(ViewModel const& vm) { return vm.m_layout; }
    // Empty until a state is assigned, so a test without git information leaves it alone.
    static std::optional<git::GitState>& git(ViewModel& vm) { return vm.m_git; }
    static notify::Notifier& notifications(ViewModel& vm) { return vm.m_notifications; }
    static perf::Perf& perf(ViewModel& vm) { return vm.m_perf; }
    static IntroState& intro(ViewModel& vm) { return vm.m_intro; }
    // Sets the flag only; no code that would act on the change is run.
    static bool& keep_awake(ViewModel& vm) { return vm.m_keep_awake; }
};

}

namespace model_test {

using test_support::event;
using test_support::json;
using test_support::part;

// The result has no parent and no permission mode; a test adds those before handing the session to
// the view model.
qvx_api::Session session(
    std::string_view id, std::string_view title, std::string_view directory, double updated);

// A view model with something in every part of the snapshot.
model::ViewModel rich_model();

}
