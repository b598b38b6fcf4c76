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
        Drag d { c.key, 600, c.start_width };
        EXPECT_FLOAT_EQ(resize::dragged_width(d, 600 + c.dx, layout, c.areas), c.want);
    }
}
