// The page engine's library opened for its calls on the first web view, and the reasons given when
// it cannot be.

#include <app/webview/linux/engine.hpp>

#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using webview::linux_::open_engine;

#if QVX_ENGINE_CALLS
TEST(PageEngine, RefusalsThenTheEngineItself)
{
    struct Case {
        char const* library;
        char const* reason;
    };
    // Refused: nothing is kept, and the next library is tried afresh.
    for (auto c :
        { Case { "libqvx-no-such-engine.so.0", "libqvx-no-such-engine.so.0: cannot open shared object" },
            Case { "libz.so.1", "libz.so.1 has no jsc_value_is_string" } }) {
        auto why = open_engine(c.library);
        ASSERT_TRUE(why) << c.library;
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
    }
    auto why = open_engine("libwebkit2gtk-4.1.so.0");
    ASSERT_FALSE(why) << *why;
    // A call goes through to the engine's own function, the first and every later one.
    GType view = webkit_web_view_get_type();
    EXPECT_STREQ(g_type_name(view), "WebKitWebView");
    EXPECT_EQ(webkit_web_view_get_type(), view);
    EXPECT_FALSE(open_engine("libqvx-no-such-engine.so.0")) << "opened once, kept";
}
#endif

}
