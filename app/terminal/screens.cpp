// The terminal pane's screens of qvx-screens: the pane without a terminal, and a screen of output
// with a line longer than the pane.

#include "screen.hpp"

namespace {

using screens::Stage;

void terminal(Stage& s)
{
    s.set([](Root& r) { r.model.active_project = "/home/dev/projects/qvx"; });
    s.session("ses_1", "Fix the header parser");
    s.set([](Root& r) { r.model.panes.right = "terminal"; });
}

screens::Add const added({
    { "terminal-none", terminal },
    { "terminal",
        [](Stage& s) {
            terminal(s);
            std::string text = "$ npm test\n\n> qvx@0.1.3 test\n> vitest run\n\n";
            for (int i = 1; i <= 40; ++i)
                text += " \u2713 src/parse" + std::to_string(i) + ".test.ts (12 tests) "
                    + std::to_string(3 * i) + "ms\n";
            text += "\n Test Files  40 passed (40)\n      Tests  480 passed (480)\n$ a very long line that "
                    "runs past the right edge of the "
                    "pane and is cut there rather than wrapped onto the next row";
            s.set([&](Root& r) { r.model.terminal.text = text; });
        } },
});

}
