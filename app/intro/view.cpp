// The intro as the frame draws it: a run's first frame, the screen that replaces the window while it
// plays (the scene animated, with its skip control), and the layer it leaves over the window.

#include <app/intro/intro.hpp>
#include <app/intro/scene.hpp>

#include <app/frame/frame.hpp>
#include <app/model/window_state.hpp>
#include <app/widgets/controls.hpp>

#include <ui/animation.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace intro {

namespace {

    ui::Duration seconds(float s)
    {
        return std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(s));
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
        return ease_out((x - 0.6f) / 0.4f);
    }
    float same(float x)
    {
        return x;
    }

    // The scene, animated along its timeline, or calm: its last frame faded in.
    ui::AnyElement scene_layer(views::Frame& f, std::string const& run, bool calm)
    {
        auto look = look_of(f.t, calm);
        ui::AnyElement drawn = calm ? fading("intro-calm-" + run, { seconds(0.35f), ui::ease_in_out, true },
                                   scene(look, play_seconds), same)
                                    : ui::AnyElement(ui::with_animation("intro-play-" + run,
                                        { seconds(play_seconds), ui::linear, true },
                                        [look](float x) { return scene(look, x * play_seconds); }));
        return ui::div()
            .absolute()
            .top(ui::px(0))
            .left(ui::px(0))
            .size_full()
            .flex()
            .items_center()
            .justify_center()
            .child(std::move(drawn))
            .take();
    }

    // Skip with its key. Calm, the control is there at once; else it fades in between 0.72 s and
    // 1.2 s.
    ui::AnyElement skip_button(views::Frame& f, std::string const& run, bool calm, views::Handler skip)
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
        ui::AnyElement skip_control = views::control(
            std::move(skip_row), f, "intro-skip", "button", "Skip the intro", 400, std::move(skip))
                                          .take();
        if (calm)
            return skip_control;
        return fading(
            "intro-skip-" + run, { seconds(1.2f), ui::linear, true }, std::move(skip_control), skip_opacity);
    }

}

void Intro::frame_start(views::Frame& f)
{
    if (!std::holds_alternative<Starting>(m_phase))
        return;
    m_phase = Playing {};
    auto& s = f.services;
    // Seen as soon as it starts, so that quitting during the intro does not show it again.
    if (!s.window_state().intro().seen) {
        s.window_state().intro({}).seen = true;
        s.save();
    }
    after(m_calm ? calm_play_seconds : play_seconds, &Intro::played, s, f.cx);
}

ui::Div Intro::screen(views::Frame& f)
{
    auto& focus = f.services.focus_handle();
    if (!focus.is_focused(f.window))
        f.window.focus(focus);
    auto run = std::to_string(m_run);
    views::Handler skip_it = [this](Services& s, ui::Window&, RootCx& cx) { skip(s, cx); };
    auto layer = scene_layer(f, run, m_calm);
    auto skip_control = skip_button(f, run, m_calm, skip_it);
    auto intro = ui::div()
                     .id("intro")
                     .relative()
                     .size_full()
                     .on_mouse_down(ui::MouseButton::Left, views::on_press_down(f.link, skip_it))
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
        .track_focus(focus)
        .on_key_down([this, link = f.link](ui::KeyDownEvent const& e, ui::Window&, ui::App& app) {
            // Any key skips; Enter, Space and Escape go no further, even once the intro is leaving.
            auto const& key = e.keystroke.key;
            if (key == "enter" || key == "space" || key == "escape")
                app.stop_propagation();
            (void)link.update(app, [this](Services& s, RootCx& cx) { skip(s, cx); });
        })
        .child(views::labelled(std::move(intro), f, "intro", "group", std::string(label())))
        .take();
}

ui::AnyElement Intro::leave_layer(views::Frame& f) const
{
    auto const* leave = std::get_if<Leaving>(&m_phase);
    float duration = leave ? leave->duration : skip_seconds;
    auto look = look_of(f.t, m_calm);
    return ui::with_animation("intro-leave-" + std::to_string(m_run), { seconds(duration), ui::linear, true },
        [look](float x) -> ui::AnyElement {
            // The cover stays opaque for the first 40 %, then the window shows through; the final
            // frame of the scene fades and rises over the first 45 %.
            float cover = 1 - ease_in_out((x - 0.4f) / 0.6f);
            float h = ease_in_out(x / 0.45f);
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
                           .child(scene(look, play_seconds))
                           .take())
                .take();
        });
}

}
