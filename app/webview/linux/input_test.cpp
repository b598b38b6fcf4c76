// What a DevTools key event sends: its code, key value, press or release and modifier state.

#include <app/webview/linux/input.hpp>

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace {

using webview::linux_::key_press;

base::json::Value params(char const* json)
{
    return *base::json::parse(json);
}

// Runs key_press over a table that covers each source of a key value, the press and release types,
// and modifiers both well and badly formed.
TEST(SynthesisedKeys, CodesKeyValuesAndModifiers)
{
    struct Case {
        char const* json;
        unsigned keyval; // 0: nothing is sent
        bool release;
        unsigned state;
    };
    // The same conversion key_press uses, so the expected values can be written as characters.
    auto u = [](char32_t c) { return gdk_unicode_to_keyval(guint32(c)); };
    Case const cases[] = {
        { R"({"key":"Shift","code":"ShiftLeft"})", 0, false, 0 },
        { R"({"key":"Control"})", 0, false, 0 },
        { R"({"key":"x","code":"AltRight"})", 0, false, 0 },
        { R"({"key":"a"})", u('a'), false, 0 },
        { R"({"key":"Enter"})", GDK_KEY_Return, false, 0 },
        { R"({"key":"x","code":"NumpadEnter"})", GDK_KEY_Return, false, 0 },
        { R"({"key":"ArrowLeft"})", GDK_KEY_Left, false, 0 },
        { R"({"key":"Backspace","code":""})", GDK_KEY_BackSpace, false, 0 },
        { R"({"key":" "})", GDK_KEY_space, false, 0 },
        // The text wins over the key when the code names no key of its own.
        { R"({"key":"a","code":"KeyA","text":"é"})", u(U'é'), false, 0 },
        { R"({"type":"rawKeyDown","key":"b"})", u('b'), false, 0 },
        { R"({"type":"keyDown","key":"b"})", u('b'), false, 0 },
        { R"({"type":"keyUp","key":"b"})", u('b'), true, 0 },
        { R"({"key":"b","modifiers":10})", u('b'), false, GDK_CONTROL_MASK | GDK_SHIFT_MASK },
        { R"({"key":"b","modifiers":4})", u('b'), false, GDK_SUPER_MASK },
        { R"({"key":"b","modifiers":1})", u('b'), false, GDK_MOD1_MASK },
        { R"({"key":"b","modifiers":-1})", u('b'), false, 0 },
        { R"({"key":"b","modifiers":2.5})", u('b'), false, 0 },
        { R"({"key":"b","modifiers":"2"})", u('b'), false, 0 },
        { R"({"key":7,"text":"q"})", u('q'), false, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        // Names the failing row by its JSON, since all rows share the same assertions.
        auto got = key_press(params(c.json));
        ASSERT_TRUE(got) << got.error().text();
        // Nothing to send is still a success: the outer result holds a value and the optional
        // inside it is empty.
        if (!c.keyval) {
            EXPECT_FALSE(*got);
            continue;
        }
        ASSERT_TRUE(*got);
        EXPECT_EQ((*got)->keyval, c.keyval);
        EXPECT_EQ((*got)->release, c.release);
        EXPECT_EQ((*got)->state, c.state);
    }
}

// With no named code, no text and no key of a single character, nothing gives a key value, and the
// error quotes the key.
TEST(SynthesisedKeys, AKeyThatCannotBeNamedIsRefused)
{
    struct Case {
        char const* json;
        char const* error;
    };
    // Parameters that are not an object, such as [1,2], read as having no fields, so their error
    // is that of an empty key. The last row checks that quotes inside the key are escaped.
    Case const cases[] = {
        { R"({"key":"ab"})", R"(no key "ab" to press)" },
        { R"({})", R"(no key "" to press)" },
        { R"([1,2])", R"(no key "" to press)" },
        { R"({"key":"say \"hi\""})", R"(no key "say \"hi\"" to press)" },
    };
    for (auto const& c : cases) {
        auto got = key_press(params(c.json));
        ASSERT_FALSE(got) << c.json;
        EXPECT_EQ(got.error().text(), c.error);
    }
}

// A given code wins even when it disagrees with the key, as "KeyQ" does for "a"; a key with no
// rule of its own comes back unchanged.
TEST(SynthesisedKeys, DomCodesFromKeys)
{
    using webview::linux_::dom_code;
    EXPECT_EQ(dom_code("a", std::nullopt), "KeyA");
    EXPECT_EQ(dom_code("A", std::nullopt), "KeyA");
    EXPECT_EQ(dom_code("7", std::nullopt), "Digit7");
    EXPECT_EQ(dom_code(" ", std::nullopt), "Space");
    EXPECT_EQ(dom_code(";", std::nullopt), ";");
    EXPECT_EQ(dom_code("Enter", std::nullopt), "Enter");
    EXPECT_EQ(dom_code("a", "KeyQ"), "KeyQ");
    EXPECT_EQ(dom_code("", std::nullopt), "");
}

}
