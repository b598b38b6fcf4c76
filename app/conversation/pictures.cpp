// The pictures of tool calls: a thumbnail row that fills what a step row leaves, and the opened
// step's pictures scaled to fit, both drawn from one cache of encoded pictures per window.

#include <app/conversation/pictures.hpp>

#include <app/frame/state.hpp>
#include <app/model/json_read.hpp>
#include <app/model/text.hpp>
#include <app/widgets/unshown_picture.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cmath>

namespace transcript {

namespace {

    // Second half of the key in the window's picture cache, beside the image's id. Entries made
    // here stay apart from an entry kept for the same id under another number.
    constexpr std::uint8_t tool_variant = 1;

    // Turns a MIME type into the format name given to ImageBytes: "image/png" gives "png",
    // "image/jpg" gives "jpeg", and "image/svg+xml" gives "svg" because only the start of the
    // subtype is compared. A value without a slash is taken whole.
    std::string format_of(std::string_view mime)
    {
        auto slash = mime.find('/');
        auto sub = slash == std::string_view::npos ? mime : mime.substr(slash + 1);
        if (sub == "jpg")
            return "jpeg";
        if (sub.starts_with("svg"))
            return "svg";
        return std::string(sub);
    }

    // The path a read or browser call names, else its title.
    std::string named_path(steps::Call const& c)
    {
        // The first key holding a string decides. If that string is blank, the title is used at
        // once and the later keys are not tried.
        for (auto key : { "filePath", "file_path", "path" })
            if (auto s = model::string_of(model::member(*c.input, key)))
                return std::string(model::trim(*s).empty() ? c.title : *s);
        return std::string(c.title);
    }

    // The last component of that path: what a picture is called where it is shown.
    std::string file_name(steps::Call const& c)
    {
        // Both separators count, so "src/a.png" and "src\a.png" each give "a.png". A path without
        // one is returned whole.
        auto name = named_path(c);
        auto cut = name.find_last_of("/\\");
        return cut == std::string::npos ? name : name.substr(cut + 1);
    }

    // Fits the picture into 44 x 30 without enlarging it: 1200 x 600 gives the scales 0.037 and
    // 0.05, the smaller wins, and the box is 44 x 22. With no known size the box is 40 x 30.
    ui::AnyElement thumbnail(views::Frame& f, model::ToolImage const& image,
        std::optional<std::pair<float, float>> natural, std::string const& name)
    {
        auto [w, h] = natural.value_or(std::pair { 40.f, 30.f });
        float scale = std::min({ 44 / w, 30 / h, 1.f });
        float width = std::round(w * scale), height = std::round(h * scale);
        auto source = picture_source(f, image);
        if (ui::picture_failed(*source))
            return controls::unshown_picture(name, width, height, f.t)
                .rounded(4)
                .border(1)
                .border_color(f.t.border);
        return ui::img(std::move(source))
            .size(ui::px(width), ui::px(height))
            .rounded(4)
            .border(1, f.t.border);
    }

    // Takes the width left over in its parent and packs the thumbnails at the right. The zero
    // minimum width lets it shrink below its content instead of pushing the rest of the row out.
    ui::Div row()
    {
        return ui::div()
            .flex_row()
            .flex_1()
            .min_w(ui::px(0))
            .items_center()
            .justify_end()
            .gap(ui::px(4))
            .take();
    }

}

std::shared_ptr<ui::ImageBytes const> picture_source(views::Frame& f, model::ToolImage const& image)
{
    // The picture layer draws an SVG at its box's size itself; nothing of it is kept here.
    if (format_of(base::text::ascii_lower(image.mime)) == "svg")
        return ui::ImageBytes::create(image.bytes, "svg");
    // Looking up an absent key adds an empty entry, filled just below. Later calls with that id
    // get the same picture back, so an id must keep naming the same image.
    auto& use = f.state.pictures[{ image.id, tool_variant }];
    if (!use.picture)
        use.picture = image.file
            ? ui::ImageBytes::of_file(image.file->native(), format_of(image.mime), image.file_identity)
            : ui::ImageBytes::create(image.bytes, format_of(image.mime));
    // Both stamps are renewed on each call, not just when the entry is made, so a picture still
    // being drawn has to be fetched through here in each frame.
    use.frame = f.state.frame;
    use.used = f.cx.app().now();
    return use.picture;
}

std::optional<ui::AnyElement> thumbnails(
    views::Frame& f, steps::Call const& call, std::string const&, std::size_t limit)
{
    // The limit counts positions in the list, so a null image uses one up without drawing
    // anything.
    if (call.images.empty() || limit == 0)
        return std::nullopt;
    auto r = row();
    auto natural = steps::image_size(call.output);
    for (std::size_t i = 0; i < call.images.size() && i < limit; ++i)
        if (call.images[i])
            r.child(thumbnail(f, *call.images[i], natural, file_name(call)));
    return r.take();
}

std::optional<ui::AnyElement> thumbnails(
    views::Frame& f, std::span<steps::Entry const> entries, std::size_t limit)
{
    auto r = row();
    // Counts across the whole run: with a limit of 3 and two calls of two images, the first call
    // gives two and the second one. Null images count too.
    std::size_t drawn = 0;
    for (auto const& e : entries) {
        auto natural = steps::image_size(e.call.output);
        for (auto const& image : e.call.images) {
            // Leaves only the inner loop. Later entries are still visited, but each stops at its
            // first image.
            if (drawn == limit)
                break;
            if (image)
                r.child(thumbnail(f, *image, natural, file_name(e.call)));
            ++drawn;
        }
    }
    if (drawn == 0)
        return std::nullopt;
    return r.take();
}

ui::AnyElement step_pictures(views::Frame& f, std::string const& key, steps::Call const& call)
{
    auto [w, h] = steps::image_size(call.output).value_or(std::pair { 520.f, 400.f });
    float a = 520 / w, b = 400 / h;
    // Keeps the proportions within 520 x 400: 1040 x 400 gives 0.5 and 1, so it is drawn at 520 x
    // 200. A NaN on one side leaves the other side to decide, and the next line prevents
    // enlarging.
    float scale = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    scale = std::min(scale, 1.f);
    auto name = file_name(call);
    // Kept optional, unlike the size above with its 520 x 400 fallback, so the lightbox is not
    // handed an invented size.
    std::optional<std::pair<float, float>> natural = steps::image_size(call.output);
    auto wrap = ui::div().flex_row().flex_wrap().gap(ui::px(8));
    for (std::size_t i = 0; i < call.images.size(); ++i) {
        if (!call.images[i])
            continue;
        // The index is the position in the call's list, nulls included, so the ids within a step
        // stay distinct.
        auto id = f.state.ids + base::text::fill("picture-{}-{}", key, i);
        auto picture = picture_source(f, *call.images[i]);
        bool failed = ui::picture_failed(*picture);
        // What stands for a picture that cannot be shown needs only the room of its two lines.
        float width = failed ? std::min(w * scale, 320.f) : w * scale;
        float height = failed ? std::min(h * scale, 120.f) : h * scale;
        ui::AnyElement shown = failed
            ? ui::AnyElement(controls::unshown_picture(name, width, height, f.t)
                                 .rounded(8)
                                 .border(1)
                                 .border_color(f.t.border))
            : ui::AnyElement(
                ui::img(picture).size(ui::px(width), ui::px(height)).rounded(8).border(1, f.t.border));
        auto box = ui::div()
                       .id(id)
                       .flex_none()
                       .cursor(ui::CursorStyle::PointingHand)
                       .on_click(views::on_click(f.link,
                           [picture, name, natural](Services& s, ui::Window& w, RootCx&) {
                               // The handler holds its own reference to the picture, so a click
                               // still works after the cache has dropped its entry. The refresh
                               // asks for the frame that shows the lightbox.
                               s.open_lightbox(LightboxImage { {}, picture }, name, natural);
                               w.refresh();
                           }))
                       .child(std::move(shown));
        wrap.child(views::labelled(std::move(box), f, id, "button", "Open " + name));
    }
    return wrap.take();
}

}
