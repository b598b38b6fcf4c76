// velquin-desktop under Xvfb against the engine double, its link to the engine seen from outside:
// a prompt sent the moment the engine is ready streams (the event stream is open before it goes
// out); an engine stopped around a send runs that prompt once, never twice.

#include <tests/support/desktop.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/xvfb_test.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace engine_link {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::Desktop;
using test_support::until;

struct EngineLinkTest : test_support::XvfbTest {
    test_support::TempDir here;
    fs::path log = here.path() / "requests.log";

    test_support::DesktopOptions options(std::vector<std::string> env = {})
    {
        env.push_back("VELQUIN_DOUBLE_LOG=" + log.native());
        return { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, std::move(env) };
    }

    // The double's requests so far, "METHOD /path" each, in the order it took them.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        std::istringstream in(test_support::read_file(log));
        for (std::string line; std::getline(in, line);) {
            auto v = base::json::parse(line);
            if (!v || !v->is_object())
                continue;
            auto const& o = v->as_object();
            out.push_back(std::string(o.at("method").as_string()) + " " + std::string(o.at("path").as_string()));
        }
        return out;
    }

    // How many requests so far end with this path's tail and have this method.
    std::size_t count(std::string_view method, std::string_view tail) const
    {
        std::size_t n = 0;
        for (auto const& r : requests())
            if (r.starts_with(method) && r.ends_with(tail))
                ++n;
        return n;
    }
};

std::string written(Value const& v)
{
    return base::json::write(v);
}

bool first_running(Desktop& app)
{
    auto rows = app.at("/sessions");
    return rows.is_array() && !rows.as_array().empty() && rows.as_array()[0].as_object().at("running") == Value(true);
}


TEST_F(EngineLinkTest, APromptSentTheMomentTheEngineIsReadyStreams)
{
    // The engine takes a while to answer the event stream, as it may while it starts.
    Desktop app(options({ R"(VELQUIN_DOUBLE_SLOW={"/global/event": 3})" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // At once: the double tells a turn's events only to the streams open when it runs.
    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    EXPECT_EQ(written(app.action("set_composer", R"({"text":"list the files slowly"})")), R"({"ok":true})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();

    // Its step runs for 20 s: the session shows running (only the stream tells that), and its
    // reply streams in.
    EXPECT_TRUE(until([&] { return first_running(app); }, 20s)) << written(app.at("/sessions")) << app.log();
    EXPECT_TRUE(until([&] { return written(app.at("/transcript")).find(R"("status":"running")") != std::string::npos; },
        20s)) << written(app.at("/transcript"));
    EXPECT_EQ(app.window_at("/sending"), Value(false));
    app.action("stop");
}

}
