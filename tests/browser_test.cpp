// The built-in browser in the running program under Xvfb, with real WebKitGTK pages from a local
// server this test starts: an address loaded, back, forward and reload, the title in the tab
// strip, a link that opens a new tab, two sessions with their own tabs (a parked page kept), a tab
// closed, the native page hidden under the palette; then ten tabs loaded and sessions switched,
// with the frame p95 and the memory printed. A reader page's link clicked with GTK left unstarted.
// A page of colour blocks captured in this process through a real web view, decoded and checked.

#include <app/webview/capture.hpp>
#include <app/webview/linux/parent.hpp>
#include <app/webview/web.hpp>

#include <ui/backend/x11_testing.hpp>

#include <base/channel.hpp>
#include <base/json/value.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/line_socket.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/shots.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <gtk/gtk.h>
#include <jpeglib.h>
#include <png.h>

#include <atomic>
#include <cmath>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::Desktop;
using test_support::until;

// Each page fills the view with one colour, so a screenshot shows whether it is on screen.
std::string page(std::string title, std::string colour, std::string body = {})
{
    return "<html><head><title>" + title + "</title></head><body style='margin:0;background:" + colour
        + ";height:100vh'>" + body + "</body></html>";
}

std::map<std::string, std::string> const pages = {
    { "/one", page("Page One", "#ff00ff", "<a href='/two'>two</a>") },
    { "/two", page("Page Two", "#00ffff") },
    { "/opener",
        page("Opener", "#ffff00",
            "<a id='go' href='/two' target='_blank' "
            "style='display:block;width:100%;height:100vh'>open</a>") },
};

struct BrowserTest : test_support::XvfbTest { };

using test_support::request_path;

// The program's main window: of its windows with its pid, the viewable and largest one (GDK's
// leader window carries the pid too, unmapped).
std::optional<long> main_window(pid_t pid)
{
    auto found = webview::linux_::find_parent(long(pid));
    if (!found)
        return std::nullopt;
    return long(*found);
}

// The window's pixel at a point, 0xRRGGBB.
std::optional<std::uint32_t> pixel(long window, double x, double y)
{
    auto shot = ui::testing::screenshot(std::uint64_t(window));
    if (!shot || x < 0 || y < 0 || x >= shot->width || y >= shot->height)
        return std::nullopt;
    return shot->at(int(x), int(y));
}

void save_png(long window, std::string const& name)
{
    test_support::save_window_png(std::uint64_t(window), name);
}

long rss_kib(pid_t pid)
{
    // A process that ends while it is read fails the read with ESRCH, thrown by the stream.
    try {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:"))
                return std::atol(line.c_str() + 6);
    } catch (std::exception const&) {
    }
    return 0;
}

TEST_F(BrowserTest, PagesTabsAndSessionsInTheRealWindow)
{
    std::atomic<int> loads_of_one { 0 };
    test_support::RawServer server([&](test_support::Connection& c, int) {
        for (;;) {
            auto req = c.read_request();
            if (req.empty())
                return;
            auto path = request_path(req);
            if (path == "/one")
                ++loads_of_one;
            auto it = pages.find(path);
            c.send(test_support::RawServer::reply(it == pages.end() ? 404 : 200,
                it == pages.end() ? "missing" : it->second, "Content-Type: text/html\r\n"));
        }
    });
    auto url = [&](std::string const& p) { return server.base_url() + p; };
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
            "LIBGL_ALWAYS_SOFTWARE=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto window = main_window(app.pid);
    ASSERT_TRUE(window);
    auto loaded = [&](std::string const& title) {
        return until(
            [&] {
                return app.text_at("/browser/title") == title && app.text_at("/browser/status") == "loaded";
            },
            std::chrono::seconds(90));
    };
    auto page_pixel = [&]() -> std::optional<std::uint32_t> {
        auto b = test_support::bounds_of(app, "browser-page");
        if (!b)
            return std::nullopt;
        return pixel(*window, (*b)[0] + (*b)[2] / 2, (*b)[1] + (*b)[3] / 2);
    };

    // An address typed and loaded: its title in the strip, its page over the pane.
    ASSERT_TRUE(test_support::click(app, "browser-toggle"));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "browser"; }));
    ASSERT_TRUE(test_support::click(app, "browser-url"));
    ASSERT_TRUE(test_support::type_text(app, url("/one")));
    ASSERT_TRUE(test_support::press_keys(app, "Return"));
    ASSERT_TRUE(loaded("Page One")) << app.log();
    EXPECT_EQ(app.text_at("/browserTabs/0/title"), "Page One");
    EXPECT_TRUE(until([&] { return page_pixel() == 0xff00ffu; })) << std::hex << page_pixel().value_or(0);
    save_png(*window, "browser-one.png");

    // Another page, then back, forward and reload through the buttons.
    app.action("open_browser", R"({"url":")" + url("/two") + R"("})");
    ASSERT_TRUE(loaded("Page Two"));
    ASSERT_TRUE(test_support::click(app, "browser-back"));
    ASSERT_TRUE(loaded("Page One"));
    ASSERT_TRUE(test_support::click(app, "browser-forward"));
    ASSERT_TRUE(loaded("Page Two"));
    ASSERT_TRUE(test_support::click(app, "browser-reload"));
    ASSERT_TRUE(loaded("Page Two"));

    // A link with a new window opens a tab right after this one, and shows it.
    app.action("open_browser", R"({"url":")" + url("/opener") + R"("})");
    ASSERT_TRUE(loaded("Opener"));
    auto b = test_support::settled_bounds(app, "browser-page");
    ASSERT_TRUE(b);
    ASSERT_TRUE(test_support::click_at(app, int((*b)[0] + (*b)[2] / 2), int((*b)[1] + (*b)[3] / 2)));
    ASSERT_TRUE(
        until([&] { return app.at("/browserTabs").as_array().size() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(loaded("Page Two"));
    EXPECT_EQ(app.at("/browserTabs/1/active"), Value(true));

    // The native page hides while the palette is open over it, and shows again after.
    app.action("open_palette");
    EXPECT_TRUE(until([&] { return page_pixel() != 0x00ffffu; })) << std::hex << page_pixel().value_or(0);
    ASSERT_TRUE(test_support::press_keys(app, "Escape"));
    ASSERT_TRUE(until([&] { return app.at("/palette/open") == Value(false); }));
    EXPECT_TRUE(until([&] { return page_pixel() == 0x00ffffu; })) << std::hex << page_pixel().value_or(0);

    // A tab closed by its close button: the other one shows again.
    auto id = app.at("/browserTabs/1/id");
    ASSERT_TRUE(test_support::hover(app, "browser-tab-" + base::json::write(id)));
    ASSERT_TRUE(test_support::click(app, "browser-tab-close-" + base::json::write(id)));
    ASSERT_TRUE(until([&] { return app.at("/browserTabs").as_array().size() == 1; }));
    ASSERT_TRUE(loaded("Opener"));

    // Two sessions, each with its own tabs; the first one's page stays parked, not reloaded.
    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));
    auto first = app.text_at("/activeSessionId");
    app.action("open_browser", R"({"url":")" + url("/one") + R"("})");
    ASSERT_TRUE(loaded("Page One"));
    int loads = loads_of_one.load();
    app.action("new_session");
    ASSERT_TRUE(until([&] {
        return app.text_at("/activeSessionId") != first && !app.text_at("/activeSessionId").empty();
    }));
    ASSERT_TRUE(until([&] { return app.text_at("/browserTabs/0/title") == "New tab"; }));
    app.action("open_browser", R"({"url":")" + url("/two") + R"("})");
    ASSERT_TRUE(loaded("Page Two"));
    save_png(*window, "browser-second-session.png");
    app.action("select_session", R"({"id":")" + first + R"("})");
    ASSERT_TRUE(until([&] { return app.text_at("/browser/title") == "Page One"; }));
    EXPECT_TRUE(until([&] { return page_pixel() == 0xff00ffu; })) << std::hex << page_pixel().value_or(0);
    EXPECT_EQ(loads_of_one.load(), loads);

    // Frames are counted while the session in front runs a turn: each session is held in one by
    // a permission card (the double asks before an edit), with the frame timing shown.
    app.action("set_setting", R"({"key":"frameTiming","value":true})");
    EXPECT_TRUE(until([&] { return app.at("/settings/frameTiming") == Value(true); }));
    auto hold_a_turn = [&] {
        app.action("set_composer", R"({"text":"please edit the readme"})");
        app.action("send");
        return until([&] { return app.at("/pending/permission").is_object(); }, std::chrono::seconds(30));
    };
    // Frame times are printed, never asserted: a loaded machine must not fail the test.
    auto print_frames = [&](char const* what) {
        std::printf("frames %s: %s, p95 %s ms (the UI layer's limit: a frame over 50 ms is reported)\n", what,
            base::json::write(app.at("/perf/frames")).c_str(),
            base::json::write(app.at("/perf/frameP95Ms")).c_str());
    };
    EXPECT_TRUE(hold_a_turn()) << app.log();

    // Ten tabs, their pages loading; the session has its one tab, nine more make ten.
    for (int i = 0; i < 9; ++i)
        app.action("new_browser_tab", R"({"url":")" + url(i % 2 ? "/one" : "/two") + R"("})");
    ASSERT_TRUE(until([&] { return app.at("/browserTabs").as_array().size() == 10; }));
    ASSERT_TRUE(until([&] { return app.text_at("/browser/status") == "loaded"; }, std::chrono::seconds(90)));
    print_frames("while pages load");
    auto rows = app.at("/browserTabs");
    for (auto const& row : rows.as_array())
        app.action("select_browser_tab", R"({"id":)" + base::json::write(row.as_object().at("id")) + "}");

    // The sessions switched with ten tabs open, both running a turn.
    auto second = app.text_at("/sessions/0/id") == first ? app.text_at("/sessions/1/id")
                                                         : app.text_at("/sessions/0/id");
    app.action("select_session", R"({"id":")" + second + R"("})");
    ASSERT_TRUE(until([&] { return app.text_at("/activeSessionId") == second; }));
    EXPECT_TRUE(hold_a_turn()) << app.log();
    for (int i = 0; i < 6; ++i) {
        auto to = i % 2 ? second : first;
        app.action("select_session", R"({"id":")" + to + R"("})");
        EXPECT_TRUE(until([&] { return app.text_at("/activeSessionId") == to; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    print_frames("while switching sessions with 10 tabs open");
    long web = 0;
    for (auto const& e : fs::directory_iterator("/proc")) {
        auto name = e.path().filename().native();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Any process of the machine may end between the listing and the read, which then
        // fails with ESRCH (thrown by the stream's buffer): it is no web process of ours.
        std::string text;
        try {
            std::ifstream cmd(e.path() / "cmdline");
            text.assign(std::istreambuf_iterator<char>(cmd), {});
        } catch (std::exception const&) {
            continue;
        }
        if (text.find("WebKitWebProcess") != std::string::npos
            || text.find("WebKitNetworkProcess") != std::string::npos)
            web += rss_kib(pid_t(std::atol(name.c_str())));
    }
    std::printf("rss: velquin-desktop %ld KiB, its web processes %ld KiB\n", rss_kib(app.pid), web);
}

// How long the UI thread takes to answer, asked again and again from a second automation
// connection while `during` runs: the longest answer, in ms.
double longest_answer(Desktop& app, std::function<void()> const& during)
{
    test_support::LineSocket pinger(app.dir.path() / "automation.sock");
    std::atomic<bool> done { false };
    std::atomic<double> longest { 0 };
    std::thread t([&] {
        while (!done) {
            auto start = std::chrono::steady_clock::now();
            if (!pinger.send("{\"cmd\":\"window\"}\n") || !pinger.line())
                return;
            double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (ms > longest)
                longest = ms;
        }
    });
    during();
    done = true;
    t.join();
    return longest;
}

TEST_F(BrowserTest, NewTabsKeepTheWindowAnswering)
{
    test_support::RawServer server(test_support::serve_pages(pages));
    auto url = [&](std::string const& p) { return server.base_url() + p; };
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1",
            "QVX_PERF_LOG=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // The pane open, then after a moment the first page: its view was made ahead, while idle.
    ASSERT_TRUE(test_support::click(app, "browser-toggle"));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "browser"; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto idle = longest_answer(app, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    auto first = longest_answer(app, [&] {
        app.action("open_browser", R"({"url":")" + url("/one") + R"("})");
        EXPECT_TRUE(
            until([&] { return app.text_at("/browser/status") == "loaded"; }, std::chrono::seconds(60)));
    });
    std::printf("first page: the UI thread's longest answer %.1f ms (idle: %.1f ms)\n", first, idle);
    // Figures are printed, never asserted: a loaded machine must not fail the test.
    auto from = app.log().size();
    for (int i = 0; i < 4; ++i) {
        auto busy = longest_answer(app, [&] {
            app.action("new_browser_tab", R"({"url":")" + url("/two") + R"("})");
            EXPECT_TRUE(until(
                [&] {
                    return app.text_at("/browser/title") == "Page Two"
                        && app.text_at("/browser/status") == "loaded";
                },
                std::chrono::seconds(60)));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        });
        std::printf(
            "new tab %d: the UI thread's longest answer %.1f ms (idle: %.1f ms)\n", i + 1, busy, idle);
    }
    double frame_max = 0;
    std::istringstream log(app.log().substr(from));
    for (std::string line; std::getline(log, line);)
        if (auto at = line.find(" ms, max "); at != std::string::npos && line.starts_with("perf: "))
            frame_max = std::max(frame_max, std::atof(line.c_str() + at + 9));
    std::printf("slowest frame to build and paint while the tabs came: %.1f ms\n", frame_max);
    auto after = app.log().substr(from);
    auto slow = after.find("slow: ");
    std::printf(
        "%s\n", slow == std::string::npos ? "no slow frame or message" : after.substr(slow, 200).c_str());
}

TEST_F(BrowserTest, ACrowdedTabStripAndTheModeMenuBesideThePane)
{
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
            "LIBGL_ALWAYS_SOFTWARE=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto window = main_window(app.pid);
    ASSERT_TRUE(window);
    ASSERT_TRUE(test_support::click(app, "browser-toggle"));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "browser"; }));
    for (int i = 0; i < 8; ++i)
        app.action("new_browser_tab", "{}");
    ASSERT_TRUE(until([&] { return app.at("/browserTabs").as_array().size() == 9; }));
    // The strip shows the front tab, the last made; the first, selected, brings it back to its start.
    auto first_id = base::json::write(app.at("/browserTabs/0/id"));
    app.action("select_browser_tab", R"({"id":)" + first_id + "}");
    ASSERT_TRUE(until([&] { return app.at("/browserTabs/0/active") == base::json::Value(true); }));

    // "+" lies past the strip's end, left out of the frame; a vertical wheel over the strip
    // brings it in, short of the buttons after the strip.
    auto right = [](test_support::Bounds const& b) { return b[0] + b[2]; };
    auto first
        = test_support::settled_bounds(app, "browser-tab-" + base::json::write(app.at("/browserTabs/0/id")));
    auto end = test_support::settled_bounds(app, "browser-external");
    ASSERT_TRUE(first && end);
    auto plus = test_support::bounds_of(app, "browser-new-tab");
    EXPECT_TRUE(!plus || right(*plus) > (*end)[0]);
    ASSERT_TRUE(test_support::xdo(app.pid,
        "xdotool mousemove --window \"$w\" " + std::to_string(int((*first)[0] + (*first)[2] / 2)) + " "
            + std::to_string(int((*first)[1] + (*first)[3] / 2))
            + " sleep 0.15 click --repeat 60 --delay 15 5"));
    EXPECT_TRUE(until([&] {
        plus = test_support::bounds_of(app, "browser-new-tab");
        return plus && right(*plus) <= (*end)[0];
    })) << (plus ? right(*plus) : -1)
        << " past " << (*end)[0];
    save_png(*window, "browser-tab-strip-scrolled.png");

    // The mode menu opens whole, over the pane where the column ends.
    ASSERT_TRUE(test_support::click(app, "mode-pill"));
    auto menu = test_support::settled_bounds(app, "mode-menu");
    ASSERT_TRUE(menu);
    auto pane = test_support::bounds_of(app, "browser-pane");
    ASSERT_TRUE(pane);
    EXPECT_GT(right(*menu), (*pane)[0]); // it does reach over the pane here
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    save_png(*window, "browser-mode-menu.png");
    // The current mode's row is filled to both ends: not cut at the column's edge.
    auto row = test_support::bounds_of(app, "mode-" + app.text_at("/settings/permissionMode"));
    ASSERT_TRUE(row) << app.text_at("/settings/permissionMode");
    double y = (*row)[1] + (*row)[3] / 2;
    auto near_left = pixel(*window, (*row)[0] + 4, y);
    auto near_right = pixel(*window, right(*row) - 4, y);
    ASSERT_TRUE(near_left && near_right);
    EXPECT_EQ(*near_left, *near_right) << std::hex << *near_left << " " << *near_right;
}

TEST_F(BrowserTest, AReaderPageLinkClickedLoadsTheLinkedPage)
{
    test_support::RawServer server(test_support::serve_pages(pages));
    // GTK left unstarted: the web view is refused and pages show as reader blocks.
    Desktop app(test_support::DesktopOptions {
        VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, { "QVX_LINUX_WAYLAND=1" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_TRUE(test_support::click(app, "browser-toggle"));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "browser"; }));
    app.action("open_browser", R"({"url":")" + server.base_url() + R"(/one"})");
    ASSERT_TRUE(until([&] {
        return app.text_at("/browser/title") == "Page One" && app.text_at("/browser/status") == "loaded";
    })) << base::json::write(app.at("/browser"))
        << app.log();
    // Page One's one block is its link to Page Two.
    auto b = test_support::settled_bounds(app, "browser-links-0");
    ASSERT_TRUE(b) << base::json::write(app.elements());
    ASSERT_TRUE(test_support::click_at(app, int((*b)[0] + 4), int((*b)[1] + (*b)[3] / 2)));
    EXPECT_TRUE(until([&] {
        return app.text_at("/browser/title") == "Page Two" && app.text_at("/browser/status") == "loaded";
    })) << base::json::write(app.at("/browser"));
    EXPECT_EQ(app.text_at("/browser/url"), server.base_url() + "/two");
    EXPECT_EQ(app.at("/browserTabs").as_array().size(), 1u);
}

}

namespace {

// Four blocks of 200 x 150 CSS pixels: red, green on top; blue, white below.
std::string const blocks_page = "<html><head><title>Blocks</title><style>body{margin:0;overflow:hidden}"
                                "div{position:absolute;width:200px;height:150px}</style></head><body>"
                                "<div style='left:0;top:0;background:#ff0000'></div>"
                                "<div style='left:200px;top:0;background:#00ff00'></div>"
                                "<div style='left:0;top:150px;background:#0000ff'></div>"
                                "<div style='left:200px;top:150px;background:#ffffff'></div></body></html>";

// A decoded capture: RGB, rows top to bottom.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const
    {
        auto const* p = rgb.data() + (std::size_t(y) * width + x) * 3;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
};

std::optional<Decoded> decode_png(std::vector<std::uint8_t> const& bytes)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Decoded d { image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)) };
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr))
        return std::nullopt;
    return d;
}

std::optional<Decoded> decode_jpeg(std::vector<std::uint8_t> const& bytes)
{
    struct Failing {
        jpeg_error_mgr mgr;
        std::jmp_buf back;
    } err {};
    jpeg_decompress_struct info {};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failing*>(c->err)->back, 1); };
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Decoded d { info.output_width, info.output_height,
        std::vector<std::uint8_t>(std::size_t(info.output_width) * info.output_height * 3) };
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = d.rgb.data() + std::size_t(info.output_scanline) * d.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return d;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int shift : { 16, 8, 0 })
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

// GTK's loop turned until `done` or the time is up.
bool pump_until(std::function<bool()> const& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the agent's screenshot probe and the DevTools screenshot both do: ask the page's web view
// for its visible region and wait for the encoded bytes.
std::optional<webview::Captured> browser_screenshot(webview::Web& web, webview::CaptureRequest request)
{
    std::optional<webview::Captured> got;
    web.capture(std::move(request), [&](webview::Captured c) { got = std::move(c); });
    if (!pump_until([&] { return got.has_value(); }))
        return std::nullopt;
    return got;
}

// GTK in this process, on the process's one X server.
struct PageCaptureTest : test_support::GtkXvfbTest { };

TEST_F(PageCaptureTest, CapturesARealPageAtAClipAndAScale)
{
    test_support::RawServer server([&](test_support::Connection& c, int) {
        for (;;) {
            auto req = c.read_request();
            if (req.empty())
                return;
            c.send(test_support::RawServer::reply(200, blocks_page, "Content-Type: text/html\r\n"));
        }
    });
    for (auto const* e :
        { "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER", "LIBGL_ALWAYS_SOFTWARE" })
        setenv(e, "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // This process's own main window, for the page's window to sit in; GTK gives it our pid.
    GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(main), 800, 600);
    gtk_widget_show_all(main);
    ASSERT_TRUE(pump_until([&] { return webview::linux_::find_parent(long(getpid())).has_value(); }));
    // This test's window, not one an earlier test of this process closed, and the windows GTK
    // keeps in it.
    webview::linux_::forget_main_window();
    auto ours = webview::linux_::find_parent(long(getpid()));
    auto gtks = ours ? ui::testing::child_windows(*ours).value_or(0) : 0;
    webview::linux_::set_ready(true);

    auto [tx, rx] = base::channel<Msg>();
    auto made = webview::Web::create(server.base_url() + "/blocks", 1, tx);
    ASSERT_TRUE(made) << made.error().text();
    // The test holds the one reference: the page goes when it lets go.
    auto web = std::move(*made);
    web->place(webview::Rect { 0, 0, 400, 300 }, true);
    bool finished = false;
    ASSERT_TRUE(pump_until([&] {
        while (auto m = rx.try_recv())
            if (auto const* w = std::get_if<Msg::Web>(&m->kind);
                w && std::holds_alternative<webview::Finished>(w->event))
                finished = true;
        return finished;
    })) << "the page never finished loading";

    // The first full capture may come before the page is painted; later ones settle.
    std::optional<Decoded> full;
    ASSERT_TRUE(pump_until([&] {
        auto c = browser_screenshot(*web, {});
        if (c && *c)
            full = decode_png(**c);
        return full && full->width == 400 && full->height == 300 && near(full->at(100, 75), 0xff0000, 2)
            && near(full->at(300, 225), 0xffffff, 2);
    })) << (full ? std::to_string(full->width) + "x" + std::to_string(full->height) : "no capture");

    struct Case {
        char const* what;
        webview::CaptureRequest request;
        std::uint32_t width, height;
        int tolerance;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> points; // x, y, colour
    };
    using Clip = webview::CaptureRequest::Clip;
    std::vector<Case> const cases = {
        { "whole page as PNG", {}, 400, 300, 2,
            { { 100, 75, 0xff0000 }, { 300, 75, 0x00ff00 }, { 100, 225, 0x0000ff },
                { 300, 225, 0xffffff } } },
        // The clip straddles all four blocks; halved it keeps them in their quarters.
        { "PNG, clip, half size", { Clip { 100, 75, 200, 150 }, std::pair { 100u, 75u }, false, 0.8 }, 100,
            75, 4,
            { { 20, 15, 0xff0000 }, { 80, 15, 0x00ff00 }, { 20, 60, 0x0000ff }, { 80, 60, 0xffffff } } },
        // Scaled up, not keeping the aspect: the green block alone fills it.
        { "JPEG, clip, stretched", { Clip { 210, 10, 180, 130 }, std::pair { 360u, 100u }, true, 0.9 }, 360,
            100, 12, { { 10, 10, 0x00ff00 }, { 180, 50, 0x00ff00 }, { 350, 90, 0x00ff00 } } },
        { "JPEG, clip across two blocks", { Clip { 0, 150, 400, 150 }, std::nullopt, true, 0.9 }, 400, 150,
            12,
            { { 50, 75, 0x0000ff }, { 150, 20, 0x0000ff }, { 250, 75, 0xffffff }, { 390, 140, 0xffffff } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = browser_screenshot(*web, c.request);
        ASSERT_TRUE(got);
        ASSERT_TRUE(*got) << got->error().text();
        auto const& bytes = **got;
        ASSERT_GE(bytes.size(), 4u);
        if (c.request.jpeg)
            EXPECT_TRUE(bytes[0] == 0xff && bytes[1] == 0xd8);
        else
            EXPECT_TRUE(bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G');
        auto d = c.request.jpeg ? decode_jpeg(bytes) : decode_png(bytes);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->width, c.width);
        EXPECT_EQ(d->height, c.height);
        if (d->width != c.width || d->height != c.height)
            continue;
        for (auto [x, y, colour] : c.points)
            EXPECT_TRUE(near(d->at(x, y), colour, c.tolerance))
                << "at " << x << "," << y << ": " << std::hex << d->at(x, y) << " not " << colour;
    }

    web.reset();
    // The page's window goes before the window it sits in, once its process has answered: one the
    // server destroyed with ours would fail GTK's next request on it, which ends this process, whose
    // other tests share the server.
    EXPECT_TRUE(pump_until([&] { return !ours || ui::testing::child_windows(*ours).value_or(0) <= gtks; },
        std::chrono::seconds(10)));
    gtk_widget_destroy(main);
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

}
