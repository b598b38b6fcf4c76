#pragma once

// The changes of the active session and the git requests of its folder: loading the changes, the
// review comment typed under a row and the review sent as one prompt, git status, commit and
// push, and the changes pane that shows them. The changed files and the comments are the view
// model's (app/model/diff.hpp, app/model/review.cpp); the pane keeps what it shows of them.

#include <app/changes/git.hpp>
#include <app/changes/state.hpp>
#include <app/core/reply.hpp>
#include <app/core/services.hpp>
#include <app/model/diff.hpp>

#include <ui/div.hpp>
#include <ui/element.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace views {
struct Frame;
}

namespace changes {

class Changes {
public:
    // Loads the active session's stale changes on a worker, one load at a time.
    void refresh_diff(Services&);
    // The load's answer arrived: the next one may start.
    void diff_loaded() { m_diff_loading = false; }
    bool diff_loading() const { return m_diff_loading; }
    // Shows the pane and loads the session's changes again; `toggle_diff` shows or hides it.
    void open_diff(Services&);
    void toggle_diff(Services&, ui::Window&, RootCx&);

    // The comment typed under a row: opened there (in place of any other), finished (added, or
    // dropped), and every comment sent as one prompt, from the button or Ctrl+Enter in the draft.
    void open_review_draft(
        Services&, std::string path, std::uint32_t line, bool removed, ui::Window&, RootCx&);
    void finish_review_comment(Services&, bool submit, ui::Window&, RootCx&);
    void send_review(Services&, ui::Window&, RootCx&);
    void send_review_key(Services&, ui::Window&, RootCx&);
    // The draft goes unsaved: another session is shown, or the review was sent.
    void drop_review_draft() { m_review_draft.reset(); }
    std::optional<ReviewDraft> const& review_draft() const { return m_review_draft; }

    // Starts a git request, or the refusal's text; a refresh of the folder in flight is skipped.
    std::optional<std::string> start_git(Services&, git::GitOp, std::optional<Reply>);
    // The git commands: a refusal is both answered and shown; the work reports when it is done.
    base::json::Value run(Services&, model::Command::GitCommit&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::GitPush&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::RefreshGit&, ui::Window&, RootCx&);
    bool git_folder_current(Services const&) const;
    // A status refresh when no request was made yet for the current folder.
    void refresh_git_when_moved(Services&);
    void git_done(Services&, git::Done, ui::Window&, RootCx&);
    void commit_from_bar(Services&, std::string message, ui::Window&, RootCx&);
    // The commit-message field of the git box, made the first time it is missing.
    void ensure_commit_message(Services&, ui::Window&, RootCx&);
    // The next frame of the pane focuses the commit message field.
    void focus_commit_message() { m_commit_focus = true; }
    bool commit_focus_pending() const { return m_commit_focus; }
    git::GitUi const& git() const { return m_git; }
    // The requests made and answered so far, as the screens and tests stage them.
    void count_git_requests(std::uint64_t requested, std::uint64_t answered);

    // A file's section in the active session collapsed, or expanded again.
    void toggle_collapsed(Services const&, std::string const& path);
    bool collapsed(Services const&, std::string const& path) const;
    DiffList const& diff_list() const { return m_diff_list; }
    // The row under the pointer, which alone shows its add-comment button.
    std::optional<std::pair<std::size_t, std::size_t>> const& hovered_row() const { return m_hovered_row; }
    // Scrolls the pane's list to its item.
    void scroll_diff_to(std::size_t item);

    // The git box's texts, kept apart so that they are tested without drawing.
    std::string status_label(Services const&) const;
    bool push_enabled(Services const&) const;
    std::string push_label(Services const&) const;
    bool commit_enabled(Services const&, std::string_view message) const;

    // The changes pane: header, jump list, the files' sections and the git box.
    ui::AnyElement render(views::Frame&);

private:
    std::string collapse_key(Services const&, std::string const& path) const;
    ui::AnyElement jump_list(views::Frame&);
    ui::AnyElement file_header(views::Frame&, std::size_t file);
    ui::AnyElement diff_item(views::Frame&, std::size_t item);
    ui::AnyElement diff_header(views::Frame&);
    ui::AnyElement file_list(views::Frame&);

    // One row of a changed file (a hunk header or a numbered line with its comments and draft).
    ui::AnyElement diff_row(
        views::Frame&, std::size_t file, std::size_t row, diff::DiffFile const&, float gutter);
    ui::AnyElement numbered_row(
        views::Frame&, std::size_t file, std::size_t row, diff::Row const&, float gutter);
    ui::Div comment_slot(views::Frame&, std::size_t file, std::size_t row, std::optional<std::uint32_t> line);
    ui::AnyElement comment_draft(views::Frame&, ReviewDraft const&);

    // Absent until the commit-message field exists.
    std::optional<ui::AnyElement> git_box(views::Frame&);
    ui::AnyElement push_button(views::Frame&);
    ui::AnyElement status_row(views::Frame&);
    ui::AnyElement commit_button(views::Frame&, std::string_view message);
    ui::AnyElement message_box(views::Frame&);

    // The folder of the last request, the commit message field, the commit or push in flight and
    // the requests' numbers.
    git::GitUi m_git;
    std::optional<ReviewDraft> m_review_draft;
    std::set<std::string, std::less<>> m_collapsed; // session id, "\n", path
    DiffList m_diff_list;
    std::optional<std::pair<std::size_t, std::size_t>> m_hovered_row; // file, row
    // Raised by the palette's commit entry: the message is typed next.
    bool m_commit_focus = false;
    bool m_diff_loading = false;
};

}
