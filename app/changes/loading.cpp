// Loading the active session's changes on a worker thread, opening and closing the changes pane,
// and the review: a comment drafted under a diff row, added to the session's comments, and all of
// them sent to the agent as one prompt.

#include <app/changes/changes.hpp>
#include <app/changes/diff.hpp>
#include <app/changes/fields.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>
#include <app/model/review.hpp>
#include <app/model/session_list.hpp>
#include <app/model/viewmodel.hpp>
#include <app/model/window_state.hpp>

#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

namespace changes {

// Loads a session's diff into the pane and carries review comments the other way. refresh_diff
// takes a session marked stale, fetches its records on a worker thread and sends them back as
// Msg::Diff, with m_diff_loading barring a second load meanwhile; without a stale mark it does
// nothing, so callers mark first. A draft passes from open_review_draft through its field's Submit
// or Cancel event to finish_review_comment, which turns it into an AddDiffComment command;
// send_review then issues SendReview. The field comes from single_line_field, which keeps the
// event subscription beside it in Editing.
Editing single_line_field(std::string placeholder, FieldEvents on_event, Services& s, RootCx& cx)
{
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& c) {
        auto f = text_field::TextField::new_(c, "");
        f.placeholder = std::move(placeholder);
        // The box around it is drawn by its holder.
        f.frameless = true;
        return f;
    });
    Editing editing { {}, field, {} };
    editing.subscriptions.push_back(
        cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
            [link = s.link(), on_event = std::move(on_event)](
                ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& e, ui::App& app) {
                auto* w = app.window();
                // The handler takes a window by reference, so an event that arrives while the app
                // has none is dropped.
                if (!w)
                    return;
                (void)link.update(app, [&](Services& r, RootCx& c) { on_event(r, e, *w, c); });
            }));
    return editing;
}

}

namespace {

using C = model::Command;

// The "error" text of a failed command, shown as a toast.
void toast_error(Services& r, base::json::Value const& result, ui::Window& w, RootCx& cx)
{
    // A result that is no object, or has no "error" string, is passed over silently, so callers
    // can hand in successful results too.
    if (!result.is_object())
        return;
    auto const* error = result.get_object().if_contains("error");
    if (error && error->is_string())
        r.show_toast(std::string(error->get_string()), w, cx);
}

}

namespace changes {

void Changes::refresh_diff(Services& s)
{
    // Tested before the stale mark is taken, so that a call that cannot load leaves the mark for a
    // later one.
    if (m_diff_loading || !s.client() || !s.tx())
        return;
    auto id = s.model().take_stale_diff();
    if (!id)
        return;
    auto c = s.client_for(*id);
    if (!c)
        return;
    // Set before the thread starts and cleared here only if the start fails; otherwise it is still
    // set when this method returns.
    m_diff_loading = true;
    std::optional<std::string> stop;
    // If the session has a revert marker, its message id goes to from_tool_calls as the stop. It
    // is looked up here because the worker must not read Services.
    if (auto marker = s.session_list().reverts().find(*id); marker != s.session_list().reverts().end())
        stop = marker->second.message_id;
    bool started = spawn_detached(
        [c = std::move(*c), t = *s.tx(), id = *id, folder = s.project_dir(), stop]() mutable {
            // The answer names its session, since another one may be active by the time it
            // arrives.
            Msg::Diff out { {}, id };
            auto listed = c.session_diff(id);
            if (!listed) {
                out.result = std::unexpected(std::move(listed.error()));
            } else {
                auto records = std::move(*listed);
                if (records.empty()) {
                    // The engine keeps no changes for this session: rebuild them from its edit calls.
                    using velquin::api::block_on;
                    auto messages = qvx_api::read<base::json::Value>(block_on(c.sdk(),
                        c.sdk().client.session().messages(id, velquin::types::SessionMessagesQuery {})));
                    // If the messages cannot be read either, the records stay empty and the answer
                    // is an empty diff, not an error.
                    if (messages)
                        records = diff::from_tool_calls(*messages, stop);
                }
                out.result = diff::files(std::move(records), folder);
            }
            t.send(std::move(out));
        });
    if (!started) {
        m_diff_loading = false;
        // The mark was taken above, so it is put back for a later refresh to try again.
        s.review().mark_diff_stale(*id);
    }
}

void Changes::open_diff(Services& s)
{
    s.show_pane(model::Pane::diff);
    // Marking first makes the pane load anew each time it is opened, even if this session's diff
    // was loaded before.
    if (s.active_session().active_session_id())
        s.review().mark_diff_stale(*s.active_session().active_session_id());
    refresh_diff(s);
}

// Closes the right pane only if it shows the diff; another pane there is replaced by the diff.
void Changes::toggle_diff(Services& s, ui::Window& window, RootCx& cx)
{
    (void)s.execute(C::OpenPane { s.window_state().panes().right == model::Pane::diff ? model::Pane::none
                                                                                      : model::Pane::diff },
        window, cx);
    s.publish(window, cx);
}

void Changes::open_review_draft(
    Services& s, std::string path, std::uint32_t line, bool removed, ui::Window& window, RootCx& cx)
{
    // There is one draft at a time: opening another drops the earlier one with its text.
    m_review_draft.reset();
    auto editing = single_line_field(
        "Leave a comment for the agent\u2026",
        [this](Services& r, text_field::TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            if (std::holds_alternative<text_field::TextFieldEvent::Submit>(e.value))
                finish_review_comment(r, true, w, c);
            else if (std::holds_alternative<text_field::TextFieldEvent::Cancel>(e.value))
                finish_review_comment(r, false, w, c);
        },
        s, cx);
    window.focus(editing.field.read(cx.app()).focus_handle);
    // The session is stored with the draft, as an empty string when none is active, so that
    // finish_review_comment can tell whether it has changed since.
    m_review_draft = ReviewDraft { s.active_session().active_session_id().value_or(std::string()),
        std::move(path), line, removed, std::move(editing) };
    window.refresh();
    cx.notify();
}

void Changes::finish_review_comment(Services& s, bool submit, ui::Window& window, RootCx& cx)
{
    if (!m_review_draft)
        return;
    // The draft is taken out before anything else happens, so a further call finds none and
    // returns at once.
    auto draft = std::move(*m_review_draft);
    m_review_draft.reset();
    auto text = draft.editing.field.read(cx.app()).text();
    // A comment goes to the session it was typed for, never to the one shown since.
    if (draft.session_id != s.active_session().active_session_id().value_or(std::string()))
        submit = false;
    // Trimming serves only this test; the comment keeps the text as typed. A blank draft is closed
    // as if cancelled.
    if (submit && !base::text::trim(text).empty()) {
        model::ReviewComment comment {
            .path = draft.path, .text = text, .line = draft.line, .removed = draft.removed
        };
        auto result = s.execute(C::AddDiffComment { std::move(comment) }, window, cx);
        toast_error(s, result, window, cx);
        if (result.is_object() && result.get_object().contains("error")) {
            // A refused comment keeps what was typed: the draft stays open where it was.
            window.focus(draft.editing.field.read(cx.app()).focus_handle);
            m_review_draft = std::move(draft);
            s.publish(window, cx);
            return;
        }
    }
    // Added, cancelled and blank drafts all end here, and the focus leaves the field that is gone.
    window.focus(s.focus_handle());
    s.publish(window, cx);
}

void Changes::send_review(Services& s, ui::Window& window, RootCx& cx)
{
    toast_error(s, s.execute(C::SendReview {}, window, cx), window, cx);
    s.publish(window, cx);
}

// A comment still being typed is added first, so that it goes out with the others. Without an open
// draft the first call does nothing.
void Changes::send_review_key(Services& s, ui::Window& window, RootCx& cx)
{
    finish_review_comment(s, true, window, cx);
    send_review(s, window, cx);
}

}
