// The first-run intro as the frame drives it: the stage it is at, the screen that replaces the
// window while it plays (with its skip control), and the layer it leaves over the window. The
// animated scene is the intro's own (app/keys); until it lands the screen shows its texts still.

#include <app/views/regions.hpp>
#include <app/views/state.hpp>

#include <ui/animation.hpp>
#include <ui/executor.hpp>

#include <chrono>

namespace views {

namespace {

constexpr char const* wordmark = "velquin";
constexpr char const* tagline = "The right model for each task.";
constexpr char const* closing = "The Quorim picks each step\u2019s model.";
// "{}. {} {}" of the three; written out whole, since g++ 12 warns falsely on the joined strings.
constexpr char const* group_label = "velquin. The right model for each task. The Quorim picks each step\u2019s model.";

// After `seconds`, moves a run of the intro from `from` to `to`; a stale or released run does nothing.
ui::Task<void> advance_later(RootRef self, ui::App& app, std::uint64_t run, float seconds, std::uint32_t from, std::uint32_t to)
{
    co_await ui::timer(std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(seconds)));
    (void)self.update(app, [&](Root& root, RootCx& cx) {
        auto& intro = state(root).intro;
        if (intro.run != run || intro.stage != from)
            return;
        intro.stage = to;
        if (to == 3)
            intro.timer = cx.spawn(advance_later(self, app, run, intro.leave, 3, 4));
        if (to == 4) {
            root.intro = false;
            root.model.intro.playing = false;
            root.snapshot_stale = true;
        }
        cx.notify();
    });
}

ui::AnyElement scene(Frame& f)
{
    float k = f.t.font_size / 15;
    return ui::div()
        .flex_col()
        .items_center()
        .gap(ui::px(8))
        .child(icons::icon(icons::Icon::BrandMark, f.t.accent, 88))
        .child(ui::div().text_size(ui::px(38 * k)).font_weight(600).text_color(f.t.text).child(wordmark))
        .child(ui::div().text_size(ui::px(16 * k)).text_color(f.t.text_muted).child(tagline))
        .child(ui::div().mt(ui::px(28)).text_size(ui::px(13 * k)).text_color(f.t.text_faint).child(closing))
        .take();
}

}

void start_intro(Frame& f)
{
    auto& intro = f.state.intro;
    auto& m = f.root.model;
    intro.stage = 1;
    intro.calm = m.intro.calm;
    ++intro.run;
    m.intro.playing = true;
    if (!m.intro.seen) {
        m.intro.seen = true;
        f.root.save();
    }
    intro.timer = f.cx.spawn(advance_later(f.self, f.cx.app(), intro.run, intro.calm ? 2.8f : 4.8f, 1, 3));
    // The play timer hands over to the leave of its variant.
    intro.leave = intro.calm ? 0.35f : 0.7f;
}

void skip_intro(Root& root, ui::Window&, RootCx& cx)
{
    auto& intro = state(root).intro;
    if (intro.stage > 2)
        return;
    intro.stage = 3;
    intro.leave = 0.2f;
    intro.timer = cx.spawn(advance_later(cx.weak_entity(), cx.app(), intro.run, intro.leave, 3, 4));
    cx.notify();
}

ui::Div intro_screen(Frame& f)
{
    auto& r = f.root;
    if (!r.focus_handle.is_focused(f.window))
        f.window.focus(r.focus_handle);
    std::string id = f.state.intro.calm ? "intro-calm" : f.state.intro.stage == 1 ? "intro-play" : "intro-hold";
    auto layer = ui::div().id(id).absolute().top(ui::px(0)).left(ui::px(0)).size_full().flex().items_center().justify_center().child(scene(f));
    auto skip = ui::div()
                    .id("intro-skip")
                    .absolute()
                    .right(ui::px(20))
                    .bottom(ui::px(18))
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
    auto intro = ui::div()
                     .id("intro")
                     .relative()
                     .size_full()
                     .on_mouse_down(ui::MouseButton::Left, on_press_down(f.self, skip_intro))
                     .child(layer.take())
                     .child(control(std::move(skip), f, "intro-skip", "button", "Skip the intro", 400, skip_intro));
    auto screen = ui::div()
                      .id("intro-screen")
                      .size_full()
                      .bg(f.t.bg)
                      .text_color(f.t.text)
                      .font_family(std::string(f.t.fonts.ui))
                      .track_focus(r.focus_handle)
                      .on_key_down([self = f.self](ui::KeyDownEvent const&, ui::Window& w, ui::App& app) {
                          app.stop_propagation();
                          (void)self.update(app, [&](Root& root, RootCx& cx) { skip_intro(root, w, cx); });
                      })
                      .child(labelled(std::move(intro), f, "intro", "group", group_label));
    return screen;
}

ui::AnyElement intro_leave(Frame& f)
{
    auto duration = std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(f.state.intro.leave));
    auto bg = f.t.bg;
    // Opaque for the first 40 %, then the window shows through.
    return ui::with_animation("intro-leave-" + std::to_string(f.state.intro.run), { duration, ui::linear, true },
        [bg](float x) -> ui::AnyElement {
            float fade = x < 0.4f ? 0.f : ui::ease_in_out((x - 0.4f) / 0.6f);
            return ui::div().id("intro-leave").absolute().top(ui::px(0)).left(ui::px(0)).size_full().bg(bg).opacity(1 - fade).occlude().take();
        });
}

}
