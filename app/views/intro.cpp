// The first-run intro as the frame drives it: its timeline (a run's timers, the skip), the screen that
// replaces the window while it plays (the scene animated, with its skip control), and the layer it
// leaves over the window. The scene itself is the intro's own (app/keys/intro.*).

#include <app/frame/state.hpp>
#include <app/views/regions.hpp>

#include <ui/animation.hpp>
#include <ui/executor.hpp>

#include <chrono>
#include <memory>

namespace views {

namespace {

    ui::Duration seconds(float s)
    {
        return std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(s));
    }

    // The timers of one run: after `delay`, the action, unless the root is gone, another run started
    // or the intro is off.
    ui::Task<void> after(
        RootRef self, ui::App& app, std::uint64_t run, float delay, void (Root::*action)(RootCx&))
    {
        co_await ui::timer(seconds(delay));
        (void)self.update(app, [&](Root& root, RootCx& cx) {
            if (root.intro.run != run || root.intro.is_off())
                return;
            (root.*action)(cx);
        });
    }

    // An animation whose progress sets the opacity of one child, built once per frame.
    ui::AnyElement fading(
        std::string id, ui::Animation animation, ui::AnyElement child, float (*opacity)(float))
    {
        auto held = std::make_shared<ui::AnyElement>(std::move(child));
        return ui::with_animation(
            std::move(id), std::move(animation), [held, opacity](float x) -> ui::AnyElement {
                return ui::div().opacity(opacity(x)).child(std::move(*held)).take();
            });
    }

    float skip_opacity(float x)
    {
        return intro::ease_out((x - 0.6f) / 0.4f);
    }
    float same(float x)
    {
        return x;
    }

    void skip(Root& root, ui::Window&, RootCx& cx)
    {
        root.skip_intro(cx);
    }

}

void intro_frame_start(Frame& f)
{
    auto& r = f.root;
    if (!std::holds_alternative<intro::Starting>(r.intro.phase))
        return;
    r.intro.phase = intro::Playing {};
    // Seen as soon as it starts, so that quitting during the intro does not show it again.
    if (!r.model.intro.seen) {
        r.model.intro.seen = true;
        r.save();
    }
    r.intro_after(r.intro.calm ? intro::calm_play_seconds : intro::play_seconds, &Root::intro_played, f.cx);
}

namespace {

    // The scene, animated along its timeline, or calm: its last frame faded in.
    ui::AnyElement scene_layer(Frame& f, std::string const& run)
    {
        auto look = intro::look_of(f.t, f.root.intro.calm);
        ui::AnyElement scene = f.root.intro.calm
            ? fading("intro-calm-" + run, { seconds(0.35f), ui::ease_in_out, true },
                intro::scene(look, intro::play_seconds), same)
            : ui::AnyElement(
                ui::with_animation("intro-play-" + run, { seconds(intro::play_seconds), ui::linear, true },
                    [look](float x) { return intro::scene(look, x * intro::play_seconds); }));
        return ui::div()
            .absolute()
            .top(ui::px(0))
            .left(ui::px(0))
            .size_full()
            .flex()
            .items_center()
            .justify_center()
            .child(std::move(scene))
            .take();
    }

    // Skip with its key. Calm, the control is there at once; else it fades in between 0.72 s and
    // 1.2 s.
    ui::AnyElement skip_button(Frame& f, std::string const& run)
    {
        auto skip_row = ui::div()
                            .id("intro-skip")
                            .flex_row()
                            .items_center()
                            .gap(ui::px(8))
                            .pl(ui::px(10))
                            .pr(ui::px(6))
                            .py(ui::px(5))
                            .rounded(8)
                            .cursor(ui::CursorStyle::PointingHand)
                            .hover_bg(f.t.hover)
                            .text_size(f.sz(13))
                            .text_color(f.t.text_muted)
                            .child("Skip")
                            .child(controls::kbd("esc", f.t));
        ui::AnyElement skip_control
            = control(std::move(skip_row), f, "intro-skip", "button", "Skip the intro", 400, skip).take();
        if (f.root.intro.calm)
            return skip_control;
        return fading(
            "intro-skip-" + run, { seconds(1.2f), ui::linear, true }, std::move(skip_control), skip_opacity);
    }

}

ui::Div intro_screen(Frame& f)
{
    auto& r = f.root;
    if (!r.focus_handle.is_focused(f.window))
        f.window.focus(r.focus_handle);
    auto run = std::to_string(r.intro.run);
    auto layer = scene_layer(f, run);
    auto skip_control = skip_button(f, run);
    auto intro = ui::div()
                     .id("intro")
                     .relative()
                     .size_full()
                     .on_mouse_down(ui::MouseButton::Left, on_press_down(f.self, skip))
                     .child(std::move(layer))
                     .child(ui::div()
                                .absolute()
                                .right(ui::px(20))
                                .bottom(ui::px(18))
                                .child(std::move(skip_control))
                                .take());
    return ui::div()
        .id("intro-screen")
        .size_full()
        .bg(f.t.bg)
        .text_color(f.t.text)
        .font_family(std::string(f.t.fonts.ui))
        .track_focus(r.focus_handle)
        .on_key_down([self = f.self](ui::KeyDownEvent const& e, ui::Window&, ui::App& app) {
            // Any key skips; Enter, Space and Escape go no further, even once the intro is leaving.
            auto const& key = e.keystroke.key;
            if (key == "enter" || key == "space" || key == "escape")
                app.stop_propagation();
            (void)self.update(app, [&](Root& root, RootCx& cx) { root.skip_intro(cx); });
        })
        .child(labelled(std::move(intro), f, "intro", "group", std::string(intro::label())))
        .take();
}

ui::AnyElement intro_leave(Frame& f)
{
    auto const* leaving = std::get_if<intro::Leaving>(&f.root.intro.phase);
    float duration = leaving ? leaving->duration : intro::skip_seconds;
    auto look = intro::look_of(f.t, f.root.intro.calm);
    return ui::with_animation("intro-leave-" + std::to_string(f.root.intro.run),
        { seconds(duration), ui::linear, true }, [look](float x) -> ui::AnyElement {
            // The cover stays opaque for the first 40 %, then the window shows through; the final
            // frame of the scene fades and rises over the first 45 %.
            float cover = 1 - intro::ease_in_out((x - 0.4f) / 0.6f);
            float h = intro::ease_in_out(x / 0.45f);
            return ui::div()
                .id("intro-leave")
                .absolute()
                .top(ui::px(0))
                .left(ui::px(0))
                .size_full()
                .occlude()
                .child(ui::div()
                           .absolute()
                           .top(ui::px(0))
                           .left(ui::px(0))
                           .size_full()
                           .bg(look.background)
                           .opacity(cover)
                           .take())
                .child(ui::div()
                           .absolute()
                           .top(ui::px(look.calm ? 0 : -14 * h))
                           .left(ui::px(0))
                           .size_full()
                           .flex()
                           .items_center()
                           .justify_center()
                           .opacity(1 - h)
                           .child(intro::scene(look, intro::play_seconds))
                           .take())
                .take();
        });
}

}

void Root::play_intro(RootCx& cx)
{
    intro = intro::Intro::start(model.intro);
    snapshot_stale = true;
    cx.notify();
}

void Root::intro_after(float delay, void (Root::*action)(RootCx&), RootCx& cx)
{
    cx.spawn(views::after(cx.weak_entity(), cx.app(), intro.run, delay, action)).detach();
}

void Root::intro_played(RootCx& cx)
{
    if (!std::holds_alternative<intro::Playing>(intro.phase))
        return;
    float leave = intro.calm ? intro::calm_leave_seconds : intro::leave_seconds;
    intro.phase = intro::Leaving { leave };
    intro_after(leave, &Root::intro_left, cx);
    cx.notify();
}

void Root::intro_left(RootCx& cx)
{
    if (!std::holds_alternative<intro::Leaving>(intro.phase))
        return;
    intro.phase = intro::Off {};
    model.intro.playing = false;
    snapshot_stale = true;
    cx.notify();
}

void Root::skip_intro(RootCx& cx)
{
    if (!intro.covers())
        return;
    intro.phase = intro::Leaving { intro::skip_seconds };
    intro_after(intro::skip_seconds, &Root::intro_left, cx);
    cx.notify();
}
