// The page engine's library opened for its calls on the first web view, and the reasons given when
// it cannot be; the library opened ahead on another thread while this one opens modules.

#include <app/webview/linux/engine.hpp>

#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <gmodule.h>

#include <chrono>

#include <string>

namespace {

using webview::linux_::engine_opened;
using webview::linux_::open_engine;
using webview::linux_::open_engine_ahead;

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

TEST(PageEngine, OpenedAheadOnAnotherThreadWhileThisOneOpensModules)
{
    open_engine_ahead();
    // As GTK's start does on the UI thread meanwhile: modules opened through GModule, while the
    // engine's libraries open theirs from their constructors on the other thread.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!engine_opened() && std::chrono::steady_clock::now() < deadline)
        if (GModule* m = g_module_open("libz.so.1", GModuleFlags(0)))
            g_module_close(m);
    ASSERT_TRUE(engine_opened());
    // Taken for the engine's calls.
    EXPECT_STREQ(g_type_name(webkit_web_view_get_type()), "WebKitWebView");
    EXPECT_FALSE(open_engine("libqvx-no-such-engine.so.0")) << "opened once, kept";
}
#endif

}
