// Desktop notifications through a double of notify-send on PATH that records its arguments: a
// finished turn and a permission while the window is elsewhere, none while it has the focus.

#include <app/model/testing.hpp>
#include <app/settings/notify.hpp>
#include <app/shell/testing.hpp>

#include <tests/support/event.hpp>
#include <tests/support/json.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using core_testing::RootFixture;
using test_support::json;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// PATH leads to a notify-send that appends its arguments, one a line, then "--end--".
struct StandIn {
    TempDir dir;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::path log = dir.path() / "log";

    StandIn()
    {
        auto program = write_file(dir.path() / "bin" / "notify-send",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log.native()
                + "'\necho --end-- >> '" + log.native() + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        setenv("PATH", ((dir.path() / "bin").native() + ":" + old_path).c_str(), 1);
    }
    ~StandIn() { setenv("PATH", old_path.c_str(), 1); }

    // The log once it holds `records` notifications (each ends in "--end--"); 10 s at most.
    std::string after(std::size_t records) const
    {
        for (int i = 0; i < 1000; ++i) {
            auto text = std::filesystem::exists(log) ? read_file(log) : std::string();
            std::size_t seen = 0;
            for (auto at = text.find("--end--"); at != std::string::npos; at = text.find("--end--", at + 1))
                ++seen;
            if (seen >= records)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "timed out";
    }
};

void event(RootFixture& f, std::string_view text)
{
    f.handle(Msg::Event { test_support::event(text) });
}

}

TEST(Notify, TheCommandKeepsATitleThatLooksLikeAnOptionText)
{
    EXPECT_EQ(notify::command_of({ "-rf", "--help", 0 }),
        (std::vector<std::string> { "notify-send", "-a", "velquin", "--", "-rf", "--help" }));
}

TEST(Notify, ATurnEndedAndAPermissionAreShownOnlyWhileTheWindowIsElsewhere)
{
    StandIn notify_send;
    RootFixture f;
    f.set([](Root& r) { model::Testing::active_project(r.model()) = "/p"; });
    auto busy = R"({"type":"session.status","properties":{"sessionID":"s1","status":{"type":"busy"}}})";
    auto idle = R"({"type":"session.idle","properties":{"sessionID":"s1"}})";

    f.h.headless_window().set_active(false);
    event(f, busy);
    event(f, idle);
    EXPECT_EQ(notify_send.after(1), "-a\nvelquin\n--\nvelquin finished\nNew session\n--end--\n");

    // With the focus here nothing goes to the desktop.
    f.h.headless_window().set_active(true);
    event(f, R"({"type":"permission.asked","properties":{"id":"per_1","sessionID":"s1","permission":"edit",
        "patterns":[],"always":[],"metadata":{"filepath":"/p/focused.txt"}}})");

    EXPECT_EQ(f.r().model().notifications().recent.size(), 2u) << "kept in the recent list all the same";

    f.h.headless_window().set_active(false);
    event(f, R"({"type":"permission.asked","properties":{"id":"per_2","sessionID":"s1","permission":"edit",
        "patterns":[],"always":[],"metadata":{"filepath":"/p/-away.txt"}}})");
    EXPECT_EQ(notify_send.after(2),
        "-a\nvelquin\n--\nvelquin finished\nNew session\n--end--\n"
        "-a\nvelquin\n--\nvelquin needs your approval\nAllow Velquin to edit -away.txt?\n--end--\n");
}
