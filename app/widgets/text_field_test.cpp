// The text field driven through the headless backend and its real key pipeline, with the fake
// shaper (5 px per character at 10 px) so positions are exact.

#include <app/widgets/text_field.hpp>
#include <app/widgets/text_field_keys.hpp>
#include <app/widgets/theme.hpp>

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/testing.hpp>
#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <ranges>
#include <string_view>

using namespace text_field;
using namespace std::chrono_literals;

namespace {

struct Sel {
    std::size_t start, end;
    bool reversed = false;
};

// One field in a window, focused, with its events and the actions that reached the outer view.
struct Harness {
    ui::HeadlessApp h { { 400, 300 }, 1, ui::Shaper::Fake };
    std::optional<ui::Entity<TextField>> field;
    std::vector<TextFieldEvent> events;
    std::vector<std::string> outer;
    ui::Subscription sub;

    explicit Harness(bool multiline, std::string text = {}, float width = 200, bool masked = false)
    {
        EXPECT_TRUE(bind_keys(h.app()).has_value());
        field = h.app().new_entity<TextField>([&](TextField::Cx& cx) {
            auto f = multiline ? TextField::new_multiline(cx, "Describe a task") : TextField::new_(cx, "");
            f.masked = masked;
            return f;
        });
        sub = h.app().subscribe<TextField, TextFieldEvent>(*field,
            [this](ui::Entity<TextField>&, TextFieldEvent const& e, ui::App&) { events.push_back(e); });
        ui::testing::open_fn_view(h, [this, width](ui::Window&, ui::App&) -> ui::AnyElement {
            auto outer_listener = [this](std::string name) {
                return [this, name](auto const&, ui::Window&, ui::App&) { outer.push_back(name); };
            };
            return ui::div()
                .key_context("Outer")
                .flex_col()
                .text_size(ui::px(10))
                .line_height(ui::px(12))
                .on_action<Copy>(outer_listener("copy"))
                .on_action<Paste>(outer_listener("paste"))
                .on_action<Cut>(outer_listener("cut"))
                .on_action<Newline>(outer_listener("newline"))
                .on_action<Cancel>(outer_listener("cancel"))
                .child(ui::div().id("box").w(ui::px(width)).child(ui::ViewElement(ui::view(*field))).take())
                .take();
        });
        h.window().focus(f().focus_handle);
        set(std::move(text));
    }

    TextField const& f() { return field->read(h.app()); }
    void set(std::string text, std::optional<Sel> sel = std::nullopt)
    {
        field->update(h.app(), [&](TextField& t, TextField::Cx& cx) {
            t.set_text(std::move(text), cx);
            if (sel) {
                t.selected_range = { sel->start, sel->end };
                t.selection_reversed = sel->reversed;
            }
        });
        events.clear();
        h.draw();
    }
    // A step is a keystroke, or "=text" typed as keys carrying their characters.
    void run(std::vector<std::string> const& steps)
    {
        for (auto const& s : steps) {
            if (s.starts_with("="))
                h.type_text(s.substr(1));
            else
                EXPECT_TRUE(h.keystroke(s).has_value()) << s;
            h.draw();
        }
    }
    void expect(std::string const& text, Sel sel)
    {
        EXPECT_EQ(f().text(), text);
        EXPECT_EQ(f().selected_range, (Range { sel.start, sel.end }));
        EXPECT_EQ(f().selection_reversed, sel.reversed);
    }
    std::string changed() const
    {
        std::string out;
        for (auto const& e : events)
            if (auto const* c = std::get_if<TextFieldEvent::Changed>(&e.value))
                out += "[" + c->text + "]";
        return out;
    }
};

TEST(TextField, EditsByKeyAndTyping)
{
    struct Case {
        char const* name;
        bool multiline;
        char const* text;
        Sel sel;
        std::vector<std::string> steps;
        char const* want;
        Sel want_sel;
    };
    Case const cases[] = {
        { "typing replaces the selection", false, "name", { 0, 4 }, { "=x" }, "x", { 1, 1 } },
        { "backspace", false, "hello", { 5, 5 }, { "backspace" }, "hell", { 4, 4 } },
        { "backspace at 0", false, "hello", { 0, 0 }, { "backspace" }, "hello", { 0, 0 } },
        { "backspace over two bytes", false, "h\xC3\xA9llo", { 3, 3 }, { "backspace" }, "hllo", { 1, 1 } },
        { "delete over two bytes", false, "h\xC3\xA9llo", { 1, 1 }, { "delete" }, "hllo", { 1, 1 } },
        { "delete at the end", false, "ab", { 2, 2 }, { "delete" }, "ab", { 2, 2 } },
        { "delete the selection", false, "abc", { 0, 2 }, { "delete" }, "c", { 0, 0 } },
        { "word left is white-space delimited", false, "foo.bar baz", { 11, 11 }, { "ctrl-backspace" },
            "foo.bar ", { 8, 8 } },
        { "word left takes foo.bar", false, "foo.bar baz", { 7, 7 }, { "alt-backspace" }, " baz", { 0, 0 } },
        { "word left with trailing spaces", false, "one two   ", { 10, 10 }, { "ctrl-backspace" }, "one ",
            { 4, 4 } },
        { "word left across a line break", true, "a\nword", { 2, 2 }, { "ctrl-backspace" }, "word",
            { 0, 0 } },
        { "word right", false, "foo bar", { 0, 0 }, { "ctrl-delete" }, " bar", { 0, 0 } },
        { "to line start", true, "ab\ncd", { 5, 5 }, { "cmd-backspace" }, "ab\n", { 3, 3 } },
        { "to line start at its start", true, "ab\ncd", { 3, 3 }, { "cmd-backspace" }, "abcd", { 2, 2 } },
        { "newline in the composer", true, "ab", { 1, 1 }, { "shift-enter" }, "a\nb", { 2, 2 } },
        { "enter submits, no line feed", true, "ab", { 2, 2 }, { "enter" }, "ab", { 2, 2 } },
        { "newline declined in one line", false, "ab", { 1, 1 }, { "shift-enter" }, "ab", { 1, 1 } },
        { "newline replaces the selection", true, "abcd", { 1, 3 }, { "shift-enter" }, "a\nd", { 2, 2 } },
        { "newline is one undo step", true, "abcd", { 1, 3, true }, { "shift-enter", "ctrl-z" }, "abcd",
            { 1, 3, true } },
        { "typing a line then more", true, "", { 0, 0 }, { "=ab", "shift-enter", "=c" }, "ab\nc", { 4, 4 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness t(c.multiline);
        t.set(c.text, c.sel);
        t.run(c.steps);
        t.expect(c.want, c.want_sel);
    }
}

TEST(TextField, MotionByCharacterWordLineAndDocument)
{
    struct Case {
        bool multiline;
        char const* text;
        Sel sel;
        char const* keys; // separated by spaces
        Sel want;
    };
    Case const cases[] = {
        { false, "ab", { 0, 2 }, "left", { 0, 0 } },
        { false, "ab", { 0, 2 }, "right", { 2, 2 } },
        { false, "ab", { 1, 1 }, "left", { 0, 0 } },
        { false, "ab", { 0, 0 }, "left", { 0, 0 } },
        { false, "a\xC3\xB1", { 1, 1 }, "right", { 3, 3 } },
        { false, "ab", { 1, 1 }, "shift-left", { 0, 1, true } },
        { false, "ab", { 1, 1 }, "shift-right", { 1, 2 } },
        { false, "abc", { 1, 2, true }, "shift-right", { 2, 2 } },
        { false, "hello_world", { 5, 5 }, "ctrl-left", { 0, 0 } },
        { false, "foo.", { 4, 4 }, "alt-left", { 0, 0 } },
        { false, "foo  ", { 3, 3 }, "ctrl-right", { 5, 5 } },
        { false, "foo bar", { 0, 7 }, "ctrl-right", { 7, 7 } },
        { false, "foo bar", { 7, 7 }, "ctrl-shift-left", { 4, 7, true } },
        { false, "foo bar", { 0, 0 }, "alt-shift-right", { 0, 3 } },
        { false, "abc", { 1, 1 }, "up", { 0, 0 } },
        { false, "abc", { 1, 1 }, "shift-down", { 1, 3 } },
        { false, "abc", { 1, 1 }, "home", { 0, 0 } },
        { false, "abc", { 1, 1 }, "cmd-right", { 3, 3 } },
        { false, "abc", { 1, 1 }, "shift-home", { 0, 1, true } },
        { false, "abc", { 1, 1 }, "ctrl-a", { 0, 3 } },
        { true, "ab\ncd", { 4, 4 }, "up", { 1, 1 } },
        { true, "ab\ncd", { 1, 1 }, "down", { 4, 4 } },
        { true, "ab\ncd", { 1, 1 }, "up", { 0, 0 } },
        { true, "ab\ncd", { 4, 4 }, "down", { 5, 5 } },
        { true, "ab\ncd", { 1, 4 }, "up", { 0, 0 } }, // from the selection start
        { true, "ab\ncd\nef", { 4, 7 }, "down", { 8, 8 } }, // from the selection end
        { true, "ab\ncd", { 1, 4 }, "shift-up", { 1, 1 } }, // from the head
        { true, "ab\ncd", { 4, 4 }, "shift-up", { 1, 4, true } },
        { true, "ab\ncd", { 4, 4 }, "home", { 3, 3 } },
        { true, "ab\ncd", { 4, 4 }, "end", { 5, 5 } },
        { true, "ab\ncd", { 4, 4 }, "ctrl-home", { 0, 0 } },
        { true, "ab\ncd", { 1, 1 }, "cmd-down", { 5, 5 } },
        { true, "ab\ncd", { 4, 4 }, "ctrl-shift-home", { 0, 4, true } },
        { true, "ab\ncd", { 1, 1 }, "cmd-shift-down", { 1, 5 } },
        { false, "", { 0, 0 }, "ctrl-a", { 0, 0 } },
        { true, "", { 0, 0 }, "cmd-a", { 0, 0 } },
        { true, "ab\ncd", { 1, 4, true }, "ctrl-a", { 0, 5 } },
        // Extending to an edge keeps the anchor: from a caret, and from either kind of selection.
        { true, "hello world", { 5, 5 }, "ctrl-shift-home", { 0, 5, true } },
        { true, "hello world", { 5, 5 }, "ctrl-shift-home ctrl-shift-end", { 5, 11 } },
        { true, "hello world", { 2, 7, true }, "ctrl-shift-end", { 7, 11 } },
        { true, "hello world", { 2, 7 }, "cmd-shift-up", { 0, 2, true } },
        { true, "hello world", { 0, 0 }, "ctrl-shift-home", { 0, 0 } },
        { false, "hello world", { 11, 11 }, "ctrl-shift-end", { 11, 11 } },
        // The plain document moves collapse any selection.
        { true, "hello world", { 2, 7, true }, "ctrl-home", { 0, 0 } },
        { true, "hello world", { 2, 7 }, "ctrl-end", { 11, 11 } },
        { false, "abc", { 1, 2 }, "cmd-down", { 3, 3 } },
        { false, "abc", { 0, 3, true }, "cmd-up", { 0, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.keys);
        Harness t(c.multiline);
        t.set(c.text, c.sel);
        std::vector<std::string> keys;
        for (auto k : std::views::split(std::string_view(c.keys), ' '))
            keys.emplace_back(std::string_view(k));
        t.run(keys);
        t.expect(c.text, c.want);
        EXPECT_EQ(t.events.size(), 0u) << "motion never emits";
    }
}

TEST(TextField, VisualRowsAndTheRememberedColumn)
{
    // 40 characters fit on a 200-px row: the paragraph wraps once.
    Harness t(true, {}, 200);
    std::string para = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll";
    t.set(para, Sel { 50, 50 });
    ASSERT_EQ(t.f().last_lines.size(), 1u);
    auto wraps = t.f().last_lines[0].wrap_boundaries();
    ASSERT_EQ(wraps.size(), 1u);
    t.run({ "home" });
    t.expect(para, { wraps[0], wraps[0] });
    t.run({ "end" });
    t.expect(para, { para.size(), para.size() });

    // Down keeps the column through a short line; Down from the last row goes to the end.
    t.set("abcdef\nab\nabcdef", Sel { 5, 5 });
    t.run({ "down" });
    t.expect("abcdef\nab\nabcdef", { 9, 9 });
    t.run({ "down" });
    t.expect("abcdef\nab\nabcdef", { 15, 15 });
    t.run({ "down" });
    t.expect("abcdef\nab\nabcdef", { 16, 16 });
    t.run({ "up", "up" });
    t.expect("abcdef\nab\nabcdef", { 5, 5 });
    t.run({ "up" });
    t.expect("abcdef\nab\nabcdef", { 0, 0 });
    // The column survives hitting the first row: down the short line and back to column 5.
    t.run({ "down", "down" });
    t.expect("abcdef\nab\nabcdef", { 15, 15 });

    // The document moves and select-all forget it.
    for (char const* key : { "ctrl-home", "ctrl-end", "ctrl-a", "ctrl-shift-home", "ctrl-shift-end" }) {
        SCOPED_TRACE(key);
        t.set("abcdef\nab\nabcdef", Sel { 5, 5 });
        t.run({ "down" });
        ASSERT_TRUE(t.f().goal_x.has_value());
        t.run({ key });
        EXPECT_FALSE(t.f().goal_x.has_value());
    }
}

TEST(TextField, UndoGroupsTypingWithinASecond)
{
    Harness t(true);
    t.run({ "=abc", "ctrl-z" });
    t.expect("", { 0, 0 });
    t.run({ "ctrl-y" });
    t.expect("abc", { 3, 3 });

    t.set("");
    t.run({ "=ab" });
    t.h.advance_clock(1500ms);
    t.run({ "=c", "ctrl-z" });
    t.expect("ab", { 2, 2 });
    t.run({ "ctrl-shift-z" });
    t.expect("abc", { 3, 3 });

    // Typing then deleting forms two steps; an edit after an undo empties redo and starts anew.
    t.set("");
    t.run({ "=ab", "backspace", "ctrl-z" });
    t.expect("ab", { 2, 2 });
    t.run({ "=x" });
    EXPECT_TRUE(t.f().history.redo.empty());
    t.run({ "ctrl-z" });
    t.expect("ab", { 2, 2 });

    // A paste of one character coalesces with typing; two lines are a step of their own.
    t.set("");
    t.h.set_clipboard({ "x", std::nullopt });
    t.run({ "=a", "ctrl-v", "=b" });
    t.h.set_clipboard({ "1\n2", std::nullopt });
    t.run({ "ctrl-v", "ctrl-z" });
    t.expect("axb", { 3, 3 });
    t.run({ "ctrl-z" });
    t.expect("", { 0, 0 });

    // set_text empties the history: undo does nothing and does not propagate.
    t.set("loaded");
    t.events.clear();
    t.run({ "ctrl-z" });
    t.expect("loaded", { 6, 6 });
    EXPECT_EQ(t.changed(), "");
}

TEST(TextField, HistoryKeepsTwoHundredSteps)
{
    Harness t(false);
    for (int i = 0; i < 250; ++i) {
        t.run({ "=x" });
        t.h.advance_clock(1100ms);
    }
    EXPECT_EQ(t.f().history.undo.size(), History::limit);
    for (int i = 0; i < 250; ++i)
        t.run({ "ctrl-z" });
    EXPECT_EQ(t.f().text(), std::string(50, 'x'));
}

TEST(TextField, EveryEditEmitsChanged)
{
    Harness t(false, "hello");
    t.set("hello", Sel { 0, 0 });
    t.run({ "backspace" });
    EXPECT_EQ(t.changed(), "[hello]");
    EXPECT_EQ(t.f().history.undo.size(), 1u);
    EXPECT_EQ(t.f().history.last_edit->second, EditKind::Other);
}

TEST(TextField, ClipboardCopyCutAndPaste)
{
    Harness t(false);
    t.set("hello world", Sel { 0, 5 });
    t.run({ "ctrl-c" });
    EXPECT_EQ(t.h.platform().m_clipboard.text, "hello");
    t.run({ "ctrl-x" });
    t.expect(" world", { 0, 0 });
    EXPECT_TRUE(t.outer.empty());

    // Nothing selected: copy and cut decline and reach the outer binding.
    t.run({ "ctrl-c", "ctrl-x" });
    EXPECT_EQ(t.outer, (std::vector<std::string> { "copy", "cut" }));

    // A one-character cut is a single delete.
    t.set("ab", Sel { 0, 1 });
    t.run({ "ctrl-x" });
    EXPECT_EQ(t.f().history.last_edit->second, EditKind::SingleDelete);

    // Line breaks become spaces in a single-line field; a clipboard with text and a picture pastes
    // the text; one without text declines.
    t.set("");
    t.h.set_clipboard({ "a\r\nb\rc", ui::ClipboardPicture { "png", { 1, 2, 3 } } });
    t.run({ "ctrl-v" });
    t.expect("a  b c", { 6, 6 });
    t.outer.clear();
    t.h.set_clipboard({ std::nullopt, ui::ClipboardPicture { "png", { 1, 2, 3 } } });
    t.run({ "ctrl-v" });
    EXPECT_EQ(t.outer, (std::vector<std::string> { "paste" }));
    t.expect("a  b c", { 6, 6 });

    Harness m(true);
    m.h.set_clipboard({ "a\r\nb\rc", std::nullopt });
    m.run({ "ctrl-v" });
    m.expect("a\nb\nc", { 5, 5 });
}

TEST(TextField, MaskedFieldsShowBulletsAndKeepTheSecret)
{
    Harness t(false, {}, 200, true);
    t.set("a\xC3\xB1"
          "b",
        Sel { 0, 4 });
    EXPECT_EQ(t.f().display_text(), "\u2022\u2022\u2022");
    t.h.set_clipboard({ "before", std::nullopt });
    t.run({ "ctrl-c", "ctrl-x" });
    EXPECT_EQ(t.h.platform().m_clipboard.text, "before");
    EXPECT_EQ(t.outer, (std::vector<std::string> { "copy", "cut" }));
    t.expect("a\xC3\xB1"
             "b",
        { 0, 4 });

    // A click on the boundary after the second bullet (10 px) lands after the ñ.
    auto b = *t.f().last_bounds;
    t.h.click({ b.left() + 10, b.top() + 3 });
    t.h.draw();
    t.expect("a\xC3\xB1"
             "b",
        { 3, 3 });
    // Its caret sits after the second bullet.
    auto caret = t.f().bounds_for_range(t.f().range_to_utf16({ 3, 3 }), b);
    EXPECT_FLOAT_EQ(caret->left(), b.left() + 10);

    t.run({ "ctrl-v" });
    EXPECT_EQ(t.f().text(),
        "a\xC3\xB1"
        "beforeb");
}

TEST(TextField, CtrlShortcutsNeverTypeTheirCharacter)
{
    Harness t(false, "ab");
    t.set("ab", Sel { 2, 2 });
    for (char const* key : { "ctrl-z", "ctrl-q", "ctrl-shift-k", "cmd-d" }) {
        SCOPED_TRACE(key);
        auto ks = *ui::Keystroke::parse(key);
        ks.key_char = ks.key; // as a platform may report the letter with the key-down
        t.h.dispatch(ui::KeyDownEvent { ks, false });
        t.h.draw();
        EXPECT_EQ(t.f().text(), "ab");
    }
    // AltGr arrives as ctrl-alt on some layouts and does type.
    auto altgr = *ui::Keystroke::parse("ctrl-alt-e");
    altgr.key_char = "\xE2\x82\xAC";
    t.h.dispatch(ui::KeyDownEvent { altgr, false });
    EXPECT_EQ(t.f().text(), "ab\xE2\x82\xAC");
}

TEST(TextField, SubmitAndCancelEvents)
{
    Harness one(false, "name");
    one.run({ "enter", "escape" });
    ASSERT_EQ(one.events.size(), 2u);
    EXPECT_EQ(std::get<TextFieldEvent::Submit>(one.events[0].value).text, "name");
    EXPECT_TRUE(std::holds_alternative<TextFieldEvent::Cancel>(one.events[1].value));
    one.events.clear();
    one.run({ "shift-enter" });
    EXPECT_EQ(one.outer, (std::vector<std::string> { "newline" }));
    EXPECT_EQ(one.f().text(), "name");
    EXPECT_TRUE(one.events.empty());

    Harness composer(true, "draft");
    composer.run({ "escape" });
    EXPECT_TRUE(composer.events.empty());
    EXPECT_EQ(composer.outer, (std::vector<std::string> { "cancel" }));
    // Shift-Enter stays in the composer: the break is inserted and the whole text goes out.
    composer.run({ "shift-enter" });
    EXPECT_EQ(composer.changed(), "[draft\n]");
    EXPECT_EQ(composer.outer, (std::vector<std::string> { "cancel" }));
}

TEST(TextField, CompositionSpeaksUtf16)
{
    Harness t(false);
    t.set("a\xF0\x9F\x98\x80"
          "b",
        Sel { 5, 5 });
    auto const& f = t.f();
    EXPECT_EQ(f.range_from_utf16({ 1, 3 }), (Range { 1, 5 }));
    EXPECT_EQ(f.range_from_utf16({ 2, 2 }), (Range { 5, 5 }));
    // The window replaces its handler every frame: ask for it after each draw.
    auto ime = [&] { return t.h.window().input_handler(); };
    ASSERT_NE(ime(), nullptr);
    EXPECT_EQ(ime()->selected_text_range()->first, (ui::Utf16Range { 3, 3 }));
    auto got = ime()->text_for_range({ 0, 2 });
    EXPECT_EQ(got->first, "a\xF0\x9F\x98\x80");
    EXPECT_EQ(got->second, (ui::Utf16Range { 0, 3 }));

    // A composition then a commit leaves one character; undo twice returns to before it.
    t.set("x");
    t.h.compose("ni");
    t.h.draw();
    EXPECT_EQ(t.f().text(), "xni");
    EXPECT_EQ(ime()->marked_text_range(), (ui::Utf16Range { 1, 3 }));
    t.h.compose("nih");
    t.h.commit("\xE4\xBD\xA0");
    t.h.draw();
    t.expect("x\xE4\xBD\xA0", { 4, 4 });
    EXPECT_FALSE(t.f().marked_range.has_value());
    EXPECT_EQ(t.changed(), "[xni][xnih][x\xE4\xBD\xA0]");
    t.run({ "ctrl-z", "ctrl-z" });
    t.expect("x", { 1, 1 });

    // A selection inside the composition counts UTF-16 units of the inserted text.
    t.set("\xC3\xA9");
    t.h.compose("ab", std::pair<std::size_t, std::size_t> { 1, 1 });
    t.h.draw();
    t.expect("\xC3\xA9"
             "ab",
        { 3, 3 });
    // Geometry: the glyph under a point, and none just outside the painted bounds.
    auto b = *t.f().last_bounds;
    EXPECT_EQ(ime()->character_index_for_point({ b.left() + 6, b.top() + 1 }), 1u);
    EXPECT_FALSE(ime()->character_index_for_point({ b.right() + 1, b.top() + 1 }).has_value());
    auto area = ime()->bounds_for_range({ 1, 3 }, b);
    EXPECT_FLOAT_EQ(area->left(), b.left() + 5);
    EXPECT_FLOAT_EQ(area->size.width, 10);
    // An empty step ends the composition and takes its text away.
    t.h.compose("");
    EXPECT_FALSE(t.f().marked_range.has_value());
    EXPECT_EQ(t.f().text(), "\xC3\xA9");
}

TEST(TextField, MouseClicksDragsAndHitTesting)
{
    Harness t(true);
    t.set("foo bar, baz\nsecond line");
    auto b = *t.f().last_bounds;
    auto at = [&](float col, float row) {
        return ui::Point { b.left() + col * 5 + 1, b.top() + row * 12 + 6 };
    };
    t.h.mouse_down(at(1, 0), ui::MouseButton::Left, {}, 2);
    t.h.mouse_up(at(1, 0));
    EXPECT_EQ(t.f().selected_range, (Range { 0, 3 }));
    t.h.mouse_down(at(3, 0), ui::MouseButton::Left, {}, 2);
    EXPECT_EQ(t.f().selected_range, (Range { 3, 4 }));
    t.h.mouse_down(at(7, 0), ui::MouseButton::Left, {}, 2);
    EXPECT_EQ(t.f().selected_range, (Range { 7, 8 }));
    t.h.mouse_down(at(2, 1), ui::MouseButton::Left, {}, 3);
    EXPECT_EQ(t.f().selected_range, (Range { 13, 24 }));

    // Press, shift-press, drag: the anchor stays where the first press put it.
    t.h.mouse_down(at(4, 0));
    t.h.mouse_up(at(4, 0));
    t.h.mouse_down(at(8, 0), ui::MouseButton::Left, { .shift = true });
    EXPECT_EQ(t.f().selected_range, (Range { 4, 8 }));
    ui::PressedButtons left;
    left.set(ui::MouseButton::Left, true);
    t.h.mouse_move(at(2, 0), left);
    EXPECT_EQ(t.f().selected_range, (Range { 2, 4 }));
    EXPECT_TRUE(t.f().selection_reversed);
    t.h.mouse_up(at(2, 0));
    EXPECT_FALSE(t.f().selecting);

    // Released outside the field the drag ends too: a later move over the field, with the button
    // held again or not, leaves the selection as the drag left it.
    t.h.mouse_down(at(1, 0));
    t.h.mouse_move(at(5, 0), left);
    EXPECT_TRUE(t.f().selecting);
    t.h.mouse_up({ 380, 280 });
    EXPECT_FALSE(t.f().selecting);
    t.h.mouse_move(at(9, 0), left);
    t.h.mouse_move(at(10, 1));
    EXPECT_EQ(t.f().selected_range, (Range { 1, 5 }));

    // A click beyond the end of a single-line text puts the caret at the end.
    Harness one(false, "abc");
    auto ob = *one.f().last_bounds;
    one.h.click({ ob.left() + 150, ob.top() + 2 });
    EXPECT_EQ(one.f().selected_range, (Range { 3, 3 }));
    one.h.mouse_down({ ob.left() + 2, ob.top() + 2 }, ui::MouseButton::Left, {}, 2);
    EXPECT_EQ(one.f().selected_range, (Range { 0, 3 }));
}

TEST(TextField, MultiLineFieldGrowsWithItsRows)
{
    Harness t(true, {}, 100);
    auto height = [&] { return t.f().last_bounds->size.height; };
    EXPECT_FLOAT_EQ(height(), 12);
    t.run({ "=one", "shift-enter", "=two", "shift-enter", "=three" });
    EXPECT_FLOAT_EQ(height(), 36);
    // 20 characters fit in 100 px: a long line wraps into a second row.
    t.run({ "shift-enter", "=aaaa bbbb cccc dddd eeee" });
    EXPECT_FLOAT_EQ(height(), 60);
    t.run({ "ctrl-z" });
    EXPECT_FLOAT_EQ(height(), 48);
    t.run({ "ctrl-z" });
    EXPECT_FLOAT_EQ(height(), 36);
}

// A keystroke in a long paragraph lays out the pieces around the edit, never the paragraph again: the
// layout's sizing passes at no width once laid it out a character a row.
TEST(TextField, TypingInALongParagraphShapesWhatChanged)
{
    static constexpr std::string_view words[]
        = { "wraps", "a", "paragraph", "of", "the", "measured", "line" };
    std::string text;
    for (std::uint32_t seed = 7; text.size() < 200'000;) {
        seed = seed * 1103515245 + 12345;
        text += words[(seed >> 16) % std::size(words)];
        text += ' ';
    }
    for (bool multiline : { true, false }) {
        Harness t(multiline, text, 400);
        t.field->update(t.h.app(), [&](TextField& f, TextField::Cx&) { f.collapse_to(text.size() / 2); });
        t.h.draw();
        auto before = t.h.window().text_system().bytes_shaped();
        t.run({ "=abcdefgh" });
        EXPECT_LT((t.h.window().text_system().bytes_shaped() - before) / 8, 16'000u) << multiline;
        EXPECT_EQ(t.f().text().size(), text.size() + 8);
    }
}

TEST(TextField, SingleLineScrollsToKeepTheCaretInView)
{
    Harness t(false, {}, 50); // 8 characters of 5 px, text 100 px wide
    t.set("abcdefghijklmnopqrst", Sel { 0, 0 });
    EXPECT_FLOAT_EQ(t.f().scroll_x, 0);
    t.run({ "end" });
    EXPECT_FLOAT_EQ(t.f().scroll_x, 100 - (50 - 2 - 8 - 1.5f)); // less the frame's border and padding
    t.run({ "home" });
    EXPECT_FLOAT_EQ(t.f().scroll_x, 0);
    t.run({ "end", "shift-home", "backspace", "=ab" });
    EXPECT_FLOAT_EQ(t.f().scroll_x, 0);
}

}

namespace {

std::vector<ui::Bounds> quads_of(ui::Scene const& scene, ui::Hsla color)
{
    std::vector<ui::Bounds> out;
    for (auto const& e : scene.entries())
        if (auto const* q = std::get_if<ui::Quad>(&e.primitive); q && q->background == color)
            out.push_back(q->bounds);
    return out;
}

}

TEST(TextField, PaintsPlaceholderCaretAndSelection)
{
    auto const th = theme::Theme::resolve(theme::Mode::light, 15, ui::Appearance::Light);
    Harness t(true, {}, 200);
    t.h.app().set_global(th);
    t.h.draw();
    auto b = *t.f().last_bounds;
    // The empty composer: its placeholder in the faint colour, the caret at its top-left.
    bool faint = false;
    for (auto const& e : t.h.window().scene().entries())
        if (auto const* txt = std::get_if<ui::TextPrimitive>(&e.primitive))
            faint |= txt->text->text == "Describe a task" && txt->text->runs.front().color == th.text_faint;
    EXPECT_TRUE(faint);
    auto carets = quads_of(t.h.window().scene(), th.accent);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_EQ(carets[0], (ui::Bounds { b.origin, { 1.5f, 12 } }));

    // Unfocused: the selection shows, the caret does not.
    t.set("aa\nbb\ncc", Sel { 1, 7 });
    t.h.window().blur();
    t.h.draw();
    EXPECT_TRUE(quads_of(t.h.window().scene(), th.accent).empty());
    auto rows = quads_of(t.h.window().scene(), th.accent_soft);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (ui::Bounds { { b.left() + 5, b.top() }, { 195, 12 } }));
    EXPECT_EQ(rows[1], (ui::Bounds { { b.left(), b.top() + 12 }, { 200, 12 } }));
    EXPECT_EQ(rows[2], (ui::Bounds { { b.left(), b.top() + 24 }, { 5, 12 } }));

    // A selected line feed alone still shows, 4 px wide on the row it ends.
    t.set("ab\n", Sel { 2, 3 });
    rows = quads_of(t.h.window().scene(), th.accent_soft);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[1].size.width, 4);
}
