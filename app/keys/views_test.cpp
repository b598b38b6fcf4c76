// The keyboard's overlays in a headless root: what they list, how they close, where focus goes,
// the palette's keys and rows, and the intro's timeline.

#include <app/model/keymap.hpp>

#include <app/model/testing.hpp>
#include <app/shell/window_testing.hpp>
#include <app/widgets/text_field.hpp>

#include <app/intro/scene.hpp>

#include <base/json/value.hpp>

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/scene.hpp>
#include <ui/testing.hpp>
#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
using model::Command;

struct View : core_testing::WindowFixture {
    View()
    {
        with([](Root& r, ui::Window&, RootCx&) {
            model::Testing::sessions(r.model()) = {
                { "ses_a", "Fix the parser", false, std::nullopt, false, "/p", std::nullopt, 3 },
                { "ses_b", "Write docs", false, std::nullopt, false, "/p", std::nullopt, 2 },
            };
        });
        frame();
    }
};

// Tab lands its focus at once: a key typed before the next frame goes to the control Tab moved to,
// and the window's snapshot names the control that has the keyboard.
TEST(KeyboardFocus, TabLandsAtOnceSoTheNextKeyGoesToItsControl)
{
    View v;
    auto tab = ui::Keystroke::parse("tab");
    ASSERT_TRUE(tab.has_value());
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("tab " + std::to_string(step + 1));
        auto before = v.h.window().focused();
        v.h.window().dispatch(v.h.app(), ui::KeyDownEvent { *tab, false });
        auto id = v.r().model().focus().id;
        ASSERT_TRUE(id.has_value());
        EXPECT_NE(v.h.window().focused(), before);
        EXPECT_EQ(v.r().a11y().focused_id(v.h.window().focused()), id);
        v.frame();
    }
}

TEST(ShortcutsOverlay, ListsExactlyTheKeyTableInItsGroups)
{
    View v;
    v.run(Command::OpenShortcuts {});
    // The list is taller than its body: gather its rows while the wheel moves it down, from its top.
    v.h.scroll(v.centre("shortcuts"), { 0, 4000 });
    v.frame();
    std::vector<std::string> rows;
    for (int turn = 0; turn < 12; ++turn) {
        for (auto const& e : v.elements())
            if (e.id.starts_with("shortcut-")
                && std::find(rows.begin(), rows.end(), e.id.substr(9) + " " + e.text) == rows.end())
                rows.push_back(e.id.substr(9) + " " + e.text);
        v.h.scroll(v.centre("shortcuts"), { 0, -120 });
        v.frame();
    }
    std::vector<std::string> table;
    for (auto const& row : keymap::DEFAULT_KEYS)
        table.push_back(std::string(row.action) + " " + std::string(row.label));
    EXPECT_EQ(rows, table);
    std::vector<std::string> headings;
    for (auto group : keymap::groups)
        headings.emplace_back(keymap::heading(group));
    EXPECT_EQ(headings, (std::vector<std::string> { "Anywhere", "In the composer", "On a focused control" }));
    auto dialog = v.element("shortcuts");
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->role, "dialog");
    EXPECT_EQ(dialog->text, "Keyboard shortcuts");
}

TEST(ShortcutsOverlay, ClosesFromTheBackdropTheButtonAndEscapeGivingFocusBack)
{
    View v;
    auto before = v.h.window().focused();
    v.run(Command::OpenShortcuts {});
    EXPECT_EQ(v.h.window().focused(), v.r().shortcuts.focus_target());
    // A press inside the panel keeps it open; one on the backdrop closes it.
    v.h.click(v.centre("shortcuts"));
    v.frame();
    EXPECT_TRUE(v.r().overlays().is_open(Overlay::shortcuts));
    v.h.click({ 5, 5 });
    v.frame();
    EXPECT_FALSE(v.r().overlays().is_open(Overlay::shortcuts));
    EXPECT_EQ(v.h.window().focused(), before);

    v.run(Command::OpenShortcuts {});
    v.h.click(v.centre("shortcuts-close"));
    v.frame();
    EXPECT_FALSE(v.r().overlays().is_open(Overlay::shortcuts));

    v.run(Command::OpenShortcuts {});
    v.key("escape");
    EXPECT_FALSE(v.r().overlays().is_open(Overlay::shortcuts));
    EXPECT_EQ(v.h.window().focused(), before);
    // Ctrl-/ opens it, and again closes it.
    v.key("ctrl-/");
    EXPECT_TRUE(v.r().overlays().is_open(Overlay::shortcuts));
    v.key("ctrl-/");
    EXPECT_FALSE(v.r().overlays().is_open(Overlay::shortcuts));
}

TEST(PaletteOverlay, TypingArrowsEnterAndEscape)
{
    View v;
    auto before = v.h.window().focused();
    v.key("ctrl-k");
    ASSERT_TRUE(v.r().palette.state().open);
    auto field = v.r().palette.field()->field.read(v.h.app()).focus_handle;
    EXPECT_EQ(v.h.window().focused(), field);
    EXPECT_TRUE(v.element("palette-item-new_session").has_value());

    v.h.type_text("go to");
    v.frame();
    EXPECT_EQ(v.r().palette.state().query, "go to");
    ASSERT_EQ(v.r().palette.state().items.size(), 2u);
    // The arrows move the list even though the query field has focus, and wrap.
    v.key("down");
    EXPECT_EQ(v.r().palette.state().selected, 1u);
    v.key("down");
    EXPECT_EQ(v.r().palette.state().selected, 0u);
    v.key("up");
    EXPECT_EQ(v.r().palette.state().selected, 1u);
    // Enter runs the selected entry and closes the palette.
    v.key("enter");
    EXPECT_FALSE(v.r().palette.state().open);
    EXPECT_EQ(v.r().model().active_session_id(), "ses_b");
    EXPECT_NE(v.h.window().focused(), field);

    before = v.h.window().focused();
    v.key("ctrl-k");
    v.h.type_text("zqzq");
    v.frame();
    EXPECT_TRUE(v.r().palette.state().items.empty());
    v.key("enter"); // nothing to run: it stays open
    EXPECT_TRUE(v.r().palette.state().open);
    v.key("escape");
    EXPECT_FALSE(v.r().palette.state().open);
    EXPECT_EQ(v.h.window().focused(), before);
}

TEST(PaletteOverlay, HoverSelectsAndAClickRuns)
{
    View v;
    v.run(Command::OpenPalette {});
    v.h.mouse_move(v.centre("palette-item-search_sessions"));
    v.frame();
    auto const& p = v.r().palette.state();
    ASSERT_LT(p.selected, p.items.size());
    EXPECT_EQ(p.items[p.selected].id, "search_sessions");
    // Leaving the row does not move the selection back.
    v.h.mouse_move({ 5, 5 });
    v.frame();
    EXPECT_EQ(p.items[p.selected].id, "search_sessions");
    v.h.click(v.centre("palette-item-search_sessions"));
    v.frame();
    EXPECT_FALSE(v.r().palette.state().open);
    EXPECT_FALSE(v.element("palette").has_value());
    // Started on the next frame, once the palette has given focus back: the session search, focused.
    ASSERT_TRUE(v.r().sidebar.search_field().has_value());
    EXPECT_TRUE(v.r().sidebar.is_open());
    EXPECT_EQ(v.h.window().focused(), v.r().sidebar.search_field()->field.read(v.h.app()).focus_handle);
}

TEST(IntroScene, EasingsClampAndMeetTheirEnds)
{
    struct Case {
        float x, out, in_out;
    };
    constexpr Case cases[] = {
        { -1, 0, 0 },
        { 0, 0, 0 },
        { 0.25f, 1 - 0.75f * 0.75f * 0.75f, 0.125f },
        { 0.5f, 0.875f, 0.5f },
        { 0.75f, 1 - 0.25f * 0.25f * 0.25f, 0.875f },
        { 1, 1, 1 },
        { 2, 1, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(intro::ease_out(c.x), c.out);
        EXPECT_FLOAT_EQ(intro::ease_in_out(c.x), c.in_out);
    }
    auto dark = intro::look_of(theme::Theme::resolve(theme::Mode::dark, 15, ui::Appearance::Light), false);
    EXPECT_EQ(dark.glow, ui::hsla(0.31f, 0.2604f, 0.6235f, 1));
    auto light = intro::look_of(theme::Theme::resolve(theme::Mode::light, 18, ui::Appearance::Light), true);
    EXPECT_EQ(light.glow, ui::hsla(0.3469f, 0.2462f, 0.3902f, 1));
    EXPECT_FLOAT_EQ(light.scale, 1.2f);
    EXPECT_EQ(intro::label(), "velquin. The right model for each task. The Quorim picks each step’s model.");
}

TEST(IntroScene, ItsTextsAppearAlongTheTimeline)
{
    ui::HeadlessApp h { { 1280, 820 }, 1, ui::Shaper::Fake };
    float t = 0;
    auto look = intro::look_of(theme::Theme::resolve(theme::Mode::light, 15, ui::Appearance::Light), false);
    ui::testing::open_fn_view(h, [&](ui::Window&, ui::App&) -> ui::AnyElement {
        return ui::div()
            .size_full()
            .flex_col()
            .items_center()
            .justify_center()
            .child(intro::scene(look, t))
            .take();
    });
    // Texts drawn at a visible opacity, joined.
    auto shown = [&] {
        h.window().refresh();
        h.draw();
        std::string out;
        for (auto const& e : h.window().scene().entries())
            if (auto const* run = std::get_if<ui::TextPrimitive>(&e.primitive); run && e.opacity > 0.01f)
                out += run->text->text + "|";
        return out;
    };
    EXPECT_EQ(shown(), "");
    t = 4.8f;
    auto end = shown();
    for (auto text : { "velquin", "The right model for each task.", "Plan", "Senior", "Edit", "Mid-level",
             "Grep", "Long tail", "The Quorim picks each step’s model." })
        EXPECT_NE(end.find(text), std::string::npos) << text << " in " << end;
    t = 1.9f; // the wordmark is up, the routing has begun, the closing line has not
    auto middle = shown();
    EXPECT_NE(middle.find("velquin"), std::string::npos);
    EXPECT_EQ(middle.find("The Quorim"), std::string::npos);
}

// The intro's timeline in a headless window whose clock moves only when the test moves it.
struct IntroRun : View {
    void after(float seconds)
    {
        h.advance_clock(std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(seconds)));
        frame();
    }
    std::string phase()
    {
        auto const& p = r().intro.phase();
        if (std::holds_alternative<intro::Starting>(p))
            return "starting";
        if (std::holds_alternative<intro::Playing>(p))
            return "playing";
        if (auto const* l = std::get_if<intro::Leaving>(&p))
            return "leaving " + std::to_string(static_cast<int>(l->duration * 100 + 0.5f));
        return "off";
    }
    bool seen_saved()
    {
        bool seen = false;
        while (auto stored = saved->try_recv())
            seen = stored->intro_seen;
        return seen;
    }
};

TEST(IntroTimeline, PlaysLeavesAndEndsOnItsTimersOrWhenSkipped)
{
    struct Case {
        char const* name;
        bool calm;
        std::function<void(IntroRun&)> skip; // none: it runs its course
        float until_leave; // seconds from the first frame
        char const* leaving;
        float leave;
    };
    auto key = [](std::string k) { return [k](IntroRun& v) { v.key(k); }; };
    std::vector<Case> const cases = {
        { "its course", false, nullptr, 4.8f, "leaving 70", 0.7f },
        { "calm", true, nullptr, 2.8f, "leaving 35", 0.35f },
        { "escape", false, key("escape"), 0, "leaving 20", 0.2f },
        { "enter", false, key("enter"), 0, "leaving 20", 0.2f },
        { "space", false, key("space"), 0, "leaving 20", 0.2f },
        { "any other key", false, key("a"), 0, "leaving 20", 0.2f },
        { "a press anywhere", false,
            [](IntroRun& v) {
                v.h.click({ 200, 200 });
                v.frame();
            },
            0, "leaving 20", 0.2f },
        { "the skip control", false,
            [](IntroRun& v) {
                v.h.click(v.centre("intro-skip"));
                v.frame();
            },
            0, "leaving 20", 0.2f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        IntroRun v;
        v.with([&](Root& r, ui::Window& w, RootCx& cx) {
            model::Testing::intro(r.model()).seen = false;
            EXPECT_EQ(base::json::write(r.dispatch(Command::PlayIntro {}, Feedback::silent(), w, cx)),
                R"({"ok":true})");
            // Calm as the case says: played again, before its first frame.
            r.intro.play(r, cx, c.calm);
        });
        EXPECT_EQ(v.phase(), "starting");
        v.frame();
        // The first frame plays it, and the settings say it was seen before it ends.
        EXPECT_EQ(v.phase(), "playing");
        EXPECT_TRUE(v.seen_saved());
        EXPECT_TRUE(v.r().model().intro().playing);
        auto group = v.element("intro");
        ASSERT_TRUE(group.has_value());
        EXPECT_EQ(group->role, "group");
        EXPECT_EQ(group->text, intro::label());
        EXPECT_TRUE(v.element("intro-skip").has_value());
        EXPECT_FALSE(v.element("composer").has_value()) << "the intro replaces the window";
        if (c.skip) {
            c.skip(v);
        } else {
            v.after(c.until_leave - 0.05f);
            EXPECT_EQ(v.phase(), "playing");
            v.after(0.05f);
        }
        EXPECT_EQ(v.phase(), c.leaving);
        // Leaving, the window is drawn beneath the layer and a second skip changes nothing.
        EXPECT_TRUE(v.element("composer").has_value());
        v.with([](Root& r, ui::Window&, RootCx& cx) { r.intro.skip(r, cx); });
        EXPECT_EQ(v.phase(), c.leaving);
        v.after(c.leave - 0.05f);
        EXPECT_EQ(v.phase(), c.leaving);
        v.after(0.1f);
        EXPECT_EQ(v.phase(), "off");
        EXPECT_FALSE(v.r().model().intro().playing);
        EXPECT_FALSE(v.element("intro").has_value());
    }
}

TEST(IntroTimeline, AReplayStartsANewRunThatTheOldTimersLeaveAlone)
{
    IntroRun v;
    v.with([](Root& r, ui::Window&, RootCx&) { model::Testing::intro(r.model()).seen = false; });
    v.run(Command::PlayIntro {});
    EXPECT_TRUE(v.seen_saved());
    v.after(4.85f);
    ASSERT_EQ(v.phase(), "leaving 70");
    auto first = v.r().intro.run();
    // Replayed while leaving: the old leave timer finds another run.
    v.run(Command::PlayIntro {});
    EXPECT_NE(v.r().intro.run(), first);
    EXPECT_EQ(v.phase(), "playing");
    EXPECT_FALSE(v.seen_saved()) << "a replay saves nothing: it was seen already";
    v.after(0.7f);
    EXPECT_EQ(v.phase(), "playing");
    // Its own timers run from its own first frame.
    v.after(4.0f);
    EXPECT_EQ(v.phase(), "playing");
    v.after(0.15f);
    EXPECT_EQ(v.phase(), "leaving 70");
    v.after(0.75f);
    EXPECT_EQ(v.phase(), "off");
}
}

namespace {

TEST(ShortcutsOverlay, TheWheelScrollsTheRestOfTheTableIntoTheList)
{
    View v;
    v.run(Command::OpenShortcuts {});
    // From the list's top.
    v.h.scroll({ 640, 480 }, { 0, 4000 });
    v.frame();
    std::vector<std::string> rows;
    for (int turn = 0; turn < 12; ++turn) {
        for (auto const& e : v.elements())
            if (e.id.starts_with("shortcut-") && std::find(rows.begin(), rows.end(), e.id) == rows.end())
                rows.push_back(e.id);
        v.h.scroll({ 640, 480 }, { 0, -120 });
        v.frame();
    }
    std::vector<std::string> table;
    for (auto const& row : keymap::DEFAULT_KEYS)
        table.push_back("shortcut-" + std::string(row.action));
    EXPECT_EQ(rows, table);
}

}
