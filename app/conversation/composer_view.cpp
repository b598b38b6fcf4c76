// The composer block: the card with the dictation bar, the attachments, the field and its
// buttons; the suggestion popover with its rows and detail card; under the card the toolbar the
// view that places it builds.

#include <app/conversation/attach.hpp>
#include <app/conversation/composer.hpp>

#include <app/core/actions.hpp>
#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/suggest.hpp>
#include <app/model/viewmodel.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/element.hpp>
#include <ui/executor.hpp>
#include <ui/window_handle.hpp>

#include <chrono>

namespace conversation {

using views::command;
using views::control;
using views::Frame;

namespace {

    // A 28-pixel square button of the card, its icon 17 pixels.
    ui::Div card_button(Frame& f, std::string id, std::string tooltip)
    {
        return std::move(controls::icon_button_sized(std::move(id), f.t, 28)
                             .rounded(7)
                             .tooltip(controls::tooltip(std::move(tooltip), f.t)));
    }

    std::string elapsed(std::uint64_t seconds)
    {
        // Minutes are not folded into hours: 5 gives "0:05", 75 gives "1:15" and 3600 gives
        // "60:00". The longest result, 18 digits of minutes, a colon, two digits and the
        // terminator, takes 22 of the 32 bytes.
        char text[32];
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
            static_cast<unsigned long long>(seconds % 60));
        return text;
    }

    // Redraws the root view after `wait`, once the bar's clock has moved on.
    ui::Task<void> tick_later(RootLink self, ui::App& app, ui::Duration wait)
    {
        // One wait gives one redraw. The next wait is started by dictation_bar when that redraw
        // draws it again, so the clock stops by itself once the bar is gone. The result is ignored
        // because the view may have closed meanwhile.
        co_await ui::timer(wait);
        (void)self.update(app, [](Services&, RootCx& cx) { cx.notify(); });
    }

    // Draws one of two states, listening with a clock or transcribing with the name of what runs.
    // Listening wins when both hold, since transcribing counts only while no recording is active.
    ui::AnyElement dictation_bar(Frame& f)
    {
        auto const& d = f.services.dictation_state();
        // Whole seconds since the recording started; 0:00 without a start or with one still to come.
        std::uint64_t seconds = 0;
        // The start is tested before it is read, and a start later than now is passed over, so the
        // unsigned count of seconds cannot come from a negative span.
        if (auto now = f.cx.app().now(); d.started && *d.started <= now) {
            auto since = now - *d.started;
            seconds
                = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
            auto& tick = f.state.dictation_tick;
            // A timer still pending is kept, so frames drawn for other reasons within the same
            // second do not pile up timers. The wait runs to the next full second: 3.4 seconds in,
            // seconds is 3 and the wait is 4 - 3.4 = 0.6 seconds.
            if (!tick.is_valid() || tick.is_ready())
                tick = f.cx.spawn(tick_later(f.link, f.cx.app(), std::chrono::seconds(seconds + 1) - since));
        }
        // A transcription that outlives its recording shows what runs, and Stop ends a command.
        bool transcribing = !d.active && d.transcribing;
        // The name is read only behind the flag, which is true only when d.transcribing holds one.
        std::string text
            = transcribing ? "Transcribing with " + *d.transcribing + "…" : "Listening… " + elapsed(seconds);
        // An error is added to the listening text only; while a transcription is shown it is left
        // out.
        if (d.error && !transcribing)
            text += " · " + *d.error;
        auto stop = ui::div()
                        .id("dictation-stop")
                        .px_(ui::rems(0.5f))
                        .py(ui::px(2))
                        .rounded(6)
                        .cursor(ui::CursorStyle::PointingHand)
                        .bg(f.t.hover)
                        .text_color(f.t.text)
                        .child("Stop");
        auto bar = ui::div()
                       .id("dictation-bar")
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .gap(ui::rems(0.5f))
                       .px_(ui::rems(0.5f))
                       .pb(ui::px(6))
                       .text_size(f.sz(12))
                       .text_color(f.t.text_muted)
                       .child(ui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(ui::rems(0.5f))
                                  .child(ui::div().size(ui::px(8)).rounded_full().bg(f.t.accent))
                                  .child(std::move(text)));
        // A transcription that cannot be stopped gets the bar without the Stop control, and the
        // one built above is simply dropped.
        if (transcribing && !d.stoppable)
            return bar.take();
        // Both states send the same StopDictation command; only the label read out differs.
        return bar
            .child(control(std::move(stop), f, "dictation-stop", "button",
                transcribing ? "Stop transcribing" : "Stop dictation", 600,
                command(model::Command::StopDictation {})))
            .take();
    }

    // One chip per attachment, each with its remove control.
    ui::AnyElement attachment_row(Frame& f)
    {
        auto row = ui::div()
                       .id("attachments")
                       .flex_row()
                       .flex_wrap()
                       .items_center()
                       .gap(ui::px(8))
                       .px_(ui::rems(0.25f))
                       .pt(ui::px(2))
                       .pb(ui::px(8));
        auto const& list = f.services.composer_record().composer().attachments;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The handler keeps the position and not the attachment itself, so it fits the list as
            // this frame drew it. The index and the link are captured by value because the press
            // comes after this function has returned.
            auto remove = [link = f.link, i](ui::Window& w, ui::App& app) {
                (void)link.update(app, [&](Services& root, RootCx& cx) {
                    root.dispatch(model::Command::RemoveAttachment { i }, Feedback::silent(), w, cx);
                });
            };
            auto const& a = list[i];
            row.child(attachment(f,
                AttachmentChip { "attachment-" + std::to_string(i), a.file.mime, a.file.filename, a.look,
                    std::move(remove), false }));
        }
        return row.take();
    }

    // The platform's chooser on a UI task; each chosen file is then attached, in order.
    ui::Task<void> attach_chosen(RootLink self, ui::WindowHandle window, ui::App& app)
    {
        // A named value: the compiler destroys a temporary inside a co_await twice.
        ui::PathPromptOptions const options {
            .files = true, .directories = false, .multiple = true, .prompt_label = "Attach"
        };
        // The coroutine rests here while the dialog is open, and the window or the view may close
        // in that time. That is why both are reached again through their handles afterwards, with
        // the results ignored.
        auto answer = co_await app.prompt_for_paths(options);
        if (std::holds_alternative<ui::PromptCancelled>(answer))
            co_return;
        // A cancel has already ended the task, so a null pointer here stands for every other
        // answer that brought no paths, and leads to the toast.
        auto const* chosen = std::get_if<ui::PathsChosen>(&answer);
        (void)window.update([&](ui::Window& w, ui::App& cx) {
            (void)self.update(cx, [&](Services& root, RootCx& rcx) {
                // A dialog that failed or went away unanswered leaves a way that works.
                if (!chosen) {
                    root.show_toast("No file dialog here: drop the file on the composer", w, rcx);
                    return;
                }
                // Each file is a command of its own, the same one a drop on the card sends. A path
                // that is not valid UTF-8 is converted with loss, because the command carries
                // text.
                for (auto const& p : chosen->paths)
                    root.dispatch(
                        model::Command::AttachFile { base::text::lossy_utf8(p) }, Feedback::silent(), w, rcx);
            });
        });
    }

    void choose_files(Services& s, ui::Window& w, RootCx& cx)
    {
        // Detached because nothing here holds the task, which has to last until the user has
        // answered the dialog.
        cx.spawn(attach_chosen(s.link(), w.handle(), cx.app())).detach();
    }

    // Stop and Send share one place. An empty composer during a run shows Stop; once something is
    // typed or attached, Send comes back so that a message can go while the agent works. With
    // nothing running and nothing to send, Send is dimmed.
    ui::AnyElement send_or_stop(Frame& f, bool sending, bool running, bool empty, bool disabled)
    {
        // A prompt held until the engine's event stream is there reads as being sent.
        char const* label = sending ? "Sending\u2026" : "Send message";
        if (running && empty) {
            // The disc is 26 pixels with a margin of 1 on each side, 28 in all, the width of the
            // Send button, so the row does not shift when one replaces the other.
            auto disc = ui::div()
                            .flex()
                            .items_center()
                            .justify_center()
                            .size(ui::px(26))
                            .mx(ui::px(1))
                            .rounded_full()
                            .bg(f.t.text)
                            .cursor(ui::CursorStyle::PointingHand)
                            .hover_opacity(0.85f)
                            .child(ui::div().size(ui::px(10)).rounded(2.5f).bg(f.t.surface));
            auto box = ui::div()
                           .id("stop")
                           .flex_none()
                           .tooltip(controls::tooltip("Stop (Esc)", f.t))
                           .child(disc.take());
            return control(std::move(box), f, "stop", "button", "Stop generating", 601,
                command(model::Command::Stop {}));
        }
        auto send = card_button(f, "send", label);
        // The dimmed button is a plain box instead of a card_button, without its styling as
        // something to press. It repeats the size of 28 and the radius of 7, which must follow
        // card_button if that changes.
        if (disabled) {
            send = ui::div()
                       .id("send")
                       .flex()
                       .flex_none()
                       .items_center()
                       .justify_center()
                       .size(ui::px(28))
                       .rounded(7)
                       .tooltip(controls::tooltip(label, f.t))
                       .take();
            send.child(icons::icon(icons::Icon::CornerDownLeft, f.t.text_faint.opacity(0.5f), 17));
        } else
            send.child(icons::icon(icons::Icon::CornerDownLeft, f.t.text, 17));
        return control(std::move(send), f, "send", "button", label, 601,
            [disabled](Services& root, ui::Window& w, RootCx& cx) {
                // A press acts on what the frame drew: a dimmed button does nothing, whatever changed since.
                if (disabled)
                    return;
                root.dispatch(model::Command::Send {}, Feedback::silent(), w, cx);
            });
    }

    // Wraps the text field for the card. The wrapper scrolls, takes clicks on its padding for the
    // field, and carries the key context that decides whether keys go to the composer or to the
    // suggestions.
    ui::AnyElement field_wrapper(Frame& f, ui::Entity<text_field::TextField> const& field)
    {
        auto const& suggestions = f.services.composer_record().composer().suggestions;
        auto handle = field.read(f.cx).focus_handle;
        views::adopt(f, "composer", 500, handle);
        // A line of 15-pixel text is 15 × 1.4 = 21 high, and 3.5 of padding above and below makes
        // 28, level with the buttons beside it. The box grows with the text up to 240 pixels and
        // scrolls from there.
        auto wrapper
            = ui::div()
                  .id("composer")
                  .flex_1()
                  .min_w(ui::px(0))
                  .relative()
                  .cursor(ui::CursorStyle::IBeam)
                  .py(ui::px(3.5f))
                  .text_size(f.sz(15))
                  .text_color(f.t.text)
                  .line_height(1.4f)
                  .max_h(ui::px(240))
                  .overflow_y_scroll()
                  .on_mouse_down(ui::MouseButton::Left,
                      [handle](ui::MouseDownEvent const&, ui::Window& w, ui::App&) { w.focus(handle); })
                  .child(ui::ViewElement(ui::view(field)));
        // The composer's field is told from the other fields by its context (Shift-Tab there cycles
        // the permission mode); with suggestions shown it is theirs.
        if (suggestions.empty())
            wrapper.key_context("Composer");
        // These handlers exist only in frames that show suggestions, so otherwise the same keys
        // keep their ordinary meaning in the field. The context must change together with them.
        if (!suggestions.empty()) {
            auto self = f.link;
            // Turns a change of the record into an action handler that publishes afterwards, so
            // that the moved selection or the closed list reaches the screen. The handler takes
            // any action type, and holds the link by value because it runs after this function has
            // returned.
            auto publish_after = [self](auto change) {
                return [self, change](auto const&, ui::Window& w, ui::App& app) {
                    (void)self.update(app, [&](Services& root, RootCx& cx) {
                        change(root);
                        root.publish(w, cx);
                    });
                };
            };
            wrapper.key_context("ComposerSuggestions");
            wrapper.on_action<actions::SuggestUp>(
                publish_after([](Services& root) { root.composer_record().step_suggestion(false); }));
            wrapper.on_action<actions::SuggestDown>(
                publish_after([](Services& root) { root.composer_record().step_suggestion(true); }));
            // Accepting goes through the command table, because it may run a slash command and
            // needs the window for that. No index is given, unlike a press on a row, so the record
            // settles which suggestion is meant.
            wrapper.on_action<actions::SuggestAccept>(
                [self](actions::SuggestAccept const&, ui::Window& w, ui::App& app) {
                    (void)self.update(app, [&](Services& root, RootCx& cx) {
                        root.dispatch(model::Command::AcceptSuggestion {}, Feedback::silent(), w, cx);
                    });
                });
            wrapper.on_action<actions::SuggestDismiss>(
                publish_after([](Services& root) { root.composer_record().dismiss_suggestions(); }));
        }
        return views::labelled(std::move(wrapper), f, "composer", "input", "Message");
    }

    // One completion row; a press takes it and gives the field the keyboard.
    ui::Div suggestion_row(Composer& composer, Frame& f, std::size_t index, suggest::Suggestion const& s,
        std::size_t highlighted, bool files)
    {
        auto row = controls::menu_row("suggestion-" + std::to_string(index), index == highlighted, f.t);
        // suggestion_detail works out its position from rows of exactly 30 pixels, so the two must
        // change together. The minimum height keeps a long list from squeezing its rows instead of
        // scrolling.
        row.h(ui::px(30)).min_h(ui::px(30));
        if (files) {
            row.gap(ui::px(8));
            row.child(icons::icon(icons::Icon::FileText, f.t.text_muted, 14));
            row.child(style::mono_row(f.t, 13).min_w(ui::px(0)).truncate().child(s.label));
        } else {
            // Commands are shown without their leading slash, "/review" as "review". Only the view
            // is shortened; accepting goes by the index, so the label itself stays whole.
            std::string_view label = s.label;
            if (label.starts_with('/'))
                label.remove_prefix(1);
            row.child(ui::div().min_w(ui::px(0)).truncate().child(std::string(label)));
        }
        // The handler refers to the composer itself, which must outlive the drawn row.
        row.on_mouse_down(ui::MouseButton::Left,
            views::on_press_down(f.link, [&composer, index](Services& root, ui::Window& w, RootCx& cx) {
                // The press would leave the keyboard elsewhere, so the field is asked for again.
                // This sets a flag that a later frame takes up, so it does not disturb the command
                // that follows.
                composer.request_focus();
                root.dispatch(model::Command::AcceptSuggestion { index }, Feedback::silent(), w, cx);
            }));
        return row;
    }

    // The selected command's description beside its row, while the row is in view. Absolute
    // boxes are as wide as their containing block at most: the card sits in a carrier of its
    // greatest width and keeps its own width up to it.
    std::optional<ui::AnyElement> suggestion_detail(
        Frame& f, std::size_t count, std::size_t selected, std::string const& detail)
    {
        // The top of the selected row within the list: 30 for each row before it, 5 for the list's
        // padding, and the scroll offset. Row 2 of an unscrolled list sits at 2 × 30 + 5 = 65;
        // scrolled down by 60, it sits at 5.
        float n = static_cast<float>(count);
        float y = 30 * static_cast<float>(selected) + 5 + f.state.suggestions_scroll.offset().y;
        // The visible height is the rows plus 10 of padding, at most 336, which must match the
        // limit set on the list. With 20 unscrolled rows, row 10 ends at 305 + 30 = 335 and gets
        // its card; row 11 ends at 365 and gets none.
        if (y < 0 || y + 30 > std::min(30 * n + 10, 336.f))
            return std::nullopt;
        // The carrier is 366 wide: the card's greatest width of 360 and a gap of 6 to the popover.
        // A description that needs more than that is cut to one line.
        return ui::div()
            .absolute()
            .left(ui::percent(100))
            .top(ui::px(y))
            .w(ui::px(366))
            .pl(ui::px(6))
            .flex_row()
            .items_start()
            .child(style::card(f.t, 7, style::Edge::strong)
                       .id("composer-suggestion-detail")
                       .max_w(ui::px(360))
                       .min_w(ui::px(0))
                       .px_(ui::px(10))
                       .py(ui::px(4))
                       .bg(f.t.surface)
                       .shadow(controls::pop_shadow())
                       .text_size(f.sz(14))
                       .text_color(f.t.text)
                       .truncate()
                       .child(detail))
            .take();
    }

    // The popover of completions above the field, with the selected command's description beside it.
    std::optional<ui::AnyElement> suggestions_popover(Composer& composer, Frame& f)
    {
        // Builds the list above the field and keeps its scroll position between frames in the
        // frame's state. None is returned when there is nothing to suggest, and main_row then
        // leaves out the extra box.
        auto& st = f.state;
        auto const& list = f.services.composer_record().composer().suggestions;
        std::size_t selected = f.services.composer_record().suggest().selected;
        if (list.empty()) {
            // The scroll is reset only in the first frame after the list went away, so that the
            // next list opens at its top.
            if (std::exchange(st.suggestions_shown, std::nullopt))
                st.suggestions_scroll.reset();
            return std::nullopt;
        }
        // The selection is scrolled into view only when it or the number of rows has changed.
        // Doing so in each frame would undo the user's own scrolling.
        std::pair<std::size_t, std::size_t> shown { selected, list.size() };
        if (st.suggestions_shown != shown) {
            st.suggestions_shown = shown;
            st.suggestions_scroll.scroll_to_item(selected);
        }
        // The first row decides for the whole list, so a list must hold files only or commands
        // only. It sets the look of the rows, the width of the panel and whether a detail card may
        // appear.
        bool files = list.front().kind == suggest::Kind::file;
        // Of the 336 pixels 10 are padding, which leaves 326: ten whole rows of 30 and most of an
        // eleventh, a hint that the list goes on.
        auto rows = ui::div()
                        .id("composer-suggestions-list")
                        .flex_col()
                        .max_h(ui::px(336))
                        .p(ui::px(5))
                        .overflow_y_scroll()
                        .track_scroll(st.suggestions_scroll);
        for (std::size_t i = 0; i < list.size(); ++i)
            rows.child(suggestion_row(composer, f, i, list[i], selected, files));
        auto panel = controls::popover_panel("composer-suggestions", f.t)
                         .w(ui::px(files ? 360 : 260))
                         .overflow_hidden()
                         .child(rows.take());
        // Placed against the nearest relative box, the one main_row puts around the field: its
        // bottom edge lies 6 pixels above that box and it grows upwards.
        auto anchor = ui::div()
                          .absolute()
                          .bottom(ui::percent(100))
                          .mb(ui::px(6))
                          .left(ui::px(28))
                          .child(panel.take());
        // The detail card is added to the anchor and not to the panel, which clips what reaches
        // beyond it. The bounds are checked because the selection is kept apart from the list and
        // is used as an index here.
        if (!files && selected < list.size() && !list[selected].detail.empty())
            if (auto detail = suggestion_detail(f, list.size(), selected, list[selected].detail))
                anchor.child(std::move(*detail));
        return anchor.take();
    }

}

namespace {

    // The card around the composer, outlined while it holds the focus; files dropped on it are
    // attached.
    ui::Div composer_card(Frame& f, ui::Entity<text_field::TextField> const& field)
    {
        // The focus is asked of the text field itself, so pressing keys in a picker or a card does
        // not light the outline.
        bool focused = field.read(f.cx).focus_handle.is_focused(f.window);
        auto card = ui::div()
                        .id("composer-card")
                        .flex_col()
                        .px_(ui::px(7))
                        .py(ui::px(6.5f))
                        .rounded(12)
                        .bg(f.t.surface)
                        .border(1)
                        .border_color(focused ? f.t.text_faint.opacity(0.6f) : f.t.border_strong);
        // The soft shadow is for light themes; a dark one sets the card off by its border and
        // surface alone.
        if (!f.t.dark)
            card.shadow({ { { 0, 1 }, 3, 0, ui::black().opacity(0.04f) },
                { { 0, 4 }, 16, 0, ui::black().opacity(0.04f) } });
        // This border replaces the usual one only while a drag is over the card, to show that a
        // drop will be taken.
        ui::Decoration drag;
        drag.border_color = f.t.accent;
        card.drag_over(drag);
        // Dropped files go one by one through the same command as chosen ones, in the order given.
        card.on_drop_files(
            [link = f.link](std::vector<std::string> const& paths, ui::Window& w, ui::App& app) {
                (void)link.update(app, [&](Services& root, RootCx& cx) {
                    for (auto const& p : paths)
                        root.dispatch(model::Command::AttachFile { base::text::lossy_utf8(p) },
                            Feedback::silent(), w, cx);
                });
            });
        return card;
    }

    // Add files, the field (with its suggestions above it), Send or Stop, and Dictate.
    ui::AnyElement main_row(Composer& composer, Frame& f, ui::Entity<text_field::TextField> const& text)
    {
        auto const& m = f.services.model();
        bool empty = m.composer().text.empty() && m.composer().attachments.empty();
        bool running = m.stop_target().has_value();
        // Sending is off when there is nothing to send and nothing to stop, or when there is
        // neither an active session nor a client to start one with. The second case holds even
        // with text typed.
        bool disabled = (empty && !running) || (!m.active_session_id() && !f.services.client());
        auto attach = card_button(f, "attach", "Add files or photos")
                          .child(icons::icon(icons::Icon::Plus, f.t.text, 17));
        // Only an active recording lights the microphone; a transcription still running after it
        // leaves the button at "Dictate".
        bool dictating = f.services.dictation_state().active;
        auto dictate = card_button(f, "dictation", dictating ? "Stop dictation" : "Dictate");
        if (dictating)
            dictate.bg(f.t.accent_soft);
        dictate.child(icons::icon(icons::Icon::Mic, dictating ? f.t.accent : f.t.text, 17));

        auto field = field_wrapper(f, text);
        // The popover cannot be a child of the field's wrapper, which scrolls and would cut it
        // off, so both go into a new relative box. That box repeats the growth and the zero
        // minimum width, so the field keeps its width when suggestions appear.
        ui::AnyElement field_box = std::move(field);
        if (auto popover = suggestions_popover(composer, f))
            field_box = ui::div()
                            .flex_1()
                            .min_w(ui::px(0))
                            .relative()
                            .child(std::move(field_box))
                            .child(std::move(*popover))
                            .take();
        // Aligned at the end, the buttons stay beside the last line as the field grows upwards.
        return ui::div()
            .flex_row()
            .items_end()
            .gap(ui::px(8))
            .child(control(std::move(attach), f, "attach", "button", "Add files or photos", 600,
                [](Services& root, ui::Window& w, RootCx& cx) { choose_files(root, w, cx); }))
            .child(std::move(field_box))
            .child(ui::div()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(ui::px(4))
                       .child(send_or_stop(f, composer.sending(), running, empty, disabled))
                       .child(control(std::move(dictate), f, "dictation", "button",
                           dictating ? "Stop dictation" : "Dictate", 600,
                           command(model::Command::ToggleDictation {}))))
            .take();
    }

}

ui::AnyElement Composer::render(Frame& f, ComposerAround const& around)
{
    auto const& m = f.services.composer_record();
    // The field is read without a check, so frame_start must have made it before the first render.
    auto const& field = *m_field;
    auto card = composer_card(f, field);
    // The bar stays after the recording has ended for as long as a transcription runs.
    if (f.services.dictation_state().active || f.services.dictation_state().transcribing)
        card.child(dictation_bar(f));
    if (!m.composer().attachments.empty())
        card.child(attachment_row(f));
    card.child(main_row(*this, f, field));
    // The toolbar is built before the pill, although the pill is placed first in the column. Both
    // callbacks run once in each render, and the toolbar's comes after the card has been built.
    auto tools = around.toolbar();
    auto column = ui::div().flex_col().w_full().max_w(ui::px(816)).px_(ui::px(24));
    if (auto pill = around.background_pill())
        column.child(ui::div().flex_row().pb(ui::px(8)).child(std::move(*pill)));
    column.child(card.take()).child(std::move(tools));
    // The outer row keeps its height when the window is short and centres the column, which stops
    // widening at 816 pixels.
    return ui::div()
        .id("composer-block")
        .flex_row()
        .flex_none()
        .justify_center()
        .pt(ui::px(8))
        .child(column.take())
        .take();
}

}
