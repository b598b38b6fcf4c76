// From exec to the window on the screen, and to the first frame drawn after a key typed into it, for
// velquin-desktop (its own home, the engine double, no intro) against a bare SDL window of the same
// size (start_bare), under one Xvfb: a start of each to warm the caches, then 24 of each in turn
// (one in a smoke run), and the medians' ratios; the table also tells when the first frame was drawn,
// which parts the map's time to it from the key's. The window is the first top-level one mapped
// with a real size; a frame is damage to it (the Damage extension); the key goes in through XTest once
// the first frame is drawn, all of the window (a frame may come in several requests: Xlib sends a
// large image in strips), and only damage the server made after the key counts as its frame.
// What a start leaves running (the application's engine) is ended before the next start.
// Run as root, it starts both as nobody, with one cache folder kept across the starts, as a user's
// is: libX11 keeps no compose cache for root.
// Argument: another build of the application to measure in place of this one.

#include "display.hpp"
#include "report.hpp"

#include <tests/support/desktop.hpp>

#include <ui/backend/x11_testing.hpp>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Which parts of a window damage has reached, in cells of 8 x 8 pixels.
class Coverage {
public:
    void reset(int width, int height)
    {
        m_cols = (width + 7) / 8, m_rows = (height + 7) / 8;
        m_cells.assign(std::size_t(m_cols) * std::size_t(m_rows), false);
        m_left = m_cells.size();
    }
    // True once every cell has been reached.
    bool add(XRectangle const& r)
    {
        int x0 = std::max(0, r.x / 8), y0 = std::max(0, r.y / 8);
        int x1 = std::min(m_cols, (r.x + r.width + 7) / 8), y1 = std::min(m_rows, (r.y + r.height + 7) / 8);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                auto at = std::size_t(y) * std::size_t(m_cols) + std::size_t(x);
                if (!m_cells[at]) {
                    m_cells[at] = true;
                    --m_left;
                }
            }
        return m_left == 0;
    }

private:
    std::vector<bool> m_cells;
    std::size_t m_left = 0;
    int m_cols = 0, m_rows = 0;
};

// This process's children, as the kernel lists them for each of its threads.
std::set<pid_t> children()
{
    std::set<pid_t> out;
    std::error_code ec;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;)
            out.insert(pid);
    }
    return out;
}

// What a start left running once its program was killed, ended before the next start: the
// application's engine, in a process group of its own, outlives it, and its own start took the CPU
// from the next starts of both sides. This process is their subreaper: the orphans come to it.
void end_leftovers(std::set<pid_t> const& kept)
{
    for (;;) {
        std::vector<pid_t> left;
        for (pid_t pid : children())
            if (!kept.contains(pid))
                left.push_back(pid);
        if (left.empty())
            return;
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        for (pid_t pid : left)
            ::waitpid(pid, nullptr, 0);
    }
}

struct Start {
    double mapped = 0; // ms from exec to the window mapped
    double drawn = 0; // ms from exec to the first frame drawn, all of the window (0 where none was seen)
    double key = 0; // ms from exec to the first frame after a key
};

class XWatch {
public:
    XWatch()
        : m_dpy(XOpenDisplay(nullptr))
    {
        int error = 0;
        if (!m_dpy || !XDamageQueryExtension(m_dpy, &m_damage_event, &error))
            return;
        int major = 0, minor = 0;
        if (!XTestQueryExtension(m_dpy, &error, &error, &major, &minor))
            return;
        // A window gone before its damage is made (a toolkit's short-lived one) is no error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSelectInput(m_dpy, DefaultRootWindow(m_dpy), SubstructureNotifyMask);
        m_key = XKeysymToKeycode(m_dpy, XK_a);
        m_kept = children(); // the X server
        m_ok = true;
    }
    ~XWatch()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    bool ok() const { return m_ok; }

    // One program started by `spawn` and watched until its frame after a key, or the reason not.
    template<class Spawn> std::optional<Start> start(Spawn spawn, std::string& why)
    {
        drain();
        auto t0 = Clock::now();
        auto program = spawn();
        auto deadline = t0 + std::chrono::seconds(30);
        Window main = 0;
        std::set<Window> created;
        std::vector<Damage> damages;
        bool drawn = false;
        Coverage first_frame;
        unsigned long key_serial = 0;
        Start s;
        XEvent e;
        auto send_key = [&] {
            drawn = true;
            XSetInputFocus(m_dpy, main, RevertToParent, CurrentTime);
            key_serial = NextRequest(m_dpy);
            XTestFakeKeyEvent(m_dpy, m_key, True, CurrentTime);
            XTestFakeKeyEvent(m_dpy, m_key, False, CurrentTime);
            XFlush(m_dpy);
        };
        Clock::time_point mapped_at;
        // The damage is watched from the window's creation as this process hears of it; on a loaded
        // machine the first frame can be drawn before that, and then no damage tells of it: the
        // key goes out a while after the map all the same, and its frame is the one counted.
        auto quiet = [&] { return main && !drawn && Clock::now() - mapped_at > std::chrono::seconds(2); };
        while (next(e, deadline, quiet)) {
            if (quiet()) {
                send_key();
                continue;
            }
            if (e.type == CreateNotify && e.xcreatewindow.parent == DefaultRootWindow(m_dpy)) {
                // Watched from its creation: its first frame may follow its map at once.
                damages.push_back(XDamageCreate(m_dpy, e.xcreatewindow.window, XDamageReportRawRectangles));
                created.insert(e.xcreatewindow.window);
            } else if (e.type == MapNotify && !main && created.contains(e.xmap.window)) {
                XWindowAttributes a {};
                if (XGetWindowAttributes(m_dpy, e.xmap.window, &a) && a.c_class == InputOutput
                    && a.width > 100) {
                    main = e.xmap.window;
                    mapped_at = Clock::now();
                    s.mapped = ms_between(t0, mapped_at);
                    first_frame.reset(a.width, a.height);
                }
            } else if (e.type == m_damage_event + XDamageNotify && main
                && reinterpret_cast<XDamageNotifyEvent&>(e).drawable == main) {
                if (!drawn) {
                    if (first_frame.add(reinterpret_cast<XDamageNotifyEvent&>(e).area)) {
                        s.drawn = ms_between(t0, Clock::now());
                        send_key();
                    }
                } else if (e.xany.serial >= key_serial) {
                    // An event's serial is that of the last of our requests the server had handled
                    // when it made it: from the press on, as the frame may come before the release.
                    s.key = ms_between(t0, Clock::now());
                    break;
                }
            }
        }
        for (auto d : damages)
            XDamageDestroy(m_dpy, d);
        XSync(m_dpy, False);
        program.reset();
        end_leftovers(m_kept);
        if (s.key > 0)
            return s;
        why = !main  ? "no window was mapped"
            : !drawn ? "the window drew no frame"
                     : "no frame followed the key";
        return std::nullopt;
    }

private:
    // The next event, or true with none read once `stop_waiting` says so; false at the deadline.
    template<class Stop> bool next(XEvent& e, Clock::time_point deadline, Stop stop_waiting)
    {
        while (!XPending(m_dpy)) {
            auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            if (stop_waiting())
                return true;
            pollfd p { ConnectionNumber(m_dpy), POLLIN, 0 };
            ::poll(&p, 1, int(std::min<long long>(left, 100)));
        }
        XNextEvent(m_dpy, &e);
        return true;
    }
    void drain()
    {
        XSync(m_dpy, False);
        while (XPending(m_dpy)) {
            XEvent e;
            XNextEvent(m_dpy, &e);
        }
    }

    Display* m_dpy;
    int m_damage_event = 0;
    KeyCode m_key = 0;
    std::set<pid_t> m_kept;
    bool m_ok = false;
};

// Whether the user can reach and run each of the paths (a clone in root's home cannot be).
bool may_run(std::pair<uid_t, gid_t> user, std::vector<std::string> const& paths)
{
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (!test_support::become(user))
            ::_exit(1);
        for (auto const& p : paths)
            if (::access(p.c_str(), X_OK) != 0)
                ::_exit(1);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    auto xvfb = bench::window_display(report);
    if (!xvfb)
        return report.exit_code();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        report.fault("cannot take the orphans of the starts");
        return report.exit_code();
    }
    XWatch watch;
    if (!watch.ok()) {
        report.fault("the X server has no Damage or XTest extension");
        return report.exit_code();
    }
    // Both run as a user would: root gets no compose cache from libX11. The cache folder is kept
    // across the starts, as a user's is.
    std::optional<std::pair<uid_t, gid_t>> user;
    std::string app_path = argc > 1 ? argv[1] : VELQUIN_DESKTOP;
    if (::geteuid() == 0) {
        passwd const* nobody = ::getpwnam("nobody");
        if (nobody
            && may_run({ nobody->pw_uid, nobody->pw_gid },
                { app_path, START_BARE, QVX_SOURCE_DIR "/tools/engine-double/engine-double",
                    std::filesystem::temp_directory_path().native() }))
            user = std::pair { nobody->pw_uid, nobody->pw_gid };
        else
            std::printf(
                "nobody cannot run the programs here: both run as root, which keeps no compose cache\n");
    }
    test_support::TempDir kept;
    auto cache = kept.path() / "cache";
    std::filesystem::create_directories(cache);
    if (user
        && (::chown(kept.path().c_str(), user->first, user->second) != 0
            || ::chown(cache.c_str(), user->first, user->second) != 0)) {
        report.fault("cannot give the cache folder to nobody");
        return report.exit_code();
    }
    auto program = [&](std::string path) {
        // The engine double answers the application; the bare window ignores all of it.
        return [path, user, cache] {
            return std::make_unique<test_support::Desktop>(
                test_support::DesktopOptions { path, false, "off", std::nullopt,
                    { "QVX_CLI_BIN=" QVX_SOURCE_DIR "/tools/engine-double/engine-double",
                        "XDG_CACHE_HOME=" + cache.native() },
                    user });
        };
    };
    struct Measured {
        char const* name;
        std::function<std::unique_ptr<test_support::Desktop>()> spawn;
        std::vector<double> mapped, drawn, key;
    };
    Measured app { "velquin-desktop", program(app_path), {}, {}, {} };
    Measured bare { "bare SDL window", program(START_BARE), {}, {}, {} };
    int starts = report.count(24, 1);
    for (int i = -1; i < starts; ++i)
        for (auto* m : { &bare, &app }) {
            std::string why;
            auto s = watch.start(m->spawn, why);
            if (!s) {
                report.fault(std::string(m->name) + ": " + why);
                return report.exit_code();
            }
            if (i < 0)
                continue; // the warm-up start
            m->mapped.push_back(s->mapped);
            m->drawn.push_back(s->drawn);
            m->key.push_back(s->key);
        }
    std::printf("%-40s %12s %12s %12s\n", "from exec (median, ms)", "mapped", "first frame", "key's frame");
    for (auto* m : { &bare, &app })
        std::printf(
            "%-40s %12.1f %12.1f %12.1f\n", m->name, median(m->mapped), median(m->drawn), median(m->key));
    report.ratio(
        "window mapped, the application / a bare SDL window", median(app.mapped) / median(bare.mapped), 1.1);
    report.ratio("first frame after a key, the application / a bare SDL window",
        median(app.key) / median(bare.key), 1.0);
    return report.exit_code();
}
