// The three cards that wait for the user at the live end of a turn: the plan with its feedback
// field, the permission request with its detail or proposed diff, and the question with its
// options and answer fields. Their buttons, options and fields are tab stops between the
// composer's field and its toolbar; the permission and question cards take keyboard focus once
// per new request unless another live element holds it or a dialog is drawn over the window. The
// question's answers come from its draft.

#include <app/conversation/cards.hpp>

#include <app/conversation/boxes.hpp>
#include <app/conversation/handlers.hpp>
#include <app/conversation/live.hpp>
#include <app/conversation/transcript.hpp>

#include <app/core/actions.hpp>
#include <app/markdown/blocks.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/active_copies.hpp>
#include <app/model/answers.hpp>
#include <app/model/requests.hpp>
#include <app/model/text.hpp>
#include <app/model/texts.hpp>
#include <app/model/window_state.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>
#include <ui/element.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <set>

namespace conversation {

namespace {

    using views::Frame;
    using C = model::Command;

    // Caps the rows built for one diff, since the card is built again for each frame that shows
    // it. A patch of 1000 lines gives 400 rows in the scrolling box, and the remaining 600 are not
    // drawn.
    constexpr std::size_t most_patch_lines = 400;

    // After the composer's field (500) and before its toolbar (600): Tab from the composer reaches
    // the card that waits for the user first.
    constexpr std::uint32_t card_order = 510;

    // A card's button: a tab stop that Enter and Space press as a click does.
    ui::AnyElement button(
        Frame& f, ui::Div b, std::string const& id, std::string const& label, views::Handler press)
    {
        // The id does double duty: holds_focus recognises a card's controls by the start of their
        // ids. A button on the permission card therefore needs an id beginning with "permission-",
        // one on the plan "plan-", one on the question "question-", or focus would stay behind
        // when the card goes away.
        return views::control(
            std::move(b), f, id, std::string(a11y::role::button), label, card_order, std::move(press));
    }

    // A card's text field: placed among the card's tab stops, listed without a ring (the field
    // shows its own caret).
    ui::Div field_control(
        Frame& f, ui::Div box, std::string const& id, std::string label, ui::FocusHandle const& handle)
    {
        // The field already owns a focus handle, so that handle is entered under the id instead of
        // the box being made a control of its own. The id needs the card's prefix for the same
        // reason as a button's.
        views::adopt(f, id, card_order, handle);
        return views::labelled(std::move(box), f, id, std::string(a11y::role::input), std::move(label));
    }

    // The look of the refusing buttons Deny and Skip. Choices that lie between refusing and the
    // main answer use outlined below, and the main answer uses primary_button.
    ui::Div filled(ui::Div b, theme::Theme const& t)
    {
        return std::move(b.bg(t.hover).text_color(t.text).hover_opacity(0.85f));
    }
    ui::Div outlined(ui::Div b, theme::Theme const& t)
    {
        return std::move(b.border(1).border_color(t.border_strong).text_color(t.text).hover_bg(t.hover));
    }

    // The row of a card's buttons at its end, `top` pixels below what is above it.
    ui::Div button_row(float top)
    {
        return ui::div()
            .flex_row()
            .items_center()
            .justify_end()
            .gap(ui::px(8))
            .px_(ui::px(14))
            .pt(ui::px(top))
            .pb(ui::px(12));
    }

    // The clipping matters because the heads paint their own background up to the card's edge.
    // Without it their square corners would show over the card's rounded ones.
    ui::Div card_frame(std::string id, theme::Theme const& t)
    {
        return style::card(t, 10).id(std::move(id)).flex_col().overflow_hidden().line_height(1.4f).take();
    }

    // A card's own text field in the room left; a press anywhere on it gives it focus.
    ui::Div field_box(Frame& f, ui::Entity<text_field::TextField> const& field)
    {
        // The handle is copied out here because the mouse callback runs long after this frame,
        // when f can no longer be read.
        auto handle = field.read(f.cx).focus_handle;
        // A flex item does not normally shrink below the width of its content. The zero minimum
        // width lets a long typed text stay inside the row instead of widening the card.
        return ui::div()
            .flex_1()
            .min_w(ui::px(0))
            .cursor(ui::CursorStyle::IBeam)
            .on_mouse_down(ui::MouseButton::Left,
                [handle](ui::MouseDownEvent const&, ui::Window& w, ui::App&) {
                    // Focus alone changes only the window's state, so a redraw is asked for to
                    // make the caret appear.
                    w.focus(handle);
                    w.refresh();
                })
            .child(ui::ViewElement(ui::view(field)))
            .take();
    }

    // Focus goes to a new card when nothing live holds it, or the root does, and no dialog is
    // drawn over the window (the dialog keeps the keyboard).
    bool focus_is_free(Services& s, ui::Window& w)
    {
        // Callers note the request's id whatever the answer is here, so a card that is refused the
        // focus once does not ask again on later frames.
        auto focused = w.focused();
        return (!focused || *focused == s.focus_handle()) && !s.a11y().layered();
    }

    // Whether the keyboard is on a card or on one of its controls, whose ids begin with `prefix`.
    bool holds_focus(Frame& f, ui::FocusHandle const* card, std::string_view prefix)
    {
        // The card pointer is null for the plan, whose card has no focus handle of its own. In
        // that case only the ids of the controls can answer.
        if (card && card->is_focused(f.window))
            return true;
        // This covers focus that sits on a control inside the card. With the prefix "question-",
        // the focused id "question-0-option-1" matches, while an element that has no id, or no
        // focus at all, gives false.
        auto id = f.services.a11y().focused_id(f.window.focused());
        return id && id->starts_with(prefix);
    }

    // A card that went away: its request is forgotten, and the focus it held (on the card or a
    // control of it) goes back to the composer.
    void card_gone(Composer const& c, std::optional<std::string>* focused, ui::FocusHandle const* card,
        std::string_view prefix, Frame& f)
    {
        // Forgetting the id lets the next request count as new and take the focus again. The
        // pointer is null for the plan, which remembers no request.
        if (focused)
            focused->reset();
        // This function runs on every frame in which nothing is pending, not just on the one where
        // the card disappears. The check keeps it from pulling the keyboard to the composer while
        // the user works elsewhere in the window.
        if (holds_focus(f, card, prefix))
            if (auto composer = c.focus_handle(f.cx.app()))
                f.window.focus(*composer);
    }

    // These kinds only choose the typeface of the body: the interface font for them, monospace for
    // the others. permission_buttons tests for plain "browser" alone, so the other three kinds get
    // the general "Always allow" choice and not the two site choices.
    bool browser_kind(std::string_view p)
    {
        return p == "browser" || p == "browser_flagged" || p == "browser_fallback"
            || p == "browser_protected";
    }

    ui::AnyElement permission_body(Frame& f, qvx_api::PermissionRequest const& request, std::string detail)
    {
        auto const& t = f.t;
        // Stays empty for other kinds of permission, when the metadata has no diff, when the diff
        // is not a string, and when it yields no lines. All of these fall back to showing the
        // detail text, so the body is chosen by whether the patch is empty and not by the kind of
        // permission.
        std::vector<std::pair<char, std::string>> patch;
        if (request.permission == "write" || request.permission == "edit")
            if (auto const* diff = request.metadata.find("diff"); diff && diff->is_string())
                patch = conversation::patch_lines(std::string_view(diff->get_string()));
        // The id is the same one handed to scroll_box::wrap below. plan_text keeps the same
        // pairing with "plan-card-body", so change both places together.
        auto body = style::card(t, 8)
                        .id("permission-request")
                        .flex_col()
                        .max_h(ui::px(240))
                        .overflow_y_scroll()
                        .line_height(ui::px(19));
        if (browser_kind(request.permission))
            body.font_family(std::string(t.fonts.ui)).text_size(f.sz(13.5f)).line_height(ui::px(20));
        else
            body.font_family(std::string(t.fonts.mono)).text_size(f.sz(12.5f));
        if (!patch.empty()) {
            body.py(ui::px(6));
            // The smaller of the two counts bounds the loop, so a short patch is never indexed
            // past its end. With 12 lines n is 12, and with 900 it is 400.
            std::size_t n = std::min(patch.size(), most_patch_lines);
            for (std::size_t i = 0; i < n; ++i) {
                auto const& [kind, text] = patch[i];
                auto line = ui::div().flex_row().gap(ui::px(8)).px_(ui::px(12));
                if (kind == '+')
                    line.bg(t.success_bg).text_color(t.success_text);
                else if (kind == '-')
                    line.bg(t.danger_bg).text_color(t.danger_text);
                else
                    line.text_color(t.text_muted);
                // The sign sits in a column that does not shrink, so wrapped text lines up beside
                // it and not under it. An empty line is drawn as one space, because an element
                // without text would have no line height and the row would collapse.
                body.child(
                    line.child(ui::div().flex_none().child(std::string(1, kind)))
                        .child(ui::div().min_w(ui::px(0)).child(text.empty() ? std::string(" ") : text))
                        .take());
            }
        } else
            body.px_(ui::px(12)).py(ui::px(9)).child(std::move(detail));
        return ui::div()
            .flex_col()
            .px_(ui::px(14))
            .pt(ui::px(12))
            .child(scroll_box::wrap(
                "permission-request", std::move(body), transcript::faded(t.text_muted, 0.45f))
                       .flex_col())
            .take();
    }

    // The "Needs you" badge over a waiting card.
    ui::AnyElement badged(theme::Theme const& t, ui::Div card)
    {
        return ui::div()
            .flex_col()
            .gap(ui::px(10))
            .items_start()
            .w_full()
            .child(conversation::input_badge(t))
            .child(card.take())
            .take();
    }

    // Deny, the allow-always choices the request offers, and Allow once.
    ui::AnyElement permission_buttons(Frame& f, qvx_api::PermissionRequest const& request)
    {
        auto const& t = f.t;
        auto buttons = button_row(12);
        // Builds the press handler for a plain reply. Deny, the allow-always choices and Allow
        // once differ only in the value passed here, while "Allow all sites" has a command of its
        // own.
        auto reply = [](C::Reply reply) { return views::command(C::PermissionReply { reply }); };
        auto choice = [&](std::string const& id, std::string const& label, views::Handler press) {
            return button(
                f, outlined(conversation::card_button(id, label, t), t), id, label, std::move(press));
        };
        buttons.child(button(f, filled(conversation::card_button("permission-deny", "Deny", t), t),
            "permission-deny", "Deny", reply(C::Reply::reject)));
        // A "browser" request offers both site choices without looking at request.always. Any
        // other kind gets one "Always allow", and only when that list has entries. The two
        // branches share the id "permission-always", which stays unique on the card because just
        // one of them runs.
        if (request.permission == "browser") {
            buttons.child(choice(
                "permission-all-sites", "Allow all sites", views::command(C::PermissionAllowAllSites {})));
            buttons.child(choice("permission-always", "Allow for this site", reply(C::Reply::always)));
        } else if (!request.always.empty()) {
            buttons.child(choice("permission-always", "Always allow", reply(C::Reply::always)));
        }
        buttons.child(button(f,
            conversation::primary_button(conversation::card_button("permission-once", "Allow once", t), t),
            "permission-once", "Allow once", reply(C::Reply::once)));
        return buttons.take();
    }

    // The shield and the question the request asks.
    ui::AnyElement permission_head(Frame& f, std::string question)
    {
        return ui::div()
            .flex_row()
            .items_center()
            .gap(ui::px(8))
            .px_(ui::px(14))
            .py(ui::px(10))
            .bg(f.t.warm_border)
            .child(icons::icon(icons::Icon::Shield, f.t.text_muted, 14))
            .child(
                ui::div().flex_1().min_w(ui::px(0)).truncate().text_size(f.sz(14)).child(std::move(question)))
            .take();
    }

    // Where an answered card has its buttons, an ended one says it can no longer be answered.
    ui::AnyElement ended_note(Frame& f, std::string id)
    {
        // One constant serves as both the visible text and the label for assistive technology, so
        // the two cannot drift apart.
        constexpr std::string_view text = "The turn ended: this can no longer be answered";
        auto note = ui::div()
                        .flex_row()
                        .items_center()
                        .gap(ui::px(8))
                        .px_(ui::px(14))
                        .pt(ui::px(10))
                        .pb(ui::px(12))
                        .text_size(f.sz(13))
                        .text_color(f.t.text_muted)
                        .child(std::string(text));
        return views::labelled(
            std::move(note), f, std::move(id), std::string(a11y::role::status), std::string(text))
            .take();
    }

    // What a turn that has ended asked: shown as it was, faded, with no answer to give.
    ui::AnyElement ended_permission(Frame& f, qvx_api::PermissionRequest const& request)
    {
        auto text = model::permission_text(request, steps_folder(f.services));
        // This card uses the same id and parts as the waiting one, but it has no focus handle, key
        // context or action handlers. The Allow once and Deny keys therefore have nothing to act
        // on here.
        return card_frame("permission-card", f.t)
            .w_full()
            .opacity(0.7f)
            .child(permission_head(f, text.question))
            .child(permission_body(f, request, text.detail))
            .child(ended_note(f, "permission-ended"))
            .take();
    }

}

// Works out on each frame which of three states applies. A pending request gives the live card
// with its badge, an ended one gives the faded card, and neither gives no card. A pending request
// wins if both are present.
std::optional<ui::AnyElement> Cards::permission_card(Composer& c, Frame& f)
{
    auto const& pending = f.services.active_copies().pending().permission;
    if (!pending) {
        // Called before the ended card is considered, because that card has no buttons that could
        // keep the focus the live one held.
        card_gone(c, &c.m_permission_focused, &c.m_permission_focus, "permission-", f);
        if (auto const& ended = f.services.active_copies().pending().ended_permission)
            return ended_permission(f, *ended);
        return std::nullopt;
    }
    auto request = *pending;
    // The id is recorded before the focus is tried, so each request gets a single attempt. If
    // request "a" arrives while a dialog is open, "a" is noted and the dialog keeps the keyboard.
    // On the frames after the dialog closes the ids match, and the card does not grab the focus
    // late.
    if (c.m_permission_focused != request.id) {
        c.m_permission_focused = request.id;
        if (focus_is_free(f.services, f.window))
            f.window.focus(c.m_permission_focus);
    }
    auto text = model::permission_text(request, steps_folder(f.services));
    // While the card itself holds the focus it is a stop too, so Tab goes on from it into its buttons.
    if (c.m_permission_focus.is_focused(f.window))
        views::adopt(f, "permission-card", card_order, c.m_permission_focus);
    // The card and its buttons share one order number, so the number does not tell them apart. The
    // card is entered first and the buttons after it, from Deny to Allow once, which is also how
    // they stand on screen.
    auto buttons = permission_buttons(f, request);
    // The key handlers below run after this frame is over, so they hold their own copy of the link
    // and must not capture f.
    auto link = f.link;
    auto card
        = card_frame("permission-card", f.t)
              .w_full()
              .track_focus(c.m_permission_focus)
              .key_context("PermissionCard")
              .on_action<conversation::AllowOnce>(
                  [link](conversation::AllowOnce const&, ui::Window& w, ui::App& app) {
                      (void)link.update(app, [&](Services& root, RootCx& cx) {
                          // Sends the same command as the "Allow once" button, so the key and the
                          // click cannot end in different answers.
                          root.dispatch(C::PermissionReply { C::Reply::once }, Feedback::silent(), w, cx);
                      });
                  })
              .on_action<conversation::DenyPermission>(
                  [link](conversation::DenyPermission const&, ui::Window& w, ui::App& app) {
                      (void)link.update(app, [&](Services& root, RootCx& cx) {
                          root.dispatch(C::PermissionReply { C::Reply::reject }, Feedback::silent(), w, cx);
                      });
                  })
              .child(permission_head(f, text.question))
              .child(permission_body(f, request, text.detail))
              .child(std::move(buttons));
    return badged(f.t, std::move(card));
}

namespace {

    // The feedback field, made the first time a plan is drawn; Enter sends the feedback and
    // keeps planning.
    Editing plan_feedback_field(Frame& f)
    {
        // The field is frameless because plan_feedback draws the frame around it. The placeholder
        // repeats the label given there, so change the two texts together.
        auto field = f.cx.app().new_entity<text_field::TextField>([](text_field::TextField::Cx& fcx) {
            auto tf = text_field::TextField::new_(fcx, "");
            tf.placeholder = "Tell the agent what to change (optional)";
            tf.frameless = true;
            return tf;
        });
        Editing e { "", field, {} };
        // The subscription is stored in the same Editing as the field it listens to, so the two
        // are kept and dropped together.
        e.subscriptions.push_back(
            f.cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
                [link = f.link](ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& event,
                    ui::App& app) {
                    // The field also reports changes to its text, for which this pointer is null.
                    // Those events, and a submit that arrives when the app has no current window,
                    // are ignored.
                    auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&event.value);
                    auto* w = app.window();
                    if (!submit || !w)
                        return;
                    // Feedback that is only blanks is sent as none at all. Typing "  use tabs "
                    // sends "use tabs", while three spaces send a reply without feedback. The Keep
                    // planning button trims in the same way.
                    auto feedback = std::string(model::trim(submit->text));
                    (void)link.update(app, [&](Services& root, RootCx& cx) {
                        root.dispatch(
                            C::PlanReply { false, feedback.empty() ? std::nullopt : std::optional(feedback) },
                            Feedback::silent(), *w, cx);
                    });
                }));
        return e;
    }

    // "Plan ready for review" and Open in pane.
    ui::AnyElement plan_head(Frame& f)
    {
        auto const& t = f.t;
        auto open = ui::div()
                        .id("plan-open-pane")
                        .px_(ui::px(6))
                        .rounded(6)
                        .text_size(f.sz(11.5f))
                        .text_color(t.text_muted)
                        .cursor(ui::CursorStyle::PointingHand)
                        .hover_bg(t.hover)
                        .hover_text(t.text)
                        .child("Open in pane")
                        .take();
        return ui::div()
            .flex_row()
            .items_center()
            .gap(ui::px(8))
            .px_(ui::px(14))
            .pt(ui::px(10))
            .pb(ui::px(6))
            .child(ui::div().text_size(ui::px(12)).text_color(t.accent).child("\u25c7"))
            .child(ui::div().flex_1().text_size(f.sz(13)).font_weight(500).child("Plan ready for review"))
            .child(button(f, std::move(open), "plan-open-pane", "Open in pane",
                views::command(C::OpenPane { model::Pane::plan })))
            .take();
    }

    // The plan's markdown in a box of at most 320 pixels that scrolls.
    ui::AnyElement plan_text(Frame& f, std::string const& plan)
    {
        // Takes the text as an argument and does not read the model, because it draws both a plan
        // that waits and one that has ended.
        auto const& t = f.t;
        auto blocks = markdown::parse(plan);
        // The copy handler behind a code block's button looks the plan up again when pressed, so
        // the blocks parsed here serve for drawing only.
        markdown::Renderer renderer("plan-card", t, conversation::plan_handlers(f.link));
        renderer.copied_code(f.services.window_state().clipboard().text)
            .selection_scope("transcript")
            .text_color(t.text)
            .accent(true);
        auto body = style::card(t, 8)
                        .id("plan-card-body")
                        .flex_col()
                        .max_h(ui::px(320))
                        .overflow_y_scroll()
                        .px_(ui::px(12))
                        .py(ui::px(10))
                        .bg(t.bg)
                        .child(renderer.blocks(blocks));
        return ui::div()
            .flex_col()
            .px_(ui::px(14))
            .pb(ui::px(10))
            .child(scroll_box::wrap("plan-card-body", std::move(body), transcript::faded(t.text_muted, 0.45f))
                       .flex_col())
            .take();
    }

    ui::AnyElement plan_feedback(Frame& f, ui::Entity<text_field::TextField> const& field)
    {
        // The row supplies the frame, the height and the text size, and field_box fills the width
        // left. The field's focus handle is passed on so that Tab stops at the field itself.
        return ui::div()
            .flex_col()
            .px_(ui::px(14))
            .pb(ui::px(10))
            .child(style::card(f.t, 6)
                       .flex_row()
                       .items_center()
                       .h(ui::px(30))
                       .px_(ui::rems(0.5f))
                       .text_size(f.sz(12.5f))
                       .child(field_control(f, field_box(f, field), "plan-feedback",
                           "Tell the agent what to change (optional)", field.read(f.cx).focus_handle)))
            .take();
    }

    ui::Div plan_button(Frame& f, std::string id)
    {
        // The id set on the element has to be the one that plan_buttons passes to button for the
        // same element.
        return ui::div()
            .id(std::move(id))
            .flex_row()
            .items_center()
            .h(ui::px(26))
            .px_(ui::px(10))
            .rounded(6)
            .text_size(f.sz(12.5f))
            .font_weight(500)
            .cursor(ui::CursorStyle::PointingHand)
            .take();
    }

    // Keep planning (with what the field says) and Approve plan.
    ui::AnyElement plan_buttons(Frame& f, ui::Entity<text_field::TextField> const& field)
    {
        auto const& t = f.t;
        // Holds the field and not its text, so the feedback is read when the button is pressed.
        // Text copied while drawing would be whatever stood there at that frame.
        auto keep_planning = [field](Services& root, ui::Window& w, RootCx& cx) {
            auto typed = std::string(model::trim(field.read(cx).text()));
            root.dispatch(C::PlanReply { false, typed.empty() ? std::nullopt : std::optional(typed) },
                Feedback::silent(), w, cx);
        };
        auto reject = outlined(plan_button(f, "plan-reject"), t).child("Keep planning");
        auto approve = conversation::primary_button(plan_button(f, "plan-approve"), t).child("Approve plan");
        // Approving sends no feedback, so anything typed in the field goes along only with Keep
        // planning or with Enter in the field.
        return button_row(2)
            .child(button(f, std::move(reject), "plan-reject", "Keep planning", keep_planning))
            .child(button(f, std::move(approve), "plan-approve", "Approve plan",
                views::command(C::PlanReply { true, std::nullopt })))
            .take();
    }

}

// Unlike the other two cards, a new plan does not take the focus. It has no handle and no
// remembered request, and the user reaches it with Tab or the mouse.
std::optional<ui::AnyElement> Cards::plan_card(Composer& c, Frame& f)
{
    auto const& m = f.services.active_copies();
    if (!m.pending().plan) {
        // The two null arguments stand for the remembered request and the card's handle, neither
        // of which the plan has. Focus on one of its controls or in the feedback field is still
        // found through the "plan-" prefix.
        card_gone(c, nullptr, nullptr, "plan-", f);
        // A plan its turn's end left unanswered: shown as it was, faded, with nothing to choose.
        if (auto const& ended = m.pending().ended_plan)
            return card_frame("plan-card", f.t)
                .w_full()
                .opacity(0.7f)
                .child(plan_head(f))
                .child(plan_text(f, ended->text))
                .child(ended_note(f, "plan-ended"))
                .take();
        return std::nullopt;
    }
    auto plan = m.pending().plan->text;
    // Made only when there is none yet. Making it on each frame would lose the typed text, the
    // caret and the focus at every redraw.
    if (!c.m_plan_feedback)
        c.m_plan_feedback = plan_feedback_field(f);
    auto field = c.m_plan_feedback->field;
    auto text = plan_text(f, plan);
    // The head, the feedback row and the buttons enter their tab stops while they are being built,
    // all with the same order number. They are built from top to bottom, so keep this sequence
    // when a part is added.
    auto head = plan_head(f);
    auto feedback = plan_feedback(f, field);
    auto buttons = plan_buttons(f, field);
    return badged(f.t,
        card_frame("plan-card", f.t)
            .w_full()
            .child(std::move(head))
            .child(std::move(text))
            .child(std::move(feedback))
            .child(std::move(buttons)));
}

namespace {

    // The draft of a request, made the first time it is drawn: one empty chosen list and one
    // "Other…" field per question.
    conversation::QuestionDraft& question_draft(Composer& c,
        std::map<std::string, QuestionDraft, std::less<>>& drafts, Frame& f,
        qvx_api::QuestionRequest const& request)
    {
        // An existing draft is returned untouched, which is what carries the chosen options and
        // typed answers from one frame to the next.
        if (auto at = drafts.find(request.id); at != drafts.end())
            return at->second;
        conversation::QuestionDraft d;
        // Each pass adds one field and one chosen list, so index i means the same question in
        // custom_fields, in chosen and in request.questions. The other functions rely on this when
        // they look up an answer.
        for (std::size_t i = 0; i < request.questions.size(); ++i) {
            auto field = f.cx.app().new_entity<text_field::TextField>([](text_field::TextField::Cx& fcx) {
                auto tf = text_field::TextField::new_(fcx, "");
                tf.placeholder = "Other\u2026";
                tf.frameless = true;
                return tf;
            });
            bool multiple = request.questions[i].multiple;
            // The callback keeps the request's id and the question's index instead of a reference
            // to the draft. The draft is still a local here and moves into the map later, and
            // question_field_event finds it again by id, or does nothing to it if it has been
            // dropped.
            d.subscriptions.push_back(
                f.cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
                    [&c, link = f.link, id = request.id, i, multiple](ui::Entity<text_field::TextField>&,
                        text_field::TextFieldEvent const& event, ui::App& app) {
                        auto* w = app.window();
                        if (!w)
                            return;
                        (void)link.update(app, [&](Services& root, RootCx& cx) {
                            c.question_field_event(root, id, i, multiple, event, *w, cx);
                        });
                    }));
            d.custom_fields.push_back(std::move(field));
            d.chosen.emplace_back();
        }
        // The id was not found above, so this inserts. References to the entries of a std::map
        // survive later insertions, so the result holds until this very entry is erased.
        return drafts.insert_or_assign(request.id, std::move(d)).first->second;
    }

    ui::AnyElement option_mark(bool multiple, bool chosen, theme::Theme const& t)
    {
        // Placed absolutely in the row, outside the flow of its text. It starts 14 pixels in and
        // is 18 wide, and the row pads its text by 44, which leaves 14 + 18 + 12 = 44, a gap of
        // 12. Change the padding in option_row together with these numbers.
        auto mark = ui::div()
                        .absolute()
                        .left(ui::px(14))
                        .top(ui::px(10))
                        .size(ui::px(18))
                        .mt(ui::px(1))
                        .flex()
                        .flex_none()
                        .items_center()
                        .justify_center();
        // The shape tells how many answers fit: a rounded square where several options may be
        // chosen, a circle where only one may. When chosen, the square gets a tick and the circle
        // a dot.
        if (multiple)
            mark.rounded(5);
        else
            mark.rounded_full();
        if (!chosen)
            return mark.border(1).border_color(t.border_strong).take();
        mark.bg(t.accent);
        if (multiple)
            return mark.child(ui::div().text_size(ui::px(11)).text_color(ui::white()).child("\u2713")).take();
        return mark.child(ui::div().size(ui::px(7)).rounded_full().bg(ui::white())).take();
    }

}

void Composer::choose_option(std::string const& request_id, std::string const& label, std::size_t question,
    bool multiple, ui::Window& w, RootCx& cx)
{
    // A press can arrive after the request was answered and its draft dropped. Then there is
    // nothing to change, and the focus is left alone too.
    auto at = m_question_drafts.find(request_id);
    if (at == m_question_drafts.end())
        return;
    auto& d = at->second;
    if (question < d.chosen.size())
        d.chosen[question] = model::toggle_choice(std::move(d.chosen[question]), label, multiple);
    // A question with one answer holds either a chosen option or typed text. card_answers lets
    // typed text win, so text left in the field would override the option just picked. With
    // several answers allowed, both are kept.
    if (!multiple && question < d.custom_fields.size())
        text_field::set_entity_text(d.custom_fields[question], "", cx.app());
    // The focus goes to the card, so that its keys for submitting and dismissing work after a
    // click. option_row moves it on to the option afterwards.
    w.focus(m_question_focus);
    w.refresh();
}

namespace {

    // The keyboard goes to another of the card's controls on the next frame, as Tab takes it.
    void focus_control(Services& s, std::string id, ui::Window& w)
    {
        // The ring is switched on because the arrows move the focus without a Tab press, and the
        // user has to see which option they landed on.
        s.a11y().set_show_ring(true);
        s.focus_control(std::move(id));
        w.refresh();
    }

}

void Composer::question_field_event(Services& s, std::string const& request_id, std::size_t question,
    bool multiple, text_field::TextFieldEvent const& event, ui::Window& w, RootCx& cx)
{
    if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&event.value)) {
        // The counterpart of choose_option: typing an answer of one's own clears the picked option
        // when only one is allowed. With "Red" chosen, typing "Blue" empties the list, while
        // typing only spaces leaves "Red". The test for blank text also means that emptying the
        // field, as choose_option does, cannot undo the pick.
        if (!multiple && !model::trim(changed->text).empty())
            if (auto at = m_question_drafts.find(request_id);
                at != m_question_drafts.end() && question < at->second.chosen.size())
                at->second.chosen[question].clear();
        // Needed even when no option was cleared, because the typed text decides whether Submit is
        // drawn faint.
        w.refresh();
    } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value)) {
        submit_question(s, w, cx);
    } else {
        // Whatever is neither a change nor a submit rejects the whole request, not just this
        // question. A new kind of field event would end up here too, so give it a branch of its
        // own first.
        s.dispatch(C::QuestionReject {}, Feedback::silent(), w, cx);
    }
}

namespace {

    // Drafts live while their request is pending in any session.
    void drop_finished_drafts(
        std::map<std::string, QuestionDraft, std::less<>>& drafts, model::Requests const& m)
    {
        // Collected over the sessions' lists and not just from the request on screen, so that
        // switching to another session and back does not lose half-finished answers there.
        std::set<std::string, std::less<>> live;
        for (auto const& [session, list] : m.questions())
            for (auto const& q : list)
                live.insert(q.id);
        std::erase_if(drafts, [&](auto const& entry) { return !live.contains(entry.first); });
    }

    // A new request takes the focus when nothing live holds it or the composer is empty.
    void focus_new_question(Composer const& c, std::optional<std::string>& focused,
        ui::FocusHandle const& card, Frame& f, qvx_api::QuestionRequest const& request)
    {
        // An empty optional never equals an id, so the first request after card_gone always
        // passes. The same request on later frames stops here, and the user can move the focus
        // away without it being taken back.
        if (focused == request.id)
            return;
        focused = request.id;
        // An empty composer that has the keyboard gives it up, since no message is being written.
        // Once it holds any text, even a single space, it keeps the focus and the user's typing
        // does not land in the card.
        bool composer_idle = false;
        if (auto composer = c.focus_handle(f.cx.app()))
            composer_idle = composer->is_focused(f.window) && c.field()->read(f.cx).text().empty();
        if (composer_idle || focus_is_free(f.services, f.window))
            f.window.focus(card);
    }

    // A question's header (at most 24 characters) and text.
    ui::AnyElement question_head(Frame& f, qvx_api::QuestionInfo const& q, std::size_t i)
    {
        auto const& t = f.t;
        auto section = ui::div().flex_col().px_(ui::px(14)).py(ui::px(10)).bg(t.warm_border);
        // The line separates a question from the last row of the one before it, so the first
        // question has none.
        if (i > 0)
            section.border_t(1).border_color(t.border);
        if (!q.header.empty())
            section.child(style::caption(t, 12).child(std::string(base::text::first_chars(q.header, 24))));
        section.child(ui::div().text_size(f.sz(14)).text_color(t.text).child(q.question));
        return section.take();
    }

    ui::AnyElement option_row(Composer& c, Frame& f, std::string const& request_id,
        qvx_api::QuestionInfo const& q, std::size_t i, std::size_t j, bool chosen)
    {
        auto const& t = f.t;
        auto const& option = q.options[j];
        // This form of id is built in three places: here, in the targets of the arrow steps below,
        // and as "question-0-option-0" in question_card. They must agree or the arrows lead
        // nowhere.
        auto id = base::text::fill("question-{}-option-{}", i, j);
        auto row = ui::div()
                       .id(id)
                       .relative()
                       .flex_col()
                       .pl(ui::px(44))
                       .pr(ui::px(14))
                       .py(ui::px(10))
                       .border_t(1)
                       .border_color(t.border)
                       .cursor(ui::CursorStyle::PointingHand)
                       .hover_bg(t.hover)
                       .child(option_mark(q.multiple, chosen, t))
                       .child(ui::div().text_size(f.sz(14)).child(option.label));
        if (!option.description.empty())
            row.child(style::caption(t, 13).pt(ui::px(3)).child(option.description));
        // Up and Down step through the question's options, round from either end.
        auto n = q.options.size();
        // Stepping back is written as adding n - 1, because subtracting 1 from an unsigned index 0
        // would wrap to a huge number. With three options, Up from option 0 gives (0 + 2) % 3 = 2,
        // and Down from option 2 gives (2 + 1) % 3 = 0. The row being drawn is itself an option,
        // so n is at least 1.
        auto step = [&](std::size_t by) {
            return [link = f.link, to = base::text::fill("question-{}-option-{}", i, (j + by) % n)](
                       auto const&, ui::Window& w, ui::App& app) {
                (void)link.update(app, [&](Services& s, RootCx&) { focus_control(s, to, w); });
            };
        };
        row.on_action<NextOption>(step(1)).on_action<PreviousOption>(step(n - 1));
        // Pressed from the keyboard, the option keeps the keyboard; the card's keys still hold there.
        return button(f, std::move(row), id, option.label,
            [&c, id, rid = request_id, label = option.label, i, multiple = q.multiple](
                Services& s, ui::Window& w, RootCx& cx) {
                // This has to come before the focus is set below, since choose_option puts the
                // focus on the card. If no handle is known for the option, the focus simply stays
                // there.
                c.choose_option(rid, label, i, multiple, w, cx);
                if (auto handle = s.a11y().handle(id))
                    w.focus(*handle);
            });
    }

    // The "Other…" row: an empty mark and the question's own field.
    ui::AnyElement other_row(Frame& f, conversation::QuestionDraft const& draft, std::size_t i)
    {
        // Indexed without a check, so the draft must have a field for every question, as
        // question_draft makes it.
        auto const& field = draft.custom_fields[i];
        // The padding of 14, the mark of 18 and the gap of 12 add up to 44, so the field starts in
        // line with the option texts above it.
        return ui::div()
            .flex_row()
            .items_center()
            .gap(ui::px(12))
            .px_(ui::px(14))
            .py(ui::px(8))
            .border_t(1)
            .border_color(f.t.border)
            .child(ui::div()
                       .size(ui::px(18))
                       .flex_none()
                       .rounded_full()
                       .border(1)
                       .border_color(f.t.border_strong))
            .child(field_control(f, field_box(f, field).text_size(f.sz(14)),
                base::text::fill("question-{}-other", i), "Other\u2026", field.read(f.cx).focus_handle))
            .take();
    }

    // Skip, and Submit (faint until every question has an answer).
    ui::AnyElement question_buttons(Composer& c, Frame& f, bool complete)
    {
        auto const& t = f.t;
        auto skip = filled(conversation::card_button("question-dismiss", "Skip", t), t);
        // The faint button can still be pressed. submit_question then checks the answers again and
        // tells the user what is lacking, so the opacity is only a hint.
        auto submit
            = conversation::primary_button(conversation::card_button("question-submit", "Submit", t), t)
                  .opacity(complete ? 1.f : 0.45f);
        return button_row(4)
            .child(
                button(f, std::move(skip), "question-dismiss", "Skip", views::command(C::QuestionReject {})))
            .child(button(f, std::move(submit), "question-submit", "Submit",
                [&c](Services& root, ui::Window& w, RootCx& cx) { c.submit_question(root, w, cx); }))
            .take();
    }

    // Each question: its head, its options with the chosen ones marked, and the row for an answer
    // of one's own.
    void add_questions(Composer& c, Frame& f, ui::Div& card, qvx_api::QuestionRequest const& request,
        conversation::QuestionDraft const& draft)
    {
        for (std::size_t i = 0; i < request.questions.size(); ++i) {
            auto const& q = request.questions[i];
            card.child(question_head(f, q, i));
            // A named vector, so that the reference below has something to refer to when the draft
            // has no list for this question. Nothing is copied in either case.
            std::vector<std::string> const empty;
            auto const& chosen = i < draft.chosen.size() ? draft.chosen[i] : empty;
            // Options are matched by label and not by position, so two options of one question
            // with the same label would be marked together.
            for (std::size_t j = 0; j < q.options.size(); ++j)
                card.child(option_row(c, f, request.id, q, i, j,
                    std::find(chosen.begin(), chosen.end(), q.options[j].label) != chosen.end()));
            card.child(other_row(f, draft, i));
        }
    }
}

namespace {

    // An ended question: its heads and options as asked, nothing to choose or type.
    ui::AnyElement ended_question(Frame& f, qvx_api::QuestionRequest const& request)
    {
        auto const& t = f.t;
        auto card = card_frame("question-card", t).w(ui::px(480)).max_w(ui::percent(100)).flex_none();
        card.opacity(0.7f);
        for (std::size_t i = 0; i < request.questions.size(); ++i) {
            auto const& q = request.questions[i];
            card.child(question_head(f, q, i));
            // The rows are plain elements without ids or handlers. Their padding of 44 pixels puts
            // the labels where they stood on the live card, though no marks are drawn.
            for (auto const& option : q.options)
                card.child(ui::div()
                               .px_(ui::px(44))
                               .py(ui::px(10))
                               .border_t(1)
                               .border_color(t.border)
                               .text_size(f.sz(14))
                               .child(option.label));
        }
        return card.child(ended_note(f, "question-ended")).take();
    }

}

// The order inside matters: old drafts are dropped, the draft for this request is found or made,
// the focus is settled, and only then are the rows drawn from the draft. As with permissions, a
// pending request is shown ahead of an ended one.
std::optional<ui::AnyElement> Cards::question_card(Composer& c, Frame& f)
{
    auto const& t = f.t;
    auto const& pending = f.services.active_copies().pending().question;
    if (!pending) {
        card_gone(c, &c.m_question_focused, &c.m_question_focus, "question-", f);
        if (auto const& ended = f.services.active_copies().pending().ended_question)
            return ended_question(f, *ended);
        return std::nullopt;
    }
    auto request = *pending;
    // Runs before the draft is fetched, because erasing entries afterwards could remove the one
    // that the reference below points to.
    drop_finished_drafts(c.m_question_drafts, f.services.requests());
    auto& draft = question_draft(c, c.m_question_drafts, f, request);
    focus_new_question(c, c.m_question_focused, c.m_question_focus, f, request);
    if (c.m_question_focus.is_focused(f.window))
        views::adopt(f, "question-card", card_order, c.m_question_focus);

    // Asks the same function that submit_question uses, so the Submit button is at full strength
    // exactly when pressing it would send the answers.
    bool complete = c.card_answers(request, f.cx.app()).has_value();
    auto link = f.link;
    auto card = card_frame("question-card", t)
                    .w(ui::px(480))
                    .max_w(ui::percent(100))
                    .flex_none()
                    .track_focus(c.m_question_focus)
                    .key_context("QuestionCard")
                    .on_action<conversation::SubmitQuestion>(
                        [&c, link](conversation::SubmitQuestion const&, ui::Window& w, ui::App& app) {
                            (void)link.update(
                                app, [&](Services& root, RootCx& cx) { c.submit_question(root, w, cx); });
                        })
                    .on_action<conversation::DismissQuestion>(
                        [link](conversation::DismissQuestion const&, ui::Window& w, ui::App& app) {
                            (void)link.update(app, [&](Services& root, RootCx& cx) {
                                root.dispatch(C::QuestionReject {}, Feedback::silent(), w, cx);
                            });
                        });
    // From the card itself, the arrows go to the first option.
    if (!request.questions.empty() && !request.questions[0].options.empty()) {
        // Acts only while the card itself has the keyboard. On an option, the arrows belong to
        // that option's own handlers, and in a field they must not jump to the first option.
        auto first = [&c, link](auto const&, ui::Window& w, ui::App& app) {
            if (!c.m_question_focus.is_focused(w))
                return;
            (void)link.update(app, [&](Services& s, RootCx&) { focus_control(s, "question-0-option-0", w); });
        };
        card.on_action<NextOption>(first).on_action<PreviousOption>(first);
    }
    // The questions come before the buttons here because their tab stops share one order number
    // and are entered as they are built.
    add_questions(c, f, card, request, draft);
    card.child(question_buttons(c, f, complete));
    return ui::div()
        .flex_col()
        .gap(ui::px(10))
        .child(ui::div().flex_row().child(conversation::input_badge(t)))
        .child(card.take())
        .take();
}

// Gives one list of labels per question, in the order of the request, or nothing if the draft is
// missing or any question has no answer. It only reads the draft, so it can be called on every
// frame.
std::optional<std::vector<std::vector<std::string>>> Composer::card_answers(
    qvx_api::QuestionRequest const& request, ui::App& app) const
{
    auto at = m_question_drafts.find(request.id);
    if (at == m_question_drafts.end())
        return std::nullopt;
    auto const& d = at->second;
    // Read from the fields themselves, since the draft stores only the chosen options and no copy
    // of what was typed.
    std::vector<std::string> typed;
    for (auto const& field : d.custom_fields)
        typed.push_back(field.read(app).text());
    std::vector<std::vector<std::string>> answers;
    for (std::size_t i = 0; i < request.questions.size(); ++i) {
        auto labels = i < d.chosen.size() ? d.chosen[i] : std::vector<std::string> {};
        auto custom = i < typed.size() ? std::string(model::trim(typed[i])) : std::string();
        // Typed text is trimmed, and then replaces the choice or joins it. With "Red" chosen and "
        // Blue " typed, a question with one answer gives "Blue", and one with several gives "Red"
        // and "Blue". Blank text adds nothing.
        if (!custom.empty()) {
            if (!request.questions[i].multiple)
                labels.clear();
            labels.push_back(std::move(custom));
        }
        if (labels.empty())
            return std::nullopt;
        answers.push_back(std::move(labels));
    }
    // A request without questions passes through the loop untouched and yields an empty list,
    // which counts as complete.
    return answers;
}

void Composer::submit_question(Services& s, ui::Window& w, RootCx& cx)
{
    // Reached from the button, from the card's key and from Enter in a field, so the request may
    // already be gone by the time it runs.
    if (!s.active_copies().pending().question)
        return;
    auto request = *s.active_copies().pending().question;
    auto answers = card_answers(request, cx.app());
    if (!answers) {
        s.show_toast("Answer every question first", w, cx);
        return;
    }
    // The draft is not erased here. It stays until the request has left the list of pending ones
    // and drop_finished_drafts next runs, so the answers remain if the request is still pending
    // after this.
    s.dispatch(C::QuestionReply { std::move(*answers) }, Feedback::silent(), w, cx);
}

QuestionDraft* Composer::draft(std::string_view request_id)
{
    // The pointer leads into the map, so use it at once and do not store it: it dangles as soon as
    // drop_finished_drafts erases the entry.
    auto at = m_question_drafts.find(request_id);
    return at == m_question_drafts.end() ? nullptr : &at->second;
}

void Composer::keep_draft(std::string request_id, QuestionDraft draft)
{
    // Replaces any draft already held for the request, along with its fields and subscriptions.
    // The lists in the new draft must line up with the request's questions, because question_draft
    // will return it as it is.
    m_question_drafts.insert_or_assign(std::move(request_id), std::move(draft));
}

}
