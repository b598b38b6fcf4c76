#include <ui/list.hpp>
#include <ui/testing.hpp>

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
    explicit Fixture(std::size_t count, float overdraw = 0) : state(count, ListState::Alignment::Top, overdraw)
    {
        open_fn_view(h, [this](Window&, App&) -> AnyElement {
            auto r = rows;
            return div().size_full().flex_col().child(list(state, [r](std::size_t i, Window& w, App& cx) { return (*r)(i, w, cx); }).id("list"));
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

TEST(List, ShortContentSitsAtTheTop)
{
    Fixture f(3);
    f.state.scroll_to({ 3, 0 });
    f.frame();
    EXPECT_EQ(f.state.scroll_px_offset_from_top(), 0);
    EXPECT_EQ(f.state.content_height(), 60);
}

} // namespace
