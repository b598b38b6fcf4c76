// The element list of a frame and the keyboard focus ring, drawn through the headless window.

#include <app/widgets/a11y_probe.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

namespace {

// The view's lambda captures this and reads the fields as it builds, so a test changes a field,
// refreshes the window and draws again to see the effect.
struct Controls {
    ui::HeadlessApp h { { 400, 300 }, 1, ui::Shaper::Fake };
    a11y::Registry registry;
    ui::FocusHandle send = ui::FocusHandle::create();
    float shift = 0; // moves the send button
    ui::Hsla ring = ui::rgb(0xd97757);

    Controls()
    {
        ui::testing::open_fn_view(h, [this](ui::Window&, ui::App&) -> ui::AnyElement {
            auto control = [&](std::string id, std::string role, std::string label, std::optional<ui::FocusHandle> focus, float top) {
                // Only the control whose id is "send" follows shift; the others keep their left
                // edge at 20 within their parent.
                auto d = ui::div().id(id).absolute().left(ui::px(20 + (id == "send" ? shift : 0))).top(ui::px(top)).w(ui::px(80)).h(ui::px(24)).take();
                if (focus)
                    d.track_focus(*focus);
                return std::move(d.child(a11y::probe(registry, id, role, label, focus, ring)));
            };
            // A pane of 100 px that has scrolled its content up by 90: "half" is cut, "gone" is out.
            auto pane = ui::div()
                            .id("pane")
                            .absolute()
                            .left(ui::px(200))
                            .top(ui::px(0))
                            .w(ui::px(150))
                            .h(ui::px(100))
                            .overflow_hidden()
                            .child(ui::div().absolute().top(ui::px(-90)).size_full()
                                    .child(control("gone", "button", "Gone", std::nullopt, 0))
                                    .child(control("half", "row", "Half", std::nullopt, 80))
                                    .take())
                            .take();
            return ui::div()
                .size_full()
                .child(control("title", "heading", "Session", std::nullopt, 10))
                .child(control("send", "button", "Send message", send, 50))
                .child(std::move(pane))
                .child(a11y::commit(registry))
                .take();
        });
    }

    std::vector<a11y::ElementInfo> published()
    {
        // The copy is made while the lock is held, so the caller can read its list without it.
        std::lock_guard lock(registry.published->mutex);
        return registry.published->elements;
    }
    std::vector<ui::Quad> rings()
    {
        std::vector<ui::Quad> out;
        for (auto const& e : h.window().scene().entries())
            if (auto const* q = std::get_if<ui::Quad>(&e.primitive); q && q->border_color == ring)
                out.push_back(*q);
        return out;
    }
};

std::string shape(std::vector<a11y::ElementInfo> const& list)
{
    std::string out;
    for (auto const& e : list) {
        char buf[160];
        // %g prints whole floats without decimals, so 20.0 reads "20". snprintf cuts a line that
        // would pass 159 characters, and its newline goes with it.
        std::snprintf(buf, sizeof buf, "%s %s \"%s\" %g,%g %gx%g%s\n", e.id.c_str(), e.role.c_str(), e.label.c_str(), e.bounds.left(),
            e.bounds.top(), e.bounds.size.width, e.bounds.size.height, e.focus ? " focusable" : "");
        out += buf;
    }
    return out;
}

}

TEST(ElementList, ListsTheControlsOnScreenWithTheirFullBounds)
{
    Controls c;
    c.h.draw();
    auto list = shape(c.published());
    std::fprintf(stderr, "%s", list.c_str());
    // "half" sits at 80 in content moved up by 90, so its top is -10 and its last 14 pixels show;
    // its left is 200 + 20. "gone" spans -90 to -66, wholly above the pane, and is left out.
    EXPECT_EQ(list, "title heading \"Session\" 20,10 80x24\n"
                    "send button \"Send message\" 20,50 80x24 focusable\n"
                    "half row \"Half\" 220,-10 80x24\n");
}

TEST(ElementList, PublishesOnlyWhenSomethingChanged)
{
    Controls c;
    c.h.draw();
    auto v = c.registry.published->version;
    // The second frame gathers an equal list, so publish returns before it raises the version.
    c.h.window().refresh();
    c.h.draw();
    EXPECT_EQ(c.registry.published->version, v);
    c.shift = 1;
    c.h.window().refresh();
    c.h.draw();
    EXPECT_EQ(c.registry.published->version, v + 1);
    // Index 1 is the send button, listed after the title; its left edge is 20 + 1.
    EXPECT_EQ(c.published()[1].bounds.left(), 21);
}

TEST(FocusRing, DrawnAroundTheFocusedControlWhileRingsAreOn)
{
    Controls c;
    // The button has focus from the start, but the rings flag begins as false, so the first frame
    // must show no ring.
    c.h.window().focus(c.send);
    c.h.draw();
    EXPECT_TRUE(c.rings().empty());
    c.registry.rings->store(true);
    c.h.window().refresh();
    c.h.draw();
    auto rings = c.rings();
    ASSERT_EQ(rings.size(), 1u);
    // The button at 20,50 of 80x24 gives 20 - 2, 50 - 2, 80 + 4 and 24 + 4.
    EXPECT_EQ(rings[0].bounds, (ui::Bounds { { 18, 48 }, { 84, 28 } }));
    EXPECT_EQ(rings[0].border_widths, ui::Edges<float>::all(2));
    EXPECT_EQ(rings[0].radii, ui::Corners<float>::all(6));
    EXPECT_TRUE(rings[0].background.is_transparent());
    // The flag stays on, so losing focus is what must remove the ring.
    c.h.window().blur();
    c.h.draw();
    EXPECT_TRUE(c.rings().empty());
}
