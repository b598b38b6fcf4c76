// The page engine's library opened for its calls on the first web view, and the reasons given when
// it cannot be; the library opened ahead on another thread while this one opens modules.

#include <app/webview/linux/engine.hpp>

#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <gmodule.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using webview::linux_::engine_opened;
using webview::linux_::open_engine;
using webview::linux_::open_engine_ahead;

#if QVX_ENGINE_CALLS
// What fails, one line each; nothing when all holds.
std::string refusals_then_the_engine()
{
    std::string failed;
    struct Case {
        char const* library;
        char const* reason;
    };
    // Refused: nothing is kept, and the next library is tried afresh.
    for (auto c :
        { Case { "libqvx-no-such-engine.so.0", "libqvx-no-such-engine.so.0: cannot open shared object" },
            Case { "libz.so.1", "libz.so.1 has no jsc_value_is_string" } }) {
        auto why = open_engine(c.library);
        if (!why || why->find(c.reason) == std::string::npos)
            failed += std::string(c.library) + ": " + why.value_or("opened") + "\n";
    }
    if (auto why = open_engine("libwebkit2gtk-4.1.so.0"))
        return failed + "the engine: " + *why + "\n";
    // A call goes through to the engine's own function, the first and every later one.
    GType view = webkit_web_view_get_type();
    if (std::string(g_type_name(view)) != "WebKitWebView" || webkit_web_view_get_type() != view)
        failed += "the engine's call did not reach it\n";
    if (open_engine("libqvx-no-such-engine.so.0"))
        failed += "not kept once opened\n";
    return failed;
}

// The engine is opened once a process and kept: its refusals show only before, in a process that
// has opened it in no other test, so they are checked in a fresh run of this binary (gtest's
// threadsafe death test runs it again up to this test).
TEST(PageEngine, RefusalsThenTheEngineItself)
{
    auto style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto failed = refusals_then_the_engine();
            std::fputs(failed.c_str(), stderr);
            std::_Exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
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
