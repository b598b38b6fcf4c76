#pragma once

// The window tests' fixture: the root with the keys bound, driven by keys and presses as a person
// drives it and read through the element list the window publishes. Header only and GoogleTest's,
// so that the programs linking core_testing without it (qvx-screens, the benches) never see it.

#include <app/keys/bindings.hpp>
#include <app/shell/testing.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_testing {

struct WindowFixture : RootFixture {
    WindowFixture() { bind_keys(h.app()); }

    // Lets the jobs finish, then draws the window afresh.
    void frame()
    {
        h.run_until_parked();
        h.window().refresh();
        h.draw();
        h.draw();
    }
    // Runs a command the one way the root runs them, silently, then draws.
    void run(model::Command c)
    {
        with(
            [&](Root& r, ui::Window& w, RootCx& cx) { r.dispatch(std::move(c), Feedback::silent(), w, cx); });
        frame();
    }
    // Types one keystroke ("ctrl-shift-c") through the window's keymap, then draws.
    void key(std::string const& k)
    {
        ASSERT_TRUE(h.keystroke(k).has_value()) << k;
        frame();
    }
    std::vector<a11y::ElementInfo> elements() { return r().a11y().published()->copy(); }
    std::optional<a11y::ElementInfo> element(std::string_view id)
    {
        for (auto const& e : elements())
            if (e.id == id)
                return e;
        return std::nullopt;
    }
    // The middle of a published element, where a press lands on it; a missing one fails the test.
    ui::Point centre(std::string_view id)
    {
        auto e = element(id);
        EXPECT_TRUE(e.has_value()) << id;
        return e ? ui::Point { e->bounds[0] + e->bounds[2] / 2, e->bounds[1] + e->bounds[3] / 2 }
                 : ui::Point {};
    }
};

}
