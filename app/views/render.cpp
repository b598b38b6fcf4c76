// The root view's frame: the prologue (bookkeeping that needs the window), the regions in
// their order of building, the root element with its window-wide actions, and the epilogue.

#include <app/conversation/attach.hpp>
#include <app/conversation/live.hpp>
#include <app/devtools/server.hpp>
#include <app/frame/state.hpp>
#include <app/model/viewmodel.hpp>
#include <app/views/devtools_tabs.hpp>
#include <app/views/handlers/handlers.hpp>
#include <app/views/overlays/overlays.hpp>
#include <app/views/regions.hpp>

#include <app/core/actions.hpp>
#include <app/keys/focus.hpp>
#include <app/model/active_session.hpp>
#include <app/model/choices.hpp>
#include <app/model/keymap.hpp>
#include <app/model/resize.hpp>
#include <app/model/window_state.hpp>
#include <app/widgets/select.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/element.hpp>
#include <ui/executor.hpp>
#include <ui/window.hpp>

#include <chrono>
#include <limits>

namespace views {

namespace {

    using namespace std::chrono_literals;

    // An idle window still sweeps: after 21 seconds the pending flag clears and the view repaints.
    ui::Task<void> sweep_later(RootLink self, ui::App& app)
    {
        co_await ui::timer(21s);
        (void)update_rooms(self, app, [](Rooms& root, RootCx& cx) {
            state(root).sweep_pending = false;
            cx.notify();
        });
    }

    // Step 4: pictures unused for more than 19 whole seconds and not drawn last frame leave the atlas.
    void sweep_pictures(Frame& f)
    {
        auto& st = f.state;
        auto now = f.cx.app().now();
        for (auto it = st.pictures.begin(); it != st.pictures.end();) {
            bool old_frame = it->second.frame + 1 < st.frame;
            bool old_time
                = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.used).count() > 19;
            if (old_frame && old_time) {
                if (it->second.picture)
                    f.window.drop_image(*it->second.picture);
                it = st.pictures.erase(it);
            } else
                ++it;
        }
        ++st.frame;
        if (!st.pictures.empty() && !st.sweep_pending) {
            st.sweep_pending = true;
            st.sweep = f.cx.spawn(sweep_later(f.link, f.cx.app()));
        }
    }

    // Step 7: whether the rail keeps the conversation at least 520 wide.
    bool rail_fits(Frame& f)
    {
        auto const& layout = f.rooms.window_state().layout();
        float sidebar
            = f.rooms.sidebar.is_open() ? resize::stored_width(layout, resize::Resizing::sidebar()) : 0;
        auto pane = f.rooms.window_state().panes().right;
        float right
            = pane == model::Pane::none ? 0 : resize::stored_width(layout, resize::Resizing::of_pane(pane));
        float rail = resize::stored_width(layout, resize::Resizing::rail());
        float width = *f.state.content_width;
        return width <= 0 || width - sidebar - right - rail >= 520;
    }

    // Step 10: the palette's hand-over, then what one of its entries left for this frame, which is
    // the session list's: the sidebar shown with its search or its folder field, or a rename.
    void palette_frame_start(Frame& f)
    {
        auto& r = f.rooms;
        auto pending = r.palette.frame_start(r, f.window, f.cx);
        if (!pending)
            return;
        using T = palette::Target;
        if (std::holds_alternative<T::SearchSessions>(pending->kind)) {
            r.sidebar.set_open(true);
            r.sidebar.open_search(r, f.window, f.cx);
        } else if (std::holds_alternative<T::OpenFolder>(pending->kind)) {
            r.sidebar.set_open(true);
            r.sidebar.start_open_folder(r, f.window, f.cx);
        } else if (auto* rename = std::get_if<T::Rename>(&pending->kind)) {
            r.sidebar.start_rename(r, rename->session_id, f.window, f.cx);
        }
    }

    // A dialog closed with another still open. One that lay under the top one leaves the keyboard
    // there, and hands the top one what it would have given back (false); the top one gives the
    // focus back as ever, to the dialog below when what it kept is gone.
    bool close_below(Frame& f, Overlay which, ui::FocusHandle& fallback)
    {
        auto& r = f.rooms;
        auto top = top_overlay(r, which);
        if (!top)
            return true;
        auto top_turn = r.overlays().opened_turn(*top);
        if (top_turn == 0 || top_turn > r.overlays().opened_turn(which)) {
            r.overlays().hand_over(which, *top);
            return false;
        }
        if (auto below = overlay_focus_target(r, *top, f.cx))
            fallback = *below;
        return true;
    }

    // One overlay's focus request: a picker's goes to its target and back to the composer, any
    // other's through the store, which keeps the focus to give back. With nothing kept (what had
    // the keyboard went before the overlay opened, as a picker's field goes when a dialog takes
    // its place), the composer takes it back.
    void settle_focus_request(Frame& f, Overlay which)
    {
        auto& r = f.rooms;
        auto request = r.overlays().take_request(which);
        if (request == FocusRequest::none)
            return;
        bool picker = which == Overlay::agent_picker || which == Overlay::model_picker;
        if (!picker) {
            auto target = request == FocusRequest::open ? overlay_focus_target(r, which, f.cx) : std::nullopt;
            auto composer = r.composer.focus_handle(f.cx.app());
            auto fallback = composer ? *composer : r.focus_handle();
            if (request == FocusRequest::close && !close_below(f, which, fallback))
                return;
            r.overlays().serve(which, request, target, fallback, f.window, r.a11y(), r.pending_focus());
        } else if (request == FocusRequest::close) {
            if (auto composer = r.composer.focus_handle(f.cx.app()))
                f.window.focus(*composer);
        } else if (auto target = overlay_focus_target(r, which, f.cx)) {
            f.window.focus(*target);
        }
    }

    // The dialog on top keeps the keyboard: when nothing holds it (the control that had it is gone,
    // as a removed plugin's row goes), the dialog's own focus takes it, so its keys (Escape) still
    // work.
    void keep_dialog_focus(Frame& f)
    {
        if (f.window.focused())
            return;
        if (auto top = top_overlay(f.rooms))
            if (auto target = overlay_focus_target(f.rooms, *top, f.cx))
                f.window.focus(*target);
    }

    // Step 10: the overlays' focus requests, the shortcuts overlay's first, then the rest in table
    // order (the palette's by its own frame step, before them).
    void settle_focus_requests(Frame& f)
    {
        settle_focus_request(f, Overlay::shortcuts);
        for (std::size_t i = 0; i < overlay_count; ++i)
            settle_focus_request(f, static_cast<Overlay>(i));
    }

    // Measures the content width while painting, for the rail's room and the panes' limits.
    ui::AnyElement measure_width(Frame& f)
    {
        auto width = f.state.content_width;
        ui::LayoutStyle fill;
        fill.position = ui::Position::Absolute;
        fill.inset = ui::Edges<ui::Length>::all(ui::px(0));
        return ui::canvas(nullptr, [width](ui::Bounds b, ui::Window&, ui::App&) {
            *width = b.size.width;
        }).style(fill);
    }

    ui::AnyElement frame_timing_badge(Frame& f)
    {
        auto perf = f.state.stats->perf();
        char text[96];
        std::snprintf(text, sizeof text, "%llu frames · p95 %.1f ms",
            static_cast<unsigned long long>(perf.frames), perf.frame_p95_ms);
        return ui::div()
            .absolute()
            .right(ui::px(8))
            .bottom(ui::px(8))
            .px_(ui::px(8))
            .py(ui::px(4))
            .rounded(6)
            .bg(f.t.surface_muted)
            .border(1)
            .border_color(f.t.border)
            .text_color(f.t.text_muted)
            .text_size(ui::px(11))
            .child(std::string(text))
            .take();
    }

    ui::AnyElement epilogue_end(Frame& f)
    {
        return perf::frame_end(f.state.stats);
    }

    // 1-12 of the prologue: the frame's clock, pictures, the composer and the focus requests, before
    // anything is built. True when the rail fits.
    bool frame_start(Frame& f)
    {
        auto& r = f.rooms;
        auto& window = f.window;
        auto& st = f.state;
        // 1-2. The running flag and the frame clock.
        bool running = r.active_session().active_session_id()
            && r.model().is_running(*r.active_session().active_session_id());
        st.stats->begin_frame(f.cx.app().now(), running);
        st.was_running = running;
        // 3. The selection across texts starts its frame: the runs painted last become its order.
        select_::begin_frame();
        // 4. Pictures.
        sweep_pictures(f);
        // 5. The browser's front tab follows the active session.
        r.tabs.follow_session(r);
        {
            DevtoolsTabs tabs(r, window, f.cx);
            r.cdp.sync(tabs);
        }
        // With the DevTools endpoint up a client soon asks for pages: the first view, whose
        // making starts WebKit, and a blank target's page are made ahead while the window is idle.
        if (static bool asked = false; !asked && cdp_server::started_url()) {
            asked = true;
            webview::linux_::prepare_view();
            webview::linux_::prepare_blank();
        }
        // 6. Relative lengths follow the user's font size.
        window.set_rem_size(f.t.font_size);
        // 7. Room for the rail.
        bool rail = rail_fits(f);
        // 8. A closed terminal that held the focus hands it to the composer.
        if (r.window_state().panes().right != model::Pane::terminal && r.terminals.is_focused(window))
            r.composer.request_focus();
        r.composer.frame_start(r, f);
        // 10-12. Focus requests, the palette's hand-over and its pending target, the keyboard
        // registry and a pending focus by id.
        palette_frame_start(f);
        settle_focus_requests(f);
        // Once the last frame's topmost dialog has closed, the focus it gave back may lie in the
        // one that was under it: it stays there.
        auto top = r.overlays().drawn_top();
        keys::frame_start(r, window, dialog_open(r) && (!top || overlay_open(r, *top)));
        keep_dialog_focus(f);
        // The side areas this frame draws, whose widths fit the window's.
        st.areas = { r.sidebar.is_open(), rail && r.window_state().panes().rail,
            r.window_state().panes().right, window.viewport_size().width };
        return rail;
    }

    ui::Div root_box(Frame& f)
    {
        return ui::div()
            .id("root")
            .flex()
            .flex_row()
            .relative()
            .size_full()
            .bg(f.t.bg)
            .text_color(f.t.text)
            .font_family(std::string(f.t.fonts.ui))
            .text_size(ui::px(f.t.font_size))
            .key_context("Root")
            .track_focus(f.rooms.focus_handle());
    }

    // The conversation's column: the update banner, the transcript or the empty state, the toast, the link's
    // confirmation, the error banner and the rewind bar above the composer.
    ui::AnyElement conversation(
        Frame& f, ui::AnyElement slot, std::optional<ui::AnyElement> toast_row, ui::AnyElement composer_block)
    {
        auto column = ui::div().id("conversation").flex_col().flex_1().min_w(ui::px(0)).h_full().relative();
        if (auto update = f.rooms.updates.banner(f))
            column.child(std::move(*update));
        column.child(std::move(slot));
        if (toast_row)
            column.child(std::move(*toast_row));
        if (auto link = link_confirm(f))
            column.child(std::move(*link));
        if (auto banner = error_banner(f))
            column.child(std::move(*banner));
        if (auto rewind = rewind_bar(f))
            column.child(std::move(*rewind));
        column.child(std::move(composer_block));
        return column.take();
    }

    // The title bar over the body: the conversation, the split view and the side panes.
    ui::AnyElement main_column(Frame& f, ui::AnyElement bar, ui::AnyElement column, bool rail)
    {
        auto body
            = ui::div().id("body").flex_row().flex_1().min_h(ui::px(0)).w_full().child(std::move(column));
        if (auto split = split_view(f))
            body.child(std::move(*split));
        for (auto& pane : side_panes(f, rail))
            body.child(std::move(pane));
        return ui::div()
            .id("main")
            .flex_col()
            .flex_1()
            .min_w(ui::px(0))
            .h_full()
            .child(std::move(bar))
            .child(body.take())
            .take();
    }

    // What the transcript's rows show of the composer's side: a prompt's file chips, a reply's
    // todo card and the live tail.
    conversation::Around transcript_around()
    {
        return {
            [](Frame& f, model::Message const& m) { return conversation::sent_files(f, m.id, m.parts); },
            [](Frame& f, model::ToolPart const& call) {
                return conversation::todo_card(model::Part { call }, f.t);
            },
            [](Frame& f) { return f.rooms.composer.render_tail(f, f.rooms.transcript); },
        };
    }

    // 16. The epilogue.
    void epilogue(Frame& f, ui::Div& root)
    {
        if (f.rooms.choices().settings().user.frame_timing)
            root.child(frame_timing_badge(f));
        // Published after every deferred overlay has listed its controls, so none lags a frame behind.
        root.child(ui::deferred(f.rooms.a11y().commit(), std::numeric_limits<int>::max()));
        root.child(epilogue_end(f));
    }

}

ui::AnyElement render(Rooms& r, ui::Window& window, RootCx& cx)
{
    auto& st = state(r);
    Frame f { r, window, cx, frame_theme(r, window, cx), cx.weak_entity(), st, r, r.link() };
    bool rail = frame_start(f);

    // 13. The first-run intro.
    r.intro.frame_start(f);
    if (r.intro.covers())
        return r.intro.screen(f).child(r.a11y().commit()).child(epilogue_end(f)).take();

    // 14. Focus tracking. While a dialog is open the composer's request waits for it to close:
    // nothing under a dialog takes the keyboard.
    auto composer_focus = r.composer.focus_handle(cx.app());
    if (!dialog_open(r) && r.composer.take_focus_request() && composer_focus)
        window.focus(*composer_focus);
    keys::track_focus(r, composer_focus, window);

    // 15. The regions, in their order of building.
    auto bar = title_bar(f);
    bool empty = shows_empty_state(r);
    if (!empty || !st.transcript.synced)
        r.transcript.sync_list(f);
    ui::AnyElement slot = empty ? empty_state(f) : r.transcript.render(f, transcript_around());
    auto composer_block = composer(f);
    auto toast_row = toast(f);

    auto root = root_box(f);
    root.child(measure_width(f));
    root.child(select_::listeners());
    if (r.sidebar.is_open())
        root.child(r.sidebar.render(f,
            { std::move(bar.theme_switch), resize_handle(f, resize::Resizing::sidebar(), resize::Side::Right),
                keymap::label_for("open_settings") }));
    auto column = conversation(f, std::move(slot), std::move(toast_row), std::move(composer_block));
    root.child(main_column(f, std::move(bar.bar), std::move(column), rail));
    for (auto& overlay : overlay_layer(f))
        root.child(std::move(overlay));
    if (r.intro.leaving())
        root.child(r.intro.leave_layer(f));
    epilogue(f, root);
    return root_listeners(r.key_actions(std::move(root), cx), f).take();
}

}
