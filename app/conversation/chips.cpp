// Attachment chips: one file drawn small and removable in the composer, or large and read-only
// under a sent prompt; a picture as its thumbnail, anything else as a kind icon, its name and a
// caption of kind and size. Also the labels the chips are made of.

#include <app/conversation/attach.hpp>
#include <app/conversation/picture_files.hpp>
#include <app/conversation/pictures.hpp>

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>

#include <app/widgets/controls.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/unshown_picture.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace attachments {

namespace {

    // The byte offsets of the text's characters (Unicode scalar values), and its length at the end.
    std::vector<std::size_t> char_starts(std::string_view s)
    {
        std::vector<std::size_t> out;
        // In UTF-8 a byte of the form 10xxxxxx continues a character, so only the other bytes
        // start one: "aé" is three bytes long and gives 0, 1 and the closing 3.
        for (std::size_t i = 0; i < s.size(); ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                out.push_back(i);
        // The closing entry makes size() - 1 the character count, 0 for an empty text, and lets a
        // caller use the end of the text as a cut like the other offsets.
        out.push_back(s.size());
        return out;
    }

    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    // Lower case and without the dot, as kind_icon looks them up. The array size has to match the
    // list: a larger one would leave empty entries at the end, and those would match a file that
    // has no extension.
    constexpr std::array<std::string_view, 42> code_extensions { "rs", "ts", "tsx", "js", "jsx", "mjs", "cjs",
        "py", "go", "java", "kt", "swift", "c", "h", "cc", "cpp", "hpp", "cs", "rb", "php", "sh", "bash",
        "zsh", "fish", "ps1", "lua", "zig", "m", "mm", "scala", "dart", "sql", "html", "css", "scss", "vue",
        "svelte", "json", "toml", "yaml", "yml", "xml" };

}

// The extension is preferred to the MIME type because it is what the user sees in the name:
// "main.rs" gives "RS" whatever type was reported. An extension that is longer than six bytes or
// holds anything but letters and digits is passed over, and the MIME type decides.
std::string kind_label(std::string_view mime, std::string_view filename)
{
    if (auto ext = extension_of(filename); ext && ext->size() <= 6
        && std::all_of(ext->begin(), ext->end(),
            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        return base::text::ascii_upper(*ext);
    auto slash = mime.find('/');
    if (slash == std::string_view::npos)
        return "File";
    // Without this case the subtype would be shown, as "PLAIN".
    if (mime == "text/plain")
        return "Text";
    auto sub = mime.substr(slash + 1);
    if (sub.empty())
        return "File";
    // What is left of the subtype is cut at the first dot, plus or semicolon: "image/x-icon"
    // becomes "ICON" and "image/svg+xml" becomes "SVG".
    while (sub.starts_with("x-"))
        sub.remove_prefix(2);
    sub = sub.substr(0, sub.find_first_of(".+;"));
    return base::text::ascii_upper(sub);
}

// Units step by 1024, and a number below ten keeps one decimal: 1536 gives "1.5 KB", 20480 gives
// "20 KB".
std::string size_label(std::uint64_t n)
{
    if (n < 1024)
        return std::to_string(n) + " B";
    double x = double(n) / 1024;
    static constexpr std::array<char const*, 4> units { "KB", "MB", "GB", "TB" };
    std::size_t unit = 0;
    // The bound on unit stops at the last entry, so a huge size stays in TB with a large number
    // instead of reading past the array.
    while (x >= 1024 && unit + 1 < units.size()) {
        x /= 1024;
        ++unit;
    }
    char text[32];
    // The limit is 9.95 and not 10 because %.1f would round 9.95 and up to "10.0"; from there on
    // the whole number is printed.
    std::snprintf(text, sizeof text, x < 9.95 ? "%.1f" : "%.0f", x);
    std::string number = text;
    // An exact size loses its decimal: 2048 is printed as "2.0" and ends as "2 KB".
    if (number.ends_with(".0"))
        number.resize(number.size() - 2);
    return number + " " + units[unit];
}

// Shortens to at most max characters, counted as Unicode scalar values and not bytes, so a cut
// never splits a UTF-8 sequence. A text that fits, or a max below 5, comes back whole. With max 28
// and a name ending in ".pdf", the tail is 9 characters and the head 18, with the ellipsis as the
// 28th.
std::string middle_ellipsis(std::string_view text, std::size_t max)
{
    auto starts = char_starts(text);
    std::size_t count = starts.size() - 1;
    if (max < 5 || count <= max)
        return std::string(text);
    std::size_t e = 0;
    if (auto ext = extension_of(text))
        e = char_starts(*ext).size() - 1;
    std::size_t tail = (max - 1) / 3;
    // Keeps the extension, its dot and two characters before it when a third of the room would not
    // hold them: for an extension of 8 characters the tail grows from 9 to 11 at max 28.
    if (e >= 1 && e <= 8)
        tail = std::max(tail, e + 3);
    // For a small max the extension must not push out the head: at max 10 an extension of 8 asks
    // for 11, gets 5, and leaves 4 for the head.
    tail = std::min(tail, max / 2);
    std::size_t head = max - 1 - tail;
    auto front = text.substr(0, starts[head]);
    // Spaces beside the cut are dropped on both sides so the ellipsis touches the words; the
    // result may then be shorter than max.
    while (!front.empty() && is_space(front.back()))
        front.remove_suffix(1);
    auto back = text.substr(starts[count - tail]);
    while (!back.empty() && is_space(back.front()))
        back.remove_prefix(1);
    return std::string(front) + "\u2026" + std::string(back);
}

// The first match wins: PDF by type or extension, then a picture by its MIME type alone, then code
// by extension. Anything else, an unknown type included, gets the orange text icon.
std::pair<icons::Icon, ui::Hsla> kind_icon(
    std::string_view mime, std::string_view filename, theme::Theme const& t)
{
    // Takes degrees and percentages and hands ui::hsla the fractions from 0 to 1 it is given
    // elsewhere.
    auto hsl = [](float h, float s, float l) { return ui::hsla(h / 360, s / 100, l / 100, 1); };
    ui::Hsla red = t.dark ? hsl(7.3f, 78.2f, 71.2f) : hsl(5.6f, 63.4f, 46.1f);
    ui::Hsla blue = t.dark ? hsl(207.0f, 81.6f, 65.9f) : hsl(221.1f, 87.3f, 60.0f);
    ui::Hsla orange = hsl(14.8f, 63.1f, 59.6f);
    auto ext = base::text::ascii_lower(extension_of(filename).value_or(""));
    if (mime == "application/pdf" || ext == "pdf")
        return { icons::Icon::FileText, red };
    if (mime.starts_with("image/"))
        return { icons::Icon::Images, blue };
    if (std::find(code_extensions.begin(), code_extensions.end(), ext) != code_extensions.end())
        return { icons::Icon::FileCode, blue };
    return { icons::Icon::FileText, orange };
}

}

namespace conversation {

namespace {

    // A small box is 56 high with a width that follows the picture's ratio, held between 42 and
    // 112: 1600 by 900 is about 100 wide, while 1000 by 200 would be 280 and stops at 112. A
    // missing or zero dimension takes a fixed box, which also keeps zero out of the divisions.
    std::pair<float, float> picture_box(
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size, bool large)
    {
        bool known = size && size->first > 0 && size->second > 0;
        if (!large) {
            if (!known)
                return { 56, 56 };
            float w = 56.f * float(size->first) / float(size->second);
            return { std::clamp(w, 42.f, 112.f), 56 };
        }
        if (!known)
            return { 240, 180 };
        float w = float(size->first), h = float(size->second);
        // The factor 1 keeps a small picture from being enlarged to fill the limits: 1200 by 900
        // is scaled by 0.2 to 240 by 180, and 100 by 50 stays as it is.
        float scale = std::min({ 240 / w, 180 / h, 1.f });
        w *= scale;
        h *= scale;
        // A tiny picture is enlarged until its longer side is 40, its ratio kept, so there is
        // something to see and press: 16 by 8 becomes 40 by 20.
        if (float longer = std::max(w, h); longer < 40) {
            w *= 40 / longer;
            h *= 40 / longer;
        }
        return { w, h };
    }

    // The chip's remove button, for a chip that can be taken off the prompt.
    ui::Div::ClickFn remove_click(AttachmentChip const& chip)
    {
        // The callback is copied into the handler, which runs after the chip itself is gone.
        // Stopping propagation keeps the same press from also opening the picture or file
        // underneath.
        return [remove = chip.on_remove](ui::ClickEvent const&, ui::Window& w, ui::App& app) {
            app.stop_propagation();
            remove(w, app);
        };
    }

    std::string chip_name(AttachmentChip const& chip)
    {
        return chip.filename.empty() ? chip.mime : chip.filename;
    }

    // A picture chip: the picture filling its box, which opens it in the lightbox; a round remove
    // button on it.
    ui::Div picture_chip(
        views::Frame& f, AttachmentChip const& chip, ui::Div frame, model::ToolImage const& picture)
    {
        auto const& t = f.t;
        auto image = transcript::picture_source(f, picture);
        // The dimensions recorded with the chip come first; the picture is asked for its size only
        // when there are none.
        auto dimensions = chip.look.dimensions ? chip.look.dimensions : pictures::size_of(picture);
        auto [w, h] = picture_box(dimensions, chip.large);
        auto box = std::move(frame.w(ui::px(w))
                                 .h(ui::px(h))
                                 .overflow_hidden()
                                 .bg(t.hover)
                                 .cursor(ui::CursorStyle::PointingHand)
                                 .hover_border(t.text_faint.opacity(0.6f)));
        if (ui::picture_failed(*image))
            box.child(controls::unshown_picture(chip_name(chip), w, h, t));
        else
            box.child(ui::img(image).size(ui::percent(100), ui::percent(100)));
        // The lightbox is given the picture's own dimensions, not the box's scaled ones, and
        // nothing when they are unknown.
        std::optional<std::pair<float, float>> natural;
        if (auto const& d = dimensions)
            natural = std::pair { float(d->first), float(d->second) };
        box.on_click(views::on_click(
            f.link, [image, name = chip_name(chip), natural](Services& r, ui::Window& w, RootCx&) {
                r.open_lightbox(LightboxImage { {}, image }, name, natural);
                w.refresh();
            }));
        // Placed against the chip's frame, which attachment() makes relative for this.
        if (chip.on_remove)
            box.child(ui::div()
                          .id("remove-" + chip.id)
                          .absolute()
                          .top(ui::px(4))
                          .right(ui::px(4))
                          .size(ui::px(18))
                          .rounded_full()
                          .flex_row()
                          .items_center()
                          .justify_center()
                          .bg(ui::hsla(0, 0, 0, 0.62f))
                          .hover_bg(ui::hsla(0, 0, 0, 0.85f))
                          .cursor(ui::CursorStyle::PointingHand)
                          .tooltip(controls::tooltip("Remove", t))
                          .on_click(remove_click(chip))
                          .child(icons::icon(icons::Icon::X, ui::hsla(0, 0, 1, 1), 10)));
        return box;
    }

    // The kind icon in its tinted square, then the name over the kind and size.
    void file_chip_body(views::Frame& f, AttachmentChip const& chip, ui::Div& box, std::string shown)
    {
        auto const& t = f.t;
        auto [icon, colour] = attachments::kind_icon(chip.mime, chip.filename, t);
        auto kind = attachments::kind_label(chip.mime, chip.filename);
        // A file of unknown size shows its kind alone.
        auto caption = chip.look.size ? kind + " \u00b7 " + attachments::size_label(*chip.look.size) : kind;
        box.child(ui::div()
                      .flex_none()
                      .size(ui::px(36))
                      .rounded(8)
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .bg(colour.opacity(0.16f))
                      .child(icons::icon(icon, colour, 18)));
        box.child(ui::div()
                      .flex_col()
                      .gap(ui::px(1))
                      .min_w(ui::px(0))
                      .child(ui::div()
                                 .whitespace_nowrap()
                                 .text_size(ui::px(t.scaled(13)))
                                 .text_color(t.text)
                                 .child(std::move(shown)))
                      .child(style::caption(t, 11.5f).whitespace_nowrap().child(std::move(caption))));
    }

    // Any other file: its kind and size, a remove button, and a press that opens a file on disk.
    ui::Div file_chip(views::Frame& f, AttachmentChip const& chip, ui::Div frame)
    {
        auto const& t = f.t;
        auto shown = chip.filename.empty() ? chip.mime : attachments::middle_ellipsis(chip.filename, 28);
        auto box = std::move(frame.flex_row()
                                 .items_center()
                                 .gap(ui::px(10))
                                 .h(ui::px(56))
                                 .pl(ui::px(9))
                                 .pr(ui::px(chip.on_remove ? 6 : 14))
                                 .bg(chip.large ? t.warm_border : t.surface_muted));
        // The full name is offered only when it was shortened. This has to come before the body is
        // built, since shown is moved into it.
        if (!chip.filename.empty() && shown != chip.filename)
            box.tooltip(controls::tooltip(chip.filename, t));
        file_chip_body(f, chip, box, std::move(shown));
        if (chip.on_remove)
            box.child(controls::icon_button_sized("remove-" + chip.id, t, 20)
                          .rounded(5)
                          .tooltip(controls::tooltip("Remove", t))
                          .on_click(remove_click(chip))
                          .child(icons::icon(icons::Icon::X, t.text_muted, 11)));
        // Only a file with a path on disk reacts to a press.
        if (auto const& path = chip.look.path)
            box.cursor(ui::CursorStyle::PointingHand)
                .hover_border(t.text_faint.opacity(0.6f))
                .on_click(
                    views::on_click(f.link, views::command(model::Command::OpenFile { path->string(), 1 })));
        return box;
    }

}

ui::AnyElement attachment(views::Frame& f, AttachmentChip chip)
{
    auto frame = style::card(f.t, 10, style::Edge::strong).id(chip.id).relative().flex_none();
    // The picture itself decides, not the MIME type: an image without one becomes a file chip with
    // the picture icon.
    auto box = chip.look.picture ? picture_chip(f, chip, std::move(frame), *chip.look.picture)
                                 : file_chip(f, chip, std::move(frame));
    // Listed in the element list, so automation sees which files a prompt carries.
    return views::labelled(std::move(box), f, chip.id, chip.look.path ? "button" : "img", chip_name(chip))
        .take();
}

std::optional<ui::AnyElement> sent_files(
    views::Frame& f, std::string const& message_id, std::vector<model::Part> const& parts)
{
    std::vector<ui::AnyElement> chips;
    auto const& prefix = f.state.ids;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto const* file = parts[i].as<model::FilePart>();
        if (!file)
            continue;
        // The index counts all parts, not just files, so two files of one message never share an
        // id, even when their names are equal.
        auto id = prefix.empty() ? "sent-file-" + message_id + "-" + std::to_string(i)
                                 : prefix + message_id + ":" + std::to_string(i);
        // The empty callback leaves out the remove button, and the last value asks for the large
        // form.
        chips.push_back(attachment(
            f, AttachmentChip { std::move(id), file->mime, file->filename, file->look, {}, true }));
    }
    // None instead of an empty row when the prompt carried no files.
    if (chips.empty())
        return std::nullopt;
    return ui::div()
        .flex_row()
        .flex_wrap()
        .justify_end()
        .items_end()
        .gap(ui::px(8))
        .max_w(ui::percent(85))
        .children(std::move(chips))
        .take();
}

}
