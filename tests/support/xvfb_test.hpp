#pragma once

// A test of the running program on a screen of its own: a fresh 1400 x 900 Xvfb for each test,
// skipped (failed under CI) where Xvfb, python3 for the engine double, or xdotool is missing.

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

}
