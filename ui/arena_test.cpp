#include <ui/arena.hpp>
#include <ui/div.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ui;

// The texts the last frame drew.
std::vector<std::string> texts(HeadlessApp& h)
{
    std::vector<std::string> out;
    for (auto const& e : h.window().scene().entries())
        if (auto* t = std::get_if<TextPrimitive>(&e.primitive))
            out.push_back(t->text->text);
    return out;
}

bool drew(HeadlessApp& h, std::string const& text)
{
    auto all = texts(h);
    return std::find(all.begin(), all.end(), text) != all.end();
}

// A cached view that builds one element more than it returns and keeps it: the element outlives the
// tree it was built with, and the arena that tree was built in.
struct Keeper {
    int renders = 0;
    std::optional<AnyElement> kept;
    AnyElement render(Window&, Context<Keeper>&)
    {
        ++renders;
        AnyElement extra = div().child("kept " + std::to_string(renders));
        if (!kept)
            kept = std::move(extra);
        return div().h(px(20)).child("render " + std::to_string(renders));
    }
};

TEST(ElementArena, AnElementKeptPastItsTreeIsDrawnWholeFramesLater)
{
    HeadlessApp h({ 300, 120 }, 1, Shaper::Fake);
    std::optional<Entity<Keeper>> keeper;
    bool show_kept = false;
    ui::testing::open_fn_view(h, [&](Window&, App& cx) -> AnyElement {
        if (!keeper)
            keeper = cx.new_entity<Keeper>([](Context<Keeper>&) { return Keeper {}; });
        auto root = div().size_full().flex_col().child(cached_view(*keeper, LayoutStyle {})).take();
        if (std::exchange(show_kept, false))
            root.child(std::move(**keeper->update(cx, [](Keeper& k, Context<Keeper>&) { return &k.kept; })));
        return root;
    });
    // Each notify draws the view anew: its earlier trees and the records that held them are let go.
    for (int i = 0; i < 4; ++i) {
        keeper->update(h.app(), [](Keeper&, Context<Keeper>& cx) { cx.notify(); });
        h.run_until_parked();
    }
    ASSERT_GE(keeper->read(h.app()).renders, 4);
    EXPECT_TRUE(drew(h, "render " + std::to_string(keeper->read(h.app()).renders)));
    show_kept = true;
    h.window().refresh();
    h.run_until_parked();
    EXPECT_TRUE(drew(h, "kept 1"));
}

// A tree built in an arena let go before it: small boxes, and lists of children larger than a block.
TEST(ElementArena, ATreeOutlivesItsArenaAndIsDrawnFromIt)
{
    for (int children : { 3, 5000 }) {
        SCOPED_TRACE(children);
        std::optional<AnyElement> tree;
        {
            ElementArena arena;
            ArenaScope scope(&arena);
            auto box = div().flex_col().take();
            for (int i = 0; i < children; ++i)
                box.child(div().absolute().child("row " + std::to_string(i)));
            tree = box.take();
        }
        HeadlessApp h({ 300, 120 }, 1, Shaper::Fake);
        bool given = false;
        ui::testing::open_fn_view(h, [&](Window&, App&) -> AnyElement {
            if (given)
                return div();
            given = true;
            return std::move(*tree);
        });
        EXPECT_TRUE(drew(h, "row 0"));
        EXPECT_TRUE(drew(h, "row " + std::to_string(children - 1)));
        h.window().refresh();
        h.run_until_parked();
        EXPECT_FALSE(drew(h, "row 0"));
    }
}

} // namespace
