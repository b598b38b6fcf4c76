#include <ui/list.hpp>
#include <ui/testing.hpp>
#include <ui/text_input.hpp>

#include <gtest/gtest.h>

namespace {

using namespace ui;
using ui::testing::open_fn_view;

// Row i is 20 px high, or what `tall` says.
struct Rows {
    std::map<std::size_t, float> tall;
    std::vector<std::size_t> rendered;
    AnyElement operator()(std::size_t i, Window&, App&)
    {
        rendered.push_back(i);
        float h = tall.contains(i) ? tall[i] : 20;
        return div().h(px(h)).flex_none();
    }
};

struct Fixture {
    HeadlessApp h { { 300, 200 }, 1, Shaper::Fake };
    ListState state;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    explicit Fixture(std::size_t count, float overdraw = 0, std::optional<Hsla> thumb = std::nullopt)
        : state(count, ListState::Alignment::Top, overdraw)
    {
        open_fn_view(h, [this, thumb](Window&, App&) -> AnyElement {
            auto r = rows;
            auto l = list(state, [r](std::size_t i, Window& w, App& cx) { return (*r)(i, w, cx); });
            l.id("list");
            if (thumb)
                l.scrollbar(*thumb);
            return div().size_full().flex_col().child(std::move(l));
        });
    }
    void frame()
    {
        rows->rendered.clear();
        h.window().refresh();
        h.run_until_parked();
    }
};

TEST(List, RendersOnlyTheRowsInView)
{
    Fixture f(100000);
    EXPECT_EQ(f.state.rows_rendered_last_frame(), 10u);
    EXPECT_EQ(f.state.viewport_bounds().size.height, 200);
    f.h.scroll({ 10, 10 }, { 0, -50 });
    EXPECT_EQ(f.state.logical_scroll_top(), (ListOffset { 2, 10 }));
    EXPECT_EQ(f.state.scroll_px_offset_from_top(), 50);
}

TEST(List, SpliceKeepsOtherHeightsAndTheScrollRow)
{
    Fixture f(100);
    f.rows->tall[6] = 50;
    f.state.scroll_to({ 5, 4 });
    f.frame();
    EXPECT_EQ(f.state.row_height(6), 50);
    // Rows before the scroll top change: the top stays on its row, shifted by the change.
    f.state.splice(1, 3, 5);
    EXPECT_EQ(f.state.logical_scroll_top(), (ListOffset { 8, 4 }));
    EXPECT_EQ(f.state.row_height(9), 50);
    EXPECT_FALSE(f.state.row_height(1).has_value());
    EXPECT_EQ(f.state.row_height(0), 20);
    // The scroll top inside the range moves to the first new row.
    f.state.splice(7, 9, 1);
    EXPECT_EQ(f.state.logical_scroll_top(), (ListOffset { 7, 0 }));
    f.state.reset(10);
    EXPECT_EQ(f.state.logical_scroll_top(), (ListOffset { 0, 0 }));
    EXPECT_FALSE(f.state.row_height(0).has_value());
}

TEST(List, ScrollToTheEndMeetsTheBottomExactly)
{
    Fixture f(100000, 600);
    f.state.scroll_to({ 100000, 0 });
    f.frame();
    EXPECT_LT(f.rows->rendered.size(), 60u);
    float content = f.state.content_height();
    EXPECT_FLOAT_EQ(f.state.scroll_px_offset_from_top(), std::max(0.f, content - 200));
    // A row at the end grows: still at the bottom.
    f.rows->tall[99999] = 300;
    f.frame();
    EXPECT_FLOAT_EQ(f.state.scroll_px_offset_from_top(), std::max(0.f, f.state.content_height() - 200));
    f.state.splice(100000, 100000, 3);
    f.state.scroll_to({ 100003, 0 });
    f.frame();
    EXPECT_FLOAT_EQ(f.state.scroll_px_offset_from_top(), std::max(0.f, f.state.content_height() - 200));
}

TEST(List, RevealingARowScrollsTheLeastThatShowsIt)
{
    Fixture f(100);
    f.rows->tall[30] = 500; // taller than the viewport
    f.frame();
    struct Case {
        std::size_t row;
        ListOffset top; // the first row shown after revealing it
    };
    // Below the view: its bottom meets the viewport's; in view: nothing moves; above: its top
    // meets the viewport's; a tall row shows its top, once it is measured: revealed again on the
    // frame after, as a caller does for a row that was out of view.
    for (auto c :
        { Case { 15, { 6, 0 } }, Case { 12, { 6, 0 } }, Case { 3, { 3, 0 } }, Case { 30, { 30, 0 } } }) {
        SCOPED_TRACE(c.row);
        for (int again = 0; again < 2; ++again) {
            f.state.scroll_to_reveal_item(c.row);
            f.frame();
        }
        EXPECT_EQ(f.state.logical_scroll_top(), c.top);
        EXPECT_NE(std::find(f.rows->rendered.begin(), f.rows->rendered.end(), c.row), f.rows->rendered.end());
    }
}

std::optional<Bounds> thumb_bounds(HeadlessApp& h, Hsla color)
{
    for (auto const& e : h.window().scene().entries())
        if (auto* q = std::get_if<Quad>(&e.primitive); q && q->background == color)
            return q->bounds;
    return std::nullopt;
}

TEST(List, ScrollbarDragScrollsTheWholeContentWithItsHeightFrozen)
{
    auto color = rgb(0x888888);
    Fixture f(1000, 0, color);
    std::vector<bool> scrolled;
    f.state.set_scroll_handler(
        [&](ListScrollEvent const& e, Window&, App&) { scrolled.push_back(e.is_scrolled); });
    // 20,000 px of rows in a 200 px view: the thumb is at its 24 px minimum, 2 px from the right edge.
    auto thumb = thumb_bounds(f.h, color);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(*thumb, (Bounds { { 292, 0 }, { 6, 24 } }));
    PressedButtons left;
    left.set(MouseButton::Left, true);
    f.h.mouse_move({ 295, 10 });
    f.h.mouse_down({ 295, 10 });
    EXPECT_TRUE(f.state.is_dragging());
    // Half the track is half the content; rows added meanwhile leave the height the drag uses alone.
    f.state.splice(1000, 1000, 10);
    f.h.mouse_move({ 295, 98 }, left);
    EXPECT_FLOAT_EQ(f.state.scroll_px_offset_from_top(), 9900);
    EXPECT_EQ(f.state.content_height(), 20000);
    // The drag follows the pointer out of the list, to the end.
    f.h.mouse_move({ 100, 400 }, left);
    EXPECT_FLOAT_EQ(f.state.scroll_px_offset_from_top(), std::max(0.f, 20200 - 200.f));
    f.h.mouse_up({ 100, 400 });
    EXPECT_FALSE(f.state.is_dragging());
    EXPECT_EQ(f.state.content_height(), 20200);
    EXPECT_EQ(thumb_bounds(f.h, color)->bottom(), 200);
    EXPECT_EQ(scrolled, (std::vector<bool> { true, true }));

    // A press elsewhere does not drag; reset forgets a drag in progress.
    f.h.mouse_down({ 100, 100 });
    EXPECT_FALSE(f.state.is_dragging());
    f.h.mouse_up({ 100, 100 });
    f.h.mouse_move({ 295, 190 });
    f.h.mouse_down({ 295, 190 });
    EXPECT_TRUE(f.state.is_dragging());
    f.state.reset(1000);
    EXPECT_FALSE(f.state.is_dragging());
}

TEST(List, ShortContentSitsAtTheTop)
{
    Fixture f(3);
    f.state.scroll_to({ 3, 0 });
    f.frame();
    EXPECT_EQ(f.state.scroll_px_offset_from_top(), 0);
    EXPECT_EQ(f.state.content_height(), 60);
}

TEST(List, RowsKeyedByTheirItemKeepTheirStateWhenRowsArriveAbove)
{
    HeadlessApp h({ 300, 200 }, 1, Shaper::Fake);
    ListState state(3);
    std::vector<std::string> items { "m1", "m2", "m3" };
    // Each row is a box that scrolls its own content, its offset kept as per-id state.
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().flex_col().child(
            list(state, [&](std::size_t i, Window&, App&) -> AnyElement {
                return div().id(items[i]).h(px(40)).flex_none().flex_col().overflow_y_scroll().child(
                    div().id("content").h(px(200)).flex_none());
            }).id("list"));
    });
    auto top_of = [&](std::string const& item) {
        auto b = h.window().bounds_for_id("list/" + item + "/content");
        EXPECT_TRUE(b) << item;
        return b ? b->top() : -1;
    };
    ASSERT_EQ(top_of("m2"), 40);
    h.scroll({ 10, 50 }, { 0, -30 }); // over m2: its own box scrolls
    ASSERT_EQ(top_of("m2"), 10);
    // Older items arrive above.
    items.insert(items.begin(), { "m-1", "m0" });
    state.splice(0, 0, 2);
    h.window().refresh();
    h.run_until_parked();
    EXPECT_EQ(top_of("m-1"), 0);
    EXPECT_EQ(top_of("m1"), 80);
    EXPECT_EQ(top_of("m2"), 120 - 30);
    EXPECT_EQ(top_of("m3"), 160);
}

} // namespace

// A field in a row gets what is typed while it has focus, though another field is painted after
// the list (as the composer is below the sidebar's rename field).
TEST(List, AFocusedFieldInARowTakesTheTypedText)
{
    HeadlessApp h({ 300, 200 }, 1, Shaper::Fake);
    auto in_row = h.app().new_entity<TextInput>([](Context<TextInput>& c) { return TextInput(c); });
    auto below = h.app().new_entity<TextInput>([](Context<TextInput>& c) { return TextInput(c); });
    ListState state(3);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto l = list(state, [&](std::size_t i, Window&, App&) -> AnyElement {
            if (i == 1)
                return div().id("row-1").h(px(30)).child(ViewElement(view(in_row)));
            return div().h(px(20));
        });
        return div().size_full().flex_col().child(std::move(l).h(px(120))).child(ViewElement(view(below)));
    });
    h.window().focus(in_row.read(h.app()).focus_handle());
    h.run_until_parked();
    h.type_text("Backend");
    EXPECT_EQ(in_row.read(h.app()).text(), "Backend");
    EXPECT_EQ(below.read(h.app()).text(), "");
    h.window().focus(below.read(h.app()).focus_handle());
    h.run_until_parked();
    h.type_text("x");
    EXPECT_EQ(below.read(h.app()).text(), "x");
    EXPECT_EQ(in_row.read(h.app()).text(), "Backend");
}

// The row past the view is laid out ahead, its text shaped before it shows, without counting as
// rendered or measured; the frame it scrolls into view shapes nothing.
TEST(List, TheRowPastTheViewIsShapedAheadOfIt)
{
    HeadlessApp h { { 300, 200 }, 1, Shaper::Fake };
    ListState state(100, ListState::Alignment::Top, 0);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().flex_col().child(
            list(state, [&](std::size_t i, Window&, App&) -> AnyElement {
                return div().h(px(20)).flex_none().text_size(px(10)).child(
                    "row " + std::to_string(i) + " text");
            }));
    });
    auto frame = [&] {
        h.window().refresh();
        h.run_until_parked();
    };
    // Not in the frame the rows first show, which lays them out.
    frame();
    frame();
    EXPECT_EQ(state.rows_rendered_last_frame(), 10u);
    EXPECT_FALSE(state.row_height(10).has_value());
    auto shaped = h.window().text_system().lines_shaped();
    h.scroll({ 10, 10 }, { 0, -20 });
    EXPECT_EQ(state.logical_scroll_top(), (ListOffset { 1, 0 }));
    EXPECT_EQ(state.rows_rendered_last_frame(), 10u);
    EXPECT_EQ(state.row_height(10), 20.f);
    EXPECT_EQ(h.window().text_system().lines_shaped(), shaped);
}
