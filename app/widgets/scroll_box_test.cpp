/*
 * Checks the scroll box through a headless window: the thumb's size and place, wheel scrolling,
 * thumb dragging, and which of several boxes takes a wheel gesture. The window tests open a view
 * that wraps fixed-size content, draw it, send mouse input and then read the offset from the
 * handle kept under the box's id. Offsets run from 0 at the top down to minus the maximum, so
 * scrolling towards the end makes them more negative.
 */
#include <app/widgets/scroll_box.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

namespace {

// Builds content that scrolls inside a visible height. The child is flex_none so that it keeps its
// full height instead of shrinking to fit, which would leave nothing to scroll.
ui::Div tall(float visible, float content)
{
    return ui::div()
        .flex_col()
        .w_full()
        .h(ui::px(visible))
        .overflow_y_scroll()
        .child(ui::div().flex_none().h(ui::px(content)).take())
        .take();
}

}

TEST(ScrollBox, ThumbFromTheFormula)
{
    // An overflow of 0.4 px counts as content that fits, so there is no thumb.
    EXPECT_FALSE(scroll_box::thumb_of(100, 0.4f, 0));
    EXPECT_FALSE(scroll_box::thumb_of(0, 100, 0));
    auto t = scroll_box::thumb_of(100, 9900, 0);
    ASSERT_TRUE(t);
    // In proportion the thumb would be 100 * 100 / 10000 = 1 px long; 24 px is the least length.
    EXPECT_FLOAT_EQ(t->length, 24);
    // At the end the thumb touches the bottom of the box: 100 - 24 = 76.
    EXPECT_FLOAT_EQ(scroll_box::thumb_of(100, 9900, -9900)->top, 76);
    // Half of the 200 px of content is visible, so the thumb is half of the 100 px box.
    EXPECT_FLOAT_EQ(scroll_box::thumb_of(100, 100, -50)->length, 50);
}

TEST(ScrollBox, WheelAndThumbDrag)
{
    ui::HeadlessApp h({ 300, 300 }, 1, ui::Shaper::Fake);
    ui::Hsla thumb = ui::rgb(0x888888);
    ui::testing::open_fn_view(h, [&](ui::Window&, ui::App&) -> ui::AnyElement {
        return ui::div()
            .flex_col()
            .w(ui::px(200))
            .child(scroll_box::wrap("out-box", tall(100, 10000), thumb))
            .take();
    });
    h.draw();
    h.draw();
    auto handle = scroll_box::handle("out-box");
    // The limit is known once the box has been laid out: 10000 - 100 = 9900.
    EXPECT_FLOAT_EQ(handle.max_offset().height, 9900);

    // A mostly horizontal gesture does nothing; a vertical one scrolls.
    h.mouse_move({ 50, 50 });
    // The vertical part is not zero, but 30 px sideways outweighs 10 px down, so the offset stays
    // at 0.
    h.scroll({ 50, 50 }, { -30, -10 });
    EXPECT_FLOAT_EQ(handle.offset().y, 0);
    h.scroll({ 50, 50 }, { 0, -40 });
    h.draw();
    EXPECT_FLOAT_EQ(handle.offset().y, -40);

    // Dragging the 24-px thumb from top to bottom, 76 px, goes through the whole content.
    handle.set_offset({});
    h.draw();
    h.draw();
    // The point is 5 px from the right edge of the 200 px box and within the thumb's first 24 px.
    h.mouse_move({ 195, 5 });
    h.mouse_down({ 195, 5 });
    ASSERT_TRUE(scroll_box::drag().has_value());
    ui::PressedButtons left;
    left.set(ui::MouseButton::Left, true);
    // From y 5 to y 81 is 76 px, the whole free track, which maps to the full 9900 px of
    // scrolling.
    h.mouse_move({ 195, 81 }, left);
    EXPECT_FLOAT_EQ(handle.offset().y, -9900);
    h.mouse_up({ 195, 81 });
    EXPECT_FALSE(scroll_box::drag().has_value());
}

TEST(ScrollBox, NestedBoxesScrollOneAtATime)
{
    ui::HeadlessApp h({ 300, 400 }, 1, ui::Shaper::Fake);
    ui::Hsla thumb = ui::rgb(0x888888);
    ui::testing::open_fn_view(h, [&](ui::Window&, ui::App&) -> ui::AnyElement {
        auto inner = scroll_box::wrap("inner", tall(100, 200), thumb);
        auto outer = ui::div()
                         .flex_col()
                         .w_full()
                         .h(ui::px(300))
                         .overflow_y_scroll()
                         .child(std::move(inner))
                         .child(ui::div().flex_none().h(ui::px(600)).take())
                         .take();
        return ui::div()
            .flex_col()
            .w(ui::px(200))
            .child(scroll_box::wrap("outer", std::move(outer), thumb))
            .take();
    });
    h.draw();
    h.draw();
    // The inner box can scroll 200 - 100 = 100 px, the outer one 100 + 600 - 300 = 400 px.
    auto inner = scroll_box::handle("inner"), outer = scroll_box::handle("outer");
    h.mouse_move({ 50, 50 });
    h.scroll({ 50, 50 }, { 0, -60 });
    h.draw();
    EXPECT_FLOAT_EQ(inner.offset().y, -60);
    EXPECT_FLOAT_EQ(outer.offset().y, 0);
    // This would reach -120, but the inner box stops at -100. The 20 px left over are not handed
    // to the outer box.
    h.scroll({ 50, 50 }, { 0, -60 });
    h.draw();
    EXPECT_FLOAT_EQ(inner.offset().y, -100);
    EXPECT_FLOAT_EQ(outer.offset().y, 0);
    h.scroll({ 50, 50 }, { 0, -60 }); // the inner box is at its end: the outer takes it
    h.draw();
    EXPECT_FLOAT_EQ(inner.offset().y, -100);
    EXPECT_FLOAT_EQ(outer.offset().y, -60);
    // Two boxes with the same id share one position.
    EXPECT_EQ(scroll_box::handle("inner"), inner);
}

namespace {

// A sideways gesture is not the box's: a code block that scrolls sideways takes it, and over a box
// that does not, it goes on to what is outside.
TEST(ScrollBox, ASidewaysGestureGoesOnToWhatScrollsSideways)
{
    ui::HeadlessApp h({ 400, 400 }, 1, ui::Shaper::Fake);
    ui::Hsla thumb = ui::rgb(0x888888);
    int outside = 0;
    ui::testing::open_fn_view(h, [&](ui::Window&, ui::App&) -> ui::AnyElement {
        // This content overflows both ways, 1000 px in a width of 200 and 300 px in a height of
        // 100, so either axis could move.
        auto code = ui::div()
                        .flex_col()
                        .w_full()
                        .h(ui::px(100))
                        .overflow_scroll()
                        .child(ui::div().flex_none().w(ui::px(1000)).h(ui::px(300)).take())
                        .take();
        return ui::div()
            .flex_col()
            .w(ui::px(200))
            .on_scroll_wheel([&](ui::ScrollWheelEvent const&, ui::Window&, ui::App&) { ++outside; })
            .child(scroll_box::wrap("code", std::move(code), thumb))
            .child(scroll_box::wrap("list", tall(100, 1000), thumb))
            .take();
    });
    h.draw();
    h.draw();
    auto code = scroll_box::handle("code"), list = scroll_box::handle("list");
    h.mouse_move({ 50, 50 });
    h.scroll({ 50, 50 }, { -60, -5 });
    h.draw();
    EXPECT_FLOAT_EQ(code.offset().x, -60) << "the code block scrolls sideways";
    EXPECT_FLOAT_EQ(code.offset().y, 0);

    // The list lies below the 100 px code block, so y 150 is inside it.
    h.mouse_move({ 50, 150 });
    h.scroll({ 50, 150 }, { -60, 0 });
    h.draw();
    EXPECT_FLOAT_EQ(list.offset().y, 0);
    // A count of 1 covers both gestures: the code block kept the first for itself, and the list
    // let the second through.
    EXPECT_EQ(outside, 1) << "passed on, not swallowed";
}

}
