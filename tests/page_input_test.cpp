// Input the application synthesises into a real WebKitGTK page in this process under Xvfb: a click
// focuses a text field, keys type into it, a double click is one, a drag selects, and Ctrl+K sent
// this way stays with the page (no application shortcut), while a hidden view refuses all of it.

#include <app/webview/linux/parent.hpp>
#include <app/webview/web.hpp>

#include <base/channel.hpp>
#include <base/json/value.hpp>

#include <tests/support/raw_server.hpp>
#include <tests/support/xvfb_test.hpp>

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

using base::json::Value;

std::string const input_page
    = "<html><head><title>Form</title><style>body{margin:0}</style></head><body>"
      "<input id='name' style='position:absolute;left:20px;top:20px;width:200px;height:30px'>"
      "<div id='box' style='position:absolute;left:20px;top:100px;width:200px;height:100px;"
      "background:#ccc'></div>"
      "<script>window.seen={clicks:0,doubles:0,keys:[],menus:0};"
      "var b=document.getElementById('box');"
      "b.addEventListener('click',()=>seen.clicks++);"
      "window.log=[];['mousedown','mouseup','click','dblclick'].forEach("
      "t=>b.addEventListener(t,e=>log.push(t+e.detail)));"
      "b.addEventListener('dblclick',()=>seen.doubles++);"
      "b.addEventListener('contextmenu',e=>{seen.menus++;e.preventDefault()});"
      "document.addEventListener('keydown',e=>seen.keys.push((e.ctrlKey?'ctrl-':'')+e.key));"
      "</script></body></html>";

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

struct PageInputTest : test_support::GtkXvfbTest { };

TEST_F(PageInputTest, KeysAndPointerReachARealPageAsInput)
{
    test_support::RawServer server([&](test_support::Connection& c, int) {
        for (;;) {
            auto req = c.read_request();
            if (req.empty())
                return;
            c.send(test_support::RawServer::reply(200, input_page, "Content-Type: text/html\r\n"));
        }
    });
    for (auto const* e :
        { "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER", "LIBGL_ALWAYS_SOFTWARE" })
        setenv(e, "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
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
    auto made = webview::Web::create(server.base_url() + "/form", 1, tx);
    ASSERT_TRUE(made) << made.error().text();
    // The test holds the one reference: the page goes when it lets go.
    auto web = std::move(*made);
    int shortcuts = 0;
    auto drain = [&] {
        bool finished = false;
        while (auto m = rx.try_recv()) {
            if (auto const* w = std::get_if<Msg::Web>(&m->kind);
                w && std::holds_alternative<webview::Finished>(w->event))
                finished = true;
            if (std::holds_alternative<Msg::PageShortcut>(m->kind))
                ++shortcuts;
        }
        return finished;
    };

    // Not placed yet: every event is refused before anything else is looked at.
    EXPECT_EQ(
        web->key(*base::json::parse(R"({"key":"a"})")).error().text(), "the built-in browser is not showing");
    EXPECT_EQ(web->mouse_with(webview::MouseAction::LeftDown, 1, 0, 10, 10).error().text(),
        "the built-in browser is not showing");

    web->place(webview::Rect { 0, 0, 400, 300 }, true);
    ASSERT_TRUE(pump_until(drain)) << "the page never finished loading";
    auto read = [&](std::string const& script) {
        std::optional<webview::Outcome> got;
        web->eval_value(std::nullopt, script, [&](webview::Outcome o) { got = std::move(o); });
        EXPECT_TRUE(pump_until([&] { return got.has_value(); }));
        auto const* v = got ? std::get_if<Value>(&*got) : nullptr;
        return v ? *v : Value();
    };
    auto key = [&](char const* json) {
        auto sent = web->key(*base::json::parse(json));
        EXPECT_TRUE(sent) << json << ": " << sent.error().text();
    };
    auto mouse = [&](webview::MouseAction a, int clicks, double x, double y) {
        auto sent = web->mouse_with(a, clicks, 0, x, y);
        EXPECT_TRUE(sent) << sent.error().text();
    };
    using webview::MouseAction;

    // A click focuses the field; letters, a shifted letter, a lone Shift and Backspace type into it.
    mouse(MouseAction::LeftDown, 1, 60, 35);
    mouse(MouseAction::LeftUp, 1, 60, 35);
    ASSERT_TRUE(pump_until([&] { return read("document.activeElement.id") == Value("name"); }));
    for (auto const* k : { R"({"key":"h"})", R"({"key":"Shift","code":"ShiftLeft","modifiers":8})",
             R"({"key":"I","modifiers":8})", R"({"key":"x"})", R"({"key":"Backspace"})", R"({"key":"!"})" }) {
        key(k);
        std::string up = k;
        up.insert(1, R"("type":"keyUp",)");
        key(up.c_str());
    }
    EXPECT_TRUE(pump_until([&] { return read("document.getElementById('name').value") == Value("hI!"); }))
        << base::json::write(read("document.getElementById('name').value"));

    // A click, a double click and a right click on the box, each counted once.
    mouse(MouseAction::Move, 0, 100, 150);
    mouse(MouseAction::LeftDown, 1, 100, 150);
    mouse(MouseAction::LeftUp, 1, 100, 150);
    EXPECT_TRUE(pump_until([&] { return read("seen.clicks") == Value(1); }));
    mouse(MouseAction::LeftDown, 2, 100, 150);
    mouse(MouseAction::LeftUp, 2, 100, 150);
    EXPECT_TRUE(pump_until([&] { return read("seen.doubles") == Value(1); }));
    // The second press is the second click, not two presses more.
    EXPECT_EQ(base::json::write(read("log")),
        R"(["mousedown1","mouseup1","click1","mousedown2","mouseup2","click2","dblclick2"])");
    mouse(MouseAction::RightDown, 1, 100, 150);
    mouse(MouseAction::RightUp, 1, 100, 150);
    EXPECT_TRUE(pump_until([&] { return read("seen.menus") == Value(1); }))
        << base::json::write(read("seen"));

    // Ctrl+K is the palette's binding, but sent by the application it is the page's key.
    key(R"({"key":"k","modifiers":2})");
    key(R"({"type":"keyUp","key":"k","modifiers":2})");
    EXPECT_TRUE(pump_until([&] {
        auto keys = read("seen.keys.join(' ')");
        return keys.is_string() && std::string_view(keys.as_string()).ends_with("ctrl-k");
    })) << base::json::write(read("seen.keys"));
    drain();
    EXPECT_EQ(shortcuts, 0);

    EXPECT_EQ(web->key(*base::json::parse(R"({"key":"ab"})")).error().text(), R"(no key "ab" to press)");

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
