#include <ui/div.hpp>
#include <ui/input/keymap.hpp>
#include <ui/renderer.hpp>
#include <ui/testing.hpp>
#include <ui/text_input.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ui;

UI_ACTION(view_cache_test, Bump);

template<typename A> std::shared_ptr<Action const> act()
{
    return std::make_shared<A>();
}

Hsla const button_color = rgb(0x2563eb);
Hsla const button_hover = rgb(0xdb2777);

// A small cached view with its own drawing counted: a button, a label, a scroll box, a field and a badge
// that is a cached view of its own.
struct Badge {
    int renders = 0;
    std::string text = "badge";
    AnyElement render(Window&, Context<Badge>&)
    {
        ++renders;
        return div().id("badge").h(px(18)).bg(rgb(0xfef08a)).child(text);
    }
};

struct Panel {
    Entity<TextInput> input;
    Entity<Badge> badge;
    int renders = 0;
    int clicks = 0;
    int bumps = 0;
    std::string label = "first label";
    bool button = true; // else a plain box of the button's id, its hover unstyled

    AnyElement render(Window&, Context<Panel>& cx)
    {
        ++renders;
        auto weak = cx.weak_entity();
        auto items = div().id("scroll").h(px(40)).overflow_y_scroll().flex_col().take();
        for (int i = 0; i < 8; ++i)
            items.child(div()
                            .id("item-" + std::to_string(i))
                            .h(px(20))
                            .flex_none()
                            .child("item " + std::to_string(i)));
        auto press
            = div()
                  .id("button")
                  .h(px(24))
                  .bg(button_color)
                  .hover_bg(button_hover)
                  .text_color(white())
                  .on_click([weak](ClickEvent const&, Window&, App& app) {
                      (void)weak.update(app, [](Panel& p, Context<Panel>& c) { ++p.clicks, c.notify(); });
                  })
                  .child("Press")
                  .take();
        return div()
            .id("panel")
            .flex_col()
            .gap(px(4))
            .p(px(6))
            .bg(rgb(0xeeeeee))
            .key_context("Panel")
            .on_action<Bump>([weak](Bump const&, Window&, App& app) {
                (void)weak.update(app, [](Panel& p, Context<Panel>&) { ++p.bumps; });
            })
            .child(button ? AnyElement(std::move(press))
                          : AnyElement(div().id("button").h(px(24)).cursor(CursorStyle::PointingHand)))
            .child(div().id("label").child(label))
            .child(std::move(items))
            .child(div().id("field").flex_col().child(ViewElement(view(input))))
            .child(cached_view(badge));
    }
};

struct Fixture {
    HeadlessApp h { { 400, 320 }, 1, Shaper::Pango };
    std::optional<Entity<Panel>> panel;
    float above = 10; // the height of the box above the panel, drawn by the root every frame

    Fixture()
    {
        EXPECT_TRUE(h.app().keymap().bind_keys({ { "ctrl-b", act<Bump>(), "Panel" } }).has_value());
        ui::testing::open_fn_view(h, [this](Window&, App& cx) -> AnyElement {
            if (!panel)
                panel = cx.new_entity<Panel>([&](Context<Panel>& c) {
                    return Panel { c.app().new_entity<TextInput>(
                                       [](Context<TextInput>& t) { return TextInput(t, "type"); }),
                        c.app().new_entity<Badge>([](Context<Badge>&) { return Badge {}; }) };
                });
            return div()
                .id("root")
                .size_full()
                .flex_col()
                .bg(white())
                .child(div().h(px(above)).flex_none())
                .child(cached_view(*panel));
        });
    }
    Panel const& p() { return panel->read(h.app()); }
    int badge_renders() { return p().badge.read(h.app()).renders; }
    // A frame in which nothing was notified.
    void refresh_frame()
    {
        h.window().refresh();
        h.run_until_parked();
    }
    Point centre(std::string const& path)
    {
        auto b = h.window().bounds_for_id(path);
        EXPECT_TRUE(b) << path;
        return b ? Point { b->left() + b->size.width / 2, b->top() + b->size.height / 2 } : Point {};
    }
    std::vector<std::uint8_t> pixels()
    {
        auto image = h.rasterize();
        return { image->data(), image->data() + std::size_t(image->stride()) * std::size_t(image->height()) };
    }
    // The pixel at p, as BGRA.
    std::array<std::uint8_t, 4> pixel(Point p)
    {
        auto image = h.rasterize();
        auto const* d = image->data() + int(p.y) * image->stride() + int(p.x) * 4;
        return { d[0], d[1], d[2], d[3] };
    }
    // What a frame's output is, without its pixels.
    struct Output {
        std::vector<Bounds> hitboxes;
        std::vector<std::string> elements;
        std::vector<std::string> text;
        std::size_t primitives = 0;
        friend bool operator==(Output const&, Output const&) = default;
    };
    Output output()
    {
        Output o;
        for (auto const& hb : h.window().hitboxes())
            o.hitboxes.push_back(hb.bounds);
        for (auto const& e : h.window().elements())
            o.elements.push_back(e.id);
        for (auto const& t : h.window().scene_text())
            o.text.push_back(t.text + "@" + std::to_string(t.origin.x) + "," + std::to_string(t.origin.y));
        o.primitives = h.window().scene().entries().size();
        return o;
    }
};

std::array<std::uint8_t, 4> bgra(Hsla c)
{
    auto r = to_rgba(c);
    return { std::uint8_t(r.b * 255 + 0.5f), std::uint8_t(r.g * 255 + 0.5f), std::uint8_t(r.r * 255 + 0.5f),
        255 };
}

TEST(ViewCache, AViewNotNotifiedIsNotRenderedAgainAndDrawsAsAFreshFrame)
{
    Fixture f;
    ASSERT_EQ(f.p().renders, 1);
    auto fresh_pixels = f.pixels();
    auto fresh = f.output();

    f.refresh_frame();
    f.refresh_frame();
    f.refresh_frame();
    EXPECT_EQ(f.p().renders, 1);
    EXPECT_EQ(f.badge_renders(), 1);
    EXPECT_EQ(f.h.window().views_reused(), 2u); // the panel, and the badge inside it
    EXPECT_EQ(f.output(), fresh);
    EXPECT_TRUE(f.pixels() == fresh_pixels);
    EXPECT_EQ(
        f.h.window().bounds_for_id("root/panel/button"), f.h.window().bounds_for_id("root/panel/button"));

    // Drawn anew on request, the frame is the same, and its text is still in the text cache: the frames
    // that reused it kept its entries alive.
    auto shaped = f.h.app().text_system().lines_shaped();
    f.h.window().invalidate_views();
    f.h.run_until_parked();
    EXPECT_EQ(f.p().renders, 2);
    EXPECT_EQ(f.h.app().text_system().lines_shaped(), shaped);
    EXPECT_EQ(f.output(), fresh);
    EXPECT_TRUE(f.pixels() == fresh_pixels);
}

// A press and its release are one click whatever frames come between them: the view drawn from its
// last frame (its hitboxes keep their ids), drawn anew (new ids), or none, the pointer seen before
// the press or first with it. Events go straight to the window here, so frames come only when asked.
TEST(ViewCache, APressAndItsReleaseAreOneClickAcrossTheFramesBetweenThem)
{
    enum class Between { Nothing, Reused, DrawnAnew, HoverDrawn };
    struct Case {
        char const* name;
        bool move_first;
        bool frame_after_move;
        Between between;
    };
    Case const cases[] = {
        { "no frame anywhere", true, false, Between::Nothing },
        { "a frame drawing the view from its last between", true, true, Between::Reused },
        { "the view drawn anew between", true, true, Between::DrawnAnew },
        { "the hover drawn in a frame between", true, false, Between::HoverDrawn },
        { "the pointer first seen with the press", false, false, Between::HoverDrawn },
        { "the pointer first seen with the press, no frame", false, false, Between::Nothing },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.refresh_frame();
        auto& w = f.h.window();
        auto& app = f.h.app();
        Point button = f.centre("root/panel/button");
        if (c.move_first)
            w.dispatch(app, MouseMoveEvent { button, {}, {} });
        if (c.frame_after_move)
            f.h.run_until_parked();
        w.dispatch(app, MouseDownEvent { MouseButton::Left, button, {}, 1 });
        int renders = f.p().renders;
        switch (c.between) {
        case Between::Nothing:
            break;
        case Between::Reused:
            f.refresh_frame();
            EXPECT_EQ(f.p().renders, renders);
            break;
        case Between::DrawnAnew:
            f.panel->update(app, [](Panel&, Context<Panel>& cx) { cx.notify(); });
            f.h.run_until_parked();
            EXPECT_EQ(f.p().renders, renders + 1);
            break;
        case Between::HoverDrawn:
            f.h.run_until_parked();
            EXPECT_EQ(f.p().renders, renders + 1);
            break;
        }
        w.dispatch(app, MouseUpEvent { MouseButton::Left, button, {}, 1 });
        f.h.run_until_parked();
        EXPECT_EQ(f.p().clicks, 1);
    }
}

TEST(ViewCache, ControlsOfAReusedViewAnswerClicksKeysAndHover)
{
    Fixture f;
    f.refresh_frame();
    ASSERT_EQ(f.h.window().views_rendered(), 0u);

    // A click on its button, from the listeners of a reused frame.
    Point button = f.centre("root/panel/button");
    f.h.mouse_move(button);
    f.h.run_until_parked();
    f.refresh_frame();
    int renders = f.p().renders;
    f.h.click(button);
    f.h.run_until_parked();
    EXPECT_EQ(f.p().clicks, 1);
    EXPECT_EQ(f.p().renders, renders + 1); // the handler notified it

    // A key action in its context, with the focus on its field.
    f.h.click(f.centre("root/panel/field"));
    f.h.run_until_parked();
    ASSERT_TRUE(f.p().input.read(f.h.app()).focus_handle().is_focused(f.h.window()));
    f.refresh_frame();
    renders = f.p().renders;
    ASSERT_TRUE(f.h.keystroke("ctrl-b").has_value());
    f.h.run_until_parked();
    EXPECT_EQ(f.p().bumps, 1);
    EXPECT_EQ(f.p().renders, renders);

    // Hover: the reused view is drawn again with its button hovered, and back.
    f.h.mouse_move({ 1, 1 });
    f.h.run_until_parked();
    Point at = f.centre("root/panel/button") + Point { -40, 0 };
    EXPECT_EQ(f.pixel(at), bgra(button_color));
    f.h.mouse_move(at);
    f.h.run_until_parked();
    EXPECT_EQ(f.pixel(at), bgra(button_hover));
    auto hovered = f.pixels();
    f.h.window().invalidate_views();
    f.h.run_until_parked();
    EXPECT_TRUE(f.pixels() == hovered);
    f.h.mouse_move({ 1, 1 });
    f.h.run_until_parked();
    EXPECT_EQ(f.pixel(at), bgra(button_color));
}

// Drawn anew, a view logs what it reads from nothing (into the lists of its last drawing, kept for their
// room): the hover of a box that only its last drawing styled does not draw it again.
TEST(ViewCache, AViewDrawnAnewForgetsWhatOnlyItsLastDrawingRead)
{
    Fixture f;
    Point at = f.centre("root/panel/button");
    auto show_button = [&](bool on) {
        f.panel->update(f.h.app(), [on](Panel& p, Context<Panel>& cx) { p.button = on, cx.notify(); });
        f.h.run_until_parked();
    };
    show_button(false);
    int renders = f.p().renders;
    f.h.mouse_move(at);
    f.h.run_until_parked();
    f.refresh_frame();
    EXPECT_EQ(f.p().renders, renders);

    // With its button back, the hover over it is read again, and draws it again.
    f.h.mouse_move({ 1, 1 });
    f.h.run_until_parked();
    show_button(true);
    renders = f.p().renders;
    f.h.mouse_move(at);
    f.h.run_until_parked();
    EXPECT_EQ(f.p().renders, renders + 1);
    EXPECT_EQ(f.pixel(at + Point { -40, 0 }), bgra(button_hover));
}

TEST(ViewCache, NotifyRendersTheViewAndTheCachedViewsAroundIt)
{
    Fixture f;
    f.panel->update(f.h.app(), [](Panel& p, Context<Panel>& cx) { p.label = "second label", cx.notify(); });
    f.h.run_until_parked();
    EXPECT_EQ(f.p().renders, 2);
    EXPECT_EQ(f.badge_renders(), 1); // drawn inside it, not notified: reused inside the new drawing
    auto text = f.output().text;
    EXPECT_TRUE(
        std::any_of(text.begin(), text.end(), [](auto const& t) { return t.starts_with("second label@"); }));

    // The inner view notified: it is drawn again, and so is the view around it.
    auto badge = f.p().badge;
    badge.update(f.h.app(), [](Badge& b, Context<Badge>& cx) { b.text = "new badge", cx.notify(); });
    f.h.run_until_parked();
    EXPECT_EQ(f.badge_renders(), 2);
    EXPECT_EQ(f.p().renders, 3);
    text = f.output().text;
    EXPECT_TRUE(
        std::any_of(text.begin(), text.end(), [](auto const& t) { return t.starts_with("new badge@"); }));

    // Another entity's notify leaves it alone.
    auto other = f.h.app().new_entity<Badge>([](Context<Badge>&) { return Badge {}; });
    other.update(f.h.app(), [](Badge&, Context<Badge>& cx) { cx.notify(); });
    f.h.run_until_parked();
    EXPECT_EQ(f.p().renders, 3);
}

TEST(ViewCache, NewBoundsRenderTheViewAgain)
{
    Fixture f;
    // The window resized: a wider panel.
    f.h.resize({ 500, 320 });
    f.h.run_until_parked();
    EXPECT_EQ(f.p().renders, 2);
    EXPECT_EQ(f.h.window().bounds_for_id("root/panel")->size.width, 500);

    // Moved down by the box above it, which the root draws anew each frame.
    f.above = 60;
    f.refresh_frame();
    EXPECT_EQ(f.p().renders, 3);
    EXPECT_EQ(f.h.window().bounds_for_id("root/panel")->top(), 60);
    f.h.click(f.centre("root/panel/button"));
    f.h.run_until_parked();
    EXPECT_EQ(f.p().clicks, 1);
}

TEST(ViewCache, ElementStateInsideSurvivesReuse)
{
    Fixture f;
    f.h.scroll(f.centre("root/panel/scroll"), { 0, -30 });
    f.h.run_until_parked();
    EXPECT_EQ(f.p().renders, 2); // the offset it read moved
    auto scrolled = f.h.window().bounds_for_id("root/panel/scroll/item-2");
    ASSERT_TRUE(scrolled);
    for (int i = 0; i < 3; ++i)
        f.refresh_frame();
    EXPECT_EQ(f.p().renders, 2);
    // Drawn anew after frames that reused it: the scroll box's offset, kept by id, is where it was.
    f.panel->update(f.h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
    f.h.run_until_parked();
    EXPECT_EQ(f.p().renders, 3);
    EXPECT_EQ(f.h.window().bounds_for_id("root/panel/scroll/item-2"), scrolled);
}

TEST(ViewCache, AFocusedFieldInsideGetsTypedText)
{
    Fixture f;
    f.h.click(f.centre("root/panel/field"));
    f.h.run_until_parked();
    f.refresh_frame();
    int renders = f.p().renders;
    f.h.type_text("abc");
    f.h.run_until_parked();
    EXPECT_EQ(f.p().input.read(f.h.app()).text(), "abc");
    EXPECT_GT(f.p().renders, renders); // the field's notify reached the view around it
    auto text = f.output().text;
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](auto const& t) { return t.starts_with("abc@"); }));
    f.refresh_frame();
    f.h.type_text("d");
    f.h.run_until_parked();
    EXPECT_EQ(f.p().input.read(f.h.app()).text(), "abcd");
}

// What a cached view shows may come from outside its entity: a global it reads, the text style of
// the elements around it (their hover colour).
struct Caption {
    std::string text;
    friend bool operator==(Caption const&, Caption const&) = default;
};

struct Outside {
    int renders = 0;
    AnyElement render(Window&, Context<Outside>& cx)
    {
        ++renders;
        // A caption from the global, and a swatch painted in the text colour it is painted with.
        return div()
            .flex_col()
            .child(div().id("caption").child(cx.app().global<Caption>().text))
            .child(Canvas(nullptr, [](Bounds b, Window& w, App&) {
                w.paint_quad(Quad { b, w.text_style().color, {}, {}, BorderStyle::Solid, {} });
            }).style([] {
                LayoutStyle s;
                s.width = px(20);
                s.height = px(10);
                return s;
            }()));
    }
};

TEST(ViewCache, AReplacedGlobalAndTheTextStyleAroundTheViewDrawItAgain)
{
    HeadlessApp h({ 300, 120 }, 1, Shaper::Fake);
    h.app().set_global(Caption { "first caption" });
    auto gray = rgb(0x808080), red = rgb(0xff0000);
    std::optional<Entity<Outside>> inner;
    ui::testing::open_fn_view(h, [&](Window&, App& cx) -> AnyElement {
        if (!inner)
            inner = cx.new_entity<Outside>([](Context<Outside>&) { return Outside {}; });
        return div()
            .id("root")
            .size_full()
            .flex_col()
            .child(div().id("link").h(px(40)).text_color(gray).hover_text(red).child(cached_view(*inner)))
            .child(div().h(px(40)));
    });
    auto text_colour = [&](std::string const& text) -> std::optional<Hsla> {
        for (auto const& e : h.window().scene().entries())
            if (auto* t = std::get_if<TextPrimitive>(&e.primitive);
                t && t->text->text == text && !t->text->runs.empty())
                return t->text->runs.front().color;
        return std::nullopt;
    };
    auto swatch = [&]() -> std::optional<Hsla> {
        for (auto const& e : h.window().scene().entries())
            if (auto* q = std::get_if<Quad>(&e.primitive); q && q->bounds.size == Size { 20, 10 })
                return q->background;
        return std::nullopt;
    };
    auto const& v = inner->read(h.app());
    EXPECT_EQ(text_colour("first caption"), gray);
    EXPECT_EQ(swatch(), gray);

    h.app().set_global(Caption { "second caption" });
    h.run_until_parked();
    EXPECT_EQ(v.renders, 2);
    EXPECT_EQ(text_colour("second caption"), gray);
    h.app().set_global(Caption { "second caption" });
    h.run_until_parked();
    int renders = v.renders;
    h.window().refresh();
    h.run_until_parked();
    EXPECT_EQ(v.renders, renders); // nothing replaced: drawn from its last frame

    // The element around it hovered: its text colour reaches the text and what paints inside.
    h.mouse_move({ 5, 5 });
    EXPECT_EQ(text_colour("second caption"), red);
    EXPECT_EQ(swatch(), red);
    h.mouse_move({ 5, 60 });
    EXPECT_EQ(text_colour("second caption"), gray);
    EXPECT_EQ(swatch(), gray);
}

// A view whose popover is a deferred draw: painted over what follows the view, and replayed with it.
struct WithPopover {
    int renders = 0;
    int clicks = 0;
    AnyElement render(Window&, Context<WithPopover>& cx)
    {
        ++renders;
        auto weak = cx.weak_entity();
        return div()
            .id("anchor")
            .h(px(30))
            .bg(rgb(0xdddddd))
            .relative()
            .child(deferred(div()
                                .id("pop")
                                .absolute()
                                .top(px(20))
                                .left(px(10))
                                .w(px(120))
                                .h(px(50))
                                .bg(button_color)
                                .on_click([weak](ClickEvent const&, Window&, App& app) {
                                    (void)weak.update(
                                        app, [](WithPopover& p, Context<WithPopover>&) { ++p.clicks; });
                                })));
    }
};

TEST(ViewCache, ADeferredDrawInsideIsReplayedWithTheView)
{
    HeadlessApp h({ 300, 200 }, 1, Shaper::Pango);
    std::optional<Entity<WithPopover>> popover;
    ui::testing::open_fn_view(h, [&](Window&, App& cx) -> AnyElement {
        if (!popover)
            popover = cx.new_entity<WithPopover>([](Context<WithPopover>&) { return WithPopover {}; });
        // The box after the view is painted before the popover, which covers it.
        return div()
            .id("root")
            .size_full()
            .flex_col()
            .bg(white())
            .child(cached_view(*popover))
            .child(div().id("after").h(px(60)).bg(rgb(0x10b981)));
    });
    auto const& p = popover->read(h.app());
    auto image = h.rasterize();
    std::vector<std::uint8_t> fresh(
        image->data(), image->data() + std::size_t(image->stride()) * std::size_t(image->height()));
    for (int i = 0; i < 2; ++i) {
        h.window().refresh();
        h.run_until_parked();
    }
    EXPECT_EQ(p.renders, 1);
    image = h.rasterize();
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), image->data()));
    auto const* over = image->data() + 40 * image->stride() + 60 * 4; // over "after", under the popover
    std::array<std::uint8_t, 4> seen { over[0], over[1], over[2], over[3] };
    EXPECT_EQ(seen, bgra(button_color));
    auto pop = h.window().bounds_for_id("root/anchor/pop");
    ASSERT_TRUE(pop);
    h.click({ pop->left() + 5, pop->bottom() - 5 });
    h.run_until_parked();
    EXPECT_EQ(p.clicks, 1);
}

// A page of many boxes beside a small form: a key typed into the form's field lays out the line that
// echoes it and the few boxes around it, and the frame comes out as a window drawn from scratch with
// that text.
struct Wall {
    AnyElement render(Window&, Context<Wall>&)
    {
        auto rows = div().id("wall").flex_col().gap(px(2)).take();
        for (int i = 0; i < 60; ++i)
            rows.child(div()
                           .id("row-" + std::to_string(i))
                           .flex_row()
                           .gap(px(4))
                           .px_(px(4))
                           .child(div().w(px(30)).child(std::to_string(i)))
                           .child(div().flex_1().child("a row of the wall that never changes")));
        return rows;
    }
};

struct Form {
    Entity<TextInput> input;
    AnyElement render(Window&, Context<Form>& cx)
    {
        return div()
            .id("form")
            .flex_col()
            .gap(px(4))
            .p(px(6))
            .child(div().id("caption").child("Name"))
            .child(div().id("field").flex_col().child(ViewElement(view(input))))
            .child(div().id("echo").flex_row().child("Hello " + input.read(cx.app()).text()))
            .child(div().id("hint").text_size(px(11)).child("Typed through the input handler"));
    }
};

struct Page {
    HeadlessApp h { { 640, 480 }, 1, Shaper::Pango };
    std::optional<Entity<Wall>> wall;
    std::optional<Entity<Form>> form;

    Page()
    {
        ui::testing::open_fn_view(h, [this](Window&, App& cx) -> AnyElement {
            if (!wall) {
                wall = cx.new_entity<Wall>([](Context<Wall>&) { return Wall {}; });
                form = cx.new_entity<Form>([](Context<Form>& c) {
                    return Form { c.app().new_entity<TextInput>(
                        [](Context<TextInput>& t) { return TextInput(t, "name"); }) };
                });
            }
            return div()
                .id("page")
                .size_full()
                .flex_row()
                .gap(px(8))
                .p(px(8))
                .bg(white())
                .child(div().flex_1().min_w(px(0)).child(cached_view(*wall)))
                .child(div().w(px(200)).flex_none().child(cached_view(*form)));
        });
        h.run_until_parked();
    }
    Entity<TextInput> const& input() { return form->read(h.app()).input; }
    void focus_field()
    {
        auto b = h.window().bounds_for_id("page/form/field");
        ASSERT_TRUE(b);
        h.click({ b->left() + 5, b->top() + 5 });
        h.run_until_parked();
    }
    std::vector<std::string> placed()
    {
        std::vector<std::string> out;
        for (auto const& e : h.window().elements())
            out.push_back(e.id + " " + std::to_string(e.bounds.left()) + "," + std::to_string(e.bounds.top())
                + " " + std::to_string(e.bounds.size.width) + "x" + std::to_string(e.bounds.size.height));
        for (auto const& t : h.window().scene_text())
            out.push_back(t.text + "@" + std::to_string(t.origin.x) + "," + std::to_string(t.origin.y));
        return out;
    }
};

TEST(ViewCache, AKeyTypedIntoAFieldLaysOutOnlyItsBranch)
{
    Page typed;
    std::size_t whole = typed.h.window().boxes_laid_out();
    EXPECT_GT(whole, 300u); // the first frame lays out every box, most of them several times
    typed.focus_field();
    std::vector<std::size_t> frames; // the boxes each frame after the key laid out
    typed.h.window().on_frame(
        [&](FrameTimings const&) { frames.push_back(typed.h.window().boxes_laid_out()); });
    typed.h.type_text("a");
    typed.h.run_until_parked();
    ASSERT_EQ(typed.input().read(typed.h.app()).text(), "a");
    ASSERT_FALSE(frames.empty());
    EXPECT_GT(frames.front(), 0u);
    // The wall is not laid out again, nor the form's boxes whose text did not change.
    EXPECT_LT(*std::max_element(frames.begin(), frames.end()) * 20, whole) << "of " << whole;

    // A window that starts with the text typed lays it out whole, to the same result.
    Page fresh;
    fresh.focus_field();
    auto field = fresh.input();
    field.update(fresh.h.app(),
        [](TextInput& t, Context<TextInput>& cx) { t.replace(std::nullopt, "a", false, std::nullopt, cx); });
    fresh.h.run_until_parked();
    ASSERT_EQ(fresh.input().read(fresh.h.app()).text(), "a");
    EXPECT_EQ(typed.placed(), fresh.placed());
    auto a = typed.h.rasterize(), b = fresh.h.rasterize();
    ASSERT_EQ(a->stride(), b->stride());
    EXPECT_EQ(std::memcmp(a->data(), b->data(), std::size_t(a->stride()) * std::size_t(a->height())), 0);
}

// A view drawn from its last frame hands its entries to the renderer as carried from the scene drawn
// before, which takes what it found for them there: a change beside the view redraws only around it,
// to the pixels of a whole frame, and a scene the renderer did not draw last is looked at afresh.
TEST(ViewCache, EntriesCarriedFromTheSceneDrawnLastRedrawOnlyWhatChanged)
{
    HeadlessApp h({ 300, 200 }, 1, Shaper::Pango);
    std::string label = "first";
    auto badge = h.app().new_entity<Badge>([](Context<Badge>&) { return Badge {}; });
    ui::testing::open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .gap(px(8))
            .p(px(8))
            .bg(white())
            .child(div().h(px(60)).rounded(6).bg(rgb(0x2563eb)).child(cached_view(badge)))
            .child(div().text_size(px(14)).child(label));
    });
    auto& hw = h.headless_window();
    hw.raster();
    auto whole_frame = [&] {
        CairoRenderer whole;
        auto const& full = whole.draw(h.window().scene(), h.window().viewport_size(), 1);
        return std::vector<std::uint8_t>(
            full.data(), full.data() + std::size_t(full.stride()) * std::size_t(full.height()));
    };
    auto carried = [&] {
        auto const& scene = h.window().scene();
        std::size_t n = 0;
        for (std::size_t i = 0; i < scene.size(); ++i)
            n += scene.carried(i) != Scene::not_carried;
        return n;
    };
    for (char const* text : { "second, longer", "third" }) {
        SCOPED_TRACE(text);
        auto before = h.window().scene().serial();
        label = text;
        h.window().refresh();
        h.run_until_parked();
        EXPECT_EQ(badge.read(h.app()).renders, 1);
        EXPECT_EQ(h.window().scene().carried_from(), before);
        EXPECT_GT(carried(), 0u);
        auto const& part = hw.raster();
        auto [drawn, all] = hw.last_damage();
        EXPECT_GT(drawn, 0u);
        EXPECT_LT(drawn * 4, all);
        EXPECT_TRUE(std::vector<std::uint8_t>(
                        part.data(), part.data() + std::size_t(part.stride()) * std::size_t(part.height()))
            == whole_frame());
    }

    // Two frames, the first never drawn: the second carries from a scene the renderer has not seen.
    label = "fourth";
    h.window().refresh();
    h.run_until_parked();
    label = "fifth";
    h.window().refresh();
    h.run_until_parked();
    EXPECT_GT(carried(), 0u);
    auto const& part = hw.raster();
    EXPECT_TRUE(std::vector<std::uint8_t>(
                    part.data(), part.data() + std::size_t(part.stride()) * std::size_t(part.height()))
        == whole_frame());
}

// A cached view drawn twice in a frame: once inside a view drawn from its last frame, and once beside
// it, before or after it in the frame. Each place shows it, and the frames after draw as a fresh window.
struct Holder {
    Entity<Badge> badge;
    AnyElement render(Window&, Context<Holder>&) { return div().w(px(120)).child(cached_view(badge)); }
};

TEST(ViewCache, AViewDrawnBesideTheViewItIsDrawnInShowsInBoth)
{
    struct Window2 {
        HeadlessApp h { { 400, 120 }, 1, Shaper::Pango };
        Entity<Badge> badge = h.app().new_entity<Badge>([](Context<Badge>&) { return Badge {}; });
        Entity<Holder> holder
            = h.app().new_entity<Holder>([this](Context<Holder>&) { return Holder { badge }; });
        bool beside = false, first = true;
        explicit Window2(bool b)
            : beside(b)
        {
            ui::testing::open_fn_view(h, [this](Window&, App&) -> AnyElement {
                auto side = div().w(px(100)).h(px(30)).take();
                if (beside)
                    side.child(cached_view(badge));
                auto row = div().size_full().flex_row().bg(white()).take();
                if (first)
                    return row.child(std::move(side)).child(cached_view(holder));
                return row.child(cached_view(holder)).child(std::move(side));
            });
        }
        std::size_t badges()
        {
            std::size_t n = 0;
            for (auto const& t : h.window().scene_text())
                n += t.text == "badge";
            return n;
        }
        std::vector<std::uint8_t> pixels()
        {
            auto image = h.rasterize();
            return { image->data(),
                image->data() + std::size_t(image->stride()) * std::size_t(image->height()) };
        }
    };
    for (bool first : { true, false }) {
        Window2 w(false);
        w.first = first;
        w.h.window().refresh();
        w.h.run_until_parked();
        EXPECT_EQ(w.badges(), 1u);
        w.beside = true;
        for (int frame = 0; frame < 3; ++frame) {
            w.h.window().refresh();
            w.h.run_until_parked();
            EXPECT_EQ(w.badges(), 2u) << first << frame;
        }
        Window2 fresh(true);
        fresh.first = first;
        fresh.h.window().refresh();
        fresh.h.run_until_parked();
        EXPECT_TRUE(w.pixels() == fresh.pixels()) << first;
        w.beside = false;
        w.h.window().refresh();
        w.h.run_until_parked();
        EXPECT_EQ(w.badges(), 1u) << first;
    }
}

} // namespace
