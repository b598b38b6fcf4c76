/*
 * Tests tooltips, animations and links in text through a headless window with a fake shaper and a
 * clock moved by hand. Each test opens a view function that reads the test's local variables,
 * sends pointer events or advances the clock, and then checks the drawn scene, the cursor or a
 * log. Because the views capture those locals by reference, changing one and refreshing changes
 * what the next frame draws.
 */
#include <ui/animation.hpp>
#include <ui/div.hpp>
#include <ui/interactive_text.hpp>
#include <ui/testing.hpp>
#include <ui/text_element.hpp>

#include <gtest/gtest.h>

namespace {

using namespace ui;
using namespace std::chrono_literals;
using ui::testing::open_fn_view;

// Its padding of 8 and 3 enters the positions expected below.
struct Tip {
    std::string text;
    AnyElement render(Window&, Context<Tip>&) { return div().px_(px(8)).py(px(3)).child(text); }
};

// Looks for a piece of scene text equal to the whole string, so it suits text drawn as one piece.
bool shows(HeadlessApp& h, std::string const& text)
{
    for (auto const& t : h.window().scene_text())
        if (t.text == text)
            return true;
    return false;
}

TEST(Tooltips, ShowAfterRestingHideOnLeaveAndPressAndPlaceInsideTheWindow)
{
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    bool draw_button = true;
    // Counts how often a tooltip's view is built, which tells a kept view from one rebuilt on each
    // frame.
    int built = 0;
    auto tip = [&](std::string text) {
        return [&built, text](Window&, App& cx) {
            ++built;
            return view(cx.new_entity<Tip>([&](Context<Tip>&) { return Tip { text }; }));
        };
    };
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto root = div().size_full().relative().flex_row().items_end().take();
        if (draw_button)
            root.child(div().id("new").w(px(40)).h(px(20)).tooltip(tip("New session")));
        root.child(div().id("edge").absolute().right(px(0)).bottom(px(0)).w(px(40)).h(px(20)).tooltip(
            tip("Right edge")));
        return root;
    });
    // The button is 40 by 20 and aligned to the bottom of a window 100 high, so it covers y 80 to
    // 100 and this point is inside it.
    h.mouse_move({ 10, 90 });
    h.advance_clock(400ms);
    EXPECT_FALSE(shows(h, "New session"));
    // A move starts the wait over: resting is what counts.
    h.mouse_move({ 12, 90 });
    h.advance_clock(400ms);
    EXPECT_FALSE(shows(h, "New session"));
    // Now 500 ms have passed since the last move, though 900 since the first.
    h.advance_clock(100ms);
    ASSERT_TRUE(shows(h, "New session"));
    EXPECT_EQ(built, 1);
    // No room below the element: above it, drawn after everything else.
    auto const& texts = h.window().scene_text();
    EXPECT_EQ(texts.back().text, "New session");
    // 80 is the top edge of the button, 100 - 20.
    EXPECT_LT(texts.back().origin.y, 80);
    // The box is held 4 pixels from the window's left edge and its text starts 8 further in, after
    // the padding.
    EXPECT_EQ(texts.back().origin.x, 4 + 8);

    // The view is kept while shown, not rebuilt every frame.
    h.window().refresh();
    h.run_until_parked();
    EXPECT_EQ(built, 1);

    // Leave hides; a press hides until the pointer leaves and comes back.
    h.mouse_move({ 150, 10 });
    // The clock is not advanced here: the move itself hides the tooltip.
    EXPECT_FALSE(shows(h, "New session"));
    h.mouse_move({ 10, 90 });
    h.advance_clock(500ms);
    ASSERT_TRUE(shows(h, "New session"));
    h.mouse_down({ 10, 90 });
    h.mouse_up({ 10, 90 });
    EXPECT_FALSE(shows(h, "New session"));
    // Twice the resting time, with the pointer still on the element after the press.
    h.advance_clock(1s);
    EXPECT_FALSE(shows(h, "New session"));

    // The element no longer drawn: its tooltip goes with it.
    h.mouse_move({ 150, 10 });
    h.mouse_move({ 10, 90 });
    h.advance_clock(500ms);
    ASSERT_TRUE(shows(h, "New session"));
    draw_button = false;
    h.window().refresh();
    h.run_until_parked();
    EXPECT_FALSE(shows(h, "New session"));

    // At the right edge the tooltip is pushed back inside the window.
    h.mouse_move({ 290, 90 });
    h.advance_clock(500ms);
    ASSERT_TRUE(shows(h, "Right edge"));
    auto origin = h.window().scene_text().back().origin;
    // The right end of the box: ten characters of 5 pixels from the text's origin, plus the
    // padding of 8.
    EXPECT_LE(origin.x + 10 * 5 + 8, 300);
}

// The box a tooltip draws: as wide as its text (5 pixels a character, rows of 13, padding 8 and 3), by
// its control, inside the window; a long text wraps at a readable width.
TEST(Tooltips, TheBoxFollowsItsTextAndSitsByItsControlInsideTheWindow)
{
    // The expected box follows from the control and the text. "Stop" is 4 * 5 + 16 = 36 wide and
    // 13 + 6 = 19 high; centred on x 200 it starts at 182, and 4 below the control's bottom of 100
    // gives 104. For "right edge" the width is 17 * 5 + 16 = 101, so ending 4 short of 400 it
    // starts at 295; above the control it starts at 180 - 4 - 19 = 157.
    struct Case {
        std::string name;
        Bounds control;
        std::string text;
        Bounds box;
    };
    // Twenty words make 99 characters, 495 pixels in one row. The expected box is 360 wide, which
    // leaves 344 for text, so two rows are needed.
    std::string long_text;
    for (int i = 0; i < 20; ++i)
        long_text += i ? " word" : "word";
    // 400 x 200: centred below, pushed in from the left and right edges, above at the bottom.
    std::vector<Case> const cases {
        { "middle", { { 180, 80 }, { 40, 20 } }, "Stop", { { 182, 104 }, { 36, 19 } } },
        { "left edge", { { 0, 0 }, { 40, 20 } }, "New session", { { 4, 24 }, { 71, 19 } } },
        { "right edge", { { 360, 180 }, { 40, 20 } }, "Open the settings", { { 295, 157 }, { 101, 19 } } },
        { "long", { { 180, 0 }, { 40, 20 } }, long_text, { { 20, 24 }, { 360, 2 * 13 + 6 } } },
    };
    // A colour nothing else in this view uses, so the tooltip's quad can be found by its
    // background.
    Hsla const paper = rgb(0x123456);
    struct Box {
        std::string text;
        Hsla paper;
        AnyElement render(Window&, Context<Box>&)
        {
            return div().px_(px(8)).py(px(3)).text_size(px(10)).bg(paper).child(text);
        }
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no pointer or tooltip state carries over from the one
        // before.
        HeadlessApp h({ 400, 200 }, 1, Shaper::Fake);
        open_fn_view(h, [&](Window&, App&) -> AnyElement {
            return div().size_full().relative().child(
                div()
                    .id("control")
                    .absolute()
                    .left(px(c.control.left()))
                    .top(px(c.control.top()))
                    .w(px(c.control.size.width))
                    .h(px(c.control.size.height))
                    .tooltip([&](Window&, App& cx) {
                        return view(cx.new_entity<Box>([&](Context<Box>&) { return Box { c.text, paper }; }));
                    }));
        });
        // Five pixels in from the corner is inside each control, as they are all 40 by 20.
        h.mouse_move({ c.control.left() + 5, c.control.top() + 5 });
        h.advance_clock(500ms);
        std::optional<Bounds> box;
        for (auto const& e : h.window().scene().entries())
            if (auto const* q = std::get_if<Quad>(&e.primitive); q && q->background == paper)
                box = q->bounds;
        // Stops the test if no quad had the colour, since the checks below read the box.
        ASSERT_TRUE(box);
        EXPECT_EQ(box->origin.x, c.box.origin.x);
        EXPECT_EQ(box->origin.y, c.box.origin.y);
        EXPECT_EQ(box->size.width, c.box.size.width);
        EXPECT_EQ(box->size.height, c.box.size.height);
        EXPECT_GE(box->left(), 0);
        EXPECT_LE(box->right(), 400);
        EXPECT_GE(box->top(), 0);
        EXPECT_LE(box->bottom(), 200);
    }
}

TEST(Animation, ProgressFollowsTheClockEasesAndStaysDone)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    // Part of the animation's id, so changing it makes the next frame ask for a different
    // animation.
    int run = 1;
    std::vector<float> seen;
    // Not linear, so the test can tell eased progress from plain elapsed time.
    auto curve = [](float t) { return t * t; };
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().child(with_animation(
            "intro-" + std::to_string(run), { 100ms, curve, true }, [&](float p) -> AnyElement {
                seen.push_back(p);
                return div().id("fade").w(px(100 * p)).h(px(10));
            }));
    });
    EXPECT_EQ(seen.back(), 0);
    // Frames come by themselves while it runs, on the layer's clock.
    auto frames = h.window().frame_count();
    h.advance_clock(50ms);
    EXPECT_GE(h.window().frame_count(), frames + 3);
    // Half of the 100 ms gives 0.5, which the curve squares to 0.25. The tolerance accepts a last
    // frame drawn between about 39 and 59 ms.
    EXPECT_NEAR(seen.back(), 0.25f, 0.1f);
    h.advance_clock(70ms);
    // 120 ms have passed in all, beyond the length of 100, and progress stays at exactly 1.
    EXPECT_EQ(seen.back(), 1);
    // The element's id is looked up under the animation's id, and its width is 100 * p.
    EXPECT_EQ(h.window().bounds_for_id("intro-1/fade")->size.width, 100);
    // Done: no more frames of its own.
    frames = h.window().frame_count();
    h.advance_clock(200ms);
    EXPECT_EQ(h.window().frame_count(), frames);
    // A new id starts it over.
    run = 2;
    h.window().refresh();
    h.run_until_parked();
    EXPECT_EQ(seen.back(), 0);
    // The two expected values mirror each other around the middle: 1 - 0.125 = 0.875.
    EXPECT_NEAR(ease_in_out(0.25f), 0.125f, 1e-6);
    EXPECT_NEAR(ease_in_out(0.75f), 0.875f, 1e-6);
}

TEST(InteractiveText, AClickNeedsPressAndReleaseInOneRangeAndHoverFollowsTheRanges)
{
    // Fake shaper: 16 px text, 8 px per character.
    HeadlessApp h({ 400, 100 }, 1, Shaper::Fake);
    std::vector<std::string> log;
    std::string text = "see docs and the guide";
    // The end is exclusive: characters 4 to 7 are "docs" and 17 to 21 are "guide".
    std::vector<TextRange> links { { 4, 8 }, { 17, 22 } };
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().child(
            interactive_text("reply", ui::text(text), links)
                .on_click([&](std::size_t r, ClickEvent const& c, Window&, App&) {
                    log.push_back(
                        "click " + std::to_string(r) + " x" + std::to_string(int(c.down.position.x)));
                })
                .on_hover([&](std::optional<std::size_t> r, Window&, App&) {
                    log.push_back(r ? "hover " + std::to_string(*r) : "hover none");
                }));
    });
    // The middle of character i, so a point does not fall on a border between two: x(5) is 44 and
    // x(20) is 164, the numbers in the log.
    auto x = [](std::size_t i) { return float(i) * 8 + 4; };
    h.mouse_move({ x(1), 5 });
    // Character 1 lies outside both links, and going from no range to no range is not reported.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(h.window().cursor(), CursorStyle::Arrow);
    h.mouse_move({ x(5), 5 });
    EXPECT_EQ(h.window().cursor(), CursorStyle::PointingHand);
    // The pointer is already over link 0, so this logs a click but no second hover.
    h.click({ x(5), 5 });
    // Pressed in one link, released in the other: no click.
    h.mouse_move({ x(6), 5 });
    h.mouse_down({ x(6), 5 });
    // Crosses into link 1 with the button down: the hover is logged, the click is not.
    h.mouse_move({ x(18), 5 });
    h.mouse_up({ x(18), 5 });
    // Pressed outside every range.
    h.mouse_move({ x(10), 5 });
    h.mouse_down({ x(10), 5 });
    h.mouse_up({ x(10), 5 });
    EXPECT_EQ(h.window().cursor(), CursorStyle::Arrow);
    h.click({ x(20), 5 });
    // In order: the move onto "docs", its click, the drag onto "guide", the move to character 10
    // between the links, then the hover and click of the last call.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "hover 0", "click 0 x44", "hover 1", "hover none", "hover 1", "click 1 x164" }));
}

} // namespace
