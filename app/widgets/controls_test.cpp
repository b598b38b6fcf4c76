/*
 * Draws the small controls and the shortcut rows in a headless window and checks what reaches the
 * scene: font sizes, backgrounds, cut labels, borders and clicks. A widget test hands Sheet a
 * builder; Sheet opens a view on it and draws once, and the test then reads quads or texts from
 * the scene, or an element's bounds by its id. The scene is that of the last draw, so after moving
 * the pointer or changing captured state a test has to draw again before it looks. The pulse test
 * calls its function directly.
 */
#include <app/widgets/controls.hpp>
#include <app/widgets/shortcuts.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

namespace {

theme::Theme at_size(int px)
{
    return theme::Theme::resolve(theme::Mode::light, px, ui::Appearance::Light);
}

// The view keeps the builder and runs it again for later draws, so locals it captures by reference
// must outlive the sheet; the tests declare them first.
struct Sheet {
    ui::HeadlessApp h { { 400, 300 }, 1, ui::Shaper::Fake, std::make_shared<icons::Assets>() };
    explicit Sheet(std::function<ui::AnyElement()> build)
    {
        ui::testing::open_fn_view(h, [build = std::move(build)](ui::Window&, ui::App&) { return build(); });
        h.draw();
    }
    std::vector<ui::Quad> quads(ui::Hsla c)
    {
        // Matches the colour exactly and keeps scene order; two elements painted in the same
        // colour both count.
        std::vector<ui::Quad> out;
        for (auto const& e : h.window().scene().entries())
            if (auto const* q = std::get_if<ui::Quad>(&e.primitive); q && q->background == c)
                out.push_back(*q);
        return out;
    }
    std::vector<ui::TextPrimitive> texts()
    {
        std::vector<ui::TextPrimitive> out;
        for (auto const& e : h.window().scene().entries())
            if (auto const* t = std::get_if<ui::TextPrimitive>(&e.primitive))
                out.push_back(*t);
        return out;
    }
};

}

TEST(Controls, RowsTakeTheUsersFontSizeAndKeyCapsDoNot)
{
    auto t = at_size(20);
    Sheet s([&] {
        return ui::div()
            .flex_col()
            .child(controls::composer_pill("pill", false, t).child("Agent").take())
            .child(controls::menu_row("row", false, t).child("Model").take())
            .child(controls::kbd("Ctrl", t))
            .take();
    });
    auto texts = s.texts();
    // Asserted, not expected, because the lines below index into the list; the texts come in the
    // order of the children.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NEAR(texts[0].text->font_size, 18.67f, 0.01f);
    EXPECT_NEAR(texts[1].text->font_size, 19.33f, 0.01f);
    EXPECT_FLOAT_EQ(texts[2].text->font_size, 10.5f);
    EXPECT_EQ(s.h.window().bounds_for_id("pill")->size.height, 28);
}

TEST(Controls, SelectedMenuRowHasTheHoverBackground)
{
    auto t = at_size(15);
    Sheet s([&] {
        return ui::div()
            .flex_col()
            .child(controls::menu_row("a", true, t).child("One").take())
            .child(controls::menu_row("b", false, t).child("Two").take())
            .take();
    });
    // Only row "a", the selected one, is painted with the hover colour so far.
    EXPECT_EQ(s.quads(t.hover).size(), 1u);
    auto b = *s.h.window().bounds_for_id("b");
    s.h.mouse_move({ b.left() + 5, b.top() + 5 });
    // The hover shows only in a newly drawn scene; row "a" keeps its background, so the count goes
    // from 1 to 2.
    s.h.draw();
    EXPECT_EQ(s.quads(t.hover).size(), 2u);
}

TEST(Controls, LongLabelsTruncateAndRowsKeepTheirHeight)
{
    Sheet s([] {
        return ui::div()
            .w(ui::px(120))
            .flex_col()
            .child(controls::nav_row(
                "nav", ui::div().size(ui::px(16)).take(), "A label far too long for this row", false, 15))
            .child(shortcuts::row("shortcut-0", "Start a new session in a worktree",
                ui::div().w(ui::px(40)).h(ui::px(20)).take(), at_size(15), std::nullopt, ui::rgb(0x191919)))
            .child(shortcuts::row("shortcut-1", "Next", ui::div().w(ui::px(40)).h(ui::px(20)).take(),
                at_size(15), ui::rgb(0xebebeb), ui::rgb(0x191919)))
            .take();
    });
    EXPECT_EQ(s.h.window().bounds_for_id("nav")->size.height, 32);
    int cut = 0;
    for (auto const& t : s.texts())
        cut += t.text->text.ends_with("\u2026");
    // The nav label and the first shortcut's label end in an ellipsis; "Next" fits its row.
    EXPECT_EQ(cut, 2);
    EXPECT_EQ(s.h.window().bounds_for_id("shortcut-1")->size.height, 36);
    // Only the second row of a section has the separating line.
    int borders = 0;
    for (auto const& e : s.h.window().scene().entries())
        if (auto const* q = std::get_if<ui::Quad>(&e.primitive);
            q && q->border_widths.top == 1 && q->border_color == ui::rgb(0xebebeb))
            ++borders;
    EXPECT_EQ(borders, 1);
}

TEST(Controls, CopyButtonShowsTheCheckWhileItsTextIsTheLastCopied)
{
    auto c = theme::Colors::of(false);
    bool copied = false;
    int clicks = 0;
    Sheet s([&] {
        return ui::div()
            .child(controls::copy_button("copy", copied, c, [&](ui::Window&, ui::App&) { ++clicks; }))
            .take();
    });
    EXPECT_TRUE(s.texts().empty());
    auto b = *s.h.window().bounds_for_id("copy");
    s.h.click({ b.left() + 5, b.top() + 5 });
    EXPECT_EQ(clicks, 1);
    // Changing the captured flag tells the window nothing, so the view has to be refreshed before
    // the draw.
    copied = true;
    s.h.window().refresh();
    s.h.draw();
    ASSERT_EQ(s.texts().size(), 1u);
    EXPECT_EQ(s.texts()[0].text->text, "\u2713");
}

TEST(IntroPulse, EasesOutAndBack)
{
    // One cycle runs over 0 to 1: the value is half way up at a quarter, at its peak in the middle
    // and back to 0 at the end.
    EXPECT_NEAR(shortcuts::pulse(0), 0, 1e-6);
    EXPECT_NEAR(shortcuts::pulse(0.25f), 0.5f, 1e-6);
    EXPECT_NEAR(shortcuts::pulse(0.5f), 1, 1e-6);
    EXPECT_NEAR(shortcuts::pulse(1), 0, 1e-6);
}
