// Which keys typed into a page go to the application.

#include <app/webview/linux/shortcuts.hpp>

#include <gtest/gtest.h>

namespace {

using webview::linux_::is_app_shortcut;
using webview::linux_::keystroke_text;

TEST(PageShortcuts, KeyNamesAndBindings)
{
    EXPECT_EQ(keystroke_text(true, false, true, U'B', "B"), "ctrl-shift-b");
    EXPECT_EQ(keystroke_text(true, true, false, 0, "F5"), "ctrl-alt-f5");
    EXPECT_EQ(keystroke_text(true, false, false, 0, "Return"), "ctrl-enter");
    EXPECT_EQ(keystroke_text(true, false, false, 0, "ISO_Left_Tab"), "ctrl-tab");
    EXPECT_EQ(keystroke_text(false, false, false, U'b', "b"), std::nullopt); // no Ctrl, no Alt
    EXPECT_EQ(keystroke_text(true, false, false, 0, "Home"), std::nullopt);
    EXPECT_EQ(keystroke_text(true, false, false, 0, "F256"), std::nullopt);

    EXPECT_TRUE(is_app_shortcut("ctrl-shift-b"));
    EXPECT_TRUE(is_app_shortcut("ctrl-k"));
    // The page keeps its editing keys and keys without a binding.
    for (auto k : { "ctrl-c", "ctrl-v", "ctrl-z", "ctrl-shift-z", "ctrl-f5", "ctrl-a" })
        EXPECT_FALSE(is_app_shortcut(k)) << k;
}

}
