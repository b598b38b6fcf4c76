// The terminal pane's screens of qvx-screens: the pane without a terminal, and a real shell's
// output on the pty: colours, bold, wide characters each in its two cells, and the cursor after the prompt.

#include "screen.hpp"

#include <app/model/testing.hpp>
#include <app/terminal/terminals.hpp>

#include <chrono>

namespace terminal_screens {
namespace {

    using screens::Stage;

    void terminal(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/acme-parser"; });
        s.session("ses_1", "Fix the header parser");
        s.set([](Root& r) { r.show_pane(model::Pane::terminal); });
    }

    // What the shell prints for the screen; it then waits, so that the cursor stays.
    char const* const script = R"(printf '$ acme-test run\n\n> acme-parser@0.1.3 test\n\n'
i=1
while [ $i -le 6 ]; do
  printf ' \033[1;32m\342\234\223\033[0m src/parse%d.test.ts \033[90m(12 tests)\033[0m %dms\n' $i $((3 * i))
  i=$((i + 1))
done
printf ' \033[1;31m\342\234\227\033[0m src/header.test.ts \033[33m1 failed\033[0m\n\n'
printf ' Test Files  \033[1;31m1 failed\033[0m | \033[1;32m6 passed\033[0m (7)\n'
printf ' \033[7m FAIL \033[0m \033[48;5;24;38;5;231m header \033[0m \360\237\232\200 wide\n'
printf ' \344\270\255\346\226\207\343\203\206\343\202\271\343\203\210 |col 12\n ascii text |col 12\n\n'
printf '\033[34mdocs\033[0m  \033[1;34msrc\033[0m  \033[32mbuild.sh\033[0m  README.md\n'
printf '$ '
exec sleep 600
)";

    screens::Add const added({
        { "terminal-none", terminal },
        { "terminal",
            [](Stage& s) {
                terminal(s);
                s.set([](Root& r) {
                    r.terminals.start(r, "ses_1", std::vector<std::string> { "/bin/sh", "-c", script });
                });
                s.update([](Root& r, ui::Window& w, RootCx&) { w.focus(r.terminals.focus()); });
                // The shell's output is applied as the pump applies it, until the prompt stands.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (std::chrono::steady_clock::now() < deadline) {
                    auto const& t = *s.r().terminals.find("ses_1");
                    if (t.text().find("README.md\n$") != std::string::npos)
                        break;
                    if (auto m = s.rx->recv_for(std::chrono::milliseconds(200)))
                        s.handle(std::move(*m));
                }
            } },
    });

}

}
