#pragma once

// A test of the running program on a screen of its own: a fresh 1400 x 900 Xvfb for each test,
// skipped (failed under CI) where Xvfb, python3 for the engine double, or xdotool is missing; one
// that starts GTK in this process shares the process's one server.

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace test_support {

struct XvfbTest : ::testing::Test {
    std::optional<ui::testing::Xvfb> xvfb;

    void SetUp() override
    {
        UI_X11_REQUIRE(ui::testing::missing_programs({ "Xvfb", "python3", "xdotool" }));
        auto x = ui::testing::Xvfb::start(1400, 900);
        UI_X11_REQUIRE(x ? std::nullopt : std::optional<std::string>(x.error()));
        xvfb.emplace(std::move(*x));
    }
};

// The same for a test that starts GTK in this process, on the process's one server
// (ui::testing::Xvfb::for_process): GTK stays on the display it first opened.
struct GtkXvfbTest : ::testing::Test {
    void SetUp() override
    {
        UI_X11_REQUIRE(ui::testing::missing_programs({ "Xvfb", "python3", "xdotool" }));
        auto x = ui::testing::Xvfb::for_process(1400, 900);
        UI_X11_REQUIRE(x ? std::nullopt : std::optional<std::string>(x.error()));
    }
};

}
