// Selection across text elements: a drag from one run into another and a copy in reading order,
// through the headless window with the fake shaper (5 px per character, rows 12 px high).

#include <app/widgets/select.hpp>

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

namespace {

struct Doc {
    ui::HeadlessApp h { { 600, 400 }, 1, ui::Shaper::Fake };
    std::vector<std::string> copied;
    std::vector<std::string> passed; // keys that went on past the interceptor
    ui::Hsla hl = ui::rgb(0x2f6fdb);
    ui::FocusHandle root = ui::FocusHandle::create();

    // Three transcript runs, then a file run beside them.
    Doc()
    {
        select_::state() = {};
        select_::install(
            h.app(), [this](std::string t, ui::Window&, ui::App&) { copied.push_back(std::move(t)); });
        ui::testing::open_fn_view(h, [this](ui::Window&, ui::App&) -> ui::AnyElement {
            select_::begin_frame();
            auto run = [&](std::string id, std::string_view group, std::string text) {
                return ui::div()
                    .id(id + "-box")
                    .w(ui::px(200))
                    .child(select_::Selectable::styled(id, group, std::move(text), std::nullopt, hl))
                    .take();
            };
            return ui::div()
                .track_focus(root)
                .flex_row()
                .text_size(ui::px(10))
                .line_height(ui::px(12))
                .on_key_down([this](ui::KeyDownEvent const& e, ui::Window&, ui::App&) {
                    passed.push_back(e.keystroke.to_string());
                })
                .child(ui::div()
                           .flex_col()
                           .gap(ui::px(8))
                           .w(ui::px(200))
                           .child(run("m1", "transcript", "first message"))
                           .child(run("m2", "transcript", "middle\u2009one"))
                           .child(run("m3", "transcript", "last message"))
                           .take())
                .child(ui::div().ml(ui::px(50)).child(run("f1", "file", "file text")).take())
                .child(select_::listeners())
                .take();
        });
        h.window().focus(root);
        h.draw();
    }
    // Rows: m1 at y 0, m2 at 20, m3 at 40; column c at x 5c.
    static ui::Point at(float col, int run) { return { col * 5 + 1, float(run) * 20 + 6 }; }
    void drag(ui::Point from, ui::Point to)
    {
        h.mouse_down(from);
        h.draw();
        ui::PressedButtons left;
        left.set(ui::MouseButton::Left, true);
        h.mouse_move(to, left);
        h.draw();
        h.mouse_up(to);
        h.draw();
    }
    std::string copy()
    {
        copied.clear();
        EXPECT_TRUE(h.keystroke("ctrl-c").has_value());
        return copied.empty() ? "(nothing)" : copied.back();
    }
    std::vector<ui::Hsla> highlights()
    {
        std::vector<ui::Hsla> out;
        for (auto const& e : h.window().scene().entries())
            if (auto const* t = std::get_if<ui::TextPrimitive>(&e.primitive))
                for (auto const& r : t->text->runs)
                    if (r.background)
                        out.push_back(*r.background);
        return out;
    }
};

}

TEST(Selection, DragAcrossRunsCopiesInReadingOrder)
{
    Doc d;
    d.drag(Doc::at(6, 0), Doc::at(4, 2));
    EXPECT_EQ(d.copy(), "message\nmiddleone\nlast");
    EXPECT_TRUE(d.passed.empty()) << "the copy stops at the interceptor";
    EXPECT_EQ(d.highlights().size(), 3u);
    // Dragging back up the other way gives the same text.
    d.drag(Doc::at(4, 2), Doc::at(6, 0));
    EXPECT_EQ(d.copy(), "message\nmiddleone\nlast");
}

TEST(Selection, ClicksWordsAndWholeRuns)
{
    Doc d;
    d.h.click(Doc::at(3, 0));
    d.h.draw();
    EXPECT_EQ(d.copy(), "(nothing)");
    EXPECT_EQ(d.passed, (std::vector<std::string> { "ctrl-c" }));

    d.h.mouse_down(Doc::at(2, 2), ui::MouseButton::Left, {}, 2);
    d.h.draw();
    EXPECT_EQ(d.copy(), "last");
    d.h.mouse_down(Doc::at(4, 2), ui::MouseButton::Left, {}, 2);
    d.h.draw();
    EXPECT_EQ(d.copy(), " ");
    d.h.mouse_down(Doc::at(2, 0), ui::MouseButton::Left, {}, 3);
    d.h.draw();
    EXPECT_EQ(d.copy(), "first message");
}

TEST(Selection, DragsStayInTheirGroup)
{
    Doc d;
    // Below the last transcript run: to its end; into the file pane: still the transcript.
    d.drag(Doc::at(6, 1), { 100, 300 });
    EXPECT_EQ(d.copy(), "one\nlast message");
    // Into the file pane beside the first message: the end stays on that message.
    d.drag(Doc::at(6, 1), { 300, 6 });
    EXPECT_EQ(d.copy(), "middle");
    // Above the first run: to its start.
    d.drag(Doc::at(3, 1), { 20, -30 });
    EXPECT_EQ(d.copy(), "first message\nmid");
}

TEST(Selection, EscapeClearsAndGoesOn)
{
    Doc d;
    d.drag(Doc::at(0, 0), Doc::at(5, 0));
    EXPECT_TRUE(select_::has_selection());
    ASSERT_TRUE(d.h.keystroke("escape").has_value());
    EXPECT_FALSE(select_::has_selection());
    EXPECT_EQ(d.passed, (std::vector<std::string> { "escape" }));
    d.h.draw();
    EXPECT_TRUE(d.highlights().empty());
}
