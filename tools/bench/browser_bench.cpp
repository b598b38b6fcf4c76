// The built-in browser in the running program under Xvfb, with real WebKitGTK pages from a local
// server: the pane opened and its first page (printed), then new tabs opened one after another
// (their pages loaded), with the UI thread's longest hold while each came and the slowest frame to
// build and paint (the window's own frame log); then new blank targets made through the DevTools
// endpoint, with the time from asking for one to its first script's answer. Five tabs and four
// targets, one of each in a smoke run. Argument: another build of the application to measure.
//
// A hold is seen through a request asked again and again from a second automation connection: a
// frame cannot be drawn while the UI thread holds, nor the request answered. Its figure is what the UI
// thread ran on a core while one request waited (its scheduler entry's run time); the longest answer
// itself is printed too, for on a loaded machine it is mostly the waits for a core of the hops it
// takes (the asker, the connection's thread, the X server carrying the wake, the UI thread).

#include "display.hpp"
#include "report.hpp"

#include <tests/support/desktop.hpp>
#include <tests/support/line_socket.hpp>
#include <tests/support/raw_server.hpp>

#include <base/json/value.hpp>

#include <ui/backend/x11_testing.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;
using test_support::Desktop;
using test_support::until;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string page(std::string const& title, std::string const& colour)
{
    return "<html><head><title>" + title + "</title></head><body style='margin:0;background:" + colour
        + ";height:100vh'>" + title + "</body></html>";
}

std::map<std::string, std::string> const pages = {
    { "/one", page("Page One", "#ff00ff") },
    { "/two", page("Page Two", "#00ffff") },
};

std::vector<std::string> const page_env
    = { "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1",
          "QVX_CLI_BIN=" QVX_SOURCE_DIR "/tools/engine-double/engine-double" };

// What the UI thread (the program's main thread) has run on a core so far, in ms; none when its
// scheduler entry cannot be read.
std::optional<double> ui_thread_run_ms(pid_t pid)
{
    auto path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/sched";
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("se.sum_exec_runtime"))
            if (auto colon = line.find(':'); colon != std::string::npos)
                return std::atof(line.c_str() + colon + 1);
    return std::nullopt;
}

// How long the UI thread held while `during` ran: `wall` is the longest answer to the requests asked
// meanwhile, `ran` the most the UI thread ran on a core while one of them waited.
struct Hold {
    double wall = 0;
    double ran = 0;
    bool read = false; // the UI thread's run time could be read
};

Hold longest_answer(Desktop& app, auto const& during)
{
    test_support::LineSocket pinger(app.dir.path() / "automation.sock");
    std::atomic<bool> done { false };
    Hold hold;
    std::thread t([&] {
        while (!done) {
            auto before = ui_thread_run_ms(app.pid);
            auto start = Clock::now();
            if (!pinger.send("{\"cmd\":\"window\"}\n") || !pinger.line())
                return;
            hold.wall = std::max(hold.wall, ms_since(start));
            auto after = ui_thread_run_ms(app.pid);
            if (before && after) {
                hold.ran = std::max(hold.ran, *after - *before);
                hold.read = true;
            }
        }
    });
    during();
    done = true;
    t.join();
    return hold;
}

// The largest "max" of the frame log's once-a-second lines in `log`.
double slowest_logged_frame(std::string const& log)
{
    double slowest = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find(" ms, max "); at != std::string::npos && line.starts_with("perf: "))
            slowest = std::max(slowest, std::atof(line.c_str() + at + 9));
    return slowest;
}

// A DevTools client over one WebSocket: requests out, their answers back (events skipped).
class Cdp {
public:
    explicit Cdp(std::string const& address)
    {
        // ws://127.0.0.1:PORT/devtools/browser/TOKEN
        auto rest = address.substr(std::string("ws://127.0.0.1:").size());
        auto slash = rest.find('/');
        int port = std::atoi(rest.substr(0, slash).c_str());
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        put("GET " + rest.substr(slash) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            + "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            + "Sec-WebSocket-Version: 13\r\n\r\n");
        while (m_in.find("\r\n\r\n") == std::string::npos)
            if (!fill())
                return;
        m_ok = m_in.starts_with("HTTP/1.1 101");
        m_in.erase(0, m_in.find("\r\n\r\n") + 4);
    }
    ~Cdp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }

    // The answer's "result", or the error's text.
    std::expected<Value, std::string> call(
        std::string const& method, Value params, std::optional<std::string> session = std::nullopt)
    {
        int id = ++m_id;
        base::json::Object o { { "id", id }, { "method", method }, { "params", std::move(params) } };
        if (session)
            o["sessionId"] = *session;
        send_text(base::json::write(Value(std::move(o))));
        for (;;) {
            auto text = next_text();
            if (!text)
                return std::unexpected("the connection ended before the answer to " + method);
            auto v = base::json::parse(*text);
            if (!v || !v->is_object())
                continue;
            auto const& m = v->as_object();
            auto const* got = m.if_contains("id");
            if (!got || !(*got == Value(id)))
                continue;
            if (auto const* e = m.if_contains("error"))
                return std::unexpected(base::json::write(*e));
            auto const* r = m.if_contains("result");
            return r ? *r : Value(base::json::Object());
        }
    }

private:
    void put(std::string const& s) { (void)::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL); }
    bool fill()
    {
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, 60'000) <= 0)
            return false;
        char buf[65536];
        auto n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_in.append(buf, std::size_t(n));
        return true;
    }
    void send_text(std::string const& payload)
    {
        std::string f(1, char(0x81));
        auto n = payload.size();
        if (n < 126)
            f.push_back(char(0x80 | n));
        else if (n < 65536) {
            f.push_back(char(0x80 | 126));
            f.push_back(char(n >> 8));
            f.push_back(char(n & 0xff));
        } else {
            f.push_back(char(0x80 | 127));
            for (int i = 7; i >= 0; --i)
                f.push_back(char((std::uint64_t(n) >> (8 * i)) & 0xff));
        }
        unsigned char const key[4] = { 0x1f, 0x2e, 0x3d, 0x4c };
        f.append(reinterpret_cast<char const*>(key), 4);
        for (std::size_t i = 0; i < n; ++i)
            f.push_back(char(payload[i] ^ char(key[i % 4])));
        put(f);
    }
    // The next whole text message (frames of one message joined; control frames skipped).
    std::optional<std::string> next_text()
    {
        std::string message;
        for (;;) {
            while (m_in.size() < 2)
                if (!fill())
                    return std::nullopt;
            auto b0 = std::uint8_t(m_in[0]), b1 = std::uint8_t(m_in[1]);
            std::size_t head = 2;
            std::uint64_t len = b1 & 0x7f;
            if (len >= 126) {
                std::size_t extra = len == 126 ? 2 : 8;
                while (m_in.size() < 2 + extra)
                    if (!fill())
                        return std::nullopt;
                len = 0;
                for (std::size_t i = 0; i < extra; ++i)
                    len = (len << 8) | std::uint8_t(m_in[2 + i]);
                head += extra;
            }
            while (m_in.size() < head + len)
                if (!fill())
                    return std::nullopt;
            auto payload = m_in.substr(head, len);
            m_in.erase(0, head + len);
            int op = b0 & 0x0f;
            if (op == 0x8)
                return std::nullopt;
            if (op >= 0x8)
                continue;
            message += payload;
            if (b0 & 0x80)
                return message;
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    int m_id = 0;
    std::string m_in;
};

std::string read_file(fs::path const& p)
{
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// New tabs in a window without the DevTools endpoint, as a user opens them.
void new_tabs(bench::Report& report, std::string const& program, std::string const& base)
{
    auto env = page_env;
    env.push_back("QVX_PERF_LOG=1");
    Desktop app(test_support::DesktopOptions { program, true, "off", std::nullopt, env });
    if (app.sock < 0 || !until([&] { return app.engine_ready(); }, std::chrono::seconds(60))) {
        report.fault("the application did not start: " + app.log());
        return;
    }
    auto loaded = [&](std::string const& title) {
        return until(
            [&] {
                return app.text_at("/browser/title") == title && app.text_at("/browser/status") == "loaded";
            },
            std::chrono::seconds(90));
    };
    // The pane open (the page engine starts ahead of its first page), then its first page, then
    // the window left idle a moment.
    auto pane = longest_answer(app, [&] {
        app.action("open_pane", R"({"pane":"browser"})");
        (void)until([&] { return app.text_at("/panes/right") == "browser"; });
        std::this_thread::sleep_for(std::chrono::seconds(3));
    });
    if (app.text_at("/panes/right") != "browser") {
        report.fault("the browser pane did not open");
        return;
    }
    auto idle = longest_answer(app, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    auto first = longest_answer(app, [&] {
        app.action("open_browser", R"({"url":")" + base + R"(/one"})");
        (void)loaded("Page One");
    });
    if (app.text_at("/browser/title") != "Page One") {
        report.fault("the first page did not load: " + app.log());
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto from = app.log().size();
    int tabs = report.count(5, 1);
    Hold held;
    auto row = [](std::string const& what, Hold h) {
        std::printf("%-48s %10.1f %10.1f\n", what.c_str(), h.wall, h.ran);
    };
    std::printf("%-48s %10s %10s\n", "the UI thread's longest hold (ms)", "answer", "ran");
    row("the pane opened", pane);
    row("idle", idle);
    row("the first page", first);
    for (int i = 0; i < tabs; ++i) {
        auto title = i % 2 ? "Page One" : "Page Two";
        auto path = i % 2 ? "/one" : "/two";
        auto busy = longest_answer(app, [&] {
            app.action("new_browser_tab", R"({"url":")" + base + path + R"("})");
            (void)loaded(title);
            // What follows a tab (the next one's view made ahead) is its cost too.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
        if (app.text_at("/browser/title") != title) {
            report.fault(std::string("a new tab did not load ") + title + ": " + app.log());
            return;
        }
        row("new tab " + std::to_string(i + 1), busy);
        held = { std::max(held.wall, busy.wall), std::max(held.ran, busy.ran), busy.read };
        if (!busy.read) {
            report.fault("the UI thread's run time could not be read from /proc");
            return;
        }
    }
    // The log's last line for the last second comes with the next frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    app.action("set_composer", R"({"text":"x"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto log = app.log().substr(from);
    std::printf("a new tab: the longest answer %.1f ms\n", held.wall);
    report.ms("a new tab: the UI thread's longest hold (the slowest frame)", held.ran, 16);
    report.ms("a new tab: the slowest frame to build and paint", slowest_logged_frame(log), 16);
    if (auto slow = log.find("slow: "); slow != std::string::npos)
        std::printf("%s\n", log.substr(slow, log.find('\n', slow) - slow).c_str());
}

// New blank targets through the DevTools endpoint: from asking for each to its first script's answer.
void new_targets(bench::Report& report, std::string const& program, fs::path const& dir)
{
    auto address_file = dir / "devtools-address";
    auto env = page_env;
    env.push_back("QVX_DEVTOOLS_FILE=" + address_file.string());
    Desktop app(test_support::DesktopOptions { program, true, "off", std::nullopt, env });
    if (app.sock < 0 || !until([&] { return app.engine_ready(); }, std::chrono::seconds(60))
        || !until([&] { return fs::exists(address_file) && !read_file(address_file).empty(); })) {
        report.fault("the application or its DevTools endpoint did not start: " + app.log());
        return;
    }
    // A client comes a moment after the endpoint is up.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Cdp cdp(read_file(address_file));
    if (!cdp.ok()) {
        report.fault("the DevTools endpoint did not take the connection");
        return;
    }
    int targets = report.count(4, 1);
    double slowest = 0;
    for (int i = 0; i < targets; ++i) {
        auto start = Clock::now();
        auto made = cdp.call("Target.createTarget", Value(base::json::Object { { "url", "about:blank" } }));
        double made_ms = ms_since(start);
        std::expected<Value, std::string> answer = std::unexpected(std::string("no target"));
        std::string id;
        if (made) {
            id = std::string(made->as_object().at("targetId").as_string());
            auto attached = cdp.call("Target.attachToTarget",
                Value(base::json::Object { { "targetId", id }, { "flatten", true } }));
            if (attached)
                answer = cdp.call("Runtime.evaluate", Value(base::json::Object { { "expression", "6 * 7" } }),
                    std::string(attached->as_object().at("sessionId").as_string()));
            else
                answer = std::unexpected(attached.error());
        } else
            answer = std::unexpected(made.error());
        double first_ms = ms_since(start);
        if (!answer || base::json::write(*answer).find("42") == std::string::npos) {
            report.fault("a new target's first script: "
                + (answer ? base::json::write(*answer) : answer.error()) + "\n" + app.log());
            return;
        }
        std::printf("new target %d: made in %.0f ms, its first script answered in %.0f ms\n", i + 1, made_ms,
            first_ms);
        slowest = std::max(slowest, first_ms);
        (void)cdp.call("Target.closeTarget", Value(base::json::Object { { "targetId", id } }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    report.ms("a new target: its first script's answer (the slowest)", slowest, 200);
}

}

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    auto xvfb = bench::window_display(report);
    if (!xvfb)
        return report.exit_code();
    std::string program = argc > 1 ? argv[1] : VELQUIN_DESKTOP;
    test_support::RawServer server(test_support::serve_pages(pages));
    new_tabs(report, program, server.base_url());
    std::string t = (fs::temp_directory_path() / "qvx-browser-bench-XXXXXX").string();
    fs::path dir = ::mkdtemp(t.data());
    new_targets(report, program, dir);
    fs::remove_all(dir);
    return report.exit_code();
}
