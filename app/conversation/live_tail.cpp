// The last item of the transcript: the cards that wait for the user, in the order plan,
// permission, question, then, while the active session runs, the live row with the spinner, what
// the agent does now, the turn's elapsed time and the running call, which can open into its
// detail. A ticker repaints the window every 100 ms while the turn runs.

#include <app/conversation/cards.hpp>
#include <app/conversation/live.hpp>
#include <app/conversation/steps.hpp>
#include <app/conversation/transcript.hpp>

#include <app/model/active_session.hpp>
#include <app/model/clock.hpp>
#include <app/model/grouping.hpp>
#include <app/model/viewmodel.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <base/text.hpp>

#include <chrono>

namespace conversation {

namespace {

    using namespace std::chrono_literals;

    // Repaints while the active session runs; clears its own handle when it no longer does.
    ui::Task<void> live_ticker(std::optional<ui::Task<void>>& handle, RootLink root, ui::WindowHandle window)
    {
        for (;;) {
            co_await ui::timer(100ms);
            bool running = false;
            bool alive = window
                             .update([&](ui::Window& w, ui::App& cx) {
                                 auto updated = root.update(cx, [&](Services& r, RootCx&) {
                                     auto const& id = r.active_session().active_session_id();
                                     running = id && r.model().is_running(*id);
                                     if (running)
                                         w.refresh();
                                     else
                                         handle.reset();
                                 });
                                 if (!updated)
                                     running = false;
                             })
                             .has_value();
            if (!alive || !running)
                co_return;
        }
    }

    ui::AnyElement live_part(
        views::Frame& f, std::optional<ui::Task<void>>& ticker, Transcript& transcript, bool waiting)
    {
        auto const& t = f.t;
        auto const& m = f.services.model();
        auto const& id = *m.active_session_id();
        if (!ticker)
            ticker = f.cx.spawn(live_ticker(ticker, f.link, f.window.handle()));

        double now = model::now_ms();
        auto started = m.busy_since().find(id);
        double start = started != m.busy_since().end() ? started->second : now;
        auto elapsed = static_cast<std::uint64_t>(std::max(now - start, 0.0) / 1000);

        auto folder = steps_folder(f.services);
        auto label = waiting ? std::string("Waiting for you")
                             : conversation::live_label(m.transcript(), folder,
                                 m.settings().user.transcript_view != settings::TranscriptView::normal);
        auto live = waiting ? std::nullopt : live_call(m);

        auto row = ui::div()
                       .id("live-row")
                       .flex_row()
                       .items_center()
                       .gap(ui::px(8))
                       .min_h(ui::px(26))
                       .text_size(f.sz(14.5f))
                       .child(conversation::spinner("working-spinner", t, f.cx.app().now()));
        if (!label.empty())
            row.child(ui::div().min_w(ui::px(0)).truncate().text_color(t.text_muted).child(label));
        row.child(ui::div().flex_none().text_color(t.text_faint).child(model::format_elapsed(elapsed)));

        auto column = ui::div().flex_col().gap(ui::px(8));
        if (!live) {
            column.child(row.take());
            return column.take();
        }
        auto [message, index] = *live;
        auto key = steps::step_key(m.transcript()[message].id, index);
        auto const& part = m.transcript()[message].parts[index];
        auto call = steps::Call::of(part);
        bool open = false;
        if (auto stored = transcript.step_open(key))
            open = *stored;
        else if (call)
            open = call->kind() == steps::Kind::Shell || call->kind() == steps::Kind::Task;
        row.child(steps::chevron(open, t));
        row.cursor(ui::CursorStyle::PointingHand)
            .on_click(views::on_click(f.link, [&transcript, key, open](Services&, ui::Window& w, RootCx&) {
                transcript.set_step_open(key, !open);
                w.refresh();
            }));
        column.child(row.take());
        if (open && call)
            if (auto detail = transcript.step_detail(f, key, *call, folder))
                column.child(std::move(*detail));
        return column.take();
    }

}

ui::AnyElement Composer::render_tail(views::Frame& f, Transcript& transcript)
{
    auto const& model = f.services.model();
    auto plan = Cards::plan_card(*this, f);
    auto permission = Cards::permission_card(*this, f);
    auto question = Cards::question_card(*this, f);
    std::optional<ui::AnyElement> live;
    if (model.active_session_id() && model.is_running(*model.active_session_id()))
        // A plan waiting for its approval waits for the user as a permission or a question does.
        live = live_part(f, m_live_ticker, transcript,
            model.pending().plan || model.pending().permission || model.pending().question);
    // The list item around it gives the tail its column and side padding.
    auto tail = ui::div().id("turn-tail").flex_col().w_full();
    if (!plan && !permission && !question && !live)
        return tail.take();
    tail.gap(ui::px(14)).mt(ui::px(-8));
    for (auto* piece : { &plan, &permission, &question, &live })
        if (*piece)
            tail.child(std::move(**piece));
    return tail.take();
}

}
