// The registry of labelled controls: the element list of a frame, the focus ring, handles kept
// across frames, the tab order and the navigation step.

#include <app/core/a11y.hpp>

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/testing.hpp>
#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A headless window whose view registers the same controls again on each draw: prune() first, then
// the controls, commit() last. A test changes a member, draws, and reads either the registry or
// the painted scene.
struct Controls {
    ui::HeadlessApp h { { 400, 300 }, 1, ui::Shaper::Fake };
    a11y::A11y registry;
    float shift = 0; // moves the send button
    // Turning this off leaves "send" out of the frames drawn from then on, which is how the tests
    // make a gap in its registration.
    bool with_send = true;
    // rings() finds the focus ring by this border colour, so nothing else in the view may have a
    // border in it.
    ui::Hsla ring = ui::rgb(0xd97757);

    Controls()
    {
        // The view keeps `this` and reads the members anew at each draw, so a fixture has to stay
        // at the address it was built at.
        ui::testing::open_fn_view(h, [this](ui::Window&, ui::App&) -> ui::AnyElement {
            registry.prune();
            auto control = [&](std::string id, std::string_view role, std::string label,
                               std::optional<std::uint32_t> order, float top) {
                auto d = ui::div()
                             .id(id)
                             .absolute()
                             .left(ui::px(20 + (id == "send" ? shift : 0)))
                             .top(ui::px(top))
                             .w(ui::px(80))
                             .h(ui::px(24))
                             .take();
                // Without an order key the control can be listed but gets no handle, which also
                // keeps it out of the tab order.
                std::optional<ui::FocusHandle> focus;
                if (order) {
                    focus = registry.focus(id, *order);
                    d.track_focus(*focus);
                }
                return std::move(d.child(registry.probe(id, role, label, focus, ring)));
            };
            // A pane of 100 px scrolled up by 90: "half" is cut, "gone" is out, "edge" only touches it.
            auto pane = ui::div()
                            .id("pane")
                            .absolute()
                            .left(ui::px(200))
                            .top(ui::px(0))
                            .w(ui::px(150))
                            .h(ui::px(100))
                            .overflow_hidden()
                            .child(ui::div()
                                       .absolute()
                                       .top(ui::px(-90))
                                       .size_full()
                                       .child(control("gone", "button", "Gone", 300, 0))
                                       .child(control("edge", "button", "Edge", std::nullopt, 66))
                                       .child(control("half", "row", "Half", std::nullopt, 80))
                                       .take())
                            .take();
            auto root = ui::div().size_full().child(control("title", "heading", "Session", std::nullopt, 10));
            if (with_send)
                root.child(control("send", "button", "Send message", 600, 50));
            // Same key as "send", so only the order of registration puts "send" first; the lower
            // key of "rail" takes it ahead of both although it is registered after them.
            root.child(control("attach", "button", "Attach", 600, 90));
            root.child(control("rail", "button", "Rail", 400, 130));
            // commit() comes after every control has been registered, and its element is the
            // root's last child.
            return std::move(root.child(std::move(pane)).child(registry.commit()));
        });
    }

    std::vector<a11y::ElementInfo> published() { return registry.published()->copy(); }
    std::vector<ui::Quad> rings()
    {
        std::vector<ui::Quad> out;
        for (auto const& e : h.window().scene().entries())
            if (auto const* q = std::get_if<ui::Quad>(&e.primitive); q && q->border_color == ring)
                out.push_back(*q);
        return out;
    }
    void redraw()
    {
        // The window cannot see a plain member change, so a new frame is asked for before drawing.
        h.window().refresh();
        h.draw();
    }
};

// One line per control, so that a mismatch reads as a text difference. %g prints whole coordinates
// without decimals, as in "20,10 80x24"; a line beyond 159 characters would be cut, its line end
// included.
std::string shape(std::vector<a11y::ElementInfo> const& list)
{
    std::string out;
    for (auto const& e : list) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s %s \"%s\" %g,%g %gx%g\n", e.id.c_str(), e.role.c_str(),
            e.text.c_str(), e.bounds[0], e.bounds[1], e.bounds[2], e.bounds[3]);
        out += buf;
    }
    return out;
}

TEST(ElementList, ListsTheVisibleControlsWithTheirFullBounds)
{
    Controls c;
    c.h.draw();
    // The pane starts at 200,0 and its content at -90, so "half" lies at 220,-10 and is listed
    // uncut at 24 high though only 14 show. "gone" ends at -66 and "edge" at exactly 0, and
    // neither is listed. The pane's controls are built before the others but hang last on the
    // root, and the list follows the tree.
    EXPECT_EQ(shape(c.published()),
        "title heading \"Session\" 20,10 80x24\n"
        "send button \"Send message\" 20,50 80x24\n"
        "attach button \"Attach\" 20,90 80x24\n"
        "rail button \"Rail\" 20,130 80x24\n"
        "half row \"Half\" 220,-10 80x24\n");
}

TEST(ElementList, PublishesOnlyWhenSomethingChanged)
{
    Controls c;
    c.h.draw();
    auto before = c.published();
    // The address of the list's storage tells a list left in place from an equal one built anew.
    auto* data = c.registry.published()->value.data();
    c.redraw();
    EXPECT_EQ(c.registry.published()->value.data(), data); // the same list, not a copy of it
    c.shift = 1;
    c.redraw();
    EXPECT_NE(c.published(), before);
    EXPECT_EQ(c.published()[1].bounds[0], 21);
}

TEST(FocusRing, DrawnAroundTheFocusedControlWhileTheRingIsOn)
{
    Controls c;
    c.h.draw();
    c.h.window().focus(*c.registry.handle("send"));
    c.redraw();
    EXPECT_TRUE(c.rings().empty());
    c.registry.set_show_ring(true);
    c.redraw();
    auto rings = c.rings();
    ASSERT_EQ(rings.size(), 1u);
    // "send" is at 20,50 and 80x24; the ring goes 2 beyond it on each side, which gives 18,48 and
    // 84x28.
    EXPECT_EQ(rings[0].bounds, (ui::Bounds { { 18, 48 }, { 84, 28 } }));
    EXPECT_EQ(rings[0].border_widths, ui::Edges<float>::all(2));
    EXPECT_EQ(rings[0].radii, ui::Corners<float>::all(6));
    EXPECT_TRUE(rings[0].background.is_transparent());
    c.h.window().blur();
    // Drawn without refresh(): giving up the focus has to be enough for the ring to go.
    c.h.draw();
    EXPECT_TRUE(c.rings().empty());
}

TEST(TabOrder, ByOrderKeyThenRegistrationEachIdOnce)
{
    Controls c;
    // The keys are 300 for "gone", 400 for "rail" and 600 for the last two; "title", "edge" and
    // "half" have none.
    c.h.draw();
    // "gone" is scrolled out of view but still takes its place.
    EXPECT_EQ(c.registry.tab_order(), (std::vector<std::string> { "gone", "rail", "send", "attach" }));
    a11y::A11y r;
    r.place("b", 600);
    r.place("a", 500);
    // Placed a second time, "b" appears once and at 100, ahead of "a" at 500; at its first key of
    // 600 it would come after.
    r.place("b", 100);
    r.place("c", 600);
    EXPECT_EQ(r.tab_order(), (std::vector<std::string> { "b", "a", "c" }));
}

TEST(TabOrder, AListsRowsKeepTheirRankWhateverOrderTheyAreDrawnIn)
{
    a11y::A11y r;
    r.place("header", 200);
    // Header and rows share the key 200, so the rank decides: drawn as 5, 3, 4 they come out as 3,
    // 4, 5. A row and its menu share a rank and keep the order they were placed in.
    for (std::size_t row : { 5u, 3u, 4u }) {
        r.set_rank(row);
        r.place("row-" + std::to_string(row), 200);
        r.place("row-" + std::to_string(row) + "-menu", 200);
    }
    // The rank stays set until changed, so it is put back before something that is not a row is
    // placed.
    r.set_rank(0);
    r.place("footer", 300);
    EXPECT_EQ(r.tab_order(),
        (std::vector<std::string> {
            "header", "row-3", "row-3-menu", "row-4", "row-4-menu", "row-5", "row-5-menu", "footer" }));
}

TEST(TabOrder, AListPlacedWholeKeepsItsRowsOrderAndTheirHandles)
{
    a11y::A11y r;
    auto rows = std::make_shared<std::vector<std::string>>(
        std::vector<std::string> { "", "row-a", "row-b", "", "row-c", "row-d" });
    // One frame: the list placed whole, two rows drawn (in another order), one row being renamed.
    auto frame = [&](bool drawn) {
        // The list is read through `rows` at each call, so assigning a new list below changes what
        // later frames place.
        r.prune();
        r.place("header", 100);
        r.place_run(rows, 200, { "row-d" });
        if (drawn) {
            // The ranks are the index in the list plus one: "row-c" is at 4, so 5, and "row-a" at
            // 1, so 2.
            r.set_rank(5);
            (void)r.focus("row-c", 200);
            r.set_rank(2);
            (void)r.focus("row-a", 200);
            r.set_rank(0);
        }
        r.place("footer", 300);
    };
    frame(true);
    EXPECT_EQ(r.tab_order(), (std::vector<std::string> { "header", "row-a", "row-b", "row-c", "footer" }));
    // A row never drawn is given a handle when asked for, and keeps it while the list is placed.
    auto b = r.handle("row-b");
    ASSERT_TRUE(b);
    EXPECT_FALSE(r.handle("row-d")) << "a row left out has none";
    EXPECT_FALSE(r.handle("row-x"));
    auto a = r.handle("row-a");
    for (int i = 0; i < 3; ++i)
        frame(false);
    EXPECT_EQ(r.handle("row-b"), b);
    EXPECT_EQ(r.handle("row-a"), a) << "a drawn row's handle stays while the list holds it";
    // With an id and no handle kept, back() has to find the control by its id.
    EXPECT_EQ(r.back(a11y::Return { std::nullopt, "row-b" }), b);
    EXPECT_EQ(r.focused_id(b), "row-b");
    // A new list of ids, without row-b: its handle goes with the next frame.
    rows = std::make_shared<std::vector<std::string>>(std::vector<std::string> { "row-a", "row-c" });
    // Two frames are needed: the first leaves "row-b" unplaced, and the prune at the start of the
    // second drops its handle.
    frame(false);
    frame(false);
    EXPECT_FALSE(r.focused_id(b));
    EXPECT_EQ(r.handle("row-a"), a);
    EXPECT_EQ(r.tab_order(), (std::vector<std::string> { "header", "row-a", "row-c", "footer" }));
}

TEST(TabOrder, WhileADialogIsDrawnOnlyTheTopmostOnesControls)
{
    a11y::A11y r;
    r.place("composer", 500);
    r.begin_layer(); // a dialog that is closed draws nothing
    r.place("closed-field", 800);
    r.end_layer(false);
    EXPECT_FALSE(r.layered());
    EXPECT_EQ(r.tab_order(), (std::vector<std::string> { "composer" }));
    r.begin_layer();
    r.place("lower-field", 800);
    r.end_layer(true);
    // The layer begun later lies on top, and its order replaces that of the lower one instead of
    // adding to it.
    r.begin_layer();
    r.place("upper-field", 800);
    r.place("upper-add", 800);
    r.end_layer(true);
    // Neither its key of 601 nor being placed last brings it into the order: end_layer() has
    // closed the top layer.
    r.place("send", 601); // drawn after the layer, as a list's rows are
    EXPECT_TRUE(r.layered());
    EXPECT_EQ(r.tab_order(), (std::vector<std::string> { "upper-field", "upper-add" }));
    EXPECT_TRUE(r.behind_layer("composer"));
    EXPECT_TRUE(r.behind_layer("lower-field"));
    EXPECT_FALSE(r.behind_layer("upper-add"));
    EXPECT_FALSE(r.behind_layer("unknown"));
    // A dialog with no control of its own leaves nothing to go to behind it.
    a11y::A11y empty;
    empty.place("composer", 500);
    empty.begin_layer();
    empty.end_layer(true);
    EXPECT_EQ(empty.tab_order(), std::vector<std::string> {});
    // The next frame starts without layers.
    r.prune();
    EXPECT_FALSE(r.layered());
}

TEST(Handles, KeptWhileRegisteredEveryFrameAndNewAfterAGap)
{
    Controls c;
    c.h.draw();
    auto send = *c.registry.handle("send");
    c.h.window().focus(send);
    c.redraw();
    EXPECT_EQ(c.registry.focused_id(c.h.window().focused()), "send");
    EXPECT_EQ(*c.registry.handle("send"), send);
    EXPECT_EQ(c.registry.focused_id(std::nullopt), std::nullopt);

    c.with_send = false;
    c.redraw(); // not registered in this frame
    c.redraw(); // pruned at the start of this one
    EXPECT_EQ(c.registry.handle("send"), std::nullopt);
    c.with_send = true;
    c.redraw();
    ASSERT_TRUE(c.registry.handle("send").has_value());
    EXPECT_NE(*c.registry.handle("send"), send);
}

TEST(Handles, AFocusKeptToGiveBackIsFoundAsTheLastFrameRegisteredIt)
{
    Controls c;
    c.h.draw();
    auto send = *c.registry.handle("send");
    c.h.window().focus(send);
    c.redraw();
    std::optional<std::string> pending;
    auto kept = c.registry.keep(pending, c.h.window().focused());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->id, "send");
    EXPECT_EQ(c.registry.back(*kept), send);
    // A frame without the control: its handle is on its way out, nothing to give back.
    c.with_send = false;
    c.redraw();
    // One frame into the gap the handle may still be stored, but back() goes by what the last
    // frame registered.
    EXPECT_EQ(c.registry.back(*kept), std::nullopt);
    // Drawn anew, with a handle of its own: that one.
    c.with_send = true;
    c.redraw();
    ASSERT_TRUE(c.registry.handle("send").has_value());
    EXPECT_NE(*c.registry.handle("send"), send);
    // The kept handle is stale by now, so the id leads to the new one.
    EXPECT_EQ(c.registry.back(*kept), c.registry.handle("send"));

    // A focus sent by id and not landed yet is what is kept, and is taken.
    pending = "send";
    auto sent = c.registry.keep(pending, std::nullopt);
    EXPECT_EQ(pending, std::nullopt);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->id, "send");
    EXPECT_EQ(c.registry.back(*sent), c.registry.handle("send"));
    // A handle of no labelled control goes back as it was kept; with nothing focused, nothing is kept.
    auto own = ui::FocusHandle::create();
    auto unlabelled = c.registry.keep(pending, own);
    ASSERT_TRUE(unlabelled.has_value());
    EXPECT_EQ(c.registry.back(*unlabelled), own);
    EXPECT_EQ(c.registry.keep(pending, std::nullopt), std::nullopt);
}

TEST(Handles, AdoptedHandlesReplaceTheStoredOne)
{
    a11y::A11y r;
    auto made = r.focus("composer", 500);
    auto field = ui::FocusHandle::create();
    r.adopt("composer", 500, field);
    EXPECT_EQ(*r.handle("composer"), field);
    EXPECT_NE(*r.handle("composer"), made);
    EXPECT_EQ(r.focused_id(field), "composer");
}

TEST(Step, WrapsAtBothEndsAndStartsFromAnEnd)
{
    using a11y::Direction;
    std::vector<std::string> const order { "a", "b", "c" };
    // "gone" stands for an id that is not in the order, which is treated like having no current
    // one: the first control going forward, the last going backward.
    struct Case {
        std::optional<std::string> current;
        Direction direction;
        std::optional<std::string> next;
    };
    Case const cases[] = {
        { "a", Direction::forward, "b" },
        { "c", Direction::forward, "a" },
        { "a", Direction::backward, "c" },
        { "b", Direction::backward, "a" },
        { std::nullopt, Direction::forward, "a" },
        { std::nullopt, Direction::backward, "c" },
        { "gone", Direction::forward, "a" },
        { "gone", Direction::backward, "c" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.current.value_or("(none)"));
        EXPECT_EQ(a11y::step(order, c.current, c.direction), c.next);
    }
    // An empty order has nowhere to go, and a single control is its own neighbour both ways.
    EXPECT_EQ(a11y::step({}, std::string("a"), Direction::forward), std::nullopt);
    std::vector<std::string> const one { "x" };
    EXPECT_EQ(a11y::step(one, std::string("x"), Direction::forward), "x");
    EXPECT_EQ(a11y::step(one, std::string("x"), Direction::backward), "x");
}

}
