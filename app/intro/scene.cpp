// The intro's scene: the stage with the icon, the emblem and its rings, the wordmark, the tagline, the
// routing rows and the closing line, each at its point of the timeline.

#include <app/intro/scene.hpp>

#include <app/widgets/icons.hpp>

#include <ui/div.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace intro {

namespace {

    constexpr std::string_view wordmark = "velquin";
    constexpr std::string_view tagline = "The right model for each task.";
    constexpr std::string_view closing = "The Quorim picks each step\u2019s model.";

    struct RouteRow {
        std::string_view step, tier;
    };
    // The rows are shown in this order, each starting 0.2 seconds after the one above it.
    constexpr RouteRow routes[] = { { "Plan", "Senior" }, { "Edit", "Mid-level" }, { "Grep", "Long tail" } };

    // The track's length in pixels. With the step's 62 and the tier's 96 it makes 412 of the
    // block's 440, which leaves 14 on each side of the track.
    constexpr float track = 254;

    // Lets each part of the timeline be written as (t - start) / duration: the value rests at 0
    // before the start and at 1 after the end.
    float clamp01(float x)
    {
        return std::clamp(x, 0.0f, 1.0f);
    }

    ui::Hsla with_alpha(ui::Hsla c, float a)
    {
        // The alpha is multiplied, not replaced: a colour at 0.5 with `a` of 0.5 ends at 0.25.
        return { c.h, c.s, c.l, c.a * a };
    }

    // `v` of 0 gives `a` and 1 gives `b`; the lights use it to pass from the resting colours to
    // the glow.
    ui::Hsla mix(ui::Hsla a, ui::Hsla b, float v)
    {
        auto rgb_a = ui::to_rgba(a), rgb_b = ui::to_rgba(b);
        auto lerp = [&](float x, float y) { return x + (y - x) * v; };
        // Mixed in RGB, so a grey border turns into the glow without passing through other hues.
        float r = lerp(rgb_a.r, rgb_b.r), g = lerp(rgb_a.g, rgb_b.g), bl = lerp(rgb_a.b, rgb_b.b);
        // Each channel becomes a byte, rounded by the added half: 0.5 * 255 + 0.5 = 128. The clamp
        // keeps a channel from spilling into its neighbour's bits.
        auto hex = (static_cast<std::uint32_t>(std::clamp(r, 0.f, 1.f) * 255 + 0.5f) << 16)
            | (static_cast<std::uint32_t>(std::clamp(g, 0.f, 1.f) * 255 + 0.5f) << 8)
            | static_cast<std::uint32_t>(std::clamp(bl, 0.f, 1.f) * 255 + 0.5f);
        auto out = ui::rgb(hex);
        // The packed number carries no alpha, so it is mixed apart and set afterwards.
        out.a = lerp(rgb_a.a, rgb_b.a);
        return out;
    }

    // A box of `size` whose centre sits at the stage's centre moved down by `dy`.
    ui::Div centred(float size, float dy = 0)
    {
        // 68 is half the stage's 136. A size of 112 starts at 68 - 56 = 12; a size above 136 gives
        // a negative offset and reaches past the stage, as the growing rings do.
        float at = 68 - size / 2;
        return ui::div()
            .absolute()
            .left(ui::px(at))
            .top(ui::px(at + dy))
            .w(ui::px(size))
            .h(ui::px(size))
            .take();
    }

    ui::Div text_line(std::string_view text, float size, ui::Hsla color, float opacity, float rise)
    {
        // The rise is a relative offset, so the line slides into place without pushing the lines
        // around it.
        return ui::div()
            .relative()
            .top(ui::px(rise))
            .opacity(opacity)
            .text_size(ui::px(size))
            .text_color(color)
            .whitespace_nowrap()
            .child(std::string(text))
            .take();
    }

}

Look look_of(theme::Theme const& t, bool calm)
{
    Look l;
    l.wordmark = t.text;
    l.tagline = t.text_muted;
    l.closing = t.text_muted;
    l.border = t.border_strong;
    l.text = t.text_muted;
    l.background = t.bg;
    l.glow = t.dark ? ui::hsla(0.31f, 0.2604f, 0.6235f, 1) : ui::hsla(0.3469f, 0.2462f, 0.3902f, 1);
    // A font size of 15 gives scale 1, and 18 gives 1.2. The scale is applied to text sizes; the
    // boxes, the track and the stage keep their pixels.
    l.scale = t.font_size / 15;
    l.calm = calm;
    return l;
}

// Starts fast and settles slowly: 0.5 already gives 1 - 0.125 = 0.875. Input outside 0 to 1 is
// clamped, so callers pass unclamped times.
float ease_out(float x)
{
    x = clamp01(x);
    return 1 - (1 - x) * (1 - x) * (1 - x);
}

// Slow at both ends, with the two halves meeting at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
float ease_in_out(float x)
{
    x = clamp01(x);
    return x < 0.5f ? 2 * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) / 2;
}

std::string_view label()
{
    // Static, so that the view returned stays valid after the call; the text is joined once.
    static std::string const text
        = std::string(wordmark) + ". " + std::string(tagline) + " " + std::string(closing);
    return text;
}

namespace {

    // The step's box, sliding in from the left as the row appears (`k`).
    ui::AnyElement step_box(std::string_view step, Look const& look, float k)
    {
        // The offset runs from -10 pixels at `k` 0 to none at 1, and being relative it does not
        // move the track beside it.
        return ui::div()
            .relative()
            .left(ui::px(-10 * (1 - k)))
            .flex_row()
            .flex_none()
            .items_center()
            .justify_center()
            .w(ui::px(62))
            .h(ui::px(26))
            .rounded(7)
            .border(1)
            .border_color(look.border)
            .text_size(ui::px(12.5f * look.scale))
            .text_color(look.text)
            .child(std::string(step))
            .take();
    }

    // The track from step to tier, lit up to `p`, with a spark at its head until the tier lights (`v`).
    ui::AnyElement route_line(Look const& look, float p, float v)
    {
        // The line is 8 pixels high and its parts share the middle at 4: the base spans 3.5 to
        // 4.5, the lit part 3 to 5 and the spark 0 to 8.
        auto line = ui::div().relative().flex_none().w(ui::px(track)).h(ui::px(8));
        line.child(ui::div()
                       .absolute()
                       .left(ui::px(0))
                       .top(ui::px(3.5f))
                       .w(ui::px(track))
                       .h(ui::px(1))
                       .bg(look.border)
                       .take());
        // Without this test the spark would already sit at the left end while the row fades in.
        if (p > 0) {
            line.child(ui::div()
                           .absolute()
                           .left(ui::px(0))
                           .top(ui::px(3))
                           .w(ui::px(track * p))
                           .h(ui::px(2))
                           .bg_gradient(with_alpha(look.glow, 0), look.glow)
                           .take());
            // The spark is 8 wide, so taking off 4 centres it on the lit part's end: at `p` 0.5 it
            // spans 123 to 131, around 127. It fades as the tier lights and is left out once `v`
            // reaches 1.
            if (v < 1)
                line.child(ui::div()
                               .absolute()
                               .left(ui::px(track * p - 4))
                               .top(ui::px(0))
                               .w(ui::px(8))
                               .h(ui::px(8))
                               .rounded_full()
                               .bg(look.glow)
                               .shadow({ { { 0, 0 }, 8, 0, with_alpha(look.glow, 0.6f) } })
                               .opacity(1 - v)
                               .take());
        }
        return line.take();
    }

    // The tier's pill, taking the glow's colour as it lights (`v`).
    ui::AnyElement tier_pill(std::string_view tier, Look const& look, float v)
    {
        // An unlit pill is already visible at 0.45 of the row's opacity, without fill; at `v` 1 it
        // is fully opaque with a faint fill of the glow.
        return ui::div()
            .flex_row()
            .flex_none()
            .items_center()
            .justify_center()
            .w(ui::px(96))
            .h(ui::px(26))
            .rounded_full()
            .border(1)
            .border_color(mix(look.border, look.glow, v))
            .bg(with_alpha(look.glow, 0.14f * v))
            .opacity(0.45f + 0.55f * v)
            .text_size(ui::px(13 * look.scale))
            .text_color(mix(look.text, look.glow, v))
            .child(std::string(tier))
            .take();
    }

    // The stage: the glow, the two rings, the icon turning into the emblem.
    ui::AnyElement stage_of(Look const& look, float t)
    {
        auto stage = ui::div().relative().flex_none().w(ui::px(136)).h(ui::px(136));
        float glow = 0.22f * ease_out((t - 0.85f) / 0.75f);
        // The disc has no fill, only its shadow shows. Its centre is the stage's: 32.8 + 70.4 / 2
        // = 68.
        stage.child(ui::div()
                        .absolute()
                        .left(ui::px(32.8f))
                        .top(ui::px(32.8f))
                        .w(ui::px(70.4f))
                        .h(ui::px(70.4f))
                        .rounded_full()
                        .shadow({ { { 0, 0 }, 48, 6, with_alpha(look.glow, glow) } })
                        .take());
        struct Ring {
            float start, opacity;
        };
        // Each ring grows from 88 to 198 pixels in 1.4 seconds while it fades, and is drawn only
        // within that time. At 1.6 seconds the first has `x` 0.5, a size of 184.25 and an opacity
        // of 0.55 * 0.25 = 0.1375.
        for (auto ring : { Ring { 0.9f, 0.55f }, Ring { 1.25f, 0.3f } }) {
            float x = clamp01((t - ring.start) / 1.4f);
            if (x <= 0 || x >= 1)
                continue;
            float d = 88 + 110 * ease_out(x);
            stage.child(centred(d)
                            .rounded_full()
                            .border(1)
                            .border_color(with_alpha(look.glow, ring.opacity * (1 - x) * (1 - x)))
                            .take());
        }
        // `a` brings the icon in until 0.55 seconds, then `b` fades it over into the emblem until
        // 1.05. At 0.8 seconds `b` is 0.5 and both are half there.
        float a = ease_out(t / 0.55f);
        float b = ease_in_out((t - 0.55f) / 0.5f);
        float icon = 112 - 10 * (1 - a);
        stage.child(centred(icon)
                        .opacity((1 - b) * a)
                        .child(icons::icon(icons::Icon::BrandMark, look.wordmark, icon))
                        .take());
        // The emblem starts growing at 0.85, before the cross-fade is over, from 61.936 to 88
        // pixels, the size at which the rings begin. Its small downward offset shrinks to nothing
        // on the way.
        float g = ease_out((t - 0.85f) / 0.75f);
        float emblem = 61.936f + 26.064f * g;
        stage.child(centred(emblem, 0.448f * (1 - g))
                        .opacity(b)
                        .child(icons::icon(icons::Icon::Quorim, look.glow, emblem))
                        .take());
        return stage.take();
    }

}

ui::AnyElement route(std::string_view step, std::string_view tier, Look const& look, float r)
{
    // `r` is the row's own time in seconds: it fades in until 0.4, the light runs from 0.3 to 1.1,
    // and the tier lights from 1.0 to 1.4, just before the light arrives. A negative `r` gives 0
    // for all three, so a row not yet due keeps its place unseen.
    float k = ease_out(r / 0.4f);
    float p = ease_in_out((r - 0.3f) / 0.8f);
    float v = ease_out((r - 1) / 0.4f);
    return ui::div()
        .flex_row()
        .items_center()
        .justify_between()
        .w_full()
        .h(ui::px(30))
        .opacity(k)
        .child(step_box(step, look, k))
        .child(route_line(look, p, v))
        .child(tier_pill(tier, look, v))
        .take();
}

// The picture depends on the look and `t` alone, so a frame may ask for any moment. Lines and rows
// not yet due are laid out at zero opacity, so nothing shifts when they appear.
ui::AnyElement scene(Look const& look, float t)
{
    // The wordmark starts at 1.05 seconds, as the emblem's cross-fade ends, and the tagline
    // follows a quarter of a second later.
    float w = ease_out((t - 1.05f) / 0.65f);
    float tag = ease_out((t - 1.3f) / 0.65f);
    auto block = ui::div().flex_col().flex_none().w(ui::px(440)).mt(ui::px(34)).gap(ui::px(0));
    // The rows start at 1.75, 1.95 and 2.15 seconds, so the last tier is fully lit at 2.15 + 1.4 =
    // 3.55.
    for (std::size_t i = 0; i < std::size(routes); ++i)
        block.child(route(routes[i].step, routes[i].tier, look, t - 1.75f - 0.2f * static_cast<float>(i)));
    // Fades in from 3.2 to 3.8 seconds, beginning while the last tier is still lighting.
    float close = ease_out((t - 3.2f) / 0.6f);

    return ui::div()
        .flex_col()
        .items_center()
        .child(stage_of(look, t))
        .child(text_line(wordmark, 38 * look.scale, look.wordmark, w, 10 * (1 - w))
                   .mt(ui::px(6))
                   .font_weight(600)
                   .take())
        .child(text_line(tagline, 16 * look.scale, look.tagline, tag, 8 * (1 - tag)))
        .child(std::move(block))
        .child(text_line(closing, 13 * look.scale, look.closing, close, 0).mt(ui::px(28)).take())
        .take();
}

}
