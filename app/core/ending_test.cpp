#include <app/core/ending.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child process: install the stop, tell the parent, wait for a signal. The stop action
// writes one byte to the parent, so the parent sees that it ran before the exit.
int run_child_until_signal(int sig, bool& stopped)
{
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(stop[0]);
        int out = stop[1];
        ending::on_signals([out] { (void)!::write(out, "s", 1); });
        (void)!::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    ::close(stop[1]);
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    stopped = ::read(stop[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(stop[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}

TEST(Ending, TerminationSignalsStopThenExitWithTheirStatus)
{
    struct Case {
        int sig;
        int status;
    };
    Case const cases[] = { { SIGTERM, 143 }, { SIGINT, 130 }, { SIGHUP, 129 } };
    for (auto const& c : cases) {
        bool stopped = false;
        EXPECT_EQ(run_child_until_signal(c.sig, stopped), c.status) << c.sig;
        EXPECT_TRUE(stopped) << c.sig;
    }
}
