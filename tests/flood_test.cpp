// velquin-desktop under Xvfb while the engine floods it with events (the engine double sends one
// streamed delta a million times as fast as its socket takes them): the window keeps drawing and
// answering, a key typed meanwhile is handled at once, every delta is applied in order, and what
// waits to be applied stays bounded.

#include <tests/support/temp_dir.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using test_support::Desktop;
using test_support::until;

struct FloodTest : test_support::XvfbTest { };

long status_kb(pid_t pid, std::string const& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

TEST_F(FloodTest, AFloodOfEngineEventsLeavesTheWindowDrawingAndTakingKeys)
{
    constexpr int deltas = 200'000;
    test_support::TempDir dir;
    auto folder = (dir.path() / "site").native();
    auto path = test_support::write_file(dir.path() / "scenario.json",
        R"({"routes": [{"method": "GET", "path": "/session", "body": [
            {"id":"ses_flood","title":"Flooded","directory":")"
            + folder + R"(","time":{"created":1700000000000,"updated":1700000001000}}]}],
        "storage": [{"info": {"id": "msg_1", "sessionID": "ses_flood", "role": "assistant",
                              "time": {"created": 1700000000000}},
                     "parts": [{"id": "prt_1", "sessionID": "ses_flood", "messageID": "msg_1", "type": "text", "text": "start "}]}],
        "events": {"script": [{"sleep": 4},
            {"repeat": )"
            + std::to_string(deltas) + R"(, "payload": {"type": "message.part.updated", "properties": {"part":
                {"id": "prt_1", "messageID": "msg_1", "sessionID": "ses_flood", "type": "text"}, "delta": "x"}}},
            {"payload": {"type": "message.part.updated", "properties": {"part":
                {"id": "prt_1", "messageID": "msg_1", "sessionID": "ses_flood", "type": "text"}, "delta": " the end"}}}]}})");
    Desktop app(
        { VELQUIN_DESKTOP, true, "skip", std::nullopt, { "VELQUIN_DOUBLE_SCENARIO=" + path.native() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_EQ(base::json::write(app.action("select_session", R"({"id":"ses_flood"})")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.transcript_text().find("start") != std::string::npos; }, 20s))
        << app.transcript_text();
    auto before = status_kb(app.pid, "VmRSS");

    // Once the flood has begun, frames keep coming, and each key typed is handled within two seconds,
    // while the flood still runs: the window reads its input between any two frames, however many
    // events wait. (Unread, a key waited for the flood's end, seconds on end; read, it waits for the
    // frame being drawn, and the overlay it opens draws its first frame.)
    ASSERT_TRUE(until([&] { return app.transcript_text().find("start xxx") != std::string::npos; }, 20s));
    auto flood_began = std::chrono::steady_clock::now();
    auto flooding = [&] { return app.transcript_text().find("the end") == std::string::npos; };
    auto frames = app.window_at("/frames");
    EXPECT_TRUE(until([&] { return app.window_at("/frames") != frames || !flooding(); }, 10s));
    struct Key {
        char const* keys;
        bool settings_open; // what the key leaves
    };
    for (auto const& [keys, settings_open] : { Key { "ctrl+comma", true }, Key { "Escape", false } }) {
        ASSERT_TRUE(flooding()) << "the flood ended before " << keys << " was typed";
        ASSERT_TRUE(test_support::press_keys(app, keys));
        auto typed = std::chrono::steady_clock::now();
        bool handled
            = until([&] { return test_support::overlay_open(app, "settings") == settings_open; }, 2s);
        auto waited
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count();
        bool still_flooding = flooding();
        std::printf("%s was handled %.0f ms after it was typed, the flood %s\n", keys, waited,
            still_flooding ? "still running" : "over");
        EXPECT_TRUE(handled) << keys << " waited over two seconds during the flood; the window: "
                             << base::json::write(app.window_at("")).substr(0, 2000);
        EXPECT_TRUE(still_flooding) << "the flood ended before " << keys
                                    << " was handled: the test proves nothing";
    }
    std::printf("frames %s -> %s\n", base::json::write(frames).c_str(),
        base::json::write(app.window_at("/frames")).c_str());

    // Every delta arrives, in order, and the memory it took stayed bounded.
    ASSERT_TRUE(until([&] { return !flooding(); }, 120s));
    std::printf("the flood took %.1f s from its first deltas\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_began).count());
    auto text = app.transcript_text();
    EXPECT_NE(text.find("start " + std::string(deltas, 'x') + " the end"), std::string::npos) << text.size();
    auto peak = status_kb(app.pid, "VmHWM");
    std::printf("resident %ld kB before the flood, peak %ld kB\n", before, peak);
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer the application's freed blocks wait in its quarantine, so its
    // peak says nothing of what waited to be applied.
    EXPECT_LT(peak - before, 100 * 1024) << before << " kB before, " << peak << " kB at the peak";
#endif
}

}
