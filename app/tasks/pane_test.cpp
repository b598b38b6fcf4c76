// The tasks pane in a headless root: a running subagent's spinner turns with nothing else going on.

#include <app/frame/state.hpp>
#include <app/model/testing.hpp>
#include <app/shell/window_testing.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using core_testing::WindowFixture;

TEST(TasksPane, ARunningSubagentsSpinnerTurnsByItself)
{
    WindowFixture f;
    // Docks the subagent's session beside its parent, so that the tasks pane has one running
    // subagent to draw.
    f.set([](Root& r) {
        model::SessionRow main, sub;
        main.id = "ses_main";
        main.title = "Main";
        sub.id = "ses_sub";
        sub.title = "Look at the tests";
        sub.running = true;
        sub.parent_id = "ses_main";
        model::Testing::sessions(r.model()) = { main, sub };
        model::Testing::active_session_id(r.model()) = "ses_main";
        model::Testing::split(r.model()).session_ids = { "ses_main", "ses_sub" };
        model::Testing::split(r.model()).side_id = "ses_sub";
        model::Testing::split(r.model()).docked = true;
        r.show_pane(model::Pane::tasks);
    });
    f.frame();
    // Either element proves that the running subagent's row is drawn. Without this check the frame
    // counts below could be about an empty pane.
    ASSERT_TRUE(f.h.window().bounds_for_id("subagent-spinner") || f.element("subagent-stop"));
    auto frames = [&] { return f.r().view()->frame; };
    auto before = frames();
    // Six steps of 100 ms with no input. Asking for three new frames, not six, leaves room for a
    // spinner that draws less often than the clock is stepped.
    for (int i = 0; i < 6; ++i) {
        f.h.advance_clock(100ms);
        f.h.run_until_parked();
    }
    EXPECT_GE(frames() - before, 3u) << "the spinner is drawn again while the subagent runs";

    // Index 1 is the subagent, the second row set above.
    f.set([](Root& r) { model::Testing::sessions(r.model())[1].running = false; });
    f.frame();
    // Lets 300 ms pass before counting, so that a redraw already scheduled when the subagent
    // stopped is not taken for a new one.
    for (int i = 0; i < 3; ++i) {
        f.h.advance_clock(100ms);
        f.h.run_until_parked();
    }
    auto quiet = frames();
    for (int i = 0; i < 6; ++i) {
        f.h.advance_clock(100ms);
        f.h.run_until_parked();
    }
    // Equality, not a bound: a single extra frame in these 600 ms fails the test.
    EXPECT_EQ(frames(), quiet) << "a finished subagent leaves the window quiet";
}

}
