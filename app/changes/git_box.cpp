// The git box at the bottom of the changes pane: the branch and whether anything is uncommitted,
// the push button with the count of commits to push, and the commit message with its button.

#include <app/changes/changes.hpp>
#include <app/changes/panes.hpp>

#include <app/model/catalogues.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

namespace changes {

// Draws the foot of the pane from two sources: the git state in the catalogues (branch, dirty,
// ahead) and the pane's own m_git (running command, request counters, message field). git_box
// stacks status_row above message_box, and these place the Push and Commit buttons, whose labels
// and enabled states come from const methods that draw nothing. Clicks run no git here: Push
// dispatches a GitPush command, and Commit hands its text to commit_from_bar. Without a git state
// the counters choose the label: requested 1 and answered 0 means a status is still being read, 1
// and 1 means there is no repository.
std::string Changes::status_label(Services const& s) const
{
    if (s.catalogues().git())
        return s.catalogues().git()->branch;
    return m_git.requested > m_git.answered ? "Reading git status\u2026" : "Not a git repository";
}

// A detached HEAD is reported with "HEAD" as its branch name, and there is no branch to push then.
// The count of commits ahead is not tested, so Push stays enabled at zero.
bool Changes::push_enabled(Services const& s) const
{
    return !m_git.running && s.catalogues().git() && s.catalogues().git()->branch != "HEAD";
}

// The kind of the running command is compared so that a running commit leaves this label alone.
// With ahead at 2 the label is "Push ↑2"; with 0, or without a git state, it is plain "Push".
std::string Changes::push_label(Services const& s) const
{
    if (m_git.running && m_git.running->kind == git::Kind::push)
        return "Pushing\u2026";
    std::uint64_t ahead = s.catalogues().git() ? s.catalogues().git()->ahead : 0;
    return ahead > 0 ? "Push \u2191" + std::to_string(ahead) : "Push";
}

// A message of nothing but whitespace counts as empty. commit_from_bar makes the same tests again,
// because Enter in the field reaches it without passing the button; keep the two in step.
bool Changes::commit_enabled(Services const& s, std::string_view message) const
{
    return !m_git.running && s.catalogues().git() && s.catalogues().git()->dirty
        && !base::text::trim(message).empty();
}

// Push, with the count of commits to push; faint while it cannot.
ui::AnyElement Changes::push_button(views::Frame& f)
{
    auto& s = f.services;
    auto const& t = f.t;
    bool can_push = push_enabled(s);
    auto push_text = push_label(s);
    auto push = ui::div()
                    .id("git-push")
                    .flex_none()
                    .px_(ui::rems(0.5f))
                    .py(ui::px(2))
                    .rounded(6)
                    .border(1)
                    .border_color(t.border)
                    .text_size(ui::px(t.scaled(11.5f)))
                    .text_color(t.text_muted)
                    .on_click(views::on_click(f.link,
                        [can_push](Services& root, ui::Window& w, RootCx& c) {
                            // The state of the frame the button was drawn in decides.
                            if (!can_push)
                                return;
                            (void)root.dispatch(model::Command::GitPush {}, Feedback::silent(), w, c);
                        }))
                    .child(push_text);
    // The click handler is attached in both cases, so a faint button still receives clicks, and
    // its own can_push test is what makes them do nothing.
    if (can_push)
        push.cursor(ui::CursorStyle::PointingHand).hover_bg(t.hover).hover_text(t.text);
    else
        push.opacity(0.5f);
    // The label is passed along as well, so the registered text follows the state, from "Push ↑2"
    // to "Pushing…".
    return registered(s, t, std::move(push), "git-push", "button", push_text);
}

// The branch, whether anything is uncommitted, and Push.
ui::AnyElement Changes::status_row(views::Frame& f)
{
    auto const& s = f.services;
    auto const& t = f.t;
    // Only the branch name may shrink (min_w of 0 with truncate). The glyph, the note and the
    // button are flex_none, so a long branch name is cut short and the others keep their width.
    auto status = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .h(ui::px(24))
                      .gap(ui::rems(0.5f))
                      .px_(ui::px(2))
                      .mb(ui::px(6))
                      .child(ui::div()
                                 .flex_none()
                                 .text_size(ui::px(t.scaled(10.5f)))
                                 .text_color(t.text_faint)
                                 .child("\u2387")
                                 .take())
                      .child(ui::div()
                                 .min_w(ui::px(0))
                                 .truncate()
                                 .font_family(std::string(t.fonts.mono))
                                 .text_size(ui::px(t.scaled(10.5f)))
                                 .text_color(t.text_muted)
                                 .child(status_label(s))
                                 .take());
    // Without a git state there is nothing to say about uncommitted work, and status_label's text
    // stands alone.
    if (s.catalogues().git())
        status.child(ui::div()
                         .flex_none()
                         .text_size(ui::px(t.scaled(11)))
                         .text_color(t.text_faint)
                         .child(s.catalogues().git()->dirty ? "Uncommitted changes" : "Nothing to commit")
                         .take());
    // The empty flex_1 element takes up the spare width and so pushes the button to the right end
    // of the row.
    return status.child(ui::div().flex_1().take()).child(push_button(f)).take();
}

// Commit, faint until there is something to commit and a message.
ui::AnyElement Changes::commit_button(views::Frame& f, std::string_view message)
{
    auto const& t = f.t;
    bool can_commit = commit_enabled(f.services, message);
    auto commit_text
        = m_git.running && m_git.running->kind == git::Kind::commit ? "Committing\u2026" : "Commit";
    auto commit = ui::div()
                      .id("git-commit")
                      .flex()
                      .flex_none()
                      .h(ui::px(24))
                      .items_center()
                      .my(ui::px(4))
                      .px_(ui::rems(0.5f))
                      .rounded(6)
                      .bg(t.accent)
                      .text_color(t.bg)
                      .text_size(ui::px(t.scaled(11.5f)))
                      .font_weight(500)
                      .on_click(views::on_click(f.link,
                          [this](Services& root, ui::Window& w, RootCx& c) {
                              // The field is read at the click, not when the frame was drawn, so
                              // the latest text is committed. No can_commit test is needed here,
                              // since commit_from_bar checks the state again and returns if
                              // nothing can be committed.
                              auto text = m_git.commit_message
                                  ? m_git.commit_message->field.read(c.app()).text()
                                  : std::string();
                              commit_from_bar(root, std::move(text), w, c);
                          }))
                      .child(commit_text);
    if (can_commit)
        commit.cursor(ui::CursorStyle::PointingHand).hover_bg(t.accent_text);
    else
        commit.opacity(0.5f);
    return registered(f.services, t, std::move(commit), "git-commit", "button", commit_text);
}

// The commit message's field with Commit at its end.
ui::AnyElement Changes::message_box(views::Frame& f)
{
    auto const& t = f.t;
    // The field must exist by now: it is dereferenced unchecked, and git_box returns early while
    // there is none.
    auto const& field = m_git.commit_message->field;
    // This text decides whether Commit looks enabled in this frame. ensure_commit_message asks for
    // a redraw on each change of the field, which keeps the button in step with the typing.
    auto message = field.read(f.cx.app()).text();
    auto box
        = ui::div()
              .id("git-commit-message")
              .flex()
              .flex_row()
              .items_center()
              .gap(ui::rems(0.25f))
              .pl(ui::px(10))
              .pr(ui::px(4))
              .rounded(8)
              .border(1)
              .border_color(t.border)
              .bg(t.surface)
              .child(
                  ui::div()
                      .flex()
                      .flex_1()
                      .min_w(ui::px(0))
                      .h(ui::px(32))
                      .items_center()
                      .text_size(ui::px(t.scaled(12)))
                      .child(
                          ui::div().flex_1().min_w(ui::px(0)).child(ui::ViewElement(ui::view(field))).take())
                      .take())
              .child(commit_button(f, message));
    return registered(f.services, t, std::move(box), "git-commit-message", "input", "Commit message");
}

// Nothing of the box is drawn, not even the branch, until ensure_commit_message has made the
// message field.
std::optional<ui::AnyElement> Changes::git_box(views::Frame& f)
{
    if (!m_git.commit_message)
        return std::nullopt;
    auto const& t = f.t;
    auto status = status_row(f);
    auto message = message_box(f);
    return ui::div()
        .flex()
        .flex_col()
        .flex_none()
        .p(ui::px(10))
        .border_t(1)
        .border_color(t.border)
        .child(std::move(status))
        .child(std::move(message))
        .take();
}

}
