// The gallery in the real window, under an Xvfb the test starts itself, driven by xdotool and xclip.

#include "gallery.hpp"
#include "gallery_window.hpp"

#include <ui/backend/headless.hpp>
#include <ui/backend/sdl.hpp>
#include <ui/backend/x11_testing.hpp>
#include <ui/window.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace ui;
using namespace ui::testing;
using gallery_testing::GalleryWindow;

// Reads the first item of a CARDINAL property. The result is empty when the property is absent,
// has another type or holds no items, since n is then 0. Xlib returns 32-bit items as an array of
// long, whatever the size of long, hence the cast.
std::optional<long> cardinal_property(::Display* dpy, ::Window w, char const* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL, &type, &format,
            &n, &after, &data)
            == Success
        && n == 1)
        out = *reinterpret_cast<long*>(data);
    // Xlib can return a buffer with no items in it, so freeing depends on the pointer and not on
    // n.
    if (data)
        XFree(data);
    return out;
}

// Looks at the window from a second X connection, as another program would, then compares its
// pixels with a headless drawing.
TEST(GalleryWindow, OpensCentredWithItsPidAndShowsTheHeadlessFrame)
{
    GalleryWindow g;
    UI_X11_REQUIRE(g.problem());
    auto xid = ::Window(g.window().x11()->window_id());
    ::Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &attrs));
    int x = 0, y = 0;
    ::Window child = 0;
    // The position in attrs is relative to the parent window, so the window's own corner (0, 0) is
    // translated to root coordinates instead.
    XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    EXPECT_EQ(attrs.width, 1280);
    EXPECT_EQ(attrs.height, 820);
    // On the 1920x1080 screen this is 320 across and, on the next line, 130 down.
    EXPECT_EQ(x, (1920 - 1280) / 2);
    EXPECT_EQ(y, (1080 - 820) / 2);
    EXPECT_EQ(cardinal_property(dpy, xid, "_NET_WM_PID"), long(getpid()));
    XClassHint hint {};
    ASSERT_TRUE(XGetClassHint(dpy, xid, &hint));
    EXPECT_STREQ(hint.res_class, "ui-gallery");
    XFree(hint.res_name);
    XFree(hint.res_class);
    XCloseDisplay(dpy);
    EXPECT_EQ(g.window().viewport_size(), (Size { 1280, 820 }));

    // The screen shows what the headless backend draws for the same first frame.
    auto shot = screenshot(xid);
    ASSERT_TRUE(shot);
    HeadlessApp h({ 1280, 820 }, 1, Shaper::Pango, gallery::assets());
    h.open<gallery::Gallery>([](Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    auto raster = h.rasterize();
    ASSERT_EQ(raster->width(), shot->width);
    ASSERT_EQ(raster->height(), shot->height);
    std::size_t differing = 0;
    for (int py = 0; py < shot->height; ++py)
        for (int px = 0; px < shot->width; ++px) {
            // The stride is in bytes, with four bytes to a pixel. They lie in memory as blue,
            // green, red, so bytes 10, 20, 30 (hex) become 0x302010, the layout the screenshot
            // uses.
            auto const* p = raster->data() + py * raster->stride() + px * 4;
            std::uint32_t want = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            std::uint32_t got = shot->at(px, py);
            // A pixel counts once, however many of its channels are off by more than 8; the break
            // keeps it from being counted up to three times.
            for (int shift : { 0, 8, 16 })
                if (std::abs(int((want >> shift) & 0xff) - int((got >> shift) & 0xff)) > 8) {
                    ++differing;
                    break;
                }
        }
    // Of 1280 * 820 = 1049600 pixels, at most 2099 may differ.
    EXPECT_LT(double(differing) / double(shot->pixels.size()), 0.002) << differing << " pixels differ";
    // Nothing asked for another frame: the window stays idle.
    auto frames = g.window().frame_count();
    // The condition is never met, so the loop runs for the whole 300 ms and has time to draw a
    // frame if one was asked for.
    run_until(
        *g.app, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(g.window().frame_count(), frames);
}

TEST(GalleryWindow, ClicksKeysWheelAndTypedTextReachTheirHandlers)
{
    GalleryWindow g({ "xdotool" });
    UI_X11_REQUIRE(g.problem());
    // The keys sent below name no window, so they go to whichever one holds the X focus.
    g.window().take_x11_focus();

    g.click_at(g.centre_of("gallery/click-me"));
    ASSERT_TRUE(run_until(*g.app, [&] { return g.gallery().clicks() == 1; })) << g.gallery().clicks();
    // The pointer still rests on the button after the click.
    EXPECT_EQ(g.window().cursor(), CursorStyle::PointingHand);

    // Modifiers are named in a fixed form: the letter stays lower case under shift, and super
    // below reads as cmd.
    g.xdotool({ "key", "--clearmodifiers", "ctrl+shift+p" });
    EXPECT_TRUE(run_until(*g.app, [&] { return g.gallery().last_key() == "ctrl-shift-p"; }))
        << g.gallery().last_key();
    g.xdotool({ "key", "super+F5" });
    EXPECT_TRUE(run_until(*g.app, [&] { return g.gallery().last_key() == "cmd-f5"; }))
        << g.gallery().last_key();

    // The wheel turned down over the scroll box moves its items up.
    auto before = g.window().bounds_for_id("gallery/scroll-box/item-1");
    ASSERT_TRUE(before);
    auto box = g.centre_of("gallery/scroll-box");
    // Button 5 is a wheel step down in X. Move and click go in one xdotool run, so the pointer is
    // over the box when the wheel turns.
    g.xdotool({ "mousemove", "--window", g.wid(), std::to_string(int(box.x)), std::to_string(int(box.y)),
        "click", "5" });
    EXPECT_TRUE(run_until(*g.app, [&] {
        auto now = g.window().bounds_for_id("gallery/scroll-box/item-1");
        return now && now->top() < before->top();
    }));

    // A click focuses the field; typed text, capitals and a non-ASCII letter land in it.
    auto input = g.gallery().input();
    g.click_at(g.centre_of("gallery/text-input"));
    // Typing waits for the focus, or the first letters could arrive before the field takes keys.
    ASSERT_TRUE(run_until(*g.app, [&] { return input.read(*g.app).focus_handle().is_focused(g.window()); }));
    g.xdotool({ "type", "--delay", "20", "Hi there" });
    EXPECT_TRUE(run_until(*g.app, [&] { return input.read(*g.app).text() == "Hi there"; }))
        << input.read(*g.app).text();
    // Two characters go from the end: "Hi there" becomes "Hi the".
    g.xdotool({ "key", "BackSpace", "BackSpace" });
    EXPECT_TRUE(run_until(*g.app, [&] { return input.read(*g.app).text() == "Hi the"; }))
        << input.read(*g.app).text();
}

// Text goes out and comes back in, then a picture comes in. In X the owner of a selection serves
// its content on request, so our loop has to run while xclip reads from us.
TEST(GalleryWindow, ClipboardTextAndPicturesCrossToOtherPrograms)
{
    GalleryWindow g({ "xclip" });
    UI_X11_REQUIRE(g.problem());
    std::string text = "from the window \xE2\x9C\x93";
    g.app->write_clipboard(text);
    auto out = run_program(*g.app, { "xclip", "-selection", "clipboard", "-o" });
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->second, text);
    // Our own entry reads back without asking the X server.
    EXPECT_EQ(g.app->read_clipboard(), text);

    // xclip -i forks and its child takes the selection after the parent has exited, so the clipboard
    // changes hands some time after run_program returns: ask until it has.
    auto read_until = [&](auto read, auto done) {
        // Reads at least once and, after 15 seconds, returns the last value even if it is not the
        // awaited one, so a failed check prints what was really there.
        auto got = read();
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
             !done(got) && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            got = read();
        }
        return got;
    };
    auto in = run_program(*g.app, { "xclip", "-selection", "clipboard", "-i" }, "from xclip \xC3\xB6");
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(read_until([&] { return g.app->read_clipboard(); },
                  [](auto const& t) { return t == "from xclip \xC3\xB6"; }),
        "from xclip \xC3\xB6");

    // A picture large enough to come in chunks (INCR).
    test_support::TempDir dir;
    auto png = (dir.path() / "noise.png").string();
    {
        auto img = std::make_shared<RasterImage>(700, 700, RasterImage::Format::Argb32);
        // Noise hardly compresses, which keeps the PNG large. The fixed seed gives the same
        // picture on each run, the multiplication wraps at 32 bits, and the top byte is used
        // because the low bits of such a generator repeat after a few steps.
        std::uint32_t seed = 12345;
        for (int i = 0; i < img->stride() * img->height(); ++i) {
            seed = seed * 1103515245 + 12345;
            img->data()[i] = std::uint8_t(seed >> 24);
        }
        ASSERT_TRUE(write_png(*img, png));
    }
    auto pic = run_program(*g.app, { "xclip", "-selection", "clipboard", "-t", "image/png", "-i", png });
    ASSERT_TRUE(pic) << pic.error();
    auto item = read_until(
        [&] { return g.app->read_clipboard_item(); }, [](auto const& i) { return i.picture.has_value(); });
    ASSERT_TRUE(item.picture);
    EXPECT_EQ(item.picture->format, "png");
    std::ifstream f(png, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    // Checks the premise of this part: a smaller file might cross in one piece.
    EXPECT_GT(bytes.size(), 500000u);
    // The bytes must match the file exactly, so a picture decoded and encoded again on the way
    // would not do.
    EXPECT_EQ(item.picture->bytes, bytes);
}

// A drag source of its own on a second connection: XDND enter and position over a point of the root
// window, then, once allowed, the drop, serving the file list it offers.
class DragSource {
public:
    // The source needs a thread of its own because the test's thread is busy running the UI loop
    // that answers it. The lambda copies its arguments, so the file list lives as long as the
    // thread does.
    DragSource(::Window target, int root_x, int root_y, std::string uris)
        : m_thread([=, this] { run(target, root_x, root_y, uris); })
    {
    }
    // Setting the flag lets a test that failed before drop() still complete the exchange;
    // otherwise the join would wait for the thread's 30 second limit.
    ~DragSource()
    {
        m_drop = true;
        m_thread.join();
    }
    // Only raises a flag; the thread sends the message, as it alone uses its X connection.
    void drop() { m_drop = true; }
    bool finished() const { return m_finished; }

private:
    void run(::Window target, int x, int y, std::string const& uris)
    {
        ::Display* dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        auto atom = [&](char const* n) { return XInternAtom(dpy, n, False); };
        ::Window src = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        // The target fetches the data by asking the owner of this selection, so it is claimed
        // before the drag is announced.
        XSetSelectionOwner(dpy, atom("XdndSelection"), src, CurrentTime);
        // Each message carries the source window in its first slot, which is where the target
        // sends its answers.
        auto send = [&](char const* type, long l1, long l2, long l3, long l4) {
            XEvent e {};
            e.xclient.type = ClientMessage;
            e.xclient.window = target;
            e.xclient.message_type = atom(type);
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(src);
            e.xclient.data.l[1] = l1, e.xclient.data.l[2] = l2, e.xclient.data.l[3] = l3,
            e.xclient.data.l[4] = l4;
            XSendEvent(dpy, target, False, NoEventMask, &e);
            XFlush(dpy);
        };
        // The top byte holds the protocol version, 5. The lowest bit stays clear: there are no
        // more than three types, and they fit in the message itself.
        send("XdndEnter", 5L << 24, long(atom("text/uri-list")), 0, 0);
        // The root position is packed with x in the high 16 bits and y in the low: (320, 130)
        // gives 320 * 65536 + 130 = 20971650.
        send("XdndPosition", 0, long(x) << 16 | y, CurrentTime, long(atom("XdndActionCopy")));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool dropped = false;
        while (!m_finished && std::chrono::steady_clock::now() < until) {
            // m_drop stays set once raised, so the local flag keeps the drop from being sent on
            // every pass.
            if (m_drop && !dropped) {
                send("XdndDrop", 0, CurrentTime, 0, 0);
                dropped = true;
            }
            // Events of other kinds are read and passed over, the target's status replies among
            // them; the moment of the drop is decided by drop() alone.
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == SelectionRequest) {
                    auto const& r = e.xselectionrequest;
                    // The data must be on the requestor's property before the SelectionNotify goes
                    // out, since that event tells it to read the property.
                    XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(uris.data()), int(uris.size()));
                    XEvent n {};
                    n.xselection.type = SelectionNotify;
                    n.xselection.requestor = r.requestor;
                    n.xselection.selection = r.selection;
                    n.xselection.target = r.target;
                    n.xselection.property = r.property;
                    n.xselection.time = r.time;
                    XSendEvent(dpy, r.requestor, False, NoEventMask, &n);
                    XFlush(dpy);
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished"))
                    m_finished = true;
            }
            usleep(5000);
        }
        XDestroyWindow(dpy, src);
        XCloseDisplay(dpy);
    }

    // m_drop goes from the test's thread to the source's and m_finished the other way, hence
    // atomics.
    std::atomic<bool> m_drop { false };
    std::atomic<bool> m_finished { false };
    // Declared last: the thread starts as soon as this member is built and reads both flags, which
    // must exist by then.
    std::thread m_thread;
};

TEST(GalleryWindow, FilesDraggedFromAnotherProgramShowTheDragOverAndDrop)
{
    GalleryWindow g;
    UI_X11_REQUIRE(g.problem());
    auto zone = g.centre_of("gallery/drop-zone");
    // The window sits at (320, 130) of the screen.
    DragSource source(::Window(g.window().x11()->window_id()), 320 + int(zone.x), 130 + int(zone.y),
        "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n");
    // Seeing the drag over the zone proves that enter and position were handled before the drop is
    // sent.
    EXPECT_TRUE(run_until(*g.app, [&] { return g.window().is_drag_over("gallery/drop-zone"); }));
    source.drop();
    EXPECT_TRUE(run_until(*g.app, [&] { return !g.gallery().dropped().empty() && source.finished(); }));
    EXPECT_EQ(g.gallery().dropped(), (std::vector<std::string> { "/tmp/a b.txt", "/tmp/c.txt" }));
    EXPECT_FALSE(g.window().is_drag_over("gallery/drop-zone"));
}

TEST(GalleryWindow, ThePathPromptIsAbsentWithoutGtk)
{
    GalleryWindow g;
    UI_X11_REQUIRE(g.problem());
    std::optional<PathPromptAnswer> answer;
    // Options live outside the coroutine: g++ 12 destroys a braced temporary inside co_await twice.
    PathPromptOptions options;
    // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
    // would go with the temporary lambda. The answer is held by reference and has to outlive the
    // detached task.
    g.app
        ->spawn([](App& app, PathPromptOptions o, std::optional<PathPromptAnswer>& out) -> Task<void> {
            out = co_await app.prompt_for_paths(o);
        }(*g.app, options, answer))
        .detach();
    // No one has to act for this answer, so running until the app is idle is enough.
    g.app->run_until_parked();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(std::holds_alternative<PromptFailed>(*answer));
}

// Runs the built program as a separate process, so its own main and choice of a window are tested
// too.
TEST(GalleryWindow, TheProgramOpensItsWindowWhenADisplayIsPresent)
{
    auto needed = missing_programs({ "Xvfb", "xdotool" });
    UI_X11_REQUIRE(needed);
    auto x = Xvfb::start();
    UI_X11_REQUIRE(x ? std::nullopt : std::optional(x.error()));
    auto gallery = Child::spawn({ UI_GALLERY_BIN });
    ASSERT_TRUE(gallery) << gallery.error();
    // Found by its WM_CLASS once it is mapped.
    std::string geometry, last;
    for (int i = 0; i < 200 && geometry.empty(); ++i) {
        auto find = Child::spawn({ "xdotool", "search", "--classname", "ui-gallery", "getwindowgeometry" });
        ASSERT_TRUE(find);
        std::optional<int> status;
        // Gives each xdotool run up to 500 * 10 ms = 5 seconds. If it is still going then, status
        // is empty, which does not equal 0, and the outer loop tries again.
        for (int j = 0; j < 500 && !(status = find->poll()); ++j)
            usleep(10000);
        // Mapped before it is moved to the centre under load: wait for both.
        auto const& out = find->output();
        if (status == 0 && out.find("1280x820") != std::string::npos
            && out.find("Position: 320,130") != std::string::npos)
            geometry = out;
        else
            last = out, usleep(50000);
        // Stops at once with the program's output if it has exited, rather than using up the
        // remaining tries.
        ASSERT_FALSE(gallery->poll()) << "ui-gallery ended early: " << gallery->output();
    }
    // When the tries run out geometry is empty, so this fails and prints the last output that did
    // not match.
    EXPECT_NE(geometry.find("Position: 320,130"), std::string::npos) << last;
    EXPECT_NE(geometry.find("Geometry: 1280x820"), std::string::npos) << geometry;
}

} // namespace
