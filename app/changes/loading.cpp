// Loading the active session's changes on a worker thread, opening and closing the changes pane,
// and the review: a comment drafted under a diff row, added to the session's comments, and all of
// them sent to the agent as one prompt.

#include <app/changes/diff.hpp>
#include <app/changes/fields.hpp>
#include <app/core/threads.hpp>
#include <app/shell/root.hpp>

#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

namespace changes {

Editing single_line_field(std::string placeholder, FieldEvents on_event, ui::Window& window, RootCx& cx)
{
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& c) {
        auto f = text_field::TextField::new_(c, "");
        f.placeholder = std::move(placeholder);
        // The box around it is drawn by its holder.
        f.frameless = true;
        return f;
    });
    Editing editing { {}, field, {} };
    editing.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(
        field,
        [handle = window.handle(), on_event = std::move(on_event)](
            ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& e, ui::App&) {
            (void)handle.update_root<Root>([&](Root& r, ui::Window& w, RootCx& c) { on_event(r, e, w, c); });
        }));
    return editing;
}

}

namespace {

using C = model::Command;

// The "error" text of a failed command, shown as a toast.
void toast_error(Root& r, base::json::Value const& result, ui::Window& w, RootCx& cx)
{
    if (!result.is_object())
        return;
    auto const* error = result.get_object().if_contains("error");
    if (error && error->is_string())
        r.show_toast(std::string(error->get_string()), w, cx);
}

}

void Root::refresh_diff()
{
    if (diff_loading || !client || !tx)
        return;
    auto id = model.take_stale_diff();
    if (!id)
        return;
    auto c = client_for(*id);
    if (!c)
        return;
    diff_loading = true;
    std::optional<std::string> stop;
    if (auto marker = model.reverts.find(*id); marker != model.reverts.end())
        stop = marker->second.message_id;
    bool started
        = spawn_detached([c = std::move(*c), t = *tx, id = *id, folder = project_dir(), stop]() mutable {
              Msg::Diff out { {}, id };
              auto listed = c.session_diff(id);
              if (!listed) {
                  out.result = std::unexpected(listed.error().text());
              } else {
                  auto records = std::move(*listed);
                  if (records.empty()) {
                      // The engine keeps no changes for this session: rebuild them from its edit calls.
                      using velquin::api::block_on;
                      auto messages = qvx_api::read<base::json::Value>(block_on(c.sdk(),
                          c.sdk().client.session().messages(id, velquin::types::SessionMessagesQuery {})));
                      if (messages)
                          records = diff::from_tool_calls(*messages, stop);
                  }
                  out.result = diff::files(std::move(records), folder);
              }
              t.send(std::move(out));
          });
    if (!started) {
        diff_loading = false;
        model.stale_diffs.insert(*id);
    }
}

void Root::open_diff()
{
    model.panes.right = "diff";
    if (model.active_session_id)
        model.stale_diffs.insert(*model.active_session_id);
    refresh_diff();
}

void Root::toggle_diff(ui::Window& window, RootCx& cx)
{
    (void)execute(C::OpenPane { model.panes.right == "diff" ? "none" : "diff" }, window, cx);
    publish(window, cx);
}

void Root::open_review_draft(
    std::string path, std::uint32_t line, bool removed, ui::Window& window, RootCx& cx)
{
    review_draft.reset();
    auto editing = changes::single_line_field(
        "Leave a comment for the agent\u2026",
        [](Root& r, text_field::TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (std::holds_alternative<text_field::TextFieldEvent::Submit>(e.value))
                r.finish_review_comment(true, w, c);
            else if (std::holds_alternative<text_field::TextFieldEvent::Cancel>(e.value))
                r.finish_review_comment(false, w, c);
        },
        window, cx);
    window.focus(editing.field.read(cx.app()).focus_handle);
    review_draft = ReviewDraft { model.active_session_id.value_or(std::string()), std::move(path), line,
        removed, std::move(editing) };
    window.refresh();
    cx.notify();
}

void Root::finish_review_comment(bool submit, ui::Window& window, RootCx& cx)
{
    if (!review_draft)
        return;
    auto draft = std::move(*review_draft);
    review_draft.reset();
    auto text = draft.editing.field.read(cx.app()).text;
    // A comment goes to the session it was typed for, never to the one shown since.
    if (draft.session_id != model.active_session_id.value_or(std::string()))
        submit = false;
    if (submit && !base::text::trim(text).empty()) {
        model::ReviewComment comment {
            .path = draft.path, .text = text, .line = draft.line, .removed = draft.removed
        };
        auto result = execute(C::AddDiffComment { std::move(comment) }, window, cx);
        toast_error(*this, result, window, cx);
        if (result.is_object() && result.get_object().contains("error")) {
            // A refused comment keeps what was typed: the draft stays open where it was.
            window.focus(draft.editing.field.read(cx.app()).focus_handle);
            review_draft = std::move(draft);
            publish(window, cx);
            return;
        }
    }
    window.focus(focus_handle);
    publish(window, cx);
}

void Root::send_review(ui::Window& window, RootCx& cx)
{
    toast_error(*this, execute(C::SendReview {}, window, cx), window, cx);
    publish(window, cx);
}

void Root::send_review_key(ui::Window& window, RootCx& cx)
{
    finish_review_comment(true, window, cx);
    send_review(window, cx);
}
