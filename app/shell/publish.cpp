// After every change: derived state and side effects brought into step with the view model.

#include <app/frame/state.hpp>
#include <app/model/viewmodel.hpp>
#include <app/shell/root.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr char const* reply_placeholder = "Reply to Velquin\u2026";
constexpr char const* start_placeholder = "Describe a task or ask a question";

// Publishes again a few times after an inhibitor started, so that one ended at once is seen
// whether or not anything else happens meanwhile.
ui::Task<void> look_at_keep_awake_later(RootRef root, ui::WindowHandle window)
{
    using namespace std::chrono_literals;
    for (auto pause : { 300ms, 700ms, 2000ms }) {
        co_await ui::timer(pause);
        bool gone = !window.update([&](ui::Window& w, ui::App& cx) {
            (void)root.update(cx, [&](Root& r, RootCx& rcx) {
                if (r.keep_awake.poll())
                    r.publish(w, rcx);
            });
        });
        if (gone)
            co_return;
    }
}

}

void Root::publish(ui::Window& window, RootCx& cx)
{
    // The active session's changes whether or not the pane is open; the git status while it is.
    changes.refresh_diff(*this);
    if (window_state().panes().right == model::Pane::diff)
        changes.refresh_git_when_moved(*this);
    plugins.publish(*this);
    dictation.publish(*this, window);
    follow_file_pane();
    // The rail shows the branch too: its git status comes before its data.
    if (window_state().panes().rail && client())
        changes.refresh_git_when_moved(*this);
    // A new folder's rail lists its connectors too.
    // A catalogue load asks for the statuses too, and the servers kept off may be switched off again.
    bool catalogue = plugins.take_catalogue_load();
    if (catalogue)
        mcp.forget_switched_off();
    if (rail.publish(*this) || catalogue)
        mcp.load(*this);
    memory.publish(*this);
    palette.follow(*this);

    // The composer's placeholder, and its field told when the model changed the text itself.
    char const* placeholder = (!active_session().transcript().empty() || model().stop_target().has_value())
        ? reply_placeholder
        : start_placeholder;
    if (composer.placeholder() != placeholder)
        composer.set_placeholder(placeholder);
    composer.publish(*this, cx);

    // Keep-awake while any turn runs and the setting is on.
    bool running = std::any_of(session_list().sessions().begin(), session_list().sessions().end(),
        [](auto const& s) { return s.running; });
    if (choices().settings().user.keep_awake && running) {
        if (!keep_awake.started()) {
            keep_awake.hold();
            // An inhibitor that cannot hold ends at once: looked at again a moment later.
            keep_awake_check = cx.spawn(look_at_keep_awake_later(cx.weak_entity(), window.handle()));
        }
        (void)keep_awake.poll();
        // Said only while an inhibitor holds.
        window_state().set_keep_awake({}, keep_awake.holding());
    } else {
        window_state().set_keep_awake({}, false);
        if (keep_awake.started())
            keep_awake.release();
    }

    mark_snapshot_stale();
    window.refresh();
    cx.notify();
}

void Root::fresh_snapshot()
{
    // Frames are drawn without a change of the model: their summary is read afresh every time.
    auto drawn = view() ? view()->stats->perf() : perf::Perf {};
    if (!take_snapshot_stale() && drawn == window_state().perf())
        return;
    window_state().set_perf({}, drawn);
    window_state().set_terminal({}, terminals.text(*this));
    auto state = model().snapshot();
    // The rooms write their own keys into the places the view model holds for them.
    auto& o = state.as_object();
    plugins.write_snapshot(o);
    mcp.write_snapshot(o);
    remote.write_snapshot(o);
    providers.write_snapshot(o);
    palette.write_snapshot(o);
    history.write_snapshot(o);
    memory.write_snapshot(o);
    schedules.write_snapshot(o);
    tabs.write_snapshot(o);
    updates.write_snapshot(o);
    dictation.write_snapshot(o);
    automation_state->replace(std::move(state));
}
