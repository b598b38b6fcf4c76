// The agent's browser tools in the running program under Xvfb, with real WebKitGTK pages from a
// local server of this test: each tool called as the tool server would (a `Msg::BrowserTool`, here
// through the automation socket) and its answer checked, the page's own state read back to show the
// input arrived; a synthesised Ctrl+K stays with the page while a real one opens the palette; the
// refusals as one table; 200 calls in a row, each answered once, with the frame p95 printed.

#include <app/webview/capture.hpp>
#include <app/webview/linux/parent.hpp>
#include <app/webview/linux/processes.hpp>

#include <ui/backend/x11_testing.hpp>

#include <base/base64.hpp>
#include <base/json/value.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/shots.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using base::json::Value;
using test_support::Desktop;
using test_support::until;

std::string const form_page
    = "<html><head><title>Form</title></head><body style='margin:0'>"
      "<form id='f' onsubmit='event.preventDefault();document.title=\"Sent \"+this.q.value'>"
      "<input name='q' placeholder='Search here' style='width:300px;height:30px'>"
      "<input type='password' name='pw' placeholder='Secret'>"
      "<button id='go' type='button' onclick='window.pressed=(window.pressed||0)+1'>Press me</button>"
      "</form><h2>Prices</h2><p>Ten apples cost a lot.</p></body></html>";

std::string const long_page = "<html><head><title>Long</title></head><body style='margin:0'>"
                              "<div style='height:6000px;background:linear-gradient(#fff,#00f)'>top</div>"
                              "<p id='end'>The end</p></body></html>";

// A box dragged onto a target by pointer events: the drop is the target's text.
std::string const drag_page
    = "<html><head><title>Drag</title><style>body{margin:0}div{position:absolute;width:80px;height:80px}"
      "</style></head><body><div id='src' style='left:20px;top:20px;background:red'></div>"
      "<div id='dst' style='left:300px;top:200px;background:green'></div><script>"
      "var held=false,moves=0;src.addEventListener('mousedown',()=>held=true);"
      "document.addEventListener('mousemove',()=>{if(held)moves++});"
      "dst.addEventListener('mouseup',()=>{if(held)dst.textContent='dropped after "
      "'+(moves>1?'moves':'none')});"
      "document.addEventListener('mouseup',()=>held=false);"
      "window.keys=[];document.addEventListener('keydown',e=>keys.push((e.ctrlKey?'ctrl-':'')+e.key));"
      "</script></body></html>";

std::string const throws_page = "<html><head><title>Throws</title></head><body><p>Broken</p>"
                                "<script>window.runs=0;throw new Error('page script broke')</script>"
                                "</body></html>";

// Each button raises one kind of dialog; what the page got back is kept for the test to read.
std::string const dialogs_page
    = "<html><head><title>Dialogs</title></head><body style='margin:0'>"
      "<button id='a' onclick='alert(\"Saved\");window.after=\"alert\"'>Alert me</button>"
      "<button id='c' onclick='window.said=String(confirm(\"Delete it?\"))'>Confirm me</button>"
      "<button id='p' onclick='window.named=String(prompt(\"Your name?\",\"Ada\"))'>Prompt me</button>"
      "<script>onbeforeunload=e=>{if(window.hold){e.preventDefault();e.returnValue=\"x\"}}</script>"
      "</body></html>";

// A page that loads, then holds its process in a script that never ends.
std::string const loop_page = "<html><head><title>Loop</title></head><body><p>Spinning</p>"
                              "<script>setTimeout(() => { for (;;) {} }, 300)</script></body></html>";

std::string const opener_page
    = "<html><head><title>Opener</title></head><body style='margin:0'>"
      "<a href='/slow' target='_blank' style='font-size:40px'>Open it</a></body></html>";

// A page that loads itself again 10 ms after each load, with its own title.
std::string self_loading(std::string const& title)
{
    return "<html><head><title>" + title + "</title></head><body>" + title
        + "<script>onload = () => setTimeout(() => { location.href = location.href }, 10)</script>"
          "</body></html>";
}

// A page that alerts as it loads, and again each time it is loaded.
std::string const alerting_page = "<html><head><title>Alerting</title></head><body>"
                                  "<script>alert('Hello from the page')</script></body></html>";

// A page whose content is in a frame of the same origin, down the page.
std::string const framed_page = "<html><head><title>Framed</title></head><body style='margin:0'>"
                                "<p>Outer words</p><iframe src='/inner' style='margin-top:100px;width:400px;"
                                "height:200px;border:0'></iframe></body></html>";
std::string const inner_page
    = "<html><body style='margin:0'><p>Inner words</p>"
      "<button onclick='parent.pressed = (parent.pressed || 0) + 1'>Inside button</button>"
      "</body></html>";

std::map<std::string, std::string> const pages = { { "/framed", framed_page }, { "/inner", inner_page },
    { "/alerting", alerting_page }, { "/form", form_page }, { "/long", long_page }, { "/drag", drag_page },
    { "/throws", throws_page }, { "/dialogs", dialogs_page }, { "/loop", loop_page },
    { "/opener", opener_page }, { "/slow", form_page }, { "/self/nav", self_loading("Nav") },
    { "/self/slow", self_loading("Slow") }, { "/self/colors", self_loading("Colors") },
    { "/self/plain", self_loading("Plain") } };

using test_support::request_path;

struct Answer {
    bool ok = false;
    std::string text; // the text, or the error
    std::string image; // base64 PNG
    int answers = 0;
};

// A call whose answer may take its time limits waits longer than a read's 10 s.
Answer tool(Desktop& app, std::string const& name, std::string const& args = "{}",
    std::chrono::milliseconds wait = std::chrono::seconds(10))
{
    auto v = app.ask(R"({"cmd":"browser_tool","name":")" + name + R"(","args":)" + args + "}", wait);
    Answer a;
    if (!v.is_object())
        return a;
    auto const& o = v.as_object();
    a.ok = o.contains("ok") && o.at("ok") == Value(true);
    if (auto const* t = o.if_contains(a.ok ? "text" : "error"); t && t->is_string())
        a.text = std::string(t->as_string());
    if (auto const* i = o.if_contains("image"); i && i->is_string())
        a.image = std::string(i->as_string());
    if (auto const* n = o.if_contains("answers"); n && n->is_number())
        a.answers = n->to_number<int>();
    return a;
}

std::string js_value(Desktop& app, std::string const& expression)
{
    auto a = tool(app, "javascript", base::json::write(Value(base::json::Object { { "code", expression } })));
    return a.ok ? a.text : "error: " + a.text;
}

// Waits for a page expression to read `want`: what native events and the page's own handlers do
// lands after the tool has answered.
::testing::AssertionResult js_becomes(Desktop& app, std::string const& expression, std::string const& want)
{
    std::string last;
    if (until([&] { return (last = js_value(app, expression)) == want; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << expression << " read \"" << last << "\", not \"" << want << "\"";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string const& b64)
{
    auto bytes = base::base64::decode(b64).value_or(std::vector<std::uint8_t> {});
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    std::pair size { image.width, image.height };
    png_image_free(&image);
    return size;
}

struct BrowserToolsTest : test_support::XvfbTest {
    std::optional<test_support::RawServer> server;
    std::optional<Desktop> app;

    void start(std::vector<std::string> env = { "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                   "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1" })
    {
        // The pages, and one that redirects to a file, which WebKit refuses to follow.
        server.emplace([](test_support::Connection& c, int) {
            for (;;) {
                auto req = c.read_request();
                if (req.empty())
                    return;
                auto path = request_path(req);
                // A page that is slow to come, for a new tab's first moments.
                if (path == "/slow" || path == "/self/slow")
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                if (path == "/file.zip") {
                    c.send(test_support::RawServer::reply(200, "PK", "Content-Type: application/zip\r\n"));
                    continue;
                }
                if (path == "/to-file") {
                    c.send(test_support::RawServer::reply(302, "", "Location: file:///etc/passwd\r\n"));
                    continue;
                }
                auto it = pages.find(path);
                c.send(test_support::RawServer::reply(it == pages.end() ? 404 : 200,
                    it == pages.end() ? "missing" : it->second, "Content-Type: text/html\r\n"));
            }
        });
        app.emplace(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, env });
        ASSERT_GE(app->sock, 0) << app->log();
        ASSERT_TRUE(until([&] { return app->engine_ready(); })) << app->log();
    }
    std::string url(std::string const& p) const { return server->base_url() + p; }
    // The first page starts the page engine, which a loaded machine can take longer than a tool's 10 s over.
    Answer navigate(std::string const& p)
    {
        return tool(*app, "navigate", R"({"url":")" + url(p) + R"("})", std::chrono::seconds(60));
    }
};

TEST_F(BrowserToolsTest, EachToolAgainstRealPages)
{
    start();
    auto& a = *app;

    // navigate answers once the page has loaded; tabs lists it in front.
    auto opened = navigate("/form");
    ASSERT_TRUE(opened.ok) << opened.text << a.log();
    EXPECT_EQ(
        opened.text, "Opened \"Form\" — " + url("/form") + "\nRead it with get_page_text or read_page.");
    EXPECT_EQ(opened.answers, 1);
    EXPECT_EQ(a.text_at("/panes/right"), "browser");
    // The tab's title comes with WebKit's own notice, which may follow the load's answer.
    Answer tabs;
    auto listed = [&] {
        return a.at("/browserTabs/0/id").is_number()
            ? base::json::write(a.at("/browserTabs/0/id")) + " (in front) Form — " + url("/form")
            : std::string("?");
    };
    EXPECT_TRUE(until([&] {
        tabs = tool(a, "tabs");
        return tabs.ok && tabs.text == listed();
    })) << tabs.text;

    // read_page, find and get_page_text read the page; a password never shows.
    auto read = tool(a, "read_page", R"({"filter":"all"})");
    ASSERT_TRUE(read.ok) << read.text;
    EXPECT_NE(read.text.find("Form — " + url("/form")), std::string::npos) << read.text;
    EXPECT_NE(read.text.find("textbox \"Search here\""), std::string::npos) << read.text;
    EXPECT_NE(read.text.find("heading2 \"Prices\""), std::string::npos) << read.text;
    EXPECT_NE(read.text.find("text \"Ten apples cost a lot.\""), std::string::npos) << read.text;
    auto found = tool(a, "find", R"({"query":"press"})");
    ASSERT_TRUE(found.ok) << found.text;
    EXPECT_NE(found.text.find("button \"Press me\""), std::string::npos) << found.text;
    auto none = tool(a, "find", R"({"query":"Zebra"})");
    EXPECT_EQ(none.text, "Nothing on the page matches \"Zebra\"");
    auto page_text = tool(a, "get_page_text");
    EXPECT_EQ(page_text.text.substr(0, page_text.text.find("\n\n")), "Form\n" + url("/form"));

    // click by ref: the button's own counter shows the press arrived.
    auto ref = found.text.substr(0, found.text.find(' '));
    auto clicked = tool(a, "click", R"({"ref":")" + ref + R"("})");
    ASSERT_TRUE(clicked.ok) << clicked.text;
    EXPECT_EQ(clicked.text.rfind("Clicked " + ref + " button \"Press me\" (at ", 0), 0u) << clicked.text;
    EXPECT_TRUE(until([&] { return js_value(a, "window.pressed") == "1"; })) << js_value(a, "window.pressed");

    // type into the field, then press Enter: the form's value and its submission.
    auto typed = tool(a, "type", R"({"ref":")" + ref + R"(","text":"x"})");
    EXPECT_FALSE(typed.ok);
    auto field = tool(a, "find", R"({"query":"Search here"})");
    auto field_ref = field.text.substr(0, field.text.find(' '));
    typed = tool(a, "type", R"({"ref":")" + field_ref + R"(","text":"apples"})");
    ASSERT_TRUE(typed.ok) << typed.text;
    EXPECT_TRUE(js_becomes(a, "document.querySelector('[name=q]').value", "apples"));
    auto secret = tool(a, "type", R"({"ref":"ref_999","text":"x"})");
    EXPECT_EQ(secret.text, "no element ref_999 on the page (read the page again)");
    auto pressed = tool(a, "press_key", R"({"key":"Enter"})");
    ASSERT_TRUE(pressed.ok) << pressed.text;
    EXPECT_EQ(pressed.text.rfind("Pressed Enter on " + field_ref, 0), 0u) << pressed.text;
    EXPECT_TRUE(until([&] { return js_value(a, "document.title") == "Sent apples"; }));

    // click by point lands on the field: synthesised input focuses it.
    auto at_point = tool(a, "click", R"({"x":100,"y":15})");
    ASSERT_TRUE(at_point.ok) << at_point.text;
    EXPECT_EQ(
        at_point.text, "Clicked " + field_ref + " textbox \"Search here\" value=\"apples\" (at 100, 15)");
    EXPECT_TRUE(js_becomes(a, "document.activeElement.name", "q"));

    // javascript as an expression and as statements; an error passes through once.
    EXPECT_EQ(tool(a, "javascript", R"({"code":"1 + 1"})").text, "2");
    EXPECT_EQ(tool(a, "javascript", R"({"code":"var n = 20; return n + 1;"})").text, "21");
    EXPECT_EQ(tool(a, "javascript", R"J({"code":"window.runs = (window.runs||0) + 1; nosuch()"})J").text,
        "Can't find variable: nosuch");
    EXPECT_EQ(js_value(a, "window.runs"), "1"); // the failing code ran once, not again as statements
    EXPECT_EQ(tool(a, "javascript", R"({"code":"return ("})").text,
        "the code did not run: check it for syntax errors");
    EXPECT_EQ(tool(a, "javascript", R"J({"code":"Promise.resolve(1)"})J").text,
        "A promise (not awaited): return a value, or read it again later");

    // A page whose own script throws still answers.
    ASSERT_TRUE(navigate("/throws").ok);
    EXPECT_TRUE(js_becomes(a, "document.body.innerText.trim()", "Broken"));

    // The long page: scroll moves the window; the position read back.
    ASSERT_TRUE(navigate("/long").ok);
    auto scrolled = tool(a, "scroll", R"({"amount":1000})");
    ASSERT_TRUE(scrolled.ok) << scrolled.text;
    EXPECT_EQ(scrolled.text.rfind("Scrolled down; ", 0), 0u) << scrolled.text;
    EXPECT_TRUE(js_becomes(a, "scrollY", "1000"));
    auto end = tool(a, "find", R"({"query":"The end"})");
    auto end_ref = end.text.substr(0, end.text.find(' '));
    auto back = tool(a, "scroll", R"({"direction":"up","amount":500})");
    EXPECT_TRUE(js_becomes(a, "scrollY", "500")) << back.text;

    // history: back to the page before, answered after its load.
    auto went = tool(a, "history", R"({"action":"back"})");
    ASSERT_TRUE(went.ok) << went.text;
    EXPECT_EQ(went.text.rfind("Opened \"Throws\"", 0), 0u) << went.text;

    // The drag target: native pointer events along the path drop the box.
    ASSERT_TRUE(navigate("/drag").ok);
    auto dragged = tool(a, "drag", R"({"from":[60,60],"to":[340,240]})");
    ASSERT_TRUE(dragged.ok) << dragged.text;
    EXPECT_EQ(dragged.text, "Dragged from 60, 60 through 2 points to 340, 240");
    EXPECT_TRUE(js_becomes(a, "dst.textContent", "dropped after moves"));

    // A synthesised Ctrl+K stays with the page; a real one typed into the page opens the palette.
    // (The page has the keyboard after the click above.)
    ASSERT_TRUE(tool(a, "click", R"({"x":200,"y":400})").ok);
    EXPECT_TRUE(js_becomes(a, "document.hasFocus()", "true"));
    // press_key's keys are the page's own events; a real key from the X server is the user's.
    ASSERT_TRUE(test_support::press_keys(a, "ctrl+k"));
    EXPECT_TRUE(until([&] { return a.at("/palette/open") == Value(true); })) << js_value(a, "keys");

    // resize: a fixed size, then the pane again; the screenshot is the CSS viewport's size.
    ASSERT_TRUE(test_support::press_keys(a, "Escape"));
    ASSERT_TRUE(until([&] { return a.at("/palette/open") == Value(false); }));
    auto sized = tool(a, "resize", R"({"width":1280,"height":800})");
    ASSERT_TRUE(sized.ok) << sized.text;
    EXPECT_EQ(sized.text.rfind("The page is now 1280 × 800 CSS pixels", 0), 0u) << sized.text;
    auto shot = tool(a, "screenshot");
    ASSERT_TRUE(shot.ok) << shot.text;
    EXPECT_EQ(shot.text,
        "The built-in browser: Drag — " + url("/drag")
            + ". Its pixels are CSS pixels: click at the x, y you see.");
    // The picture is the page's own viewport in CSS pixels (the view's whole device pixels may
    // leave it a pixel short of the size asked for).
    auto fixed = png_size(shot.image);
    ASSERT_TRUE(fixed);
    EXPECT_EQ("[" + std::to_string(fixed->first) + "," + std::to_string(fixed->second) + "]",
        js_value(a, "[innerWidth, innerHeight]"));
    EXPECT_EQ(fixed->first, 1280u);
    EXPECT_NEAR(double(fixed->second), 800.0, 1.0);
    EXPECT_EQ(tool(a, "resize", R"({"preset":"FIT"})").text, "The page fits the pane again.");
    shot = tool(a, "screenshot");
    auto css = js_value(a, "[innerWidth, innerHeight]");
    auto size = png_size(shot.image);
    ASSERT_TRUE(size);
    EXPECT_EQ("[" + std::to_string(size->first) + "," + std::to_string(size->second) + "]", css);
}

// The window as a PNG in $QVX_SHOTS (else /tmp), to look at.
void save_png(pid_t pid, std::string const& name)
{
    if (auto window = webview::linux_::find_parent(long(pid)))
        test_support::save_window_png(std::uint64_t(*window), name);
}

// The page processes of the program: WebKit's web processes among its descendants.
std::vector<pid_t> web_processes(pid_t app)
{
    std::map<pid_t, pid_t> parent;
    std::vector<pid_t> web;
    for (auto const& p : test_support::processes()) {
        if (p.state == 'Z')
            continue;
        parent[p.pid] = p.ppid;
        auto text = test_support::proc_file("/proc/" + std::to_string(p.pid) + "/cmdline");
        if (text.find("WebKitWebProcess") != std::string::npos)
            web.push_back(p.pid);
    }
    std::erase_if(web, [&](pid_t p) {
        for (int depth = 0; depth < 8 && p > 1; ++depth) {
            p = parent.contains(p) ? parent[p] : 0;
            if (p == app)
                return false;
        }
        return true;
    });
    return web;
}

// The page engine's processes of the program (page, network and the rest) among its descendants.
std::vector<pid_t> engine_processes(pid_t app)
{
    std::map<pid_t, pid_t> parent;
    std::vector<pid_t> found;
    for (auto const& p : test_support::processes()) {
        if (p.state == 'Z')
            continue;
        parent[p.pid] = p.ppid;
        auto text = test_support::proc_file("/proc/" + std::to_string(p.pid) + "/cmdline");
        if (text.find("/WebKit") != std::string::npos || text.starts_with("WebKit"))
            found.push_back(p.pid);
    }
    std::erase_if(found, [&](pid_t p) {
        for (int depth = 0; depth < 8 && p > 1; ++depth) {
            p = parent.contains(p) ? parent[p] : 0;
            if (p == app)
                return false;
        }
        return true;
    });
    return found;
}

// Still running: there, and not a zombie left for its parent to reap.
bool running(pid_t pid)
{
    auto stat = test_support::proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

TEST_F(BrowserToolsTest, FailedLoadsAndPagesThatNeverAnswer)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();

    // Loads that cannot be done answer why: a port WebKit does not allow, a redirect to a file.
    auto port_one = tool(a, "navigate", R"({"url":"http://127.0.0.1:1/"})");
    EXPECT_FALSE(port_one.ok);
    EXPECT_EQ(
        port_one.text, "Cannot load http://127.0.0.1:1/: the built-in browser does not load this address");
    EXPECT_EQ(a.text_at("/browser/url"), "http://127.0.0.1:1/");
    auto slow = std::chrono::seconds(50);
    auto to_file = tool(a, "navigate", R"({"url":")" + url("/to-file") + R"("})", slow);
    EXPECT_FALSE(to_file.ok);
    EXPECT_EQ(to_file.text, "Cannot load " + url("/to-file") + ": the load stopped before a page came");

    // An address typed into the pane that cannot load: the tab keeps it and says why.
    ASSERT_TRUE(test_support::click(a, "browser-url"));
    // The keys go where the focus is: typed once the field holds it, as a user looks first.
    ASSERT_TRUE(until([&] { return a.text_at("/focus/id") == "browser-url"; })) << a.text_at("/focus/id");
    ASSERT_TRUE(test_support::press_keys(a, "ctrl+a"));
    ASSERT_TRUE(test_support::type_text(a, "127.0.0.1:1/nothing"));
    ASSERT_TRUE(test_support::press_keys(a, "Return"));
    // The load before failed too: its error is not yet this one's.
    std::string const refused
        = "Cannot load http://127.0.0.1:1/nothing: the built-in browser does not load this address";
    EXPECT_TRUE(until([&] {
        return a.text_at("/browser/status") == "error" && a.text_at("/browser/message") == refused
            && a.text_at("/browser/url") == "http://127.0.0.1:1/nothing"
            && a.text_at("/browserTabs/0/title") == "127.0.0.1:1";
    })) << a.text_at("/browser/status");
    EXPECT_EQ(a.text_at("/browser/url"), "http://127.0.0.1:1/nothing");
    EXPECT_EQ(a.text_at("/browser/message"), refused);
    EXPECT_EQ(a.text_at("/browserTabs/0/title"), "127.0.0.1:1");
    EXPECT_FALSE(test_support::bounds_of(a, "browser-stuck-reload").has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the frame on screen, for the picture
    save_png(a.pid, "browser-cannot-load.png");
    ASSERT_TRUE(navigate("/form").ok);

    // A script that never ends: the call fails with why, and the pane offers a reload, which
    // brings the page back in a new process.
    auto before = web_processes(a.pid).size();
    auto looped = tool(a, "javascript", R"({"code":"while (true) {}"})", slow);
    EXPECT_FALSE(looped.ok);
    EXPECT_EQ(looped.text.rfind("the page did not answer within 10 s", 0), 0u) << looped.text;
    EXPECT_TRUE(until([&] { return test_support::bounds_of(a, "browser-stuck-reload").has_value(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    save_png(a.pid, "browser-not-answering.png");
    auto reloaded = tool(a, "history", R"({"action":"reload"})", slow);
    ASSERT_TRUE(reloaded.ok) << reloaded.text;
    EXPECT_EQ(js_value(a, "1 + 1"), "2");
    EXPECT_TRUE(until([&] { return !test_support::bounds_of(a, "browser-stuck-reload").has_value(); }));
    EXPECT_TRUE(until([&] { return web_processes(a.pid).size() == before; })) << web_processes(a.pid).size();

    // A tab whose page never answers again: closing it ends its process.
    auto opened = tool(a, "tabs", R"({"action":"new","url":")" + url("/form") + R"("})");
    ASSERT_TRUE(opened.ok) << opened.text;
    EXPECT_TRUE(until([&] { return web_processes(a.pid).size() == before + 1; }))
        << web_processes(a.pid).size();
    auto id = base::json::write(a.at("/browserTabs/1/id"));
    EXPECT_FALSE(tool(a, "javascript", R"({"code":"while (true) {}"})", slow).ok);
    auto closed = tool(a, "tabs", R"({"action":"close","id":)" + id + "}");
    ASSERT_TRUE(closed.ok) << closed.text;
    EXPECT_TRUE(until([&] { return web_processes(a.pid).size() == before; }, std::chrono::seconds(10)))
        << web_processes(a.pid).size();
}

// What the page says while an address is typed (here its title) leaves the typed text alone, past
// the frame after it: the address submitted is the one typed.
TEST_F(BrowserToolsTest, AnAddressBeingTypedOutlivesThePagesNews)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    ASSERT_TRUE(test_support::click(a, "browser-url"));
    ASSERT_TRUE(until([&] { return a.text_at("/focus/id") == "browser-url"; })) << a.text_at("/focus/id");
    ASSERT_TRUE(test_support::press_keys(a, "ctrl+a"));
    ASSERT_TRUE(test_support::type_text(a, "127.0.0.1:1/no"));
    auto renamed = tool(a, "javascript", R"({"code":"document.title = 'Renamed'"})");
    ASSERT_TRUE(renamed.ok) << renamed.text;
    ASSERT_TRUE(until([&] { return a.text_at("/browser/title") == "Renamed"; }))
        << a.text_at("/browser/title");
    // The frame after it, or a quiet moment when nothing is drawn.
    auto frames = a.window_at("/frames");
    until([&] { return a.window_at("/frames") != frames; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(test_support::type_text(a, "thing"));
    ASSERT_TRUE(test_support::press_keys(a, "Return"));
    EXPECT_TRUE(until([&] { return a.text_at("/browser/url") == "http://127.0.0.1:1/nothing"; }))
        << a.text_at("/browser/url");
    EXPECT_EQ(a.text_at("/focus/id"), "browser-url");
}

TEST_F(BrowserToolsTest, SynthesisedCtrlKStaysWithThePage)
{
    start();
    auto& a = *app;
    auto opened = navigate("/drag");
    ASSERT_TRUE(opened.ok) << opened.text << a.log();
    ASSERT_TRUE(tool(a, "click", R"({"x":200,"y":400})").ok);
    // The page's key through the page script, and no palette.
    auto pressed = tool(a, "press_key", R"({"key":"k"})");
    ASSERT_TRUE(pressed.ok) << pressed.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(a.at("/palette/open"), Value(false));
}

TEST_F(BrowserToolsTest, Refusals)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    auto own = base::json::write(a.at("/browserTabs/0/id"));
    struct Case {
        char const* what;
        std::string name, args, error;
    };
    std::vector<Case> const cases = {
        { "navigate without a url", "navigate", "{}", "navigate needs a url" },
        { "a refused scheme", "navigate", R"({"url":"file:///etc/passwd"})",
            "only http and https pages can be shown, not file:" },
        { "close without an id", "tabs", R"({"action":"close"})", "close needs a tab id (list them first)" },
        { "select without an id", "tabs", R"({"action":"select"})",
            "select needs a tab id (list them first)" },
        { "a tab of no one", "tabs", R"({"action":"select","id":4242})",
            "no tab 4242 in this session (list them first)" },
        { "no tab in another session", "tabs",
            R"({"action":"close","id":)" + own + R"(,"_session":"ses_other"})",
            "no tab " + own + " in this session (list them first)" },
        { "no page in a session without tabs", "history", R"({"_session":"ses_other"})",
            "no page is open in the built-in browser: navigate to one first" },
        { "no page for a script", "read_page", R"({"_session":"ses_third"})",
            "no page is open in the built-in browser: navigate to one first" },
        { "resize with an unknown preset", "resize", R"({"preset":"watch"})",
            "no size watch: phone, tablet, laptop, desktop or fit" },
        { "resize out of range", "resize", R"({"width":99,"height":500})",
            "resize takes a preset (phone, tablet, laptop, desktop, fit) or width and height (100 to 10000 "
            "CSS "
            "pixels)" },
        { "click without a ref or a point", "click", "{}",
            "click needs a ref (from read_page or find), or x and y (CSS pixels from the page's top-left; "
            "also "
            "accepted as coordinate: [x, y])" },
        { "drag with one point", "drag", R"({"points":[[1,2]],"from":[0,0],"to":[5,5]})",
            "drag needs points [[x, y], …], or from and to (each [x, y])" },
        { "click_at without a point", "click_at", "{}",
            "drag needs points [[x, y], …], or from and to (each [x, y])" },
        { "an unknown tool", "fly", "{}", "no browser tool fly" },
    };
    for (auto const& c : cases) {
        auto got = tool(a, c.name, c.args);
        EXPECT_FALSE(got.ok) << c.what;
        EXPECT_EQ(got.text, c.error) << c.what;
        EXPECT_EQ(got.answers, 1) << c.what;
    }
    // The busy deferral's limit and the calls a closed tab or a closed window leave are in
    // app/browser/tools_test.cpp, where no page is ever made.
}

TEST_F(BrowserToolsTest, UnavailableWithoutWebViews)
{
    start({ "QVX_LINUX_WAYLAND=1" });
    auto got = tool(*app, "tabs");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.text, "the built-in browser is not available on this system");
    EXPECT_EQ(got.answers, 1);
}

TEST_F(BrowserToolsTest, TwoHundredCallsEachAnsweredOnce)
{
    start();
    auto& a = *app;
    // Frames are counted while the session in front runs a turn: it is held in one by a
    // permission card (the double asks before an edit).
    a.action("new_session");
    ASSERT_TRUE(until([&] { return !a.text_at("/activeSessionId").empty(); }));
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    a.action("set_setting", R"({"key":"frameTiming","value":true})");
    a.action("set_composer", R"({"text":"please edit the readme"})");
    a.action("send");
    EXPECT_TRUE(until([&] { return a.at("/pending/permission").is_object(); }, std::chrono::seconds(30)));
    int answered = 0, once = 0;
    char const* const calls[][2] = {
        { "find", R"({"query":"press"})" },
        { "read_page", "{}" },
        { "javascript", R"({"code":"document.title"})" },
        { "type", R"({"ref":"ref_1","text":"a"})" },
        { "scroll", R"({"amount":10})" },
        { "tabs", "{}" },
        { "click", R"({"x":50,"y":15})" },
        { "get_page_text", "{}" },
    };
    for (int i = 0; i < 200; ++i) {
        auto const& c = calls[i % std::size(calls)];
        auto got = tool(a, c[0], c[1]);
        answered += got.ok || !got.text.empty();
        once += got.answers == 1;
    }
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(once, 200);
    // Printed, never asserted: a loaded machine must not fail the test.
    std::printf("frames during 200 tool calls: %s, p95 %s ms\n",
        base::json::write(a.at("/perf/frames")).c_str(), base::json::write(a.at("/perf/frameP95Ms")).c_str());
}

}

namespace {

// A page's dialogs: shown in the pane and answered there; an agent's call that meets one, or is
// waiting when one opens, answers at once with it; the offer to reload a page that did not answer
// goes once its long script ends.
TEST_F(BrowserToolsTest, PageDialogsAreShownAnsweredAndSaidToTheAgent)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/dialogs").ok) << a.log();
    auto press = [&](std::string const& label) {
        auto found = tool(a, "find", R"({"query":")" + label + R"("})");
        auto ref = found.text.substr(0, found.text.find(' '));
        return tool(a, "click", R"({"ref":")" + ref + R"("})");
    };
    auto quick = [&](std::string const& code) {
        auto started = std::chrono::steady_clock::now();
        auto got = tool(a, "javascript", base::json::write(Value(base::json::Object { { "code", code } })),
            std::chrono::seconds(30));
        return std::pair { got, std::chrono::steady_clock::now() - started };
    };
    std::string const waits
        = "; its scripts wait until the user answers it in the browser pane (navigate, or "
          "history with the action reload, leaves it)";
    struct Case {
        std::string button, kind, message, answer, read, want;
    };
    std::vector<Case> const cases = {
        { "Alert me", "an alert", "Saved", "browser-dialog-ok", "window.after", "alert" },
        { "Confirm me", "a confirm dialog", "Delete it?", "browser-dialog-cancel", "window.said", "false" },
        { "Prompt me", "a prompt", "Your name?", "browser-dialog-text", "window.named", "Grace" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(press(c.button).ok);
        ASSERT_TRUE(until([&] { return test_support::bounds_of(a, "browser-dialog-ok").has_value(); }));
        auto [met, took] = quick("1 + 1");
        EXPECT_FALSE(met.ok);
        EXPECT_EQ(met.text, "the page shows " + c.kind + ": \"" + c.message + "\"" + waits);
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_EQ(met.answers, 1);
        EXPECT_EQ(test_support::label_of(a, "browser-dialog"), c.message);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        save_png(a.pid, "browser-dialog-" + c.read.substr(7) + ".png");
        if (c.answer == "browser-dialog-text") {
            ASSERT_TRUE(test_support::click(a, c.answer));
            ASSERT_TRUE(until([&] { return a.text_at("/focus/id") == c.answer; })) << a.text_at("/focus/id");
            ASSERT_TRUE(test_support::press_keys(a, "ctrl+a"));
            ASSERT_TRUE(test_support::type_text(a, "Grace"));
            ASSERT_TRUE(test_support::press_keys(a, "Return"));
        } else
            ASSERT_TRUE(test_support::click(a, c.answer));
        EXPECT_TRUE(until([&] { return !test_support::bounds_of(a, "browser-dialog").has_value(); }));
        EXPECT_TRUE(js_becomes(a, c.read, c.want));
    }

    // A call already waiting on the page when its dialog opens answers then.
    auto [waiting, took] = quick("alert('Right now'); 1");
    EXPECT_EQ(waiting.text, "the page shows an alert: \"Right now\"" + waits);
    EXPECT_LT(took, std::chrono::seconds(3));
    ASSERT_TRUE(test_support::click(a, "browser-dialog-ok"));
    EXPECT_TRUE(js_becomes(a, "2 + 2", "4"));

    // Leaving a page that asks first: the user says whether to leave.
    ASSERT_TRUE(tool(a, "click", R"({"x":300,"y":200})").ok);
    ASSERT_TRUE(tool(a, "javascript", R"({"code":"window.hold = true"})").ok);
    auto left = tool(a, "javascript", R"({"code":"location.href = '/form'; 0"})");
    EXPECT_TRUE(until([&] { return test_support::bounds_of(a, "browser-dialog-ok").has_value(); }))
        << left.text;
    EXPECT_EQ(test_support::label_of(a, "browser-dialog-ok"), "Leave");
    ASSERT_TRUE(test_support::click(a, "browser-dialog-ok"));
    EXPECT_TRUE(until([&] { return a.text_at("/browser/title") == "Form"; })) << a.text_at("/browser/title");

    // A script that runs past the time limit, then ends: the offer to reload goes with it.
    auto [slow, slow_took] = quick("var t = Date.now(); while (Date.now() - t < 13000) {} 1");
    EXPECT_EQ(slow.text.rfind("the page did not answer within 10 s", 0), 0u) << slow.text;
    EXPECT_TRUE(until([&] { return test_support::bounds_of(a, "browser-stuck-reload").has_value(); }));
    EXPECT_TRUE(until([&] { return !test_support::bounds_of(a, "browser-stuck-reload").has_value(); }));
    EXPECT_EQ(js_value(a, "3 + 3"), "6");
}

}

namespace {

// The processor time a process has used, in clock ticks (utime + stime of /proc/<pid>/stat).
long long cpu_ticks(pid_t pid)
{
    auto stat = test_support::proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(end + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return utime + stime;
}

// A session deleted while its page spins in a script: the tab goes, and its process with it.
TEST_F(BrowserToolsTest, ADeletedSessionEndsItsPagesProcesses)
{
    start();
    auto& a = *app;
    // A page of the window before the session: what the engine runs for every page is running.
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    a.action("new_session");
    ASSERT_TRUE(until([&] { return !a.text_at("/activeSessionId").empty(); })) << a.log();
    auto session = a.text_at("/activeSessionId");
    auto before = web_processes(a.pid);
    auto engine_before = engine_processes(a.pid);
    ASSERT_TRUE(navigate("/loop").ok) << a.log();
    std::vector<pid_t> added;
    ASSERT_TRUE(until([&] {
        added.clear();
        for (auto p : web_processes(a.pid))
            if (std::ranges::find(before, p) == before.end())
                added.push_back(p);
        return added.size() == 1;
    })) << added.size();
    // The page spins: its process takes a core.
    auto spun = cpu_ticks(added[0]);
    EXPECT_TRUE(until([&] { return cpu_ticks(added[0]) > spun + 50; })) << cpu_ticks(added[0]);

    // Its page and the rest of the engine's processes it brought (its network process).
    auto before_all = engine_processes(a.pid);
    a.action("delete_session", R"({"id":")" + session + R"("})");
    EXPECT_TRUE(until([&] { return a.text_at("/activeSessionId") != session; }));
    EXPECT_TRUE(until([&] { return cpu_ticks(added[0]) < 0; }, std::chrono::seconds(10)))
        << "the deleted session's page process " << added[0] << " still runs";
    for (auto p : before_all) {
        if (std::ranges::find(engine_before, p) != engine_before.end())
            continue;
        EXPECT_TRUE(until([&] { return !running(p); }, std::chrono::seconds(10)))
            << "the deleted session's engine process " << p << " still runs";
    }
    EXPECT_EQ(a.at("/browserTabs").is_array() ? a.at("/browserTabs").as_array().size() : 0u, 1u);
}

}

namespace {

// A port nothing listens on: bound, then closed.
int closed_port()
{
    test_support::RawServer gone([](test_support::Connection&, int) {});
    auto address = gone.base_url();
    return std::stoi(address.substr(address.rfind(':') + 1));
}

// The agent's calls answer at once where nothing can come (no page behind), wait for a new
// window's first load where one is coming, and a load that fails says the pane's reason.
TEST_F(BrowserToolsTest, QuickAndTrueAnswers)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    auto timed = [&](std::string const& name, std::string const& args) {
        auto started = std::chrono::steady_clock::now();
        auto got = tool(a, name, args, std::chrono::seconds(40));
        return std::pair { got, std::chrono::steady_clock::now() - started };
    };

    // Nothing behind the first page, nothing ahead of the last.
    auto [back, back_took] = timed("history", R"({"action":"back"})");
    EXPECT_FALSE(back.ok);
    EXPECT_EQ(back.text, "there is no page to go back to");
    EXPECT_LT(back_took, std::chrono::seconds(3));
    auto [ahead, ahead_took] = timed("history", R"({"action":"forward"})");
    EXPECT_EQ(ahead.text, "there is no page to go forward to");
    EXPECT_LT(ahead_took, std::chrono::seconds(3));

    // A load that fails: the agent hears the reason the pane shows.
    auto refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
    auto [failed, failed_took] = timed("navigate", R"({"url":")" + refused + R"("})");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(until([&] { return a.text_at("/browser/status") == "error"; }));
    EXPECT_EQ(failed.text, a.text_at("/browser/message"));
    EXPECT_EQ(failed.text.rfind("Cannot load " + refused + ": ", 0), 0u) << failed.text;
    EXPECT_EQ(failed.text.find("stopped before"), std::string::npos) << failed.text;

    // A link that opens a new tab: a call in its first moments waits for its page.
    ASSERT_TRUE(navigate("/opener").ok);
    auto link = tool(a, "find", R"({"query":"Open it"})");
    auto ref = link.text.substr(0, link.text.find(' '));
    ASSERT_TRUE(tool(a, "click", R"({"ref":")" + ref + R"("})").ok);
    ASSERT_TRUE(until([&] { return a.at("/browserTabs").as_array().size() == 2; }));
    auto early = tool(a, "javascript", R"({"code":"document.title + ' ' + location.pathname"})");
    EXPECT_TRUE(early.ok) << early.text;
    EXPECT_EQ(early.text, "Form /slow");
}

}

namespace {

// A process's own resident memory (no file behind it) in MB, from /proc/<pid>/status; 0 once it
// is gone.
long resident_mb(pid_t pid)
{
    auto status = test_support::proc_file("/proc/" + std::to_string(pid) + "/status");
    auto at = status.find("RssAnon:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 8) / 1024;
}

// A page that allocates without end passes its memory limit: its process is ended soon after,
// the call that ran the script answers why at once, the pane says so and offers a reload, and
// the window answers throughout.
TEST_F(BrowserToolsTest, APageThatAllocatesWithoutEndIsEndedAtItsLimit)
{
    start({ "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
        "LIBGL_ALWAYS_SOFTWARE=1", "QVX_PAGE_MEMORY_MB=400" });
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    auto pages = web_processes(a.pid);
    ASSERT_FALSE(pages.empty());

    // Beside the call: the pages' memory and the window's answers, sampled.
    std::atomic<bool> done { false };
    long peak = 0;
    std::thread sampler([&] {
        while (!done) {
            for (auto p : pages)
                peak = std::max(peak, resident_mb(p));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto started = std::chrono::steady_clock::now();
    auto hog = tool(a, "javascript",
        R"J({"code":"window.keep = []; for (;;) keep.push(new Array(1 << 20).fill(1.5))"})J",
        std::chrono::seconds(40));
    auto took = std::chrono::steady_clock::now() - started;
    done = true;
    sampler.join();
    // The window, right after: its answer's time.
    auto asked = std::chrono::steady_clock::now();
    auto state = a.state();
    auto answer_ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    std::printf("allocating page: limit 400 MB, peak own resident memory %ld MB, ended after %.1f s, the "
                "window answered in "
                "%.0f ms\n",
        peak, std::chrono::duration<double>(took).count(), answer_ms);
    EXPECT_TRUE(state.is_object());
    EXPECT_FALSE(hog.ok);
    EXPECT_EQ(hog.text,
        "the page used more memory than a page may (400 MB) and was ended; reload it (history with "
        "the action reload)");
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_LT(peak, 400 + 400 / 2) << "well past the limit before it was ended";
    EXPECT_TRUE(until([&] {
        return std::ranges::none_of(pages, [](pid_t p) { return resident_mb(p) > 0; });
    })) << "the page's process lives on";

    // Told in the pane, and the calls that follow say it at once, until the page is reloaded.
    EXPECT_EQ(a.text_at("/browser/status"), "error");
    EXPECT_EQ(a.text_at("/browser/message"), hog.text);
    EXPECT_EQ(tool(a, "read_page").text, hog.text);
    ASSERT_TRUE(until([&] { return test_support::bounds_of(a, "browser-ended-reload").has_value(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    save_png(a.pid, "browser-page-ended.png");
    ASSERT_TRUE(test_support::click(a, "browser-ended-reload"));
    EXPECT_TRUE(until([&] { return a.text_at("/browser/status") == "loaded"; }))
        << a.text_at("/browser/status");
    EXPECT_TRUE(js_becomes(a, "document.title", "Form"));
    EXPECT_FALSE(test_support::bounds_of(a, "browser-ended-reload").has_value());
}
}

namespace {

// Pages that load themselves again and again: each navigate is answered by the page it asked for,
// never by the page's own load before it, nor stopped by it.
TEST_F(BrowserToolsTest, EachNavigateIsAnsweredByItsOwnLoad)
{
    start();
    auto& a = *app;
    auto first = navigate("/self/nav");
    ASSERT_TRUE(first.ok) << first.text << a.log();
    // The page reloads itself: its own loads come and go while the next navigates are asked.
    auto loads = [&] { return js_value(a, "performance.timeOrigin"); };
    auto origin = loads();
    ASSERT_TRUE(until([&] { return loads() != origin; })) << origin;
    struct Case {
        std::string path, title;
    };
    for (auto const& c : std::vector<Case> {
             { "/self/slow", "Slow" }, { "/self/colors", "Colors" }, { "/self/plain", "Plain" } }) {
        auto got = navigate(c.path);
        EXPECT_TRUE(got.ok) << c.path << ": " << got.text;
        EXPECT_EQ(got.text,
            "Opened \"" + c.title + "\" — " + url(c.path) + "\nRead it with get_page_text or read_page.");
        EXPECT_EQ(got.answers, 1);
    }
}

}

namespace {

// A page's dialog of ten megabytes: the bar shows a few lines of it with the buttons in view, the
// agent hears its start, Escape answers it before the pane closes; and navigate, reload and closing
// the tab leave a page that waits on a dialog, saying so.
TEST_F(BrowserToolsTest, APagesDialogNeitherTakesThePaneNorHoldsTheAgent)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    auto big
        = tool(a, "javascript", R"({"code":"alert('word '.repeat(2000000)); 1"})", std::chrono::seconds(30));
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(big.text.rfind("the page shows an alert: \"word word ", 0), 0u) << big.text.substr(0, 200);
    EXPECT_LT(big.text.size(), 600u);
    EXPECT_NE(big.text.find("\u2026\""), std::string::npos) << big.text.substr(0, 600);
    ASSERT_TRUE(until([&] { return test_support::bounds_of(a, "browser-dialog-ok").has_value(); }));
    auto bar = test_support::bounds_of(a, "browser-dialog");
    auto ok = test_support::bounds_of(a, "browser-dialog-ok");
    auto pane = test_support::bounds_of(a, "browser-pane");
    ASSERT_TRUE(bar && ok && pane);
    EXPECT_LT((*bar)[3], 300) << "the bar is " << (*bar)[3] << " px high";
    EXPECT_LT((*ok)[1] + (*ok)[3], (*pane)[1] + (*pane)[3]) << "OK is out of the pane";
    EXPECT_LT(test_support::label_of(a, "browser-dialog").size(), 10000u);
    // Another call on the page hears the same start.
    EXPECT_EQ(tool(a, "find", R"({"query":"x"})").text, big.text);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    save_png(a.pid, "browser-dialog-long.png");

    // Escape answers the dialog; the pane stays.
    ASSERT_TRUE(test_support::press_keys(a, "Escape"));
    EXPECT_TRUE(until([&] { return !test_support::bounds_of(a, "browser-dialog").has_value(); }));
    EXPECT_EQ(a.text_at("/panes/right"), "browser");
    EXPECT_TRUE(js_becomes(a, "1 + 1", "2"));

    // A dialog up: navigate leaves it, and says so.
    ASSERT_TRUE(tool(a, "javascript", R"({"code":"setTimeout(() => alert('Stay'), 0); 1"})").ok);
    ASSERT_TRUE(until([&] { return test_support::bounds_of(a, "browser-dialog-ok").has_value(); }));
    auto left = navigate("/long");
    ASSERT_TRUE(left.ok) << left.text;
    EXPECT_EQ(left.text,
        "Dismissed an alert of the page: \"Stay\"\nOpened \"Long\" — " + url("/long")
            + "\nRead it with get_page_text or read_page.");

    // A page that alerts as it loads: the agent is told, then reload and navigate leave it.
    auto alerting = navigate("/alerting");
    EXPECT_EQ(alerting.text.rfind("the page shows an alert: \"Hello from the page\"", 0), 0u)
        << alerting.text;
    auto reloaded = tool(a, "history", R"({"action":"reload"})", std::chrono::seconds(30));
    EXPECT_EQ(reloaded.text.rfind("Dismissed an alert of the page: \"Hello from the page\"\n", 0), 0u)
        << reloaded.text;
    ASSERT_TRUE(until([&] { return test_support::bounds_of(a, "browser-dialog-ok").has_value(); }));
    auto away = navigate("/form");
    ASSERT_TRUE(away.ok) << away.text;
    EXPECT_EQ(
        away.text.rfind("Dismissed an alert of the page: \"Hello from the page\"\nOpened \"Form\"", 0), 0u)
        << away.text;
    EXPECT_FALSE(test_support::bounds_of(a, "browser-dialog").has_value());

    // Closing a tab whose page waits on a dialog.
    auto opened = tool(
        a, "tabs", R"({"action":"new","url":")" + url("/alerting") + R"("})", std::chrono::seconds(30));
    ASSERT_TRUE(until([&] { return test_support::bounds_of(a, "browser-dialog-ok").has_value(); }))
        << opened.text;
    auto id = base::json::write(a.at("/browserTabs/1/id"));
    auto closed = tool(a, "tabs", R"({"action":"close","id":)" + id + "}");
    ASSERT_TRUE(closed.ok) << closed.text;
    EXPECT_EQ(closed.text.rfind("Dismissed an alert of the page: \"Hello from the page\"\n", 0), 0u)
        << closed.text;
}

}

namespace {

// A page spinning in a script, then the window ends: by a signal it catches, it ends the engine's
// processes first; killed outright, the next start ends what it left.
TEST_F(BrowserToolsTest, PageProcessesEndWithTheWindow)
{
    for (int sig : { SIGTERM, SIGKILL }) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
        start();
        auto& a = *app;
        ASSERT_TRUE(navigate("/loop").ok) << a.log();
        std::vector<pid_t> engine;
        ASSERT_TRUE(until([&] {
            engine = engine_processes(a.pid);
            return web_processes(a.pid).size() == 1 && engine.size() >= 2;
        })) << engine.size();
        auto page = web_processes(a.pid)[0];
        auto spun = cpu_ticks(page);
        ASSERT_TRUE(until([&] { return cpu_ticks(page) > spun + 50; })) << "the page does not spin";
        if (sig == SIGKILL) {
            // The window's record names them before it is killed.
            auto record = webview::linux_::records_folder() / (std::to_string(a.pid) + ".pages");
            ASSERT_TRUE(until([&] {
                return test_support::proc_file(record.native()).find(std::to_string(page) + " ")
                    != std::string::npos;
            })) << record;
        }
        ::kill(a.pid, sig);
        ASSERT_TRUE(a.exit_code().has_value());
        if (sig == SIGKILL) {
            // Killed outright, the window could do nothing: what it left is the next start's to end
            // (a page may also end by itself once it sees its window gone, sooner on a busy machine).
            app.reset();
            start();
        }
        for (auto p : engine)
            EXPECT_TRUE(until([&] { return !running(p); }, std::chrono::seconds(10)))
                << "the engine's process " << p << " outlived the window";
        app.reset();
        server.reset();
    }
}

}

namespace {

// The agent's find, page text and click reach into a frame of the same origin.
TEST_F(BrowserToolsTest, FindAndPageTextSeeFramesOfTheSameOrigin)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/framed").ok) << a.log();
    ASSERT_TRUE(js_becomes(a, "document.querySelector('iframe').contentDocument.readyState", "complete"));
    auto text = tool(a, "get_page_text");
    EXPECT_NE(text.text.find("Outer words"), std::string::npos) << text.text;
    EXPECT_NE(text.text.find("Inner words"), std::string::npos) << text.text;
    auto found = tool(a, "find", R"({"query":"Inside"})");
    ASSERT_NE(found.text.find("button \"Inside button\""), std::string::npos) << found.text;
    auto ref = found.text.substr(0, found.text.find(' '));
    auto clicked = tool(a, "click", R"({"ref":")" + ref + R"("})");
    ASSERT_TRUE(clicked.ok) << clicked.text;
    EXPECT_TRUE(js_becomes(a, "window.pressed", "1")) << clicked.text;
    EXPECT_NE(tool(a, "read_page").text.find("button \"Inside button\""), std::string::npos);
}

}

namespace {

// A strip of more tabs than the pane holds: the front tab is scrolled into view, a new one at the
// end and an early one the agent selects.
TEST_F(BrowserToolsTest, TheTabStripShowsTheFrontTab)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    auto first = base::json::write(a.at("/browserTabs/0/id"));
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(tool(a, "tabs", R"({"action":"new"})").ok);
    auto in_view = [&](std::string const& id) {
        auto tab = test_support::bounds_of(a, "browser-tab-" + id);
        auto strip = test_support::bounds_of(a, "browser-tabs");
        return tab && strip && (*tab)[0] >= (*strip)[0] - 1
            && (*tab)[0] + (*tab)[2] <= (*strip)[0] + (*strip)[2] + 1;
    };
    auto last = [&] {
        auto tabs = a.at("/browserTabs");
        if (!tabs.is_array() || tabs.as_array().empty())
            return std::string("?");
        return base::json::write(tabs.as_array().back().as_object().at("id"));
    };
    EXPECT_TRUE(until([&] { return in_view(last()); })) << "the new tab at the end is out of view";
    EXPECT_FALSE(in_view(first));
    ASSERT_TRUE(tool(a, "tabs", R"({"action":"select","id":)" + first + "}").ok);
    EXPECT_TRUE(until([&] { return in_view(first); })) << "the selected first tab is out of view";
}

}

namespace {

// A file to download: the load fails saying so, to the agent and in the pane.
TEST_F(BrowserToolsTest, AFileToDownloadIsSaidNotSilentlyDropped)
{
    start();
    auto& a = *app;
    ASSERT_TRUE(navigate("/form").ok) << a.log();
    auto got = navigate("/file.zip");
    EXPECT_FALSE(got.ok);
    std::string const said = "Cannot load " + url("/file.zip")
        + ": it is a file to download (application/zip), which the built-in browser does not save; open it "
          "in "
          "your browser to save it";
    EXPECT_EQ(got.text, said);
    EXPECT_TRUE(until([&] { return a.text_at("/browser/message") == said; }))
        << a.text_at("/browser/message");
    EXPECT_EQ(a.text_at("/browser/status"), "error");
    EXPECT_TRUE(navigate("/form").ok);
}

}
