// An idle window in the running program under Xvfb: the home screen, then a session whose turn has
// finished, each left alone once its animations have ended. Over 20 s (2 in a smoke run) nothing
// is asked of the window; the figures are the UI thread's time on a core (its scheduler's run
// time) as a share of one core, and how often it woke (its context switches, voluntary and not,
// from /proc), which no load on the other cores moves. A caret blinking counts. Argument: another
// build of the application to measure.

#include "display.hpp"
#include "report.hpp"

#include <tests/support/desktop.hpp>

#include <ui/backend/x11_testing.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using test_support::Desktop;
using test_support::until;

// The UI thread's (the program's main thread's) counts so far.
struct Counts {
    double run_ms = 0;
    long long switches = 0;
};

std::optional<Counts> counts(pid_t pid)
{
    auto task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    Counts c;
    std::ifstream sched(task + "/schedstat");
    long long run_ns = 0;
    if (!(sched >> run_ns))
        return std::nullopt;
    c.run_ms = double(run_ns) / 1e6;
    std::ifstream status(task + "/status");
    bool read = false;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
            c.switches += std::stoll(line.substr(line.find(':') + 1));
            read = true;
        }
    if (!read)
        return std::nullopt;
    return c;
}

struct Idle {
    double core_percent = 0;
    double wakes_per_second = 0;
};

std::optional<Idle> watch(pid_t pid, std::chrono::milliseconds length)
{
    auto before = counts(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    auto after = counts(pid);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!before || !after)
        return std::nullopt;
    return Idle { 100.0 * (after->run_ms - before->run_ms) / (seconds * 1e3),
        double(after->switches - before->switches) / seconds };
}

// Until the UI thread has woken at most a few times in a second (its animations over), 20 s at
// most: the figures are then taken whatever it does.
void settle(pid_t pid)
{
    for (int i = 0; i < 20; ++i)
        if (auto second = watch(pid, std::chrono::seconds(1)); second && second->wakes_per_second <= 5)
            return;
}

void judge(bench::Report& report, std::string const& what, Idle idle)
{
    report.figure(what + ": the UI thread's time on a core", idle.core_percent, 0.1, " %");
    report.figure(what + ": the UI thread's wake-ups", idle.wakes_per_second, 5, " a second");
}

bool finished_turn(Desktop& app)
{
    auto rows = app.at("/sessions");
    if (!rows.is_array() || rows.as_array().empty())
        return false;
    for (auto const& r : rows.as_array())
        if (r.as_object().at("running").as_bool())
            return false;
    return app.transcript_text().find("please say hello") != std::string::npos;
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    auto xvfb = bench::window_display(report);
    if (!xvfb)
        return report.exit_code();
    std::string program = argc > 1 ? argv[1] : VELQUIN_DESKTOP;
    auto length = std::chrono::milliseconds(report.count(20'000, 2'000));
    Desktop app(test_support::DesktopOptions { program, true, "off", std::nullopt,
        { "QVX_CLI_BIN=" QVX_SOURCE_DIR "/tools/engine-double/engine-double" } });
    if (app.sock < 0 || !until([&] { return app.engine_ready(); }, std::chrono::seconds(60))) {
        report.fault("the application did not start: " + app.log());
        return report.exit_code();
    }
    std::printf("over %.0f s each, nothing asked of the window meanwhile\n", double(length.count()) / 1e3);
    settle(app.pid);
    auto home = watch(app.pid, length);
    if (!home) {
        report.fault("the UI thread's counts could not be read from /proc");
        return report.exit_code();
    }
    judge(report, "the home screen", *home);

    app.action("new_session");
    if (!until([&] { return !app.text_at("/activeSessionId").empty(); })) {
        report.fault("no session was made: " + app.log());
        return report.exit_code();
    }
    app.action("set_composer", R"({"text":"please say hello"})");
    app.action("send");
    if (!until([&] { return finished_turn(app); }, std::chrono::seconds(60))) {
        report.fault("the turn did not finish: " + app.log());
        return report.exit_code();
    }
    settle(app.pid);
    auto finished = watch(app.pid, length);
    if (!finished) {
        report.fault("the UI thread's counts could not be read from /proc");
        return report.exit_code();
    }
    judge(report, "a finished session", *finished);
    return report.exit_code();
}
