#include <app/widgets/icons.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::string loaded(std::string const& path)
{
    auto bytes = icons::Assets().load(path);
    return bytes ? std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size())
                 : std::string("(none)");
}

}

TEST(Icons, LoadByExactPath)
{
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
    EXPECT_EQ(a.list("icons/chevron"),
        (std::vector<std::string> { "icons/chevron-down.svg", "icons/chevron-up.svg",
            "icons/chevron-right.svg", "icons/chevron-left.svg" }));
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
    EXPECT_EQ(sprites, 1);
}
