/*
 * Drives a headless app through made-up mouse, key and input-method events and compares what the
 * handlers logged with the expected order. Most tests open a view whose render closure captures
 * the test's locals by reference, so a changed flag shows up in the tree only after a refresh and
 * a run until the app is parked. Focus picks the path of nested key contexts, that path picks the
 * bindings, and their actions then go to the handlers on the elements. The later tests cover
 * window handles used from a coroutine, text composition counted in UTF-16 units, and the element
 * lists read back from a drawn frame.
 */
#include <ui/div.hpp>
#include <ui/input/keymap.hpp>
#include <ui/testing.hpp>
#include <ui/text_input.hpp>
#include <ui/window_handle.hpp>

#include <gtest/gtest.h>

namespace {

using namespace ui;
using ui::testing::open_fn_view;

// Four separate types let four bindings on one key be told apart in the log.
UI_ACTION(test, Dismiss1);
UI_ACTION(test, Dismiss2);
UI_ACTION(test, Dismiss3);
UI_ACTION(test, Dismiss4);
UI_ACTION(test, DeleteSelection);
UI_ACTION(test, DeleteWord);
UI_ACTION(test, Indent);
UI_ACTION(test, MoveUp);
UI_ACTION(test, SuggestionUp);
UI_ACTION(test, Copy);

// Makes a default-constructed action as a shared pointer to const, the form the binding lists
// take; NoAction goes through it too.
template<typename A> std::shared_ptr<Action const> act()
{
    return std::make_shared<A>();
}

TEST(Dispatch, CaptureRootToLeafThenBubbleLeafToRoot)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    std::vector<std::string> log;
    // Holds the log entry whose listener is to stop the event, phase first and then name, as in
    // "capture outer".
    std::string stop_at;
    // The listener is registered while the canvas paints, since registering one outside a frame
    // aborts. The name is captured by value because the probe call has returned by then, while log
    // and stop_at are shared by reference.
    auto probe = [&](std::string name) {
        return canvas(nullptr, [&, name](Bounds, Window& w, App&) {
            w.on_mouse_event<MouseDownEvent>(
                [&, name](MouseDownEvent const&, DispatchPhase p, Window&, App& cx) {
                    log.push_back((p == DispatchPhase::Capture ? "capture " : "bubble ") + name);
                    // The entry is pushed before this check, so the listener that stops the event
                    // still appears in the log.
                    if (log.back() == stop_at)
                        cx.stop_propagation();
                });
        });
    };
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().child(probe("outer")).child(div().size_full().child(probe("inner")));
    });
    h.mouse_down({ 5, 5 });
    EXPECT_EQ(
        log, (std::vector<std::string> { "capture outer", "capture inner", "bubble inner", "bubble outer" }));
    log.clear();
    // A stop in the capture phase ends everything after it: the inner listener and the whole
    // bubble phase are missing.
    stop_at = "capture outer";
    h.mouse_down({ 5, 5 });
    EXPECT_EQ(log, (std::vector<std::string> { "capture outer" }));
    log.clear();
    // Stopping here cuts off just the last of the four calls, the outer bubble.
    stop_at = "bubble inner";
    h.mouse_down({ 5, 5 });
    EXPECT_EQ(log, (std::vector<std::string> { "capture outer", "capture inner", "bubble inner" }));
}

TEST(Keystroke, ParsesAndWritesCanonically)
{
    struct Case {
        std::string_view text, canonical;
    };
    // Modifiers come back in one fixed order whatever order they were written in, super is another
    // spelling of cmd, and a capital key letter is lowered without adding shift. In "ctrl--" the
    // first dash separates and the second is the key itself.
    constexpr Case cases[] = {
        { "shift-ctrl-p", "ctrl-shift-p" },
        { "super-a", "cmd-a" },
        { "fn-alt-f4", "alt-fn-f4" },
        { "ctrl-B", "ctrl-b" },
        { "ctrl--", "ctrl--" },
        { "enter", "enter" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto ks = Keystroke::parse(c.text);
        ASSERT_TRUE(ks.has_value());
        EXPECT_EQ(ks->to_string(), c.canonical);
    }
    // An unknown modifier, an unknown key name and a function key out of range each fail the whole
    // parse instead of dropping the bad part.
    for (auto bad : { "", "hyper-a", "ctrl-nosuchkey", "f25" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Keystroke::parse(bad).has_value());
    }
    // A plain letter carries the character it types; with ctrl held the same key types nothing, so
    // the field is unset.
    EXPECT_EQ(Keystroke::parse("a")->key_char, "a");
    EXPECT_FALSE(Keystroke::parse("ctrl-a")->key_char.has_value());
}

// Root > (Overlay > Terminal) and Root > Composer > (ComposerSuggestions > TextField).
struct Keys {
    HeadlessApp h { { 400, 300 }, 1, Shaper::Fake };
    std::vector<std::string> log;
    FocusHandle root_focus = FocusHandle::create();
    FocusHandle field = FocusHandle::create();
    FocusHandle terminal = FocusHandle::create();
    // Read while rendering, so a change needs a refresh before it alters the context path.
    bool suggestions = true;
    // Read inside the copy handler, so a change counts from the next key press without a new
    // frame.
    bool field_has_selection = false;

    // The view and its listeners capture this, so the fixture has to stay at one address for as
    // long as the app can draw or dispatch.
    Keys()
    {
        // A binding whose context lies deeper on the focus path beats one further out, and at the
        // same depth the later entry is tried first. The order of the list therefore matters:
        // escape tries Dismiss4, then 3, then 2.
        auto bound = h.app().keymap().bind_keys({
            { "escape", act<Dismiss1>(), "Root" },
            { "escape", act<Dismiss2>(), "Root" },
            { "escape", act<Dismiss3>(), "Root" },
            { "escape", act<Dismiss4>(), "Root" },
            { "ctrl-backspace", act<DeleteSelection>(), "Root" },
            { "ctrl-backspace", act<DeleteWord>(), "TextField" },
            { "tab", act<Indent>(), "Root" },
            { "tab", act<NoAction>(), "Overlay" },
            { "up", act<MoveUp>(), "TextField" },
            { "up", act<SuggestionUp>(), "ComposerSuggestions > TextField" },
            { "ctrl-c", act<Copy>(), "Root" },
            { "ctrl-c", act<Copy>(), "TextField" },
        });
        EXPECT_TRUE(bound.has_value());
        open_fn_view(h, [this](Window&, App&) -> AnyElement {
            // The generic parameter lets one logger serve every action type. An action handler
            // uses up the key unless it calls propagate, the reverse of a mouse listener, which
            // passes the event on unless it stops it. The text and the flag are copied because the
            // listener outlives this render call.
            auto logger = [this](std::string s, bool propagate = false) {
                return [this, s, propagate](auto const&, Window&, App& cx) {
                    log.push_back(s);
                    if (propagate)
                        cx.propagate();
                };
            };
            auto field_box = div()
                                 .id("field")
                                 .key_context("TextField")
                                 .track_focus(field)
                                 .h(px(20))
                                 .on_action<MoveUp>(logger("field up"))
                                 .on_action<DeleteWord>(logger("field delete word"))
                                 .on_action<Copy>([this](Copy const&, Window&, App& cx) {
                                     // Logged before the decision, so a copy that declines still
                                     // leaves its trace.
                                     log.push_back("field copy");
                                     if (!field_has_selection)
                                         cx.propagate();
                                 })
                                 .take();
            // Both branches hold the same field with the same focus handle, so switching
            // suggestions off changes the contexts around it but not what is focused. One branch
            // runs, so the field is moved once.
            AnyElement composer_child = suggestions
                ? AnyElement(div()
                                 .flex_col()
                                 .key_context("ComposerSuggestions")
                                 .on_action<SuggestionUp>(logger("suggestion up"))
                                 .child(std::move(field_box)))
                : AnyElement(std::move(field_box));
            // Dismiss4 and Dismiss3 log and decline, Dismiss2 logs and keeps the key, so the
            // Dismiss1 handler would log only if Dismiss2 were made to decline as well.
            return div()
                .key_context("Root")
                .track_focus(root_focus)
                .size_full()
                .flex_col()
                .on_action<Dismiss4>(logger("dismiss 4", true))
                .on_action<Dismiss3>(logger("dismiss 3", true))
                .on_action<Dismiss2>(logger("dismiss 2"))
                .on_action<Dismiss1>(logger("dismiss 1"))
                .on_action<DeleteSelection>(logger("root delete"))
                .on_action<Indent>(logger("indent"))
                .on_action<Copy>(logger("root copy"))
                .child(div().flex_col().key_context("Composer").child(std::move(composer_child)))
                .child(div().flex_col().key_context("Overlay").child(
                    div()
                        .id("term")
                        .key_context("Terminal")
                        .track_focus(terminal)
                        .h(px(20))
                        .on_key_down([this](KeyDownEvent const& e, Window&, App&) {
                            // A key listener, not an action handler: it hears keys that no action
                            // has used up.
                            log.push_back("terminal " + e.keystroke.key);
                        })));
        });
    }
    // Returns what this one key press logged. It uses EXPECT because a fatal ASSERT can't be used
    // in a function that returns a value.
    std::vector<std::string> press(std::string const& ks)
    {
        log.clear();
        EXPECT_TRUE(h.keystroke(ks).has_value());
        return log;
    }
    // Waits for the app to settle, so that the next key press meets a context path built for the
    // new focus.
    void focus(FocusHandle const& f)
    {
        h.window().focus(f);
        h.run_until_parked();
    }
};

using Log = std::vector<std::string>;

TEST(Dispatch, BindingPrecedenceAcrossNestedContexts)
{
    Keys k;
    // Nothing focused: the root's context alone; four Root bindings, latest first, declining until one acts.
    EXPECT_EQ(k.h.window().context_path(), (std::vector<std::string> { "Root" }));
    EXPECT_EQ(k.press("escape"), (Log { "dismiss 4", "dismiss 3", "dismiss 2" }));
    k.focus(k.field);
    EXPECT_EQ(k.h.window().context_path(),
        (std::vector<std::string> { "Root", "Composer", "ComposerSuggestions", "TextField" }));
    // Both ctrl-backspace bindings match this path, but TextField lies deeper than Root, and its
    // handler keeps the key.
    EXPECT_EQ(k.press("ctrl-backspace"), (Log { "field delete word" }));
    // Two bindings end at TextField and the one bound later wins. Its handler sits on the
    // ComposerSuggestions element around the field, so the action travels outward from the focus
    // to find it.
    EXPECT_EQ(k.press("up"), (Log { "suggestion up" }));
    // Without the wrapper the "ComposerSuggestions > TextField" binding no longer matches, which
    // leaves MoveUp for the same key.
    k.suggestions = false;
    k.h.window().refresh();
    k.h.run_until_parked();
    EXPECT_EQ(k.press("up"), (Log { "field up" }));
    // Ctrl-C with nothing selected declines in the field and reaches the outer copy.
    EXPECT_EQ(k.press("ctrl-c"), (Log { "field copy", "root copy" }));
    k.field_has_selection = true;
    EXPECT_EQ(k.press("ctrl-c"), (Log { "field copy" }));
}

TEST(Dispatch, NoActionSwitchesAKeyOffYetKeyListenersStillGetIt)
{
    Keys k;
    EXPECT_EQ(k.press("tab"), (Log { "indent" }));
    // The path is now Root, Overlay, Terminal. The NoAction binding on Overlay is deeper than
    // Indent on Root, so tab runs no action and goes on to the terminal's key listener.
    k.focus(k.terminal);
    EXPECT_EQ(k.press("tab"), (Log { "terminal tab" }));
}

TEST(Dispatch, InterceptorsRunFirstAndMayStop)
{
    Keys k;
    // Runs before the bindings are tried: stopping escape here keeps all the dismiss handlers
    // quiet, while tab is logged and then goes on to Indent.
    k.h.app().intercept_keystrokes([&](KeyDownEvent const& e, Window&, App& cx) {
        k.log.push_back("intercept " + e.keystroke.key);
        if (e.keystroke.key == "escape")
            cx.stop_propagation();
    });
    EXPECT_EQ(k.press("escape"), (Log { "intercept escape" }));
    EXPECT_EQ(k.press("tab"), (Log { "intercept tab", "indent" }));
}

TEST(Focus, PressFocusesTheInnermostTrackingElement)
{
    Keys k;
    // The field fills the top 20 pixels and the root lies under it, so both track focus at this
    // point and the inner one wins.
    k.h.click({ 5, 5 });
    EXPECT_TRUE(k.field.is_focused(k.h.window()));
    // The field ends at 20 and the terminal at 40, so a press at 250 lands on the root alone.
    k.h.click({ 5, 250 });
    EXPECT_TRUE(k.root_focus.is_focused(k.h.window()));
}

TEST(Focus, AFocusRequestInRenderBuildsTheKeyPathOfThatFrame)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    auto f = FocusHandle::create();
    bool request = false;
    open_fn_view(h, [&](Window& w, App&) -> AnyElement {
        if (request)
            w.focus(f);
        return div().key_context("Root").size_full().child(
            div().key_context("Field").track_focus(f).h(px(10)));
    });
    EXPECT_EQ(h.window().context_path(), (std::vector<std::string> { "Root" }));
    // The closure reads this flag only when it renders, so the focus request is made from inside
    // the next frame.
    request = true;
    h.window().refresh();
    h.run_until_parked();
    EXPECT_EQ(h.window().context_path(), (std::vector<std::string> { "Root", "Field" }));
}

TEST(Dispatch, AnActionPressesAFocusedElementAsItsClickDoes)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    auto bound = h.app().keymap().bind_keys({ { "enter", std::make_shared<Indent>(), "Button" } });
    ASSERT_TRUE(bound.has_value());
    auto f = FocusHandle::create();
    std::vector<Point> clicks;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        // The button covers 20 to 60 across and 10 to 30 down, which puts its middle at 40, 20.
        return div().size_full().child(
            div()
                .id("button")
                .absolute()
                .left(px(20))
                .top(px(10))
                .w(px(40))
                .h(px(20))
                .key_context("Button")
                .track_focus(f)
                .click_on_action<Indent>()
                .on_click([&](ClickEvent const& e, Window&, App&) { clicks.push_back(e.up.position); }));
    });
    // Deliberately away from the middle, so this position can't be mistaken for the one the
    // action's click reports.
    h.click({ 30, 15 });
    ASSERT_EQ(clicks.size(), 1u);
    h.window().focus(f);
    h.run_until_parked();
    ASSERT_TRUE(h.keystroke("enter").has_value());
    ASSERT_EQ(clicks.size(), 2u) << "the action clicks it once";
    EXPECT_EQ(clicks[1], (Point { 40, 20 })) << "at its middle";
}

TEST(Focus, FocusOutFiresAfterLosingToAnotherHandleOrLeavingTheTree)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    auto a = FocusHandle::create(), b = FocusHandle::create();
    bool draw_a = true;
    std::vector<std::string> log;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto root = div().size_full().child(div().track_focus(b).h(px(10))).take();
        if (draw_a)
            root.child(div().track_focus(a).h(px(10)));
        return root;
    });
    // Keeps the subscriptions alive; clearing the vector later is what ends them.
    std::vector<Subscription> subs;
    auto& w = h.window();
    subs.push_back(w.on_focus_in(a, [&](Window&, App&) { log.push_back("in a"); }));
    subs.push_back(w.on_focus_out(a, [&](Window&, App&) { log.push_back("out a"); }));
    subs.push_back(w.on_focus_out(b, [&](Window&, App&) { log.push_back("out b"); }));

    w.focus(a);
    h.run_until_parked();
    EXPECT_EQ(log, (std::vector<std::string> { "in a" }));
    w.focus(b);
    h.run_until_parked();
    EXPECT_EQ(log, (std::vector<std::string> { "in a", "out a" }));

    // The focused element stops being drawn: its handle loses focus, though nothing moved it.
    log.clear();
    // Focus moves from b to a here, which logs "out b" and "in a"; the "out a" comes from the
    // redraw without a's element.
    w.focus(a);
    h.run_until_parked();
    draw_a = false;
    w.refresh();
    h.run_until_parked();
    EXPECT_EQ(log, (std::vector<std::string> { "out b", "in a", "out a" }));
    // The window still holds a as its focus: the call reported that its element left the tree, not
    // that another handle took over.
    EXPECT_TRUE(a.is_focused(w));

    // An ended subscription is silent.
    log.clear();
    subs.clear();
    // Drawing a again and then moving to b would have logged both an "in a" and an "out a" with
    // the subscriptions alive.
    draw_a = true;
    w.refresh();
    h.run_until_parked();
    w.focus(b);
    h.run_until_parked();
    EXPECT_TRUE(log.empty());
}

// A root view of a known type, which update_root can ask for by name; drawing the value as text
// lets the scene show whether a redraw happened.
struct Counter {
    int value = 0;
    AnyElement render(Window&, Context<Counter>&) { return div().size_full().child(std::to_string(value)); }
};

// The handle is taken by value because the coroutine goes on after the call returns. The log is a
// reference, so the caller must keep it alive until the task ends.
Task<void> bump_later(WindowHandle window, std::vector<std::string>& log)
{
    co_await timer(std::chrono::milliseconds(100));
    // The window is looked up again after the wait, so a window closed in the meantime gives an
    // error here instead of a dangling reference.
    auto r = window.update_root<Counter>([](Counter& c, Window&, Context<Counter>& cx) {
        ++c.value;
        // Asks for the redraw that makes the new value visible in the scene.
        cx.notify();
        return c.value;
    });
    log.push_back(r ? "root " + std::to_string(*r) : r.error().text());
    auto size = window.update([](Window& w, App&) { return w.viewport_size().width; });
    log.push_back(size ? "width " + std::to_string(int(*size)) : size.error().text());
}

TEST(WindowTasks, UpdateTheRootAndTheWindowUntilTheWindowIsGone)
{
    // Declared outside the block so that it outlives the app and the task writing to it.
    std::vector<std::string> log;
    {
        HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
        auto root = h.open<Counter>([](Context<Counter>&) { return Counter {}; });
        auto& w = h.window();
        ASSERT_TRUE(window_with_root(h.app(), root.cell()).has_value());
        EXPECT_EQ(*window_with_root(h.app(), root.cell()), w.handle());
        EXPECT_EQ(windows(h.app()).size(), 1u);
        // This entity has the right type but is not the root of a window, so the lookup compares
        // identity and comes back empty.
        EXPECT_FALSE(
            window_with_root(h.app(), h.app().new_entity<Counter>([](auto&) { return Counter {}; }).cell()));

        auto task = h.app().spawn(bump_later(w.handle(), log));
        // Moves the test clock by exactly the timer's delay, so the task resumes without real
        // waiting.
        h.advance_clock(std::chrono::milliseconds(100));
        EXPECT_EQ(log, (std::vector<std::string> { "root 1", "width 200" }));
        EXPECT_EQ(h.window().scene_text().at(0).text, "1");
        // The root is a Counter, so the cast to the other view type fails and the callback is not
        // run.
        EXPECT_FALSE(w.handle()
                         .update_root<ui::testing::FnView>(
                             [](ui::testing::FnView&, Window&, Context<ui::testing::FnView>&) {})
                         .has_value());

        // A handle kept past the window answers an error.
        auto handle = w.handle();
        // Closing the window ends the link that the handle refers to weakly, so the copy kept here
        // reports an error and is no longer open.
        h.app().close_window();
        EXPECT_EQ(handle.update([](Window&, App&) { return 1; }).error().text(), "window closed");
        EXPECT_FALSE(handle.is_open());
    }
}

struct Editor {
    Entity<TextInput> input;
    AnyElement render(Window&, Context<Editor>&)
    {
        // The padding puts the field's left edge at 10, which the caret check in the composition
        // test relies on.
        return div().size_full().p(px(10)).child(ViewElement(view(input)));
    }
};

// The editor's field, focused.
Entity<TextInput> open_focused_editor(HeadlessApp& h)
{
    auto editor = h.open<Editor>([](Context<Editor>& cx) {
        return Editor { cx.app().new_entity<TextInput>([](Context<TextInput>& c) { return TextInput(c); }) };
    });
    // Copies the entity handle out of the editor, so the caller can read the field without going
    // through the root view.
    auto input = editor.read(h.app()).input;
    h.window().focus(input.read(h.app()).focus_handle());
    h.run_until_parked();
    return input;
}

TEST(InputHandler, TypingCompositionAndCommitInUtf16Offsets)
{
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    auto input = open_focused_editor(h);
    h.type_text("a\xF0\x9F\x98\x80");
    auto& app = h.app();
    EXPECT_EQ(input.read(app).text(), "a\xF0\x9F\x98\x80");
    auto* handler = h.window().input_handler();
    ASSERT_NE(handler, nullptr);
    // The text is five UTF-8 bytes but three UTF-16 units, one for the letter and two for the
    // emoji, so the caret is at 3.
    EXPECT_EQ(handler->selected_text_range()->first, (Utf16Range { 3, 3 }));
    // A composition marks its text; a commit replaces the marked text.
    h.compose("ni", std::pair<std::size_t, std::size_t> { 2, 2 });
    EXPECT_EQ(input.read(app).text(), "a\xF0\x9F\x98\x80ni");
    EXPECT_EQ(h.window().input_handler()->marked_text_range(), (Utf16Range { 3, 5 }));
    h.commit("\xE4\xBD\xA0"); // 你
    EXPECT_EQ(input.read(app).text(), "a\xF0\x9F\x98\x80\xE4\xBD\xA0");
    EXPECT_FALSE(h.window().input_handler()->marked_text_range().has_value());
    // Units 1 and 2 are the emoji's surrogate pair and unit 3 is the committed character, so the
    // range leaves out just the leading letter.
    auto t = h.window().input_handler()->text_for_range({ 1, 4 });
    ASSERT_TRUE(t);
    EXPECT_EQ(t->first, "\xF0\x9F\x98\x80\xE4\xBD\xA0");
    // An empty composition ends one without leaving text.
    h.compose("x");
    h.compose("");
    EXPECT_EQ(input.read(app).text(), "a\xF0\x9F\x98\x80\xE4\xBD\xA0");
    // A consumed key never also inserts its text.
    ASSERT_TRUE(h.keystroke("backspace").has_value());
    EXPECT_EQ(input.read(app).text(), "a\xF0\x9F\x98\x80");
    // Offset 3 is the end of the text that remains, so its caret must lie to the right of the
    // padding.
    auto caret = h.window().input_handler()->bounds_for_range({ 3, 3 }, h.window().input_handler_bounds());
    ASSERT_TRUE(caret);
    EXPECT_GT(caret->left(), 10);
}

// With no text field focused, text that comes without a key press (an input method's commit, a
// dead key's or a compose sequence's character) reaches the focused element's key listeners as a
// keystroke that only types it; a key that carries its character is seen once.
TEST(InputHandler, TextWithNoFieldFocusedReachesTheKeyListenersOnce)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    std::optional<FocusHandle> focus;
    std::vector<std::string> typed;
    open_fn_view(h, [&](Window& w, App& cx) -> AnyElement {
        // Created on the first render and kept for later ones; a new handle per frame would lose
        // the focus. The test can use it only once the view has opened.
        if (!focus)
            focus = cx.focus_handle();
        return div()
            .id("screen")
            .size_full()
            .track_focus(*focus)
            .on_key_down([&](KeyDownEvent const& e, Window&, App& app) {
                // Logs the key name, a bar and the typed character, with a dash when the key types
                // none. Text that came without a key press has nothing before the bar.
                typed.push_back(e.keystroke.key + "|" + e.keystroke.key_char.value_or("-"));
                app.stop_propagation();
            })
            .child(focus->is_focused(w) ? "focused" : "not focused");
    });
    h.window().focus(*focus);
    h.run_until_parked();
    h.commit("\xC3\xA9"); // é
    h.commit("\xE6\x97\xA5\xE6\x9C\xAC"); // 日本
    h.commit("");
    h.type_text("a");
    EXPECT_EQ(typed, (std::vector<std::string> { "|\xC3\xA9", "|\xE6\x97\xA5\xE6\x9C\xAC", "a|a" }));
    // A composition under way shows nowhere and types nothing until it is committed.
    h.compose("ka");
    EXPECT_EQ(typed.size(), 3u);
}

// An element that takes text without editing any (a terminal) gives the input method its caret:
// the candidates follow it while it has the focus, and its text still comes as keystrokes, once.
TEST(InputHandler, AnElementWithoutAnEditorPlacesTheInputMethodAtItsCaret)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    std::optional<FocusHandle> focus, other;
    std::vector<std::string> typed;
    // The caret's column, in steps of 8 pixels; render closures see a change at the next draw.
    float at = 2;
    open_fn_view(h, [&](Window&, App& cx) -> AnyElement {
        if (!focus) {
            focus = cx.focus_handle();
            other = cx.focus_handle();
        }
        return div()
            .size_full()
            .flex_col()
            .child(div()
                       .id("screen")
                       .h(px(50))
                       .track_focus(*focus)
                       .on_key_down([&](KeyDownEvent const& e, Window&, App& app) {
                           typed.push_back(e.keystroke.key + "|" + e.keystroke.key_char.value_or("-"));
                           app.stop_propagation();
                       })
                       .child(canvas(nullptr,
                           [&, f = *focus](Bounds b, Window& w, App&) {
                               // Called with the focus handle on each paint. Column 2 gives 2 * 8
                               // = 16 from the left and 10 from the top, and column 5 gives 40.
                               w.ime_caret(f, { { b.left() + at * 8, b.top() + 10 }, { 8, 16 } });
                           }))
                       .take())
            .child(div().h(px(20)).track_focus(*other));
    });
    h.window().focus(*focus);
    h.run_until_parked();
    h.draw();
    EXPECT_EQ(h.headless_window().ime_area(), (Bounds { { 16, 10 }, { 8, 16 } }));
    // There is no editor behind this element, so committed text falls back to its key listeners.
    EXPECT_EQ(h.window().input_handler(), nullptr);
    h.commit("\xC3\xA9"); // é
    h.type_text("a");
    EXPECT_EQ(typed, (std::vector<std::string> { "|\xC3\xA9", "a|a" }));
    at = 5;
    h.window().refresh();
    h.draw();
    EXPECT_EQ(h.headless_window().ime_area(), (Bounds { { 40, 10 }, { 8, 16 } }));
    // Another element's focus does not take the caret along.
    h.window().focus(*other);
    // Column 9 would put the caret at 72, but the handle passed with it no longer has the focus,
    // so the area stays at 40.
    at = 9;
    h.window().refresh();
    h.draw();
    EXPECT_EQ(h.headless_window().ime_area(), (Bounds { { 40, 10 }, { 8, 16 } }));
}

TEST(InputHandler, FocusLeavingMidCompositionUnmarks)
{
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    auto input = open_focused_editor(h);
    h.compose("ka");
    EXPECT_TRUE(input.read(h.app()).marked().has_value());
    // Blurring drops the mark yet keeps the composed text, as if it had been committed.
    h.window().blur();
    h.run_until_parked();
    EXPECT_FALSE(input.read(h.app()).marked().has_value());
    EXPECT_EQ(input.read(h.app()).text(), "ka");
}

TEST(InputHandler, AOneLineFieldTakesNoLineBreaks)
{
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    auto input = open_focused_editor(h);
    struct Case {
        char const* commit;
        char const* text; // the field's text after it
    };
    // The cases build on one another in the same field: each expected text includes what the
    // earlier commits left.
    Case const cases[] = {
        { "ab", "ab" },
        { "\n", "ab" },
        { "\r\n", "ab" },
        { "c\nd\r\ne\r", "abcde" },
    };
    for (auto const& c : cases) {
        h.commit(c.commit);
        EXPECT_EQ(input.read(h.app()).text(), c.text) << c.commit;
    }
    EXPECT_EQ(input.read(h.app()).cursor(), 5u);
    // A composition keeps its selection on the text that stays.
    h.compose("x\ny", std::pair<std::size_t, std::size_t> { 3, 3 });
    EXPECT_EQ(input.read(h.app()).text(), "abcdexy");
    // The selection was given as 3, after the break and the y. With the break removed that is 2,
    // and added to the 5 characters before it gives 7.
    EXPECT_EQ(input.read(h.app()).cursor(), 7u);
}

} // namespace

namespace {

UI_ACTION(test, RootAction);

// With nothing focused the key path is the root element's node alone: its actions run even when it
// declares no context, and a child's context never stands in for it.
TEST(Focus, WithNothingFocusedTheRootKeepsItsActionsWithoutAContext)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    std::vector<std::string> log;
    ASSERT_TRUE(
        h.app()
            .keymap()
            .bind_keys({ { "ctrl-k", act<RootAction>(), "" }, { "ctrl-j", act<RootAction>(), "Child" } })
            .has_value());
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .on_action<RootAction>([&](RootAction const&, Window&, App&) { log.push_back("root"); })
            .child(div().key_context("Child").h(px(10)).on_action<RootAction>(
                [&](RootAction const&, Window&, App&) { log.push_back("child"); }));
    });
    EXPECT_TRUE(h.window().context_path().empty());
    ASSERT_TRUE(h.keystroke("ctrl-k").has_value());
    EXPECT_EQ(log, (std::vector<std::string> { "root" }));
    log.clear();
    // The Child context is not on the path while nothing is focused, so the binding doesn't match.
    // The call still returns a value, so a result here does not mean that an action ran.
    ASSERT_TRUE(h.keystroke("ctrl-j").has_value());
    EXPECT_TRUE(log.empty());
}

// Focus navigation walks the frame's focus targets in paint order; automation reads the element list.
TEST(Focus, TargetsInPaintOrderAndTheElementList)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    auto a = FocusHandle::create(), b = FocusHandle::create(), c = FocusHandle::create();
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .id("root")
            .size_full()
            .flex_col()
            .child(div().id("first").role("button").label("First").track_focus(a).h(px(10)))
            .child(div()
                       .flex_row()
                       .child(div().id("second").track_focus(b).w(px(30)).h(px(10)))
                       .child(div().role("text-field").label("Third").track_focus(c).w(px(40)).h(px(10))))
            .child(div().id("plain").h(px(5)));
    });
    auto targets = h.window().focus_targets();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_TRUE(targets[0].handle == a);
    EXPECT_TRUE(targets[1].handle == b);
    EXPECT_TRUE(targets[2].handle == c);
    // The first button takes the top 10 pixels and the second element the first 30 across, which
    // places the third at 30, 10.
    EXPECT_EQ(targets[2].bounds, (Bounds { { 30, 10 }, { 40, 10 } }));
    // The row between them has no id and adds no step to the path.
    EXPECT_EQ(targets[1].element, id_for_path("root/second"));

    h.window().focus(b);
    h.run_until_parked();
    struct Row {
        std::string id, role, label;
        bool focusable, focused;
    };
    std::vector<Row> rows;
    for (auto const& e : h.window().elements())
        rows.push_back({ e.id, e.role, e.label, e.focusable, e.focused });
    // Six elements are built but five are listed: the plain row, with no id, role, label or focus,
    // is left out.
    ASSERT_EQ(rows.size(), 5u);
    // The index is traced because all calls share the same check lines, and a failure would not
    // otherwise show its row.
    auto expect = [&](std::size_t i, Row r) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].id, r.id);
        EXPECT_EQ(rows[i].role, r.role);
        EXPECT_EQ(rows[i].label, r.label);
        EXPECT_EQ(rows[i].focusable, r.focusable);
        EXPECT_EQ(rows[i].focused, r.focused);
    };
    expect(0, { "root", "", "", false, false });
    expect(1, { "root/first", "button", "First", true, false });
    expect(2, { "root/second", "", "", true, true });
    // With a role but no id of its own, the element gets a numbered step in its path.
    expect(3, { "root/#1", "text-field", "Third", true, false });
    expect(4, { "root/plain", "", "", false, false });
    EXPECT_EQ(h.window().elements()[1].bounds, (Bounds { { 0, 0 }, { 200, 10 } }));
}

TEST(FrameDeathTest, AHitboxOrListenerOutsideItsPhaseAborts)
{
    // The threadsafe style runs the test binary anew for each death check instead of continuing
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    open_fn_view(h, [](Window&, App&) -> AnyElement { return div().size_full(); });
    // By now the opening frame is over, so the call comes outside any frame. It aborts in the
    // child process, which leaves this process's window usable for the next check.
    EXPECT_DEATH(h.window().insert_hitbox({ { 0, 0 }, { 10, 10 } }, false),
        "insert_hitbox was called outside a frame");
    EXPECT_DEATH(
        h.window().on_mouse_event<MouseDownEvent>([](MouseDownEvent const&, DispatchPhase, Window&, App&) {}),
        "a mouse listener was called outside a frame");
}

} // namespace
