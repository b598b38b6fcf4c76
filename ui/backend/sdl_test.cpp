// The SDL backend in a real window under an Xvfb the test starts itself: key text paired with its
// key-down whatever the modifiers or the wakes from other threads, the window's end, and clipboard
// reads from another program.

#include <ui/backend/desktop.hpp>
#include <ui/backend/sdl.hpp>
#include <ui/backend/x11_testing.hpp>
#include <ui/div.hpp>
#include <ui/input/keymap.hpp>
#include <ui/renderer.hpp>
#include <ui/testing.hpp>
#include <ui/text_input.hpp>
#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace {

using namespace ui;
using namespace ui::testing;
using namespace std::chrono_literals;

UI_ACTION(sdltest, OpenSettings);

// The app on the SDL platform of an Xvfb of its own.
struct RealApp {
    std::optional<Xvfb> xvfb;
    std::unique_ptr<App> app;
    std::string skip_reason;

    explicit RealApp(std::vector<std::string> programs = {})
    {
        auto display = RealDisplay::start(std::move(programs));
        if (display.xvfb)
            xvfb.emplace(std::move(*display.xvfb));
        skip_reason = display.skip_reason;
        if (display.platform)
            app = std::make_unique<App>(std::move(display.platform));
    }
    std::optional<std::string> problem() const
    {
        return skip_reason.empty() ? std::nullopt : std::optional(skip_reason);
    }
    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        auto r = run_program(*app, args);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->first, 0) << r->second;
    }
};

// A field inside a root whose context binds shortcuts.
struct Form {
    Entity<TextInput> input;
    int opened = 0;
    AnyElement render(ui::Window&, Context<Form>& cx)
    {
        auto weak = cx.weak_entity();
        return div()
            .size_full()
            .p(px(20))
            .key_context("Root")
            .on_action<OpenSettings>([weak](OpenSettings const&, ui::Window&, App& app) {
                (void)weak.update(app, [](Form& f, Context<Form>&) { ++f.opened; });
            })
            .child(ViewElement(view(input)));
    }
};

// Whether another thread floods the loop with wakes meanwhile, as a stream of posts does.
void shortcuts_do_not_also_type(bool wakes_flood)
{
    RealApp r({ "xdotool" });
    UI_X11_REQUIRE(r.problem());
    auto& app = *r.app;
    ASSERT_TRUE(app.keymap().bind_keys({
        { "ctrl-,", std::make_shared<OpenSettings>(), "Root" },
        { "ctrl-1", std::make_shared<OpenSettings>(), "Root" },
        { "cmd-k", std::make_shared<OpenSettings>(), "Root" },
    }));
    std::optional<Entity<Form>> form;
    auto opened = app.open_window({}, [&](ui::Window&, App& cx) {
        form = cx.new_entity<Form>([](Context<Form>& c) {
            return Form { c.app().new_entity<TextInput>([](Context<TextInput>& t) { return TextInput(t); }) };
        });
        return view(*form);
    });
    ASSERT_TRUE(opened) << opened.error().text();
    auto input = form->read(app).input;
    app.window()->focus(input.read(app).focus_handle());
    app.window()->take_x11_focus();
    app.run_until_parked();

    // Wakes by the hundred thousand, more than SDL's queue holds, before the keys and while they
    // come: none may push a key out of the queue or come between a key and its text.
    std::atomic<bool> done = false;
    std::atomic<bool> flooding = false;
    std::thread waker;
    struct Join {
        std::atomic<bool>& done;
        std::thread& t;
        ~Join()
        {
            done = true;
            if (t.joinable())
                t.join();
        }
    } join { done, waker };
    if (wakes_flood) {
        waker = std::thread([&] {
            for (long n = 0; !done; ++n) {
                app.platform().wake();
                if (n == 100'000)
                    flooding = true;
                if (n % 64 == 0)
                    std::this_thread::yield();
            }
        });
        auto bound = std::chrono::steady_clock::now() + 30s;
        while (!flooding && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(flooding);
    }
    for (char const* key : { "ctrl+comma", "ctrl+1", "super+k" })
        r.xdotool({ "key", "--clearmodifiers", key });
    // A plain key after them: once it has arrived, so has any text the shortcuts typed.
    r.xdotool({ "key", "--clearmodifiers", "a" });
    EXPECT_TRUE(run_until(app, [&] { return input.read(app).text() == "a" && form->read(app).opened == 3; }))
        << "text \"" << input.read(app).text() << "\", actions " << form->read(app).opened;
    app.run_until_parked();
    EXPECT_EQ(input.read(app).text(), "a");
    // Unbound, a key with ctrl types what the platform reports for it.
    r.xdotool({ "key", "--clearmodifiers", "ctrl+period" });
    EXPECT_TRUE(run_until(app, [&] { return input.read(app).text() == "a."; })) << input.read(app).text();
}

TEST(SdlWindow, ShortcutsWithCtrlOrSuperDoNotAlsoTypeTheirCharacter)
{
    shortcuts_do_not_also_type(false);
}

TEST(SdlWindow, KeysReachTheWindowWholeWhileOtherThreadsFloodItsLoopWithWakes)
{
    shortcuts_do_not_also_type(true);
}

// A button counting its clicks over the whole window.
struct ClickTarget {
    int clicks = 0;
    AnyElement render(ui::Window&, Context<ClickTarget>& cx)
    {
        auto weak = cx.weak_entity();
        return div()
            .id("target")
            .size_full()
            .bg(rgb(0x336699))
            .on_click([weak](ClickEvent const&, ui::Window&, App& app) {
                (void)weak.update(app, [](ClickTarget& t, Context<ClickTarget>&) { ++t.clicks; });
            });
    }
};

TEST(SdlWindow, AClickRightAfterTheWindowGainsTheFocusReachesItsElement)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    auto& app = *r.app;
    std::optional<Entity<ClickTarget>> target;
    auto opened = app.open_window({}, [&](ui::Window&, App& cx) {
        target = cx.new_entity<ClickTarget>([](Context<ClickTarget>&) { return ClickTarget {}; });
        return view(*target);
    });
    ASSERT_TRUE(opened) << opened.error().text();
    app.run_until_parked();
    auto xid = ::Window(app.window()->x11()->window_id());
    ::Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    XWarpPointer(dpy, None, xid, 0, 0, 0, 0, 40, 30);
    XSync(dpy, False);
    ASSERT_TRUE(run_until(app, [&] { return app.window()->mouse_position() == Point { 40, 30 }; }));

    // The window gains the keyboard focus (as a window manager gives it on a press, or the app at its
    // start) and a press follows at once: all of it is queued before the window reads any of it.
    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
    int root_x = 0, root_y = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 40, 30, &root_x, &root_y, &child);
    for (int type : { ButtonPress, ButtonRelease }) {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.display = dpy;
        e.xbutton.window = xid;
        e.xbutton.root = DefaultRootWindow(dpy);
        e.xbutton.time = CurrentTime;
        e.xbutton.x = 40;
        e.xbutton.y = 30;
        e.xbutton.x_root = root_x;
        e.xbutton.y_root = root_y;
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(dpy, xid, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    EXPECT_TRUE(run_until(
        app, [&] { return target->read(app).clicks == 1; }, 3s))
        << target->read(app).clicks;
}

// What the window shows is the frame the renderer draws, whole, as a raster of its own would hold it:
// the first frame, a frame that redraws one part, and the last frame again once another client has
// drawn over the window and it is exposed.
TEST(SdlWindow, TheWindowShowsEachFrameAsARasterOfItsOwnHoldsIt)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    auto& app = *r.app;
    Hsla card = white();
    auto opened = app.open_window({}, [&](ui::Window&, App& cx) {
        auto root = cx.new_entity<ui::testing::FnView>([&](Context<ui::testing::FnView>&) {
            return ui::testing::FnView { [&](ui::Window&, App&) -> AnyElement {
                return div()
                    .size_full()
                    .bg(rgb(0xf0f2f5))
                    .p(px(40))
                    .child(div()
                               .w(px(300))
                               .h(px(120))
                               .rounded(10)
                               .shadow({ BoxShadow { { 0, 4 }, 12, 0, hsla(0, 0, 0, 0.3f) } })
                               .bg(card));
            } };
        });
        return view(root);
    });
    ASSERT_TRUE(opened) << opened.error().text();
    auto& window = *app.window();
    auto xid = window.x11()->window_id();
    auto* dpy = static_cast<::Display*>(window.x11()->display());
    // The frame as a raster of its own: 0xRRGGBB at each device pixel.
    auto frame = [&] {
        CairoRenderer own;
        auto const& raster = own.draw(window.scene(), window.viewport_size(), window.scale_factor());
        std::vector<std::uint32_t> out;
        for (int y = 0; y < raster.height(); ++y)
            for (int x = 0; x < raster.width(); ++x) {
                auto const* p
                    = raster.data() + std::size_t(y) * std::size_t(raster.stride()) + std::size_t(x) * 4;
                out.push_back(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
            }
        return out;
    };
    auto shows = [&](std::vector<std::uint32_t> const& want) {
        XSync(dpy, False);
        auto shot = screenshot(xid);
        return shot && shot->pixels == want;
    };
    app.run_until_parked();
    auto first = frame();
    EXPECT_TRUE(run_until(app, [&] { return shows(first); }));

    card = rgb(0xdb2777);
    window.refresh();
    app.run_until_parked();
    auto [drawn, all] = window.platform_window().last_damage();
    EXPECT_LT(drawn * 3, all);
    auto second = frame();
    EXPECT_NE(first, second);
    EXPECT_TRUE(run_until(app, [&] { return shows(second); }));

    // Another client paints the window black; the server asks for its pixels again.
    auto paint_black = [&] {
        GC gc = XCreateGC(dpy, xid, 0, nullptr);
        XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
        XFillRectangle(dpy, xid, gc, 0, 0, 4000, 4000);
        XFreeGC(dpy, gc);
        XClearArea(dpy, xid, 0, 0, 0, 0, True);
        XFlush(dpy);
    };
    paint_black();
    EXPECT_TRUE(run_until(app, [&] { return shows(second); }));

    // A second on, the window's shared image takes over from the raster: it starts as the raster, so
    // the next frame is drawn in part and shows whole, an expose included.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    card = rgb(0x2563eb);
    window.refresh();
    app.run_until_parked();
    std::tie(drawn, all) = window.platform_window().last_damage();
    EXPECT_LT(drawn * 3, all);
    auto third = frame();
    EXPECT_TRUE(run_until(app, [&] { return shows(third); }));
    paint_black();
    EXPECT_TRUE(run_until(app, [&] { return shows(third); }));
}

TEST(SdlWindow, TheQuitHooksWaitAndTheClipboardOutliveTheClosedWindow)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    auto& app = *r.app;
    auto opened = app.open_window({}, [](ui::Window&, App& cx) {
        auto root = cx.new_entity<ui::testing::FnView>([](Context<ui::testing::FnView>&) {
            return ui::testing::FnView { [](ui::Window&, App&) -> AnyElement {
                return div().size_full().bg(rgb(0x336699));
            } };
        });
        return view(root);
    });
    ASSERT_TRUE(opened) << opened.error().text();
    app.write_clipboard("ours");
    bool hook_done = false;
    app.on_app_quit([&](App&) -> Task<void> {
        co_await timer(100ms);
        hook_done = true;
    });
    app.close_window();
    // Events for the window that is gone arrive while the hooks run; the clipboard is asked too.
    for (Uint8 kind : { SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SIZE_CHANGED }) {
        SDL_Event ev {};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = kind;
        SDL_PushEvent(&ev);
    }
    app.run_loop();
    EXPECT_TRUE(hook_done);
    EXPECT_FALSE(app.read_clipboard_item().text.has_value());
    app.write_clipboard("after");
}

// What the window manager reads before the map: the minimum size of the options, where the window
// was placed, its class. The display's scale is 1 here.
TEST(SdlWindow, TheWindowManagerIsToldTheMinimumSizeAndThePlace)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    auto& app = *r.app;
    WindowOptions options;
    options.min_size = { 700, 500 };
    options.app_id = "acme";
    auto opened = app.open_window(options, [](ui::Window&, App& cx) {
        auto root = cx.new_entity<ui::testing::FnView>([](Context<ui::testing::FnView>&) {
            return ui::testing::FnView { [](ui::Window&, App&) -> AnyElement { return div().size_full(); } };
        });
        return view(root);
    });
    ASSERT_TRUE(opened) << opened.error().text();
    auto* host = app.window()->x11();
    ASSERT_NE(host, nullptr);
    auto* dpy = static_cast<::Display*>(host->display());
    auto xid = ::Window(host->window_id());
    XSizeHints hints {};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(dpy, xid, &hints, &supplied), 0);
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 700);
    EXPECT_EQ(hints.min_height, 500);
    EXPECT_TRUE(hints.flags & USPosition);
    XWindowAttributes a {};
    ASSERT_NE(XGetWindowAttributes(dpy, xid, &a), 0);
    EXPECT_EQ(std::pair(a.width, a.height), std::pair(1280, 820));
    // No window manager here: the window stands where its hints say.
    EXPECT_EQ(std::pair(hints.x, hints.y), std::pair(a.x, a.y));
    XClassHint klass {};
    ASSERT_NE(XGetClassHint(dpy, xid, &klass), 0);
    EXPECT_STREQ(klass.res_name, "acme");
    EXPECT_STREQ(klass.res_class, "acme");
    XFree(klass.res_name);
    XFree(klass.res_class);
}

// The first size, at the display's scale, fits the work area of the screen (the screen less the
// panels its _NET_WORKAREA leaves out), centred in it; a size that fits at a scale of 1 stays as made,
// centred on the screen. The options' size is 1280x820.
TEST(SdlWindow, TheFirstSizeFitsTheScreensWorkAreaCentred)
{
    struct Case {
        char const* what;
        int screen_width, screen_height;
        char const* scale;
        std::optional<std::array<long, 4>> work_area; // x, y, width, height
        std::array<int, 4> expected; // x, y, width, height
    };
    Case const cases[] = {
        { "twice the size on a smaller screen, a panel along its top", 1600, 1000, "2",
            { { 0, 40, 1600, 960 } }, { 0, 40, 1600, 960 } },
        { "twice the size on a smaller screen, no panel", 1600, 1000, "2", std::nullopt,
            { 0, 0, 1600, 1000 } },
        { "twice the size on a screen it fits", 3000, 2000, "2", std::nullopt, { 220, 180, 2560, 1640 } },
        { "its size on a screen too small for it", 1024, 700, "1", std::nullopt, { 0, 0, 1024, 700 } },
        { "its size where it fits beside a panel", 1600, 1000, "1", { { 100, 0, 1500, 1000 } },
            { 160, 90, 1280, 820 } },
    };
    struct Restore {
        std::optional<std::string> was;
        ~Restore()
        {
            if (was)
                setenv("GDK_SCALE", was->c_str(), 1);
            else
                unsetenv("GDK_SCALE");
        }
    } restore { std::getenv("GDK_SCALE") ? std::optional<std::string>(std::getenv("GDK_SCALE"))
                                         : std::nullopt };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("GDK_SCALE", c.scale, 1);
        auto display = RealDisplay::start({}, RealDisplay::Server::own, c.screen_width, c.screen_height);
        UI_X11_REQUIRE(display.skip_reason.empty() ? std::nullopt : std::optional(display.skip_reason));
        if (c.work_area) {
            ::Display* panel = XOpenDisplay(nullptr);
            ASSERT_NE(panel, nullptr);
            long area[4] = { (*c.work_area)[0], (*c.work_area)[1], (*c.work_area)[2], (*c.work_area)[3] };
            XChangeProperty(panel, DefaultRootWindow(panel), XInternAtom(panel, "_NET_WORKAREA", False),
                XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
            XSync(panel, False);
            XCloseDisplay(panel);
        }
        App app(std::move(display.platform));
        WindowOptions options;
        options.min_size = { 700, 500 };
        auto opened = app.open_window(options, [](ui::Window&, App& cx) {
            auto root = cx.new_entity<ui::testing::FnView>([](Context<ui::testing::FnView>&) {
                return ui::testing::FnView { [](ui::Window&, App&) -> AnyElement {
                    return div().size_full();
                } };
            });
            return view(root);
        });
        ASSERT_TRUE(opened) << opened.error().text();
        auto* host = app.window()->x11();
        ASSERT_NE(host, nullptr);
        auto* dpy = static_cast<::Display*>(host->display());
        auto xid = ::Window(host->window_id());
        XWindowAttributes a {};
        ASSERT_NE(XGetWindowAttributes(dpy, xid, &a), 0);
        EXPECT_EQ((std::array { a.x, a.y, a.width, a.height }), c.expected);
        // The minimum never asks for more than the window was given.
        XSizeHints hints {};
        long supplied = 0;
        ASSERT_NE(XGetWMNormalHints(dpy, xid, &hints, &supplied), 0);
        EXPECT_LE(hints.min_width, a.width);
        EXPECT_LE(hints.min_height, a.height);
    }
}

// How an owner hands over what is large.
struct Incr {
    std::size_t chunk = 0; // 0: every offer in one property
    std::optional<long> hint; // the size announced, when not the real one
};

// Another program's selection on a connection of its own: the targets it offers, INCR transfers in
// chunks for what is larger than one, and a record of the targets asked for.
class SelectionOwner {
public:
    struct Offer {
        std::string target, type;
        std::vector<std::uint8_t> bytes;
    };
    SelectionOwner(std::vector<Offer> offers, Incr incr = {})
        : m_offers(std::move(offers))
        , m_incr(incr)
    {
        m_thread = std::thread([this] { run(); });
        while (!m_ready && !m_failed)
            std::this_thread::sleep_for(1ms);
    }
    ~SelectionOwner()
    {
        m_stop = true;
        m_thread.join();
    }
    bool ready() const { return m_ready; }
    std::vector<std::string> asked()
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    struct Transfer {
        ::Window requestor;
        Atom property, type;
        std::vector<std::uint8_t> const* bytes;
        std::size_t sent = 0;
        bool done = false;
    };

    // A reader may give up and destroy its window while a chunk is on its way to it.
    static int ignore_gone_requestor(::Display* dpy, XErrorEvent* e)
    {
        if (e->error_code == BadWindow || !previous_handler())
            return 0;
        return previous_handler()(dpy, e);
    }
    static XErrorHandler& previous_handler()
    {
        static XErrorHandler h = nullptr;
        return h;
    }

    void run()
    {
        // SDL sets a handler of its own at each start: put ours in front of whatever is there now.
        if (XErrorHandler now = XSetErrorHandler(ignore_gone_requestor); now != ignore_gone_requestor)
            previous_handler() = now;
        ::Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            m_failed = true;
            return;
        }
        auto atom = [&](std::string const& n) { return XInternAtom(dpy, n.c_str(), False); };
        ::Window own = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy, atom("CLIPBOARD"), own, CurrentTime);
        XSync(dpy, False);
        m_ready = XGetSelectionOwner(dpy, atom("CLIPBOARD")) == own;
        std::vector<Transfer> transfers;
        while (!m_stop) {
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == SelectionRequest)
                    answer(dpy, e.xselectionrequest, transfers);
                else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete)
                    for (auto& t : transfers)
                        if (!t.done && t.requestor == e.xproperty.window && t.property == e.xproperty.atom)
                            send_chunk(dpy, t);
            }
            std::this_thread::sleep_for(1ms);
        }
        XDestroyWindow(dpy, own);
        XCloseDisplay(dpy);
    }

    void answer(::Display* dpy, XSelectionRequestEvent const& r, std::vector<Transfer>& transfers)
    {
        char* name = XGetAtomName(dpy, r.target);
        std::string target = name ? name : "";
        if (name)
            XFree(name);
        {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(target);
        }
        Atom property = r.property;
        // A new request on a window and property ends whatever transfer went there before.
        std::erase_if(transfers,
            [&](Transfer const& t) { return t.requestor == r.requestor && t.property == r.property; });
        if (target == "TARGETS") {
            std::vector<long> atoms { long(XInternAtom(dpy, "TARGETS", False)) };
            for (auto const& o : m_offers)
                atoms.push_back(long(XInternAtom(dpy, o.target.c_str(), False)));
            XChangeProperty(dpy, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char const*>(atoms.data()), int(atoms.size()));
        } else if (auto it = std::find_if(
                       m_offers.begin(), m_offers.end(), [&](Offer const& o) { return o.target == target; });
                   it != m_offers.end()) {
            Atom type = XInternAtom(dpy, it->type.c_str(), False);
            if (m_incr.chunk && it->bytes.size() > m_incr.chunk) {
                XSelectInput(dpy, r.requestor, PropertyChangeMask);
                long size = m_incr.hint.value_or(long(it->bytes.size()));
                XChangeProperty(dpy, r.requestor, r.property, XInternAtom(dpy, "INCR", False), 32,
                    PropModeReplace, reinterpret_cast<unsigned char const*>(&size), 1);
                transfers.push_back({ r.requestor, r.property, type, &it->bytes });
            } else
                XChangeProperty(dpy, r.requestor, r.property, type, 8, PropModeReplace, it->bytes.data(),
                    int(it->bytes.size()));
        } else
            property = 0;
        XEvent n {};
        n.xselection.type = SelectionNotify;
        n.xselection.requestor = r.requestor;
        n.xselection.selection = r.selection;
        n.xselection.target = r.target;
        n.xselection.property = property;
        n.xselection.time = r.time;
        XSendEvent(dpy, r.requestor, False, NoEventMask, &n);
        XFlush(dpy);
    }

    // The next chunk once the reader deleted the last one; an empty one at the end.
    void send_chunk(::Display* dpy, Transfer& t)
    {
        std::size_t n = std::min(m_incr.chunk, t.bytes->size() - t.sent);
        XChangeProperty(
            dpy, t.requestor, t.property, t.type, 8, PropModeReplace, t.bytes->data() + t.sent, int(n));
        t.sent += n;
        t.done = n == 0;
        XFlush(dpy);
    }

    std::vector<Offer> m_offers;
    Incr m_incr;
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
    std::atomic<bool> m_ready = false, m_failed = false, m_stop = false;
    std::thread m_thread;
};

std::vector<std::uint8_t> bytes_of(std::string const& s)
{
    return { s.begin(), s.end() };
}

std::vector<std::uint8_t> noise(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    std::uint32_t seed = 7;
    for (auto& b : out) {
        seed = seed * 1103515245 + 12345;
        b = std::uint8_t(seed >> 24);
    }
    return out;
}

TEST(SdlClipboard, APasteOfTextAsksForTextOnly)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    auto opened = r.app->open_window({}, [](ui::Window&, App& cx) {
        auto root = cx.new_entity<ui::testing::FnView>([](Context<ui::testing::FnView>&) {
            return ui::testing::FnView { [](ui::Window&, App&) -> AnyElement { return div(); } };
        });
        return view(root);
    });
    ASSERT_TRUE(opened) << opened.error().text();
    auto png = noise(4000);
    SelectionOwner owner(
        { { "UTF8_STRING", "UTF8_STRING", bytes_of("caption") }, { "image/png", "image/png", png } });
    ASSERT_TRUE(owner.ready());
    EXPECT_EQ(r.app->read_clipboard(), "caption");
    auto asked = owner.asked();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "image/png"), 0) << ::testing::PrintToString(asked);
    auto item = r.app->read_clipboard_item();
    EXPECT_EQ(item.text, "caption");
    ASSERT_TRUE(item.picture);
    EXPECT_EQ(item.picture->bytes, png);
}

TEST(SdlClipboard, Latin1TextArrivesAsUtf8)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    SelectionOwner owner({ { "STRING", "STRING", bytes_of("caf\xE9 \xBD") } });
    ASSERT_TRUE(owner.ready());
    EXPECT_EQ(read_x11_clipboard(nullptr).text, "caf\xC3\xA9 \xC2\xBD");
}

// Another program's text may be any bytes; what a paste hands on is UTF-8 all the same, each ill-formed
// sequence (its longest well-formed prefix) one U+FFFD.
TEST(SdlClipboard, IllFormedTextArrivesRepaired)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    auto opened = r.app->open_window({}, [](ui::Window&, App& cx) {
        auto root = cx.new_entity<ui::testing::FnView>([](Context<ui::testing::FnView>&) {
            return ui::testing::FnView { [](ui::Window&, App&) -> AnyElement { return div(); } };
        });
        return view(root);
    });
    ASSERT_TRUE(opened) << opened.error().text();
    std::string const bad = "\xEF\xBF\xBD";
    struct Case {
        char const* what;
        std::string bytes, text;
    };
    Case const cases[] = {
        { "a lone continuation byte", "a\x80z", "a" + bad + "z" },
        { "a two-byte sequence cut short at the end", "ok\xC3", "ok" + bad },
        { "a three-byte sequence cut short", "a\xE2\x82z", "a" + bad + "z" },
        { "a four-byte sequence cut short", "\xF0\x9F\x98z", bad + "z" },
        { "an overlong slash", "\xC0\xAF", bad + bad },
        { "an overlong three-byte NUL", "\xE0\x80\x80", bad + bad + bad },
        { "an encoded surrogate", "\xED\xA0\x80", bad + bad + bad },
        { "past U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad },
        { "a byte that starts nothing", "\xFF\xFE", bad + bad },
        { "well-formed text around them", "\xC3\xA9\xFF\xF0\x9F\x98\x80",
            "\xC3\xA9" + bad + "\xF0\x9F\x98\x80" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        SelectionOwner owner({ { "UTF8_STRING", "UTF8_STRING", bytes_of(c.bytes) } });
        ASSERT_TRUE(owner.ready());
        EXPECT_EQ(r.app->read_clipboard(), c.text);
        EXPECT_EQ(r.app->read_clipboard_item().text, c.text);
    }
    // Our own entry is read back through SDL, and repaired the same way.
    r.app->write_clipboard("a\x80z");
    EXPECT_EQ(r.app->read_clipboard(), "a" + bad + "z");
}

TEST(SdlClipboard, ATransferPastTheCapIsLeftOut)
{
    RealApp r;
    UI_X11_REQUIRE(r.problem());
    auto big = noise(std::size_t(2) << 20);
    struct Case {
        char const* name;
        Incr incr;
    };
    Case const cases[] = {
        { "in one property", {} },
        { "in chunks, its size announced", { 256 << 10, std::nullopt } },
        { "in chunks, a smaller size announced", { 256 << 10, 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionOwner owner(
            { { "UTF8_STRING", "UTF8_STRING", bytes_of("text") }, { "image/png", "image/png", big } },
            c.incr);
        ASSERT_TRUE(owner.ready());
        ClipboardRead capped { .picture = true, .bound = 5s, .max_bytes = std::size_t(1) << 20 };
        ::testing::internal::CaptureStderr();
        auto item = read_x11_clipboard(nullptr, capped);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(item.text, "text");
        EXPECT_FALSE(item.picture);
        EXPECT_NE(err.find("image/png is larger than the 1 MiB a paste may take"), std::string::npos) << err;
        // Within the cap it arrives whole.
        auto whole = read_x11_clipboard(nullptr, { .picture = true, .bound = 5s });
        ASSERT_TRUE(whole.picture);
        EXPECT_EQ(whole.picture->bytes, big);
    }
}

} // namespace
