/*
 * Starts X servers and outside programs for window tests, and looks at the result through
 * short-lived X connections. The DISPLAY variable ties it together: starting a server sets it, and
 * the pointer, window and screenshot helpers, which open the default display, follow it, so a
 * server must be up before they are called. Processes are owned by objects whose destructors end
 * and reap them. A program run beside the app is polled between turns of the app's loop, so it can
 * be served by the very window under test.
 */
#include <ui/backend/x11_testing.hpp>

#include <ui/backend/sdl.hpp>
#include <ui/window.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace ui::testing {

namespace {

    // Returns the pid, which the caller must reap. A negative in_fd gives the program /dev/null as
    // input, a negative out_fd leaves it our standard output; standard error is shared in either
    // case.
    std::expected<int, std::string> spawn_with(std::vector<std::string> const& argv, int in_fd, int out_fd)
    {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The copies dup2 makes lack the close-on-exec flag, so the program keeps these while the
        // pipe ends they came from close.
        if (in_fd >= 0)
            posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
        else
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0)
            posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        // The pointers lead into argv's own strings, which outlive the call; argv must hold at
        // least the program's name.
        std::vector<char*> args;
        for (auto const& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        // Returns the error number itself rather than setting errno. Passing environ hands on the
        // DISPLAY set by Xvfb.
        int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return std::unexpected("could not start " + argv[0] + ": " + std::strerror(rc));
        return pid;
    }

} // namespace

// Failures are not thrown or returned apart: they leave platform null and the cause in
// skip_reason.
RealDisplay RealDisplay::start(std::vector<std::string> programs, Server server, int width, int height)
{
    RealDisplay d;
    programs.push_back("Xvfb");
    if (auto why = missing_programs(programs)) {
        d.skip_reason = *why;
        return d;
    }
    // With the shared server d.xvfb stays empty, so destroying this RealDisplay does not end a
    // server others use.
    if (server == Server::process) {
        if (auto shared = Xvfb::for_process(width, height); !shared) {
            d.skip_reason = shared.error();
            return d;
        }
    } else if (auto x = Xvfb::start(width, height); !x) {
        d.skip_reason = x.error();
        return d;
    } else
        d.xvfb.emplace(std::move(*x));
    // From here on DISPLAY names the new server, which both the pointer helper and SDL rely on.
    park_pointer();
    auto platform = make_sdl_platform();
    if (!platform)
        d.skip_reason = platform.error().text();
    else
        d.platform = std::move(*platform);
    return d;
}

// Xvfb picks a free display itself and writes its number and a newline to descriptor 3 once it is
// ready, so reading that line both names the server and tells when to connect.
std::expected<Xvfb, std::string> Xvfb::start(int width, int height)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    char const* argv[] = { "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
        "-noreset", nullptr };
    // Forked by hand so the server dies with the test even when the test crashes, and keeps none of
    // the test's output pipes (the test runner waits for those to close).
    std::expected<int, std::string> pid = fork();
    if (*pid == 0) {
        // The signal is tied to the thread that forked: the server also ends if that thread does.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2), dup2(fds[1], 3);
        execvp(argv[0], const_cast<char* const*>(argv));
        // If exec failed, leaves without running the test process's exit handlers. The pipe closes
        // with it, which the parent sees as end of file.
        _exit(127);
    }
    if (*pid < 0)
        pid = std::unexpected(std::string("fork: ") + std::strerror(errno));
    // While we held a write end, a server that died early would never show as end of file.
    close(fds[1]);
    if (!pid) {
        close(fds[0]);
        return std::unexpected(pid.error());
    }
    std::string number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The number may arrive in pieces, "9" then "9\n"; only the newline shows it is whole.
    while (number.empty() || number.back() != '\n') {
        auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                  .count();
        pollfd p { fds[0], POLLIN, 0 };
        if (left <= 0 || poll(&p, 1, int(left)) <= 0)
            break;
        char buf[32];
        auto n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, std::size_t(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
        return std::unexpected("Xvfb did not start within 30 s");
    }
    number.pop_back();
    std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    return Xvfb(*pid, display);
}

// Hands out the display's name, not the Xvfb, so no caller can end the server.
std::expected<std::string, std::string> Xvfb::for_process(int width, int height)
{
    struct Shared {
        std::optional<Xvfb> server;
        int width = 0, height = 0;
    };
    static Shared shared;
    // A failed start leaves the server unset, and the next call tries again.
    if (!shared.server) {
        auto x = start(width, height);
        if (!x)
            return std::unexpected(x.error());
        shared.server.emplace(std::move(*x));
        shared.width = width;
        shared.height = height;
    } else if (shared.width != width || shared.height != height)
        return std::unexpected("this process's X server is " + std::to_string(shared.width) + "x"
            + std::to_string(shared.height) + ", not " + std::to_string(width) + "x"
            + std::to_string(height));
    // A test with a server of its own may have pointed DISPLAY elsewhere since.
    setenv("DISPLAY", shared.server->display().c_str(), 1);
    return shared.server->display();
}

Xvfb::~Xvfb()
{
    // A moved-from Xvfb has pid 0, and kill with 0 would signal our whole process group.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
}

void park_pointer()
{
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, 0, 0);
    // Closing also sends the warp, which until then may only sit in Xlib's buffer.
    XCloseDisplay(dpy);
}

std::optional<std::size_t> child_windows(std::uint64_t window)
{
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return std::nullopt;
    // Asked without an error: a window that is gone answers nothing rather than failing the query.
    XWindowAttributes a {};
    // Xlib's default handler ends the process on an error such as BadWindow. The handler is
    // process-wide, so the old one is put back below.
    auto old = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    std::optional<std::size_t> n;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XGetWindowAttributes(dpy, ::Window(window), &a)
        && XQueryTree(dpy, ::Window(window), &root, &parent, &children, &count))
        n = count;
    if (children)
        XFree(children);
    // Brings in any outstanding error while the quiet handler is still set.
    XSync(dpy, False);
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    return n;
}

std::optional<std::string> missing_programs(std::vector<std::string> const& names)
{
    std::string missing;
    for (auto const& n : names) {
        bool found = false;
        char const* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        // For "/usr/bin:/bin" i goes 0, 9, 14 and stops past the size of 13; the last directory
        // has no colon after it, so j becomes the size.
        for (std::size_t i = 0; i <= dirs.size() && !found;) {
            auto j = dirs.find(':', i);
            if (j == std::string::npos)
                j = dirs.size();
            found = access((dirs.substr(i, j - i) + "/" + n).c_str(), X_OK) == 0;
            i = j + 1;
        }
        if (!found)
            missing += (missing.empty() ? "" : ", ") + n;
    }
    if (missing.empty())
        return std::nullopt;
    return "this test needs " + missing + " (scripts/install-deps installs them)";
}

std::expected<Child, std::string> Child::spawn(std::vector<std::string> const& argv, std::string const& input)
{
    int out[2], in[2] = { -1, -1 };
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    // Without input both ends stay -1, which makes spawn_with open /dev/null.
    if (!input.empty() && pipe2(in, O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    auto pid = spawn_with(argv, in[0], out[1]);
    // Only the program may hold the write end, or its output would never reach end of file.
    close(out[1]);
    if (in[0] >= 0) {
        close(in[0]);
        // Small inputs only: the pipe holds them whole.
        auto written = write(in[1], input.data(), input.size());
        (void)written;
        // Gives the program the end of its input; one that reads to the end, like xclip, would
        // otherwise wait on.
        close(in[1]);
    }
    if (!pid) {
        close(out[0]);
        return std::unexpected(pid.error());
    }
    // Lets poll() drain what is there and return. The flag applies to our end only, so the
    // program's writes still block as usual.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    return Child(*pid, out[0]);
}

// Leaves the source with nothing to close or kill.
Child::Child(Child&& o) noexcept
    : m_pid(std::exchange(o.m_pid, 0))
    , m_out(std::exchange(o.m_out, -1))
    , m_status(o.m_status)
    , m_output(std::move(o.m_output))
{
}

Child::~Child()
{
    if (m_out >= 0)
        close(m_out);
    // Once a status is stored the pid has been reaped and may belong to another process, so it
    // must not be signalled.
    if (m_pid > 0 && !m_status) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

// Must be called repeatedly while the program runs: a program whose output fills the pipe blocks
// until it is read here.
std::optional<int> Child::poll()
{
    char buf[4096];
    for (ssize_t n; m_out >= 0 && (n = read(m_out, buf, sizeof buf)) > 0;)
        m_output.append(buf, std::size_t(n));
    if (!m_status) {
        int status = 0;
        // An exit with 3 gives 3; death by signal 9 gives 137, as in a shell.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Picks up what was printed between the first read and the program's end.
    if (m_status)
        for (ssize_t n; m_out >= 0 && (n = read(m_out, buf, sizeof buf)) > 0;)
            m_output.append(buf, std::size_t(n));
    return m_status;
}

bool run_until(App& app, std::function<bool()> done, std::chrono::milliseconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    EventSink sink = [&app](PlatformEvent const& e) {
        if (auto* w = app.window())
            w->dispatch(app, e);
    };
    for (;;) {
        // The turn comes before the check, so done() is asked at least once even with a limit of
        // zero.
        app.run_turn();
        if (done())
            return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return false;
        // Short waits: outside programs end without waking our loop.
        auto step = std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10));
        // Wakes at whichever is sooner, the app's own deadline or the step. With 3 ms of the limit
        // left the step is 3 ms instead of 10.
        auto next = app.next_deadline();
        auto at = app.now() + step;
        app.platform().wait_for_events(next ? std::min(*next, at) : at, sink);
    }
}

// A program that ends with a failing status is still a result, not an error. On a timeout the
// child's destructor kills it.
std::expected<std::pair<int, std::string>, std::string> run_program(
    App& app, std::vector<std::string> const& argv, std::string const& input, std::chrono::milliseconds limit)
{
    auto child = Child::spawn(argv, input);
    if (!child)
        return std::unexpected(child.error());
    std::optional<int> status;
    if (!run_until(
            app, [&] { return (status = child->poll()).has_value(); }, limit))
        return std::unexpected(argv[0] + " did not finish in time");
    return std::pair { *status, child->output() };
}

std::optional<Screenshot> screenshot(std::uint64_t window)
{
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return std::nullopt;
    XWindowAttributes attrs;
    std::optional<Screenshot> out;
    if (XGetWindowAttributes(dpy, ::Window(window), &attrs)) {
        if (XImage* img = XGetImage(dpy, ::Window(window), 0, 0, unsigned(attrs.width),
                unsigned(attrs.height), AllPlanes, ZPixmap)) {
            Screenshot s { attrs.width, attrs.height, {} };
            s.pixels.reserve(std::size_t(s.width) * std::size_t(s.height));
            // Row by row from the top, the order Screenshot::at indexes; the mask drops bits above
            // the 24 of colour.
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    s.pixels.push_back(std::uint32_t(XGetPixel(img, x, y)) & 0xffffff);
            XDestroyImage(img);
            out = std::move(s);
        }
    }
    XCloseDisplay(dpy);
    return out;
}

} // namespace ui::testing
