// To the right of the main column: the read-only split view of another session, the session
// rail when it has room, and the one right-hand pane by name, with the plan pane and the
// browser's placeholder drawn here.

#include <app/frame/state.hpp>
#include <app/model/viewmodel.hpp>
#include <app/views/overlays/overlays.hpp>
#include <app/views/regions.hpp>

#include <app/conversation/attach.hpp>
#include <app/conversation/handlers.hpp>
#include <app/conversation/live.hpp>
#include <app/conversation/transcript.hpp>
#include <app/frame/pane.hpp>
#include <app/markdown/blocks.hpp>
#include <app/markdown/renderer.hpp>
#include <app/model/active_copies.hpp>
#include <app/model/active_session.hpp>
#include <app/model/resize.hpp>
#include <app/model/session_list.hpp>
#include <app/model/texts.hpp>
#include <app/model/window_state.hpp>

namespace views {

namespace {

    // The conversation's builders, with which the subagent's view draws its messages.
    struct Conversation final : tasks::Conversation {
        // Held by reference: side_panes builds this adapter on the stack around one render call,
        // so nothing may keep it past that call.
        Rooms& r;
        explicit Conversation(Rooms& root)
            : r(root)
        {
        }
        ui::AnyElement thinking(Frame& f, model::Message const& m, std::size_t part, bool live) override
        {
            return r.transcript.thinking(f, m, part, live);
        }
        ui::AnyElement steps(
            Frame& f, std::span<model::Message const> messages, std::span<Place const> run) override
        {
            return r.transcript.tools(f, messages, std::nullopt, run);
        }
        ui::AnyElement todo(Frame& f, model::ToolPart const& call) override
        {
            // The card takes a whole message part, so the call is wrapped in one first.
            return conversation::todo_card(model::Part { call }, f.t);
        }
        std::optional<ui::AnyElement> files(Frame& f, model::Message const& m) override
        {
            return conversation::sent_files(f, m.id, m.parts);
        }
        ui::AnyElement spinner(Frame& f, std::string id) override
        {
            return conversation::spinner(std::move(id), f.t, f.cx.app().now());
        }
    };

    // Whether anything covers the browser's page: the window never draws over a native page, so
    // it hides while a dialog, a popover, a menu, an inline edit or a pane drag is open.
    bool page_covered(Frame& f)
    {
        auto const& r = f.rooms;
        // A new layer that can open over the browser needs its own term here; without one the
        // native page would stay on top of it.
        return any_overlay_open(r) || r.lightbox.is_open() || r.overlays().popover() != Popover::none
            || r.sidebar.popover_open() || r.sidebar.holds_input() || r.sidebar.rename_field().has_value()
            || f.state.resizing.has_value();
    }

    ui::AnyElement one_line(Frame& f, std::string text)
    {
        // A zero minimum width lets the line shrink below its text's width. Without it a long tool
        // target would push the column wider instead of being cut.
        return ui::div()
            .w_full()
            .min_w(ui::px(0))
            .truncate()
            .text_size(f.sz(12.5f))
            .text_color(f.t.text_muted)
            .child(std::move(text))
            .take();
    }

    // A prompt in the split view: its files, then its text in a bubble.
    std::optional<ui::AnyElement> split_prompt(Frame& f, model::Message const& m)
    {
        auto column = ui::div().flex_col().items_end().gap(ui::px(8)).w_full();
        // Notes that a part went into the bubble, so a prompt made of files alone gets no empty
        // bubble under them.
        bool any_text = false;
        auto bubble = ui::div()
                          .flex_col()
                          .gap(ui::px(6))
                          .max_w(ui::percent(85))
                          .px_(ui::px(14))
                          .py(ui::px(8))
                          .rounded(16)
                          .bg(f.t.warm_border);
        auto files = conversation::sent_files(f, m.id, m.parts);
        bool any_file = files.has_value();
        if (files)
            column.child(std::move(*files));
        // File parts are passed over because sent_files has already drawn them above the bubble;
        // the other parts go in as their display text, in message order.
        for (auto const& part : m.parts)
            if (!part.as<model::FilePart>()) {
                bubble.child(ui::text(part.display()));
                any_text = true;
            }
        if (any_text)
            column.child(ui::div().flex_row().w_full().justify_end().child(bubble.take()));
        // With neither files nor text the caller gets nothing and adds no child, so the transcript
        // shows no blank gap for this message.
        if (!any_file && !any_text)
            return std::nullopt;
        return column.take();
    }

    // Draws one message in short form: text in full, reasoning and tool calls as single lines. The
    // previous map is the parse cache of the last draw, which split_view has already taken out of
    // the state; what is still in use moves back into st.split_markdown here.
    std::optional<ui::AnyElement> split_message(Frame& f, model::Message const& m,
        std::map<std::string, std::pair<std::string, std::shared_ptr<markdown::Blocks const>>, std::less<>>&
            previous)
    {
        if (m.role == "user")
            return split_prompt(f, m);
        auto& st = f.state;
        std::vector<ui::AnyElement> items;
        // One renderer for the message, as in the transcript: its code cards are counted across its
        // text parts, which is how the copy command finds them.
        markdown::Renderer renderer(m.id, f.t, conversation::message_handlers(f.link));
        for (std::size_t i = 0; i < m.parts.size(); ++i) {
            auto const& part = m.parts[i];
            if (auto const* text = part.as<model::TextPart>()) {
                // The message id and the part's index: the second part of msg_1 is "msg_1:1". The
                // index counts parts of other kinds too, so it matches the position in m.parts.
                auto key = m.id + ":" + std::to_string(i);
                std::shared_ptr<markdown::Blocks const> blocks;
                // The source text is kept beside its parse and compared in full. A part that grew
                // since the last draw fails the test and is parsed again, while finished ones
                // reuse their blocks.
                if (auto old = previous.find(key); old != previous.end() && old->second.first == text->text)
                    blocks = old->second.second;
                else
                    blocks = std::make_shared<markdown::Blocks const>(markdown::parse(text->text));
                // Stored for reused and fresh parses alike, because the state's map starts empty
                // on each draw. Leaving out the reused ones would make the next draw parse them
                // again.
                st.split_markdown.insert_or_assign(key, std::make_pair(text->text, blocks));
                items.push_back(renderer.blocks(*blocks));
            } else if (part.as<model::ReasoningPart>())
                items.push_back(one_line(f, part.thinking_label(false)));
            else if (auto const* tool = part.as<model::ToolPart>()) {
                // A status other than completed or error falls through to the ellipsis, so a call
                // that has not ended reads as still going.
                char const* mark = tool->status == "completed" ? "✓" : tool->status == "error" ? "✕" : "…";
                items.push_back(one_line(f,
                    std::string(mark) + " " + model::tool_verb(tool->tool) + " "
                        + model::tool_target(tool->tool, tool->input, tool->title, f.rooms.project_dir())));
            }
        }
        // Files are gathered after the loop, so they stand below the text and tool lines wherever
        // their parts came in the message.
        if (auto files = conversation::sent_files(f, m.id, m.parts))
            items.push_back(std::move(*files));
        // A message whose parts are of none of the kinds handled above, and which has no files,
        // leaves no empty slot in the column.
        if (items.empty())
            return std::nullopt;
        return ui::div()
            .flex_col()
            .w_full()
            .min_w(ui::px(0))
            .gap(ui::px(10))
            .children(std::move(items))
            .take();
    }

    ui::AnyElement plan_pane(Frame& f)
    {
        auto& r = f.rooms;
        // The header needs to know just whether a request is waiting, so the pointer is tested and
        // not kept.
        bool pending = r.model().pending_plan_request() != nullptr;
        auto header = pane_header(f.t, ui::rems(0.5f), ui::rems(0.75f))
                          .text_size(f.sz(12.5f))
                          .child(ui::div().font_weight(500).child("Plan"))
                          .child(ui::div()
                                     .flex_1()
                                     .min_w(ui::px(0))
                                     .truncate()
                                     .text_size(f.sz(11))
                                     .text_color(f.t.text_muted)
                                     .child(pending ? "Waiting for approval" : ""))
                          .child(ui::div()
                                     .id("plan-pane-close")
                                     .px_(ui::px(6))
                                     .rounded(6)
                                     .text_color(f.t.text_muted)
                                     .cursor(ui::CursorStyle::PointingHand)
                                     .hover_bg(f.t.hover)
                                     .hover_text(f.t.text)
                                     .child("✕")
                                     .on_click(on_click(f.link, [](Rooms& root, ui::Window& w, RootCx& cx) {
                                         // The pane is closed before publishing, so what is
                                         // published already has it gone.
                                         views::close_pane(root, w, cx);
                                         root.publish(w, cx);
                                     })));
        // The zero minimum height lets the body be shorter than a long plan, so the plan scrolls
        // inside it instead of stretching the pane past the window.
        auto body
            = ui::div().id("plan-pane-body").flex_1().min_h(ui::px(0)).overflow_y_scroll().p(ui::rems(0.75f));
        // A missing plan and an empty one both show the hint. The test for a missing one comes
        // first because the text is read through it.
        if (!r.active_copies().plan() || r.active_copies().plan()->text.empty())
            body.child(
                ui::div()
                    .text_size(f.sz(12))
                    .text_color(f.t.text_muted)
                    .child("No plan yet. Pick the plan agent and ask for a change; its plan shows here."));
        else {
            // extract takes the entry out of the map so that its cache can be moved and updated
            // without a copy. On the first draw there is no entry, and an empty cache starts
            // instead.
            auto entry = f.state.markdown.extract("plan-pane");
            markdown::Incremental cache = entry ? std::move(entry.mapped()) : markdown::Incremental {};
            // The update has to come before rendering, since the renderer draws what the cache
            // holds and would otherwise show the plan as it was at the last draw.
            cache.update(r.active_copies().plan()->text);
            markdown::Renderer renderer("plan-pane-md", f.t, conversation::plan_handlers(f.link));
            body.child(renderer.blocks(cache));
            // The cache goes back after the renderer has read it; moved any earlier, the renderer
            // would be given an emptied one. If it were not put back, the next draw would start
            // over.
            f.state.markdown.insert_or_assign("plan-pane", std::move(cache));
        }
        float width = views::shown_width(r, resize::Resizing::of_pane(model::Pane::plan));
        return ui::div()
            .id("plan-pane")
            .flex_col()
            .flex_none()
            .w(ui::px(width))
            .h_full()
            .border_l(1)
            .border_color(f.t.border)
            .bg(f.t.surface)
            .child(header.take())
            .child(body.take())
            .take();
    }

}

namespace {

    // The split session's dot, title and state, with its close; a press opens the session.
    ui::AnyElement split_header(Frame& f, std::string const& id, std::string const& title, bool running)
    {
        // The whole header is one press target that opens the session, with the close mark nested
        // inside it as a second target.
        return pane_header(f.t, ui::rems(0.5f), ui::rems(0.75f))
            .id("split-header")
            .cursor(ui::CursorStyle::PointingHand)
            .hover_bg(f.t.hover)
            .on_click(on_click(f.link, command(model::Command::SelectSession { id })))
            .child(ui::div().size(ui::px(7)).flex_none().rounded_full().bg(
                running ? f.t.accent : f.t.border_strong))
            .child(ui::div().flex_1().min_w(ui::px(0)).truncate().text_size(f.sz(13)).font_weight(500).child(
                title))
            .child(ui::div()
                       .flex_none()
                       .text_size(f.sz(11))
                       .text_color(f.t.text_faint)
                       .child(running ? "Working…" : "Read-only"))
            .child(ui::div()
                       .id("split-close")
                       .flex()
                       .flex_none()
                       .items_center()
                       .justify_center()
                       .size(ui::px(24))
                       .rounded(6)
                       .text_color(f.t.text_muted)
                       .hover_bg(f.t.surface_muted)
                       .hover_text(f.t.text)
                       .child("×")
                       .on_click([self = f.link](ui::ClickEvent const&, ui::Window& w, ui::App& app) {
                           // The close mark lies inside the header, whose own press selects the
                           // session. Without this stop, closing the split would open that session
                           // as well.
                           app.stop_propagation();
                           (void)update_rooms(self, app, [&](Rooms& root, RootCx& cx) {
                               root.dispatch(model::Command::CloseSplit {}, Feedback::silent(), w, cx);
                           });
                       }))
            .take();
    }

}

// Draws the side session's header and transcript, or returns nothing when no side session is set
// or when it is docked. It reads the scroll position and the parse cache from the frame's state,
// and updates both as it draws.
std::optional<ui::AnyElement> split_view(Frame& f)
{
    auto& r = f.rooms;
    auto const& split = r.active_session().split();
    if (!split.side_id || split.docked)
        return std::nullopt;
    auto const& id = *split.side_id;
    // The list may hold no row for this session. The title then falls back to the same words an
    // untitled session gets, and the session counts as not running.
    auto const* row = r.session_list().row(id);
    std::string title = row && !row->title.empty() ? row->title : "New session";
    bool running = row && row->running;

    auto& st = f.state;
    // Session id and message count together decide when to jump to the end. Going from 4 messages
    // to 5, or to another session, scrolls down; text growing inside the last message leaves the
    // count alone, and with it the reader's place.
    std::pair<std::string, std::size_t> key { id, split.transcript.size() };
    if (st.split_key != key) {
        st.split_key = key;
        st.split_scroll.scroll_to_bottom();
    }
    // Takes the last draw's parses and leaves an empty map for split_message to refill. Entries
    // for messages or sessions no longer shown are dropped with the old map at the end of this
    // call, so the cache cannot pile up.
    auto previous = std::exchange(st.split_markdown, {});
    auto transcript = ui::div()
                          .id("split-transcript")
                          .flex_col()
                          .flex_1()
                          .min_h(ui::px(0))
                          .overflow_y_scroll()
                          .track_scroll(st.split_scroll)
                          .px_(ui::px(20))
                          .pt(ui::px(20))
                          .pb(ui::rems(1))
                          .gap(ui::px(20))
                          .line_height(1.65f);
    for (auto const& m : split.transcript)
        if (auto shown = split_message(f, m, previous))
            transcript.child(std::move(*shown));

    auto header = split_header(f, id, title, running);
    return ui::div()
        .id("split")
        .flex_col()
        .flex_1()
        .min_w(ui::px(0))
        .border_l(1)
        .border_color(f.t.border)
        .child(std::move(header))
        .child(transcript.take())
        .take();
}

// Gives the rail, if it is shown, and after it the one right-hand pane. The result is empty when
// the rail is off or has no room and no pane is chosen.
std::vector<ui::AnyElement> side_panes(Frame& f, bool rail_fits)
{
    auto& r = f.rooms;
    std::vector<ui::AnyElement> out;
    // The caller judges the room, and the user's setting is read but not changed. A rail left out
    // of a narrow window therefore returns by itself when the window grows.
    if (rail_fits && r.window_state().panes().rail)
        out.push_back(r.rail.render(f,
            { resize_handle(f, resize::Resizing::rail(), resize::Side::Left), r.changes.git_folder_current(r),
                r.transcript.created_files(r) }));
    auto pane = r.window_state().panes().right;
    // Each pane with the handle on its left edge that drags its width.
    auto framed = [&](ui::AnyElement content) { out.push_back(pane_frame(f, pane, std::move(content))); };
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // here when a pane is added.
    switch (pane) {
    case model::Pane::none:
        break;
    case model::Pane::diff:
        framed(r.changes.render(f));
        break;
    case model::Pane::file:
        framed(r.files.render(f));
        break;
    case model::Pane::terminal:
        framed(r.terminals.render(f));
        break;
    case model::Pane::tasks: {
        Conversation conversation(r);
        framed(r.tasks.render(f, conversation));
        break;
    }
    case model::Pane::plan:
        framed(plan_pane(f));
        break;
    case model::Pane::browser:
        // Whether the page may show is worked out again on each draw, so it comes back at the
        // first draw after the dialog or menu over it has closed.
        framed(r.tabs.render(f, !page_covered(f)));
        break;
    }
    // A native page does not disappear merely because its pane is no longer drawn, so the other
    // choices, no pane included, have to hide it here.
    if (pane != model::Pane::browser)
        r.tabs.hide_page();
    return out;
}

}
