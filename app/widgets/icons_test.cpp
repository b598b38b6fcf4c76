/*
 * Checks the icons from lookup to pixels: exact paths and prefixes, the SVG attributes the
 * documents share, the colour and size of a drawn icon, and the masks made at build time. The mask
 * test rasterizes the same documents with ui::rasterize_svg_mask and compares byte by byte, so a
 * drawing or rasterizer that changed without new masks shows up at the first differing pixel. It
 * is skipped when the build made no masks.
 */
#include <app/widgets/baked_icons.hpp>
#include <app/widgets/icons.hpp>

#include <ui/backend/headless.hpp>
#include <ui/renderer.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A failed load becomes "(none)", which tells it apart from a document that loads but is empty.
std::string loaded(std::string const& path)
{
    auto bytes = icons::Assets().load(path);
    return bytes ? std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size())
                 : std::string("(none)");
}

}

TEST(Icons, LoadByExactPath)
{
    // Part of the check's own path data, so loading some other icon's document would not pass.
    EXPECT_NE(loaded("icons/check.svg").find("M20 6 9 17l-5-5"), std::string::npos);
    EXPECT_EQ(loaded("icons/check"), "(none)");
    EXPECT_EQ(loaded("icons/CHECK.svg"), "(none)");
    EXPECT_EQ(loaded(""), "(none)");
    // Served without copying: the same bytes every time.
    EXPECT_EQ(icons::Assets().load("icons/x.svg")->data(), icons::Assets().load("icons/x.svg")->data());
}

TEST(Icons, ListByPrefixInEnumerationOrder)
{
    icons::Assets a;
    // The order is that of ICONS_LIST, not the alphabet: right and left stand further down the
    // list than down and up.
    EXPECT_EQ(a.list("icons/chevron"),
        (std::vector<std::string> { "icons/chevron-down.svg", "icons/chevron-up.svg",
            "icons/chevron-right.svg", "icons/chevron-left.svg" }));
    // Every path starts with the empty prefix, so this lists all the icons.
    auto all = a.list("");
    ASSERT_EQ(all.size(), 68u);
    EXPECT_EQ(all.front(), "icons/brand-mark.svg");
    EXPECT_EQ(all.back(), "icons/git-fork.svg");
    EXPECT_TRUE(a.list("images/").empty());
    EXPECT_EQ(icons::path(icons::Icon::MessageCircleQuestion), "icons/message-circle-question.svg");
}

TEST(Icons, EveryDocumentHasTheCommonStrokeStyle)
{
    for (auto i : icons::all()) {
        auto doc = std::string(icons::document(i));
        SCOPED_TRACE(std::string(icons::name(i)));
        ASSERT_FALSE(doc.empty());
        for (char const* attr : { "width=\"24\"", "height=\"24\"", "viewBox=\"0 0 24 24\"", "fill=\"none\"",
                 "stroke=\"currentColor\"", "stroke-linecap=\"round\"", "stroke-linejoin=\"round\"" })
            EXPECT_NE(doc.find(attr), std::string::npos) << attr;
        // The closing quote is part of the searched text, so a width of 2.4 does not pass for 2.
        bool brand = i == icons::Icon::BrandMark;
        EXPECT_NE(doc.find(brand ? "stroke-width=\"2.4\"" : "stroke-width=\"2\""), std::string::npos);
    }
}

TEST(Icons, DrawnInTheColourTheyAreGiven)
{
    ui::HeadlessApp h({ 200, 100 }, 1, ui::Shaper::Fake, std::make_shared<icons::Assets>());
    auto muted = ui::rgb(0x9c9c9c);
    ui::testing::open_fn_view(h, [muted](ui::Window&, ui::App&) -> ui::AnyElement {
        return ui::div().flex_row().child(icons::icon(icons::Icon::Copy, muted, 16)).take();
    });
    h.draw();
    int sprites = 0;
    for (auto const& e : h.window().scene().entries())
        if (auto const* s = std::get_if<ui::MonochromeSprite>(&e.primitive)) {
            ++sprites;
            EXPECT_EQ(s->color, muted);
            EXPECT_EQ(s->bounds.size, (ui::Size { 16, 16 }));
        }
    // Without this count the checks in the loop would pass on a scene with no sprite at all.
    EXPECT_EQ(sprites, 1);
}

// The masks the build made are the bytes the frame would make of the same document at the same size,
// every icon of the home screen at every scale it is made for.
TEST(Icons, MasksMadeByTheBuildAreTheFramesOwn)
{
    if (icons::baked::masks().empty())
        GTEST_SKIP() << "the build had no librsvg to make masks with";
    // Masks are looked up by their final pixel size: a 13 px icon at scale 2 needs the 26 x 26
    // mask.
    for (auto [icon, size] : icons::baked::home)
        for (int scale : icons::baked::scales)
            EXPECT_FALSE(
                icons::Assets().mask(std::string(icons::path(icon)), size * scale, size * scale).empty())
                << icons::name(icon) << " at " << size << " x " << scale;
    struct Case {
        icons::Icon icon;
        int side;
    };
    // A sample of icons and final sizes, odd and even, for the comparison of every pixel.
    for (auto c : { Case { icons::Icon::BrandMark, 22 }, Case { icons::Icon::BrandMark, 44 },
             Case { icons::Icon::ChevronDown, 13 }, Case { icons::Icon::ChevronDown, 26 },
             Case { icons::Icon::Plus, 17 }, Case { icons::Icon::Globe, 34 },
             Case { icons::Icon::PanelLeft, 16 } }) {
        SCOPED_TRACE(std::string(icons::name(c.icon)) + " at " + std::to_string(c.side));
        auto baked = icons::baked::mask(icons::path(c.icon), c.side, c.side);
        auto doc = icons::document(c.icon);
        auto made = ui::rasterize_svg_mask(
            std::span(reinterpret_cast<std::uint8_t const*>(doc.data()), doc.size()), c.side, c.side);
        ASSERT_TRUE(made) << made.error().text();
        // Has to hold before the loops index the mask.
        ASSERT_EQ(baked.size(), std::size_t(c.side * c.side));
        int covered = 0;
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x < c.side; ++x) {
                // The fresh mask's rows lie stride() bytes apart, while the baked one is packed:
                // with side 22, the pixel at x 3, y 2 is baked byte 2 * 22 + 3 = 47.
                auto at = (*made)->data()[y * (*made)->stride() + x];
                ASSERT_EQ(baked[std::size_t(y * c.side + x)], at) << x << ", " << y;
                covered += at != 0;
            }
        // Two blank masks would also be equal, so more pixels than one row holds must be touched:
        // at least 17 of the 256 at side 16.
        EXPECT_GT(covered, c.side) << "a drawing, not an empty mask";
    }
    EXPECT_TRUE(icons::baked::mask("icons/plus.svg", 15, 15).empty()) << "a size not made";
    EXPECT_TRUE(icons::baked::mask("icons/x.svg", 16, 16).empty()) << "an icon not made";
}
