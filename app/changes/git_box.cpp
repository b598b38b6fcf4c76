// The git box at the bottom of the changes pane: the branch and whether anything is uncommitted,
// the push button with the count of commits to push, and the commit message with its button.

#include <app/changes/panes.hpp>

#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

namespace changes {

std::string status_label(Root const& r)
{
    if (r.model.git)
        return r.model.git->branch;
    return r.git.requested > r.git.answered ? "Reading git status\u2026" : "Not a git repository";
}

bool push_enabled(Root const& r)
{
    return !r.git.running && r.model.git && r.model.git->branch != "HEAD";
}

std::string push_label(Root const& r)
{
    if (r.git.running && r.git.running->kind == git::Kind::push)
        return "Pushing\u2026";
    std::uint64_t ahead = r.model.git ? r.model.git->ahead : 0;
    return ahead > 0 ? "Push \u2191" + std::to_string(ahead) : "Push";
}

bool commit_enabled(Root const& r, std::string_view message)
{
    return !r.git.running && r.model.git && r.model.git->dirty && !base::text::trim(message).empty();
}

namespace {

    // Push, with the count of commits to push; faint while it cannot.
    ui::AnyElement push_button(Root& r, theme::Theme const& t, RootCx& cx)
    {
        bool can_push = push_enabled(r);
        auto push_text = push_label(r);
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
                        .on_click(on_root(cx,
                            [can_push](Root& root, ui::Window& w, RootCx& c) {
                                // The state of the frame the button was drawn in decides.
                                if (!can_push)
                                    return;
                                (void)root.dispatch(model::Command::GitPush {}, Feedback::silent(), w, c);
                            }))
                        .child(push_text);
        if (can_push)
            push.cursor(ui::CursorStyle::PointingHand).hover_bg(t.hover).hover_text(t.text);
        else
            push.opacity(0.5f);
        return registered(r, t, std::move(push), "git-push", "button", push_text);
    }

    // The branch, whether anything is uncommitted, and Push.
    ui::AnyElement status_row(Root& r, theme::Theme const& t, RootCx& cx)
    {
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
                                     .child(status_label(r))
                                     .take());
        if (r.model.git)
            status.child(ui::div()
                             .flex_none()
                             .text_size(ui::px(t.scaled(11)))
                             .text_color(t.text_faint)
                             .child(r.model.git->dirty ? "Uncommitted changes" : "Nothing to commit")
                             .take());
        return status.child(ui::div().flex_1().take()).child(push_button(r, t, cx)).take();
    }

    // Commit, faint until there is something to commit and a message.
    ui::AnyElement commit_button(Root& r, theme::Theme const& t, std::string_view message, RootCx& cx)
    {
        bool can_commit = commit_enabled(r, message);
        auto commit_text
            = r.git.running && r.git.running->kind == git::Kind::commit ? "Committing\u2026" : "Commit";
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
                          .on_click(on_root(cx,
                              [](Root& root, ui::Window& w, RootCx& c) {
                                  auto text = root.git.commit_message
                                      ? root.git.commit_message->field.read(c.app()).text
                                      : std::string();
                                  root.commit_from_bar(std::move(text), w, c);
                              }))
                          .child(commit_text);
        if (can_commit)
            commit.cursor(ui::CursorStyle::PointingHand).hover_bg(t.accent_text);
        else
            commit.opacity(0.5f);
        return registered(r, t, std::move(commit), "git-commit", "button", commit_text);
    }

    // The commit message's field with Commit at its end.
    ui::AnyElement message_box(Root& r, theme::Theme const& t, RootCx& cx)
    {
        auto const& field = r.git.commit_message->field;
        auto message = field.read(cx.app()).text;
        auto box = ui::div()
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
                       .child(ui::div()
                                  .flex()
                                  .flex_1()
                                  .min_w(ui::px(0))
                                  .h(ui::px(32))
                                  .items_center()
                                  .text_size(ui::px(t.scaled(12)))
                                  .child(ui::div()
                                             .flex_1()
                                             .min_w(ui::px(0))
                                             .child(ui::ViewElement(ui::view(field)))
                                             .take())
                                  .take())
                       .child(commit_button(r, t, message, cx));
        return registered(r, t, std::move(box), "git-commit-message", "input", "Commit message");
    }

}

std::optional<ui::AnyElement> git_box(Root& r, theme::Theme const& t, ui::Window&, RootCx& cx)
{
    if (!r.git.commit_message)
        return std::nullopt;
    auto status = status_row(r, t, cx);
    auto message = message_box(r, t, cx);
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
