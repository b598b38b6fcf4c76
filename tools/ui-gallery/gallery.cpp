/*
 * Builds one window full of sample elements, from flex boxes and text to a long list and a drop
 * area, so that the UI layer can be looked at as a whole. The constructor makes eight section
 * entities, each around a function that builds its content, and render places them by index in
 * three columns through cached views. The order in which they are pushed therefore decides where
 * they appear. Clicks, the last key and dropped files are kept in the gallery; handlers change
 * them through a weak handle and then notify the last section, which shows them.
 */
#include "gallery.hpp"

#include <ui/div.hpp>
#include <ui/interactive_text.hpp>
#include <ui/media.hpp>
#include <ui/scene.hpp>
#include <ui/text_element.hpp>
#include <ui/window.hpp>

#include <cmath>
#include <map>

namespace gallery {

using namespace ui;

namespace {

    // The stroke is currentColor and there is no fill, so the outline has no colour of its own and
    // takes the text colour set around it in the media section.
    constexpr std::string_view star_svg
        = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><polygon points="12 2 15.09 8.26 22 9.27 17 14.14 18.18 21.02 12 17.77 5.82 21.02 7 14.14 2 9.27 8.91 8.26 12 2"/></svg>)";
    constexpr std::string_view chevron_svg
        = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"><polyline points="6 9 12 15 18 9"/></svg>)";
    constexpr std::string_view folder_svg
        = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z"/></svg>)";

    // Keeps the icons in memory, so the gallery needs no files on disk. The map is filled in the
    // constructor and not changed afterwards.
    class Assets final : public AssetSource {
    public:
        Assets()
        {
            // These paths are the keys that svg is given in the media section, so a name changed
            // here has to be changed there as well.
            add("icons/star.svg", star_svg);
            add("icons/chevron-down.svg", chevron_svg);
            add("icons/folder.svg", folder_svg);
        }
        // The span points into the stored vector and copies nothing, so it must not outlive this
        // object. A path that is not in the map gives nullopt, not an empty span.
        std::optional<std::span<std::uint8_t const>> load(std::string const& path) const override
        {
            auto it = m_files.find(path);
            if (it == m_files.end())
                return std::nullopt;
            return std::span<std::uint8_t const>(it->second);
        }
        // The map is ordered, so the names come back sorted: for icons/ that is chevron-down,
        // folder, star. An empty prefix matches every name.
        std::vector<std::string> list(std::string const& prefix) const override
        {
            std::vector<std::string> out;
            for (auto const& [k, _] : m_files)
                if (k.starts_with(prefix))
                    out.push_back(k);
            return out;
        }

    private:
        // Copies the characters into a byte vector without a closing zero, so the length of the
        // vector is the length of the file. A path added twice keeps the later text.
        void add(std::string path, std::string_view text) { m_files[path] = { text.begin(), text.end() }; }
        std::map<std::string, std::vector<std::uint8_t>> m_files;
    };

    // A small generated picture: a sunset gradient with a sun.
    std::shared_ptr<RasterImage> make_picture()
    {
        // The size equals the one the media section draws it at, 160 by 100.
        auto img = std::make_shared<RasterImage>(160, 100, RasterImage::Format::Argb32);
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width(); ++x) {
                // Runs from 0 in the top row to 0.99 in the last. The cast comes before the
                // division, since dividing the two integers would give 0 in every row.
                float t = float(y) / img->height();
                // The sun is a disc of radius 18 around (110, 62). Comparing squared distances
                // avoids a square root.
                float dx = x - 110.f, dy = y - 62.f;
                bool sun = dx * dx + dy * dy < 18 * 18;
                bool sea = y > 70;
                // The sun is tested before the sea, so it covers the water where they meet: the
                // disc spans rows 45 to 79 and the sea starts at row 71. The waves depend on x
                // alone, which makes upright bands about 21 pixels apart with a lightness between
                // 0.2 and 0.4.
                auto c = to_rgba(sun ? hsla(0.13f, 0.95f, 0.6f, 1)
                        : sea        ? hsla(0.58f, 0.6f, 0.3f + 0.1f * std::sin(x * 0.3f), 1)
                                     : hsla(0.03f + 0.08f * t, 0.85f, 0.55f + 0.1f * t, 1));
                // Rows are found by the stride, not by width times four, because an image row may
                // be followed by padding.
                auto* d = img->data() + y * img->stride() + x * 4;
                // The bytes of a pixel are written as blue, green, red, alpha. The casts cut off
                // fractions, so 0.5 becomes 127, and alpha is fixed at 255 to make the picture
                // opaque.
                d[0] = std::uint8_t(c.b * 255), d[1] = std::uint8_t(c.g * 255),
                d[2] = std::uint8_t(c.r * 255), d[3] = 255;
            }
        return img;
    }

    Hsla const ink = rgb(0x1f2328);
    Hsla const muted = rgb(0x656d76);
    Hsla const accent = rgb(0x2563eb);
    Hsla const panel = rgb(0xffffff);
    Hsla const line = rgb(0xd0d7de);

    // The frame shared by the sections: a column with the title as its first child. The caller
    // gets the Div itself and adds its content with child, so that content lands below the title.
    Div section(std::string title)
    {
        return div()
            .flex_col()
            .gap(px(8))
            .p(px(12))
            .bg(panel)
            .rounded(10)
            .border(1)
            .border_color(line)
            .shadow({ BoxShadow { { 0, 1 }, 3, 0, hsla(0, 0, 0, 0.08f) } })
            .child(div().text_size(px(11)).font_weight(600).text_color(muted).child(std::move(title)))
            .take();
    }

    // The height is only a starting value and the width is left open. Callers chain further
    // setters on the result, such as a height of 18 for the small column boxes or a grow factor.
    Div swatch(Hsla c, std::string label)
    {
        return div()
            .h(px(28))
            .px_(px(8))
            .rounded(6)
            .bg(c)
            .text_color(white())
            .text_size(px(12))
            .flex()
            .items_center()
            .justify_center()
            .child(std::move(label))
            .take();
    }

} // namespace

// Each call makes a new object with its own copy of the icons.
std::shared_ptr<AssetSource> assets()
{
    return std::make_shared<Assets>();
}

// The members set up here outlive any single drawing. The section functions below capture copies
// of these handles, so the typed text and the picture are not made again when a section is
// rebuilt.
Gallery::Gallery(Context<Gallery>& cx, std::size_t list_rows)
    : m_list(list_rows)
    , m_input(cx.app().new_entity<TextInput>([](Context<TextInput>& c) { return TextInput(c, "Type here"); }))
    , m_picture(make_picture())
{
    // Wraps a build function in an entity of its own, which is what allows a section to be cached
    // and notified apart from the others. The function is moved in, so each one belongs to a
    // single section.
    auto section_view = [&](Section::Build build) {
        return cx.app().new_entity<Section>([&](Context<Section>&) { return Section(std::move(build)); });
    };
    m_sections.push_back(section_view([](Window&, App&) -> AnyElement {
        // Flex rows, columns and wrapping.
        auto flex = section("FLEX: ROW, GROW, WRAP, COLUMN");
        // With a basis of zero the grow factors alone divide the free width. In a row 392 wide,
        // the fixed box and two gaps take 80 + 12, and the remaining 300 is split into 100 and
        // 200.
        flex.child(div()
                       .flex_row()
                       .gap(px(6))
                       .child(swatch(rgb(0x2563eb), "fixed 80").w(px(80)))
                       .child(swatch(rgb(0x7c3aed), "grow 1").flex_1())
                       .child(swatch(rgb(0xdb2777), "grow 2").flex_grow(2).flex_basis(percent(0))));
        // The row is kept in a variable because the loop adds to it. Wrapping makes several lines,
        // so the gap is set both between chips and between lines.
        auto chips = div().flex_row().flex_wrap().gap_x(px(6)).gap_y(px(6)).take();
        for (auto label :
            { "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa" })
            chips.child(div()
                            .px_(px(10))
                            .py(px(3))
                            .rounded_full()
                            .bg(rgb(0xe7edf7))
                            .text_color(accent)
                            .text_size(px(12))
                            .child(label));
        flex.child(std::move(chips));
        // The fixed height of 64 has to hold the left column: three boxes of 18 and two gaps of 4
        // make 62. The box on the right takes the remaining width and centres a bar 120 wide in
        // it.
        flex.child(div()
                       .flex_row()
                       .gap(px(6))
                       .h(px(64))
                       .child(div()
                                  .flex_col()
                                  .w(px(90))
                                  .gap(px(4))
                                  .child(swatch(rgb(0x059669), "col 1").h(px(18)))
                                  .child(swatch(rgb(0x0d9488), "col 2").h(px(18)))
                                  .child(swatch(rgb(0x0891b2), "col 3").h(px(18))))
                       .child(div()
                                  .flex_1()
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .bg(rgb(0xf6f8fa))
                                  .rounded(6)
                                  .border(1)
                                  .border_color(line)
                                  .child(div()
                                             .w(px(120))
                                             .h(px(24))
                                             .mx_auto()
                                             .rounded(4)
                                             .bg(rgb(0xf59e0b))
                                             .flex()
                                             .items_center()
                                             .justify_center()
                                             .text_size(px(11))
                                             .child("auto margins"))));
        return flex;
    }));
    m_sections.push_back(section_view([](Window&, App&) -> AnyElement {
        // Borders, radii and shadows.
        auto boxes = section("BORDERS, RADII, SHADOWS");
        // Each box shows one kind of decoration: even borders, a circle, two stacked shadows,
        // unequal sides with alternating radii, dashes, opacity and a gradient. The gradient ends
        // in the same accent with no opacity, so it fades out without passing through another
        // colour.
        boxes.child(
            div()
                .flex_row()
                .gap(px(10))
                .items_center()
                .p(px(6))
                .child(div().size(px(56)).border(1).border_color(ink).bg(rgb(0xf6f8fa)))
                .child(div().size(px(56)).border(2).border_color(accent).rounded(12).bg(rgb(0xeff6ff)))
                .child(div().size(px(56)).rounded_full().bg(rgb(0x10b981)))
                .child(div().size(px(56)).rounded(10).bg(white()).shadow(
                    { BoxShadow { { 0, 4 }, 12, 0, hsla(0, 0, 0, 0.25f) },
                        BoxShadow { { 0, 1 }, 2, 0, hsla(0, 0, 0, 0.2f) } }))
                .child(div()
                           .size(px(56))
                           .border_t(4)
                           .border_b(1)
                           .border_l(1)
                           .border_r(1)
                           .border_color(rgb(0xdc2626))
                           .radii({ 0, 16, 0, 16 })
                           .bg(rgb(0xfef2f2)))
                .child(div().size(px(56)).border(2).border_dashed().border_color(muted).rounded(8))
                .child(div().size(px(56)).rounded(8).bg(accent).opacity(0.45f))
                .child(div().w(px(48)).h(px(56)).rounded(8).bg_gradient(accent, accent.opacity(0))));
        return boxes;
    }));
    m_sections.push_back(section_view([](Window&, App&) -> AnyElement {
        // Text runs, wrapping and ellipsis.
        auto texts = section("TEXT: RUNS, WRAPPING, ELLIPSIS");
        std::string rich = "Bold, italic, coloured, underlined, struck and highlighted runs in one line.";
        // Makes a plain run of the given number of bytes. The lines below add one run at a time
        // and then style the one just added, so each style stays next to its length.
        auto run = [](std::size_t len) {
            TextRun r;
            r.len = len;
            r.color = rgb(0x1f2328);
            return r;
        };
        // The lengths follow the words of the sentence above: 4 for Bold, 2 for the comma and
        // space, 6 for italic, and so on. Changing a word means changing its run, or each later
        // style slides off its word.
        std::vector<TextRun> runs;
        runs.push_back(run(4)), runs.back().weight = 700;
        runs.push_back(run(2));
        runs.push_back(run(6)), runs.back().style = FontStyle::Italic;
        runs.push_back(run(2));
        runs.push_back(run(8)), runs.back().color = rgb(0xdb2777);
        runs.push_back(run(2));
        runs.push_back(run(10)), runs.back().underline = Underline { rgb(0x2563eb), 1, false };
        runs.push_back(run(2));
        runs.push_back(run(6)), runs.back().strikethrough = Strikethrough {};
        runs.push_back(run(5));
        runs.push_back(run(11)), runs.back().background = rgb(0xfef08a);
        // The runs above cover 58 bytes, and this one takes the rest, 18 of 76. The sentence must
        // not become shorter than 58 bytes, because the unsigned subtraction would wrap around.
        runs.push_back(run(rich.size() - 58));
        texts.child(styled_text(rich, runs));
        // The symbols are written as UTF-8 bytes. A hex escape in C++ goes on for as long as hex
        // digits follow, so the space behind each symbol also ends its last escape.
        texts.child(div().w(px(360)).text_color(ink).line_height(1.45f).child(
            "Plain text wraps at the width it is given, breaking between words; a very long word such as "
            "Donaudampfschifffahrtsgesellschaft breaks inside itself only when it alone is too wide. "
            "Symbols: \xC2\xB7 \xE2\x80\xA6 \xE2\x9A\x99 \xE2\x86\xB5 \xE2\x9C\x95 \xE2\x96\xB8 \xE2\x88\x92 "
            "\xE2\x80\xA2 \xE2\x89\x88 \xE2\x86\x91"));
        // The width of 300 is what makes the text too long, since truncation needs a limit to cut
        // at.
        texts.child(div().w(px(300)).truncate().text_color(muted).child(
            "A truncated label that is far too long to fit in its box ends with an ellipsis"));
        std::string linked = "Links open only when pressed and released on them: see the guide.";
        // The position is searched for, so the text before the link may change freely. The words
        // the guide must stay in the sentence, and their length of 9 is written out below.
        std::size_t at = linked.find("the guide");
        // The three runs have to cover the whole string: here 55 bytes before the link, 9 for the
        // link and 1 for the full stop.
        std::vector<TextRun> link_runs { run(at), run(9), run(linked.size() - at - 9) };
        link_runs[1].color = accent;
        link_runs[1].underline = Underline { accent, 1, false };
        // The range that reacts to the pointer ends before its second number, 55 to 64, and
        // matches the coloured run, so what looks like a link is what can be clicked.
        texts.child(interactive_text("link", styled_text(linked, link_runs), { { at, at + 9 } }));
        // Baseline alignment across sizes and families.
        texts.child(div()
                        .flex_row()
                        .gap(px(8))
                        .items_baseline()
                        .child(div().font_family("DejaVu Serif").text_size(px(16)).child("Serif"))
                        .child(div().font_family("DejaVu Sans Mono").text_size(px(13)).child("mono_space()"))
                        .child(div().text_size(px(18)).font_weight(700).child("Inter 700"))
                        .child("emoji \xF0\x9F\x96\xBC \xF0\x9F\x93\x84"));
        return texts;
    }));
    // The function holds its own shared pointer to the picture, so the pixels are generated once
    // and stay alive for as long as the section can be built.
    m_sections.push_back(section_view([picture = m_picture](Window&, App&) -> AnyElement {
        // SVG icons and a picture.
        auto media = section("SVG ICONS AND A PICTURE");
        // Each icon sits in a div that sets the text colour, and that is how it is tinted. The
        // second chevron is the same file turned by a quarter, so no other icon is needed for it.
        media.child(
            div()
                .flex_row()
                .gap(px(12))
                .items_center()
                .child(div().text_color(rgb(0xf59e0b)).child(svg("icons/star.svg").size(px(28))))
                .child(div().text_color(accent).child(svg("icons/folder.svg").size(px(28))))
                .child(div().text_color(ink).child(svg("icons/chevron-down.svg").size(px(20))))
                .child(div().text_color(ink).child(
                    svg("icons/chevron-down.svg").size(px(20)).rotate(-float(M_PI) / 2)))
                .child(Img(std::shared_ptr<RasterImage const>(picture)).size(px(160), px(100)).rounded(10))
                .child(div().text_color(muted).text_size(px(12)).child(
                    "tinted SVG, rotated SVG, rounded picture")));
        return media;
    }));
    // The box is built anew on each run of this function, while the scroll handle belongs to the
    // gallery. Tracking the scroll in that handle keeps the position from depending on one
    // particular box.
    m_sections.push_back(section_view([scroll = m_scroll](Window&, App&) -> AnyElement {
        // A scroll box.
        auto scroller = section("SCROLL BOX");
        auto items = div()
                         .id("scroll-box")
                         .flex_col()
                         .h(px(120))
                         .overflow_y_scroll()
                         .track_scroll(scroll)
                         .border(1)
                         .border_color(line)
                         .rounded(6)
                         .take();
        // Items must not shrink: in a column of fixed height they would otherwise be squeezed to
        // fit and there would be nothing to scroll. Padding and border alone take 9 pixels an
        // item, so 30 items need at least 270, well over the 120 of the box.
        for (int i = 1; i <= 30; ++i)
            items.child(div()
                            .id("item-" + std::to_string(i))
                            .px_(px(10))
                            .py(px(4))
                            .flex_none()
                            .hover_bg(rgb(0xf3f4f6))
                            .border_b(1)
                            .border_color(rgb(0xeeeeee))
                            .child("Scrollable item " + std::to_string(i)));
        scroller.child(std::move(items));
        return scroller;
    }));
    m_sections.push_back(section_view([text_input = m_input](Window&, App&) -> AnyElement {
        // The text input.
        auto input = section("TEXT INPUT (INPUT HANDLER, UTF-16)");
        // The section embeds the one input entity made in the constructor, so building the section
        // again does not lose what was typed.
        input.child(div().id("text-input").flex_col().child(ViewElement(view(text_input))));
        input.child(div().text_size(px(11)).text_color(muted).child(
            "Typed, composed and committed through the same handler an input method uses."));
        return input;
    }));
    m_sections.push_back(section_view([rows = m_list](Window&, App&) -> AnyElement {
        // A virtualised list of many rows.
        auto lst = section("VIRTUALISED LIST: " + std::to_string(rows.item_count()) + " ROWS");
        // The frame gives the list a fixed height of 150 and clips it, and rows are built by index
        // through the function passed in, so no row elements are prepared here.
        lst.child(div().h(px(150)).flex_col().border(1).border_color(line).rounded(6).overflow_hidden().child(
            list(rows,
                [](std::size_t i, Window&, App&) -> AnyElement {
                    // The content depends only on the index, so a row looks the same each time it
                    // is built. The multiplication merely spreads the figures: rows 1, 2 and 3
                    // show 0, 919 and 838 ms.
                    return div()
                        .flex_row()
                        .justify_between()
                        .px_(px(10))
                        .py(px(3))
                        .bg(i % 2 ? rgb(0xf6f8fa) : white())
                        .child(div().text_size(px(12)).child("Row " + std::to_string(i + 1)))
                        .child(div().text_size(px(11)).text_color(muted).child(
                            std::to_string((i * 7919) % 1000) + " ms"));
                })
                .id("rows")
                .scrollbar(rgb(0xafb8c1))));
        return lst;
    }));
    // What the clicks section shows lives here, in the gallery; it is notified when that changes.
    m_sections.push_back(section_view([weak = cx.weak_entity()](Window&, App& app) -> AnyElement {
        // The gallery owns this section, so a strong handle in the function would form a cycle and
        // neither would be freed. If the gallery has gone, the section draws an empty element.
        auto strong = weak.upgrade();
        if (!strong)
            return AnyElement();
        // The reference serves this one build only. The handlers below run later and therefore
        // capture the weak handle, not this reference.
        Gallery const& g = strong->read(app);
        // A button counting its clicks, and the last key pressed anywhere.
        auto clicks = section("CLICKS AND KEYS");
        clicks.child(
            div()
                .flex_row()
                .gap(px(10))
                .items_center()
                .child(div()
                           .id("click-me")
                           .px_(px(12))
                           .py(px(6))
                           .rounded(6)
                           .bg(accent)
                           .text_color(white())
                           .cursor(CursorStyle::PointingHand)
                           .hover_bg(rgb(0x1d4ed8))
                           .child("Click me")
                           .on_click([weak](ClickEvent const&, Window&, App& app) {
                               (void)weak.update(app, [](Gallery& gallery, Context<Gallery>& c) {
                                   // The count is changed first and the section notified after, so
                                   // the next build reads the new number. If the gallery no longer
                                   // exists, update has nothing to change and its result is
                                   // ignored.
                                   ++gallery.m_clicks, gallery.notify_clicks(c);
                               });
                           }))
                .child(
                    div().id("click-count").text_color(muted).child(std::to_string(g.m_clicks) + " clicks"))
                .child(div()
                           .id("last-key")
                           .text_color(muted)
                           .child(g.m_last_key.empty() ? std::string("no key yet")
                                                       : "last key: " + g.m_last_key)));
        // This look applies only while files are dragged over the area; the dashed grey border set
        // below is the resting state.
        Decoration drag_accent;
        drag_accent.border_color = accent;
        drag_accent.background = rgb(0xeff6ff);
        std::string dropped = "Drop files here";
        // The test for an empty list also guards back(), which must not be called on an empty
        // vector.
        if (!g.m_dropped.empty())
            dropped = std::to_string(g.m_dropped.size()) + " dropped, last " + g.m_dropped.back();
        // A minimum width of zero lets the box become narrower than its text, so a long path is
        // cut with an ellipsis and does not push the column wider.
        clicks.child(div()
                         .id("drop-zone")
                         .h(px(44))
                         .px_(px(10))
                         .rounded(6)
                         .border(2)
                         .border_dashed()
                         .border_color(line)
                         .flex()
                         .items_center()
                         .text_size(px(12))
                         .text_color(muted)
                         .drag_over(drag_accent)
                         .truncate()
                         .min_w(px(0))
                         .on_drop_files([weak](std::vector<std::string> const& paths, Window&, App& app) {
                             (void)weak.update(app, [&](Gallery& gallery, Context<Gallery>& c) {
                                 // Each drop replaces the list, so the count is for the latest
                                 // drop and not a running total: three files and then one show 1
                                 // dropped.
                                 gallery.m_dropped = paths, gallery.notify_clicks(c);
                             });
                         })
                         .child(dropped));
        return clicks;
    }));
}

// Relies on the clicks section being the last one pushed. A section added after it in the
// constructor would be notified in its place, and the counter, the key and the drop text would
// keep their old drawing.
void Gallery::notify_clicks(App& app) const
{
    app.notify(m_sections.back().entity_id());
}

// Builds only the frame around the sections. The left column takes the width that the fixed
// columns of 420 and 260 leave, and its minimum of zero lets it shrink in a narrow window.
AnyElement Gallery::render(Window& window, Context<Gallery>& cx)
{
    window.set_rem_size(14);
    auto weak = cx.weak_entity();
    // The index is not checked, so m_sections has to hold at least eight entries, in the order of
    // the constructor: 0 to 2 go left, 3 to 5 in the middle, 6 and 7 right.
    auto part = [&](std::size_t i) { return cached_view(m_sections[i]); };
    // Keys are caught in the capture phase, on their way down from the root, so the last key is
    // also recorded while the text input has the focus. The handler only takes note of the key and
    // does not stop it.
    return div()
        .id("gallery")
        .size_full()
        .key_context("Gallery")
        .capture_key_down([weak](KeyDownEvent const& e, Window&, App& app) {
            (void)weak.update(app, [&](Gallery& g, Context<Gallery>& c) {
                // The key is stored as text before the notification, since the section reads
                // m_last_key when it is built again.
                g.m_last_key = e.keystroke.to_string(), g.notify_clicks(c);
            });
        })
        .bg(rgb(0xf0f2f5))
        .text_color(ink)
        .font_family("Inter")
        .text_size(px(14))
        .flex_col()
        .p(px(16))
        .gap(px(12))
        .child(
            div()
                .flex_row()
                .items_center()
                .gap(px(8))
                .child(div().text_size(px(20)).font_weight(700).child("ui-gallery"))
                .child(div().text_color(muted).child("every element kind of the UI layer, drawn headless")))
        .child(
            div()
                .flex_row()
                .gap(px(12))
                .flex_1()
                .min_h(px(0))
                .child(div().flex_col().gap(px(12)).flex_1().min_w(px(0)).child(part(0)).child(part(1)).child(
                    part(2)))
                .child(
                    div().flex_col().gap(px(12)).w(px(420)).flex_none().child(part(3)).child(part(4)).child(
                        part(5)))
                .child(
                    div().flex_col().gap(px(12)).w(px(260)).flex_none().child(part(6)).child(part(7)).child(
                        div()
                            .id("web-slot")
                            .h(px(140))
                            .rounded(6)
                            .border(1)
                            .border_color(line)
                            .bg(rgb(0xf6f8fa))
                            .flex()
                            .items_center()
                            .justify_center()
                            .text_size(px(11))
                            .text_color(muted)
                            .child("a hosted child window goes here"))));
}

} // namespace gallery
