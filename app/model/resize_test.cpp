/*
 * Checks the width calculations on plain layouts and window sizes, with no window opened. The two
 * tables of cases give each situation a name, which SCOPED_TRACE adds to a failure, and each case
 * starts from a fresh layout so that no stored width leaks into the next. Areas without a stored
 * width count with their defaults, 284 for the sidebar and 320 for the rail, and the expected
 * numbers rest on these.
 */
#include <app/model/resize.hpp>

#include <gtest/gtest.h>

using resize::Areas;
using resize::Drag;
using resize::Resizing;

TEST(Resize, DefaultsAndStoredWidths)
{
    settings::Layout layout;
    EXPECT_EQ(resize::stored_width(layout, Resizing::sidebar()), 284);
    EXPECT_EQ(resize::stored_width(layout, Resizing::rail()), 320);
    EXPECT_EQ(resize::stored_width(layout, Resizing::of_pane(model::Pane::diff)), 520);
    EXPECT_EQ(resize::stored_width(layout, Resizing::of_pane(model::Pane::terminal)), 560);
    EXPECT_EQ(resize::stored_width(layout, Resizing::of_pane(model::Pane::browser)), 560);
    EXPECT_EQ(resize::stored_width(layout, Resizing::of_pane(model::Pane::file)), 460);
    resize::store_width(layout, Resizing::of_pane(model::Pane::file), 500);
    EXPECT_EQ(layout.panes.at("file"), 500);
    // A stored pane width takes part in comparing layouts, which the last test relies on to notice
    // a change.
    EXPECT_NE(layout, settings::Layout {});
    EXPECT_EQ(Resizing::of_pane(model::Pane::file).handle_id(), "resize-file");
    EXPECT_EQ(Resizing::sidebar().handle_id(), "resize-sidebar");
}

TEST(Resize, DragsStayWithinTheLimits)
{
    struct Case {
        char const* name;
        Resizing key;
        Areas areas;
        float start_width, dx, want;
    };
    // The wanted width is the start width plus or minus dx, then clamped. The first case gives 460
    // + 400 = 860, cut to 616. In the 900 window the room is 900 - 284 - 320 - 380 = -84, so the
    // minimum of 320 holds. The sidebar dragged by 700 reaches 1000 and is cut to 440 by the
    // table, as the 3000 window leaves far more.
    Case const cases[] = {
        // 1280 - 284 - 380 = 616 at most for the file pane; its minimum is 320.
        { "pane widened to its room", Resizing::of_pane(model::Pane::file),
            { true, false, model::Pane::file, 1280 }, 460, -400, 616 },
        { "pane narrowed to its minimum", Resizing::of_pane(model::Pane::file),
            { true, false, model::Pane::file, 1280 }, 460, 400, 320 },
        { "too narrow a window keeps the minimum", Resizing::of_pane(model::Pane::file),
            { true, true, model::Pane::file, 900 }, 460, -100, 320 },
        { "sidebar right by 50", Resizing::sidebar(), { true, false, model::Pane::none, 3000 }, 300, 50,
            350 },
        { "sidebar right by 700", Resizing::sidebar(), { true, false, model::Pane::none, 3000 }, 300, 700,
            440 },
        { "rail left widens it", Resizing::rail(), { false, true, model::Pane::none, 3000 }, 320, -100, 420 },
        { "no window width: the table's maximum", Resizing::rail(), { false, true, model::Pane::none, 0 },
            320, -1000, 480 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        settings::Layout layout;
        // The start of 600 is arbitrary, as only the distance moved from it counts.
        Drag d { c.key, 600, c.start_width };
        EXPECT_FLOAT_EQ(resize::dragged_width(d, 600 + c.dx, layout, c.areas), c.want);
    }
}

TEST(Resize, ShownWidthsFitTheWindowAndKeepTheStoredOnes)
{
    struct Case {
        char const* name;
        Areas areas;
        float stored_pane; // 0: the pane's default
        resize::Shown want;
    };
    auto const terminal = model::Pane::terminal;
    // A terminal defaults to 560. At 1100 it gets 1100 - 284 - 380 = 436 and the sidebar stays
    // whole. At 800 both reach their minima, 200 + 320, and the conversation is left with 280.
    Case const cases[] = {
        { "wide enough: as stored", { true, false, model::Pane::file, 1280 }, 0, { 284, 0, 460 } },
        { "the pane narrows first", { true, false, terminal, 1100 }, 0, { 284, 0, 436 } },
        { "then the sidebar, both at their minimum", { true, false, terminal, 800 }, 0, { 200, 0, 320 } },
        { "no sidebar: the pane leaves 380", { false, false, terminal, 800 }, 0, { 0, 0, 420 } },
        { "the rail beside them", { true, true, model::Pane::file, 1500 }, 0, { 284, 320, 460 } },
        { "no window width: the table's limits", { true, false, terminal, 0 }, 5000, { 284, 0, 1200 } },
        { "below the minimum: the minimum", { true, false, terminal, 1280 }, 100, { 284, 0, 320 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        settings::Layout layout;
        if (c.stored_pane > 0)
            resize::store_width(layout, Resizing::of_pane(c.areas.open_pane), c.stored_pane);
        // Kept to show that narrowing an area for the window does not write the narrower width
        // back.
        auto before = layout;
        auto s = resize::shown_widths(layout, c.areas);
        EXPECT_EQ(s.sidebar, c.want.sidebar);
        EXPECT_EQ(s.rail, c.want.rail);
        EXPECT_EQ(s.pane, c.want.pane);
        // Without a window width there is nothing to fit into, so a huge bound stands in.
        EXPECT_LE(s.sidebar + s.rail + s.pane, c.areas.window_width > 0 ? c.areas.window_width : 1e9f);
        // The single-area function must agree with the joint calculation for the open pane.
        if (c.areas.open_pane != model::Pane::none) {
            EXPECT_EQ(
                resize::shown_width(Resizing::of_pane(c.areas.open_pane), layout, c.areas), c.want.pane);
        }
        EXPECT_EQ(layout, before) << "what is stored stays";
    }
}
