// The lightbox: one picture over the whole window, dimmed behind, with a bar naming it and the
// zoom steps. Drawn last, above the sidebar's overlays.

#include <app/lightbox/lightbox.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/layers.hpp>
#include <app/widgets/unshown_picture.hpp>

#include <ui/media.hpp>
#include <ui/text_element.hpp>

#include <algorithm>

namespace lightbox {

namespace {

    // A zoom or close action: nothing once the lightbox has closed.
    using Act = std::function<void(std::optional<Shown>&)>;
    // The handler keeps a reference to `shown`, which is the Lightbox's own member, so the
    // Lightbox must outlive the drawn elements and stay at the same address.
    views::Handler on_lightbox(std::optional<Shown>& shown, Act act)
    {
        return [&shown, act = std::move(act)](Services&, ui::Window& w, RootCx&) {
            // A handler belongs to the frame that drew it and can still run after another one has
            // closed the lightbox. The acts dereference without checking, so the check has to be
            // here.
            if (!shown)
                return;
            act(shown);
            // The act changes plain state, so the redraw is requested by hand.
            w.refresh();
        };
    }

    ui::Div bar_button(views::Frame& f, std::string id, std::string label, std::string name)
    {
        // The id is used twice, copied here and moved only in the last call. The label is the
        // glyph drawn; the name is the wording given to accessibility, such as "Zoom out" for "−".
        auto b = ui::div()
                     .id(id)
                     .h(ui::px(30))
                     .min_w(ui::px(32))
                     .px_(ui::px(8))
                     .rounded(7)
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .text_size(f.sz(14))
                     .text_color(ui::hsla(0, 0, 1, 0.85f))
                     .cursor(ui::CursorStyle::PointingHand)
                     .hover_bg(ui::hsla(0, 0, 1, 0.12f))
                     .child(ui::text(std::move(label)));
        return views::labelled(std::move(b), f, std::move(id), "button", std::move(name));
    }

    // Zoom out, Fit, Zoom in, the zoom's percentage, and Close.
    ui::AnyElement zoom_bar(views::Frame& f, std::optional<Shown>& shown, float z)
    {
        auto zoom = ui::div().flex_row().items_center().gap(ui::px(4));
        // Captures by reference, which holds because it is called only within this function. The
        // Act itself is moved into the handler that outlives it.
        auto button = [&](std::string id, std::string label, std::string name, Act act) {
            zoom.child(bar_button(f, std::move(id), std::move(label), std::move(name))
                           .on_click(views::on_click(f.link, on_lightbox(shown, std::move(act)))));
        };
        button("lightbox-out", "−", "Zoom out", [](auto& s) { s->zoom = zoom_out(s->zoom); });
        button("lightbox-fit", "Fit", "Zoom to fit", [](auto& s) { s->zoom = 0; });
        button("lightbox-in", "+", "Zoom in", [](auto& s) { s->zoom = zoom_in(s->zoom); });
        // A fixed width keeps the close button in place as the text changes between "Fit" and a
        // percentage.
        zoom.child(ui::div()
                       .w(ui::px(52))
                       .text_center()
                       .text_size(f.sz(12.5f))
                       .text_color(ui::hsla(0, 0, 1, 0.85f))
                       .child(ui::text(zoom_label(z))));
        button("lightbox-close", "✕", "Close the picture", [](auto& s) { s.reset(); });
        return zoom.take();
    }

    // The picture's name and the zoom bar. A press on the bar or the picture never reaches the
    // backdrop below them.
    ui::AnyElement name_bar(views::Frame& f, std::optional<Shown>& shown, std::string const& name, float z)
    {
        // flex_none holds the bar at its height when the picture below is tall. The name's min_w
        // of 0 lets it shrink and be truncated, so a long name does not push the zoom buttons out.
        return ui::div()
            .id("lightbox-bar")
            .flex_row()
            .flex_none()
            .items_center()
            .justify_between()
            .h(ui::px(52))
            .px_(ui::px(16))
            .occlude()
            .child(ui::div()
                       .flex_1()
                       .min_w(ui::px(0))
                       .truncate()
                       .text_size(f.sz(14))
                       .text_color(ui::rgb(0xffffffu))
                       .child(ui::text(name)))
            .child(zoom_bar(f, shown, z))
            .take();
    }

    // The picture at its scale, centred while it fits; a press steps the zoom.
    ui::AnyElement stage(views::Frame& f, std::optional<Shown>& shown, float width, float height)
    {
        // Needs a picture to be shown; render returns early when there is none.
        auto const& box = *shown;
        float z = box.zoom;
        // flex_none keeps the scaled size, so a picture larger than the stage overflows and
        // scrolls instead of shrinking.
        auto picture
            = ui::div().id("lightbox-image").flex_none().w(ui::px(width)).h(ui::px(height)).occlude();
        // The arrow marks the largest step, where the next press returns to fit instead of
        // enlarging.
        picture.cursor(z < 2 ? ui::CursorStyle::PointingHand : ui::CursorStyle::Arrow);
        if (box.picture.image && ui::picture_failed(*box.picture.image))
            picture.child(controls::unshown_picture(box.name, width, height, f.t).rounded(8));
        else if (box.picture.image)
            picture.child(ui::img(box.picture.image).size(ui::percent(100), ui::percent(100)));
        picture.on_click(
            views::on_click(f.link, on_lightbox(shown, [](auto& s) { s->zoom = cycle(s->zoom); })));
        picture = views::labelled(std::move(picture), f, "lightbox-image", "img", box.name);
        auto stage = ui::div().id("lightbox-stage").flex_row().flex_1().min_h(ui::px(0)).overflow_scroll();
        // Only the fit step is centred. At 100 % and 200 % the picture starts at the top left, so
        // one that overflows can be scrolled from its corner.
        if (z <= 0)
            stage.items_center().justify_center();
        return stage.child(std::move(picture)).take();
    }

}

// Drawn with the window's overlays, whether or not the sidebar is shown.
std::vector<ui::AnyElement> Lightbox::render(views::Frame& f)
{
    if (!m_shown)
        return {};
    auto const& box = *m_shown;
    auto vp = f.window.viewport_size();
    // A picture of unknown size is laid out as if it were as large as the viewport. In a 1280 by
    // 820 window at 200 % it is drawn 2560 by 1640; a known 800 by 600 picture becomes 1600 by
    // 1200.
    float w = box.size_known ? box.natural_width : vp.width;
    float h = box.size_known ? box.natural_height : vp.height;
    float scale = scale_of(box.zoom, w, h, vp.width, vp.height);
    // A picture that cannot be shown keeps a card's size at every zoom, whatever size it claimed.
    if (box.picture.image && ui::picture_failed(*box.picture.image))
        w = std::min(420.f, vp.width), h = std::min(260.f, vp.height), scale = 1;
    auto shade = ui::div()
                     .id("lightbox-backdrop")
                     .absolute()
                     .left(ui::px(0))
                     .top(ui::px(0))
                     .w(ui::px(vp.width))
                     .h(ui::px(vp.height))
                     .bg(ui::hsla(0, 0, 0, 0.86f))
                     .occlude();
    // Closes on the press itself, without waiting for the release.
    shade.on_mouse_down(
        ui::MouseButton::Left, views::on_outside(f.link, on_lightbox(m_shown, [](auto& s) { s.reset(); })));
    auto bar = name_bar(f, m_shown, box.name, box.zoom);
    // Covers the whole viewport like the shade but does not occlude, so a press beside the picture
    // falls through to the shade and closes the lightbox. Only the bar and the picture stop
    // presses.
    auto panel = ui::div()
                     .id("lightbox")
                     .absolute()
                     .left(ui::px(0))
                     .top(ui::px(0))
                     .w(ui::px(vp.width))
                     .h(ui::px(vp.height))
                     .flex_col()
                     .child(std::move(bar))
                     .child(stage(f, m_shown, w * scale, h * scale));
    std::vector<ui::AnyElement> out;
    out.push_back(ui::deferred(std::move(shade), views::lightbox_priority).window_fixed());
    // One priority above the shade, so the panel is drawn over it; at the same level the order
    // would rest on the push order alone.
    out.push_back(ui::deferred(std::move(panel), views::lightbox_priority + 1).window_fixed());
    return out;
}

// Builds a fresh Shown and replaces the old one whole, so neither the zoom nor the size of the
// previous picture carries over.
void Lightbox::open(
    LightboxImage picture, std::string name, std::optional<std::pair<float, float>> natural_size)
{
    Shown box;
    box.picture = std::move(picture);
    box.name = std::move(name);
    // One bad side discards both: a size of 800 by 0 leaves size_known false, and render falls
    // back to the viewport's size.
    if (natural_size && natural_size->first > 0 && natural_size->second > 0) {
        box.natural_width = natural_size->first;
        box.natural_height = natural_size->second;
        box.size_known = true;
    }
    m_shown = std::move(box);
}

}
