#include <ui/backend/sdl.hpp>

#include <ui/app.hpp>
#include <ui/backend/desktop.hpp>
#include <ui/gtk.hpp>
#include <ui/renderer.hpp>
#include <ui/text/utf.hpp>
#include <ui/window.hpp>

#include <base/late_library.hpp>
#include <base/text.hpp>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#if QVX_SDL_CALLS
extern "C" [[gnu::visibility("hidden")]] base::LateLibrary qvx_sdl_library;
#endif

namespace ui {

namespace {

    // Far outside any screen: where a hidden child waits.
    constexpr int out_of_sight = -20000;

    // Device px per logical px: GDK_SCALE, else the X resource Xft.dpi over 96, else 1.
    float desktop_scale(::Display* dpy)
    {
        if (char const* s = std::getenv("GDK_SCALE")) {
            int v = std::atoi(s);
            if (v >= 1 && v <= 4)
                return float(v);
        }
        float scale = 1;
        XrmInitialize();
        if (char const* res = XResourceManagerString(dpy)) {
            XrmDatabase db = XrmGetStringDatabase(res);
            char* type = nullptr;
            XrmValue value {};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
                float dpi = float(std::atof(value.addr));
                if (dpi > 0)
                    scale = std::clamp(std::round(dpi / 96 * 4) / 4, 1.f, 4.f);
            }
            XrmDestroyDatabase(db);
        }
        return scale;
    }

    // The window manager's minimum size, with the position SDL placed the window at, as SDL wrote its
    // hints when it made the window. SDL's own call reads the hints back from the server first, a round
    // trip before the map, and moves, resizes and raises the window again. Nothing here resizes the
    // window through SDL afterwards, which SDL's own copy of the minimum would bound.
    void set_minimum_size(SDL_Window* w, ::Display* dpy, ::Window xid, int width, int height)
    {
        XSizeHints* hints = XAllocSizeHints();
        if (!hints)
            return;
        SDL_GetWindowPosition(w, &hints->x, &hints->y);
        hints->min_width = width;
        hints->min_height = height;
        hints->flags = USPosition | PMinSize;
        XSetWMNormalHints(dpy, xid, hints);
        XFree(hints);
    }

    // Where the window first stands and its size there: the size asked for at the display's scale,
    // no larger than the work area of the display it opens on (the screen less its panels), centred
    // in that area. None where the size made at a scale of 1 already fits.
    struct FirstPlace {
        int x, y, width, height;
    };
    std::optional<FirstPlace> first_place(SDL_Window* w, int width, int height, bool scaled)
    {
        SDL_Rect area {};
        int display = SDL_GetWindowDisplayIndex(w);
        if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) {
            if (!scaled)
                return std::nullopt;
            return FirstPlace { int(SDL_WINDOWPOS_CENTERED), int(SDL_WINDOWPOS_CENTERED), width, height };
        }
        int fitted_width = std::min(width, area.w), fitted_height = std::min(height, area.h);
        if (!scaled && fitted_width == width && fitted_height == height)
            return std::nullopt;
        return FirstPlace { area.x + (area.w - fitted_width) / 2, area.y + (area.h - fitted_height) / 2,
            fitted_width, fitted_height };
    }

    std::optional<std::string> key_name(SDL_Keycode sym)
    {
        static std::map<SDL_Keycode, char const*> const names {
            { SDLK_RETURN, "enter" },
            { SDLK_KP_ENTER, "enter" },
            { SDLK_ESCAPE, "escape" },
            { SDLK_BACKSPACE, "backspace" },
            { SDLK_DELETE, "delete" },
            { SDLK_TAB, "tab" },
            { SDLK_SPACE, "space" },
            { SDLK_UP, "up" },
            { SDLK_DOWN, "down" },
            { SDLK_LEFT, "left" },
            { SDLK_RIGHT, "right" },
            { SDLK_HOME, "home" },
            { SDLK_END, "end" },
            { SDLK_PAGEUP, "pageup" },
            { SDLK_PAGEDOWN, "pagedown" },
            { SDLK_INSERT, "insert" },
        };
        if (auto it = names.find(sym); it != names.end())
            return it->second;
        if (sym >= SDLK_F1 && sym <= SDLK_F12)
            return "f" + std::to_string(sym - SDLK_F1 + 1);
        if (sym >= SDLK_F13 && sym <= SDLK_F24)
            return "f" + std::to_string(sym - SDLK_F13 + 13);
        if (sym & SDLK_SCANCODE_MASK)
            return std::nullopt; // modifiers and other keys that type nothing and have no name here
        if (sym < 0x80) {
            if (!std::isgraph(sym))
                return std::nullopt;
            return std::string(1, char(std::tolower(sym)));
        }
        // A key of another layout: its character, as UTF-8.
        std::string out;
        base::text::append_utf8(out, char32_t(sym));
        return out;
    }

    Modifiers modifiers_of(Uint16 mod)
    {
        Modifiers m;
        m.control = mod & KMOD_CTRL;
        m.alt = mod & KMOD_ALT;
        m.shift = mod & KMOD_SHIFT;
        m.platform = mod & KMOD_GUI;
        return m;
    }

    std::optional<MouseButton> button_of(Uint8 b)
    {
        switch (b) {
        case SDL_BUTTON_LEFT:
            return MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case SDL_BUTTON_X1:
            return MouseButton::Back;
        case SDL_BUTTON_X2:
            return MouseButton::Forward;
        default:
            return std::nullopt;
        }
    }

    PressedButtons pressed_of(Uint32 state)
    {
        PressedButtons p;
        p.set(MouseButton::Left, state & SDL_BUTTON_LMASK);
        p.set(MouseButton::Right, state & SDL_BUTTON_RMASK);
        p.set(MouseButton::Middle, state & SDL_BUTTON_MMASK);
        p.set(MouseButton::Back, state & SDL_BUTTON_X1MASK);
        p.set(MouseButton::Forward, state & SDL_BUTTON_X2MASK);
        return p;
    }

    // SDL counts a composition's cursor in characters; the input handler speaks UTF-16.
    std::size_t utf16_at_char(std::string const& text, int chars)
    {
        std::size_t i = 0;
        for (int n = 0; n < chars && i < text.size(); ++n)
            i = utf8_next(text, i);
        return utf8_to_utf16_offset(text, i);
    }

    // Maps the pages of memory about to be written, each written with the byte it holds: a page
    // faulted in on its own holds up no other thread, where one call mapping them all would keep a
    // library another thread opens meanwhile waiting.
    void map_pages(void* data, std::size_t size)
    {
        auto page = std::size_t(::sysconf(_SC_PAGESIZE));
        auto* bytes = static_cast<std::uint8_t volatile*>(data);
        for (std::size_t at = 0; at < size; at += page)
            bytes[at] = bytes[at];
    }

    class SdlWindow final : public PlatformWindow, public X11Host {
    public:
        // registered points at it while it lives (the platform's pointer to its window).
        SdlWindow(SDL_Window* w, ::Display* dpy, ::Window xid, float scale, SdlWindow*& registered)
            : m_window(w)
            , m_dpy(dpy)
            , m_xid(xid)
            , m_scale(scale)
            , m_registered(registered)
        {
            m_registered = this;
            XWindowAttributes a {};
            if (XGetWindowAttributes(dpy, xid, &a) && direct_visual(a)) {
                m_visual = a.visual;
                m_depth = a.depth;
                m_gc = XCreateGC(dpy, xid, 0, nullptr);
            }
        }
        ~SdlWindow() override
        {
            if (m_registered == this)
                m_registered = nullptr;
            if (m_gc)
                XFreeGC(m_dpy, m_gc);
            for (auto& [_, c] : m_cursors)
                SDL_FreeCursor(c);
            SDL_DestroyWindow(m_window);
        }

        Size content_size() const override
        {
            int w = 0, h = 0;
            SDL_GetWindowSize(m_window, &w, &h);
            return { float(w) / m_scale, float(h) / m_scale };
        }
        float scale_factor() const override { return m_scale; }
        // The first frames go to the server from the kept raster itself (see put); a second after
        // the first, the window's shared image takes over, the raster copied into it: its making
        // (some 5 ms here) is then off the start's frames, and a large frame later is cheaper through it.
        void present(Scene const& scene) override
        {
            m_presented = content_size();
            if (m_gc) {
                auto now = std::chrono::steady_clock::now();
                if (!m_put_since)
                    m_put_since = now;
                if (now - *m_put_since < std::chrono::seconds(1)) {
                    auto const& raster = m_renderer.draw(scene, m_presented, m_scale);
                    auto const& damage = m_renderer.damage();
                    bool whole = damage.size() == 1 && damage[0].w == raster.width()
                        && damage[0].h == raster.height();
                    // A whole frame's, kept for an expose, which asks for all of it again; after a
                    // frame of parts (a key's) an expose sends the raster whole, a frame before it
                    // found no parts. Cells of 8 px: the home screen's first frame sends 12 % fewer
                    // bytes than at 16, at 4 its many more rectangles cost the server more than the
                    // pixels they spare.
                    m_parts = whole ? m_renderer.parts(scene, 8) : std::nullopt;
                    if (m_parts)
                        return put_parts(raster, *m_parts);
                    blit(damage);
                    return;
                }
                leave_put();
            }
            SDL_Surface* s = SDL_GetWindowSurface(m_window);
            if (auto pixels = surface_pixels(s)) {
                SDL_LockSurface(s);
                m_renderer.draw(scene, m_scale, *pixels);
                SDL_UnlockSurface(s);
                m_drawn_into = s->pixels;
                show(clipped(m_renderer.damage(), s->w, s->h));
                return;
            }
            m_drawn_into = nullptr;
            m_renderer.draw(scene, m_presented, m_scale);
            blit(m_renderer.damage());
        }
        std::pair<std::size_t, std::size_t> last_damage() const override { return m_renderer.last_damage(); }
        // The window's pixels as the X server has them, hosted children included.
        std::expected<std::shared_ptr<RasterImage const>, Error> screenshot() override
        {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(m_dpy, m_xid, &attrs))
                return std::unexpected(Error(base::ErrorKind::other, {}, "read the window's attributes"));
            XImage* img = XGetImage(
                m_dpy, m_xid, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
            if (!img)
                return std::unexpected(
                    Error(base::ErrorKind::other, {}, "read the window's pixels from the X server"));
            auto out = std::make_shared<RasterImage>(attrs.width, attrs.height, RasterImage::Format::Argb32);
            for (int y = 0; y < attrs.height; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(
                    out->data() + std::size_t(y) * std::size_t(out->stride()));
                for (int x = 0; x < attrs.width; ++x)
                    row[x] = 0xff000000u | (std::uint32_t(XGetPixel(img, x, y)) & 0xffffffu);
            }
            XDestroyImage(img);
            return out;
        }
        // Maps the pages the first frame is drawn into (the raster's, or the window's shared image's)
        // while its fonts are looked up on other threads: that frame then does not stop at every page.
        void prepare_first_frame() override
        {
            if (m_gc) {
                m_renderer.reserve(content_size(), m_scale);
                return;
            }
            if (SDL_Surface* s = SDL_GetWindowSurface(m_window); s && s->pixels)
                map_pages(s->pixels, std::size_t(s->pitch) * std::size_t(s->h));
        }
        // All of the last frame again, after an expose.
        void expose()
        {
            if (m_gc && m_parts && m_renderer.image())
                return put_parts(*m_renderer.image(), *m_parts);
            if (!m_drawn_into)
                return blit();
            // A surface made anew (the window resized) holds nothing yet: the next frame fills it.
            if (SDL_Surface* s = SDL_GetWindowSurface(m_window); s && s->pixels == m_drawn_into)
                show(clipped({}, s->w, s->h));
        }
        // Copies the kept raster to the window: the damaged rectangles after a frame, all of it on an expose.
        void blit(std::vector<CairoRenderer::Rect> const& rects = {})
        {
            auto const& raster = m_renderer.image();
            if (!raster)
                return;
            if (m_gc)
                return put(*raster, rects);
            SDL_Surface* s = SDL_GetWindowSurface(m_window);
            if (!s) {
                std::fprintf(stderr, "ui: the window has no surface to draw on: %s\n", SDL_GetError());
                return;
            }
            int w = std::min(s->w, raster->width()), h = std::min(s->h, raster->height());
            auto update = clipped(rects, w, h);
            if (update.empty())
                return;
            int bpp = s->format->BytesPerPixel;
            SDL_LockSurface(s);
            for (auto const& c : update) {
                auto const* from = raster->data() + std::size_t(c.y) * std::size_t(raster->stride())
                    + std::size_t(c.x) * 4;
                auto* to = static_cast<std::uint8_t*>(s->pixels) + c.y * s->pitch + c.x * bpp;
                if (!same_layout(s)) {
                    SDL_ConvertPixels(c.w, c.h, SDL_PIXELFORMAT_ARGB8888, from, raster->stride(),
                        s->format->format, to, s->pitch);
                    continue;
                }
                for (int y = 0; y < c.h; ++y)
                    std::memcpy(to + std::ptrdiff_t(y) * s->pitch,
                        from + std::ptrdiff_t(y) * raster->stride(), std::size_t(c.w) * 4);
            }
            SDL_UnlockSurface(s);
            show(update);
        }
        // The window's visual takes the raster's pixels as they are, as SDL's image would: 24 bits
        // of 0xRRGGBB in 32 (Xvfb's first visual is a DirectColor one).
        static bool direct_visual(XWindowAttributes const& a)
        {
            return a.visual && (a.visual->c_class == TrueColor || a.visual->c_class == DirectColor)
                && (a.depth == 24 || a.depth == 32) && a.visual->red_mask == 0xff0000
                && a.visual->green_mask == 0xff00 && a.visual->blue_mask == 0xff;
        }
        // The raster's rectangles sent to the server with the request itself. A shared image would
        // first have its pages faulted in here and again in the server, which costs the first frame
        // more than the copy (and the wait for the server, which a shared image needs before its
        // pixels may change again).
        void put(RasterImage const& raster, std::vector<CairoRenderer::Rect> const& rects)
        {
            XImage* img = XCreateImage(m_dpy, m_visual, unsigned(m_depth), ZPixmap, 0,
                reinterpret_cast<char*>(const_cast<std::uint8_t*>(raster.data())), unsigned(raster.width()),
                unsigned(raster.height()), 32, raster.stride());
            if (!img)
                return;
            img->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
            for (auto const& c : clipped(rects, raster.width(), raster.height()))
                XPutImage(m_dpy, m_xid, m_gc, img, c.x, c.y, c.x, c.y, unsigned(c.w), unsigned(c.h));
            img->data = nullptr; // the raster's
            XDestroyImage(img);
            XFlush(m_dpy);
        }
        // A whole frame: where it holds one box's colour alone, that colour filled in by the server,
        // the rest sent. The home screen is mostly boxes, and a fill sends no pixels. The fills go
        // first, so the frame is complete on the screen with its last part.
        void put_parts(RasterImage const& raster, CairoRenderer::Parts const& parts)
        {
            std::vector<XRectangle> fill;
            for (auto const& f : parts.fills) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel,
                    raster.data() + std::size_t(f.sample_y) * std::size_t(raster.stride())
                        + std::size_t(f.sample_x) * 4,
                    4);
                fill.clear();
                for (auto const& r : f.rects)
                    fill.push_back({ short(r.x), short(r.y), static_cast<unsigned short>(r.w),
                        static_cast<unsigned short>(r.h) });
                XSetForeground(m_dpy, m_gc, m_depth == 32 ? pixel : pixel & 0xffffffu);
                XFillRectangles(m_dpy, m_xid, m_gc, fill.data(), int(fill.size()));
            }
            if (!parts.drawn.empty())
                put(raster, fewer(parts.drawn));
            else
                XFlush(m_dpy);
        }
        // The parts in fewer requests: the two whose hull adds the fewest pixels go as their hull, while
        // it adds at most `spare`. Each request of pixels wakes the server before the next is written
        // (and, on one CPU, whoever watches its damage), which costs as much as some 20,000 pixels sent
        // more; the hull's pixels over a fill are the fill's colour. Past 64 parts, as they are: the
        // table of pairs is quadratic in them.
        static std::vector<CairoRenderer::Rect> fewer(std::vector<CairoRenderer::Rect> rects)
        {
            constexpr long spare = 20'000;
            std::size_t const n = rects.size();
            if (n > 64)
                return rects;
            auto area = [](CairoRenderer::Rect const& r) { return long(r.w) * long(r.h); };
            // What each pair's hull adds, found once and again only for the hull a join makes, and each
            // part's least with those after it (the first of them, as the pairs come in order): the
            // parts joined away are passed over in their places.
            std::vector<long> more(n * n);
            auto find = [&](std::size_t i, std::size_t j) {
                more[i * n + j]
                    = area(CairoRenderer::unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
            };
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = i + 1; j < n; ++j)
                    find(i, j);
            std::vector<char> gone(n, 0);
            constexpr std::size_t none = SIZE_MAX;
            std::vector<std::size_t> best(n, none);
            auto find_best = [&](std::size_t i) {
                best[i] = none;
                for (std::size_t j = i + 1; j < n; ++j)
                    if (!gone[j] && (best[i] == none || more[i * n + j] < more[i * n + best[i]]))
                        best[i] = j;
            };
            for (std::size_t i = 0; i < n; ++i)
                find_best(i);
            for (;;) {
                long least = spare + 1;
                std::size_t into = none;
                for (std::size_t i = 0; i < n; ++i)
                    if (!gone[i] && best[i] != none && more[i * n + best[i]] < least)
                        least = more[i * n + best[i]], into = i;
                if (into == none)
                    break;
                std::size_t from = best[into];
                rects[into] = CairoRenderer::unite(rects[into], rects[from]);
                gone[from] = 1;
                for (std::size_t k = 0; k < n; ++k)
                    if (!gone[k] && k != into)
                        k < into ? find(k, into) : find(into, k);
                find_best(into);
                for (std::size_t k = 0; k < from; ++k) {
                    if (gone[k] || k == into)
                        continue;
                    if (best[k] == from || best[k] == into)
                        find_best(k);
                    else if (k < into
                        && (more[k * n + into] < more[k * n + best[k]]
                            || (more[k * n + into] == more[k * n + best[k]] && into < best[k])))
                        best[k] = into;
                }
            }
            return not_gone(rects, gone);
        }
        static std::vector<CairoRenderer::Rect> not_gone(
            std::vector<CairoRenderer::Rect> const& rects, std::vector<char> const& gone)
        {
            std::vector<CairoRenderer::Rect> out;
            for (std::size_t k = 0; k < rects.size(); ++k)
                if (!gone[k])
                    out.push_back(rects[k]);
            return out;
        }
        // From here on frames are drawn into the window's shared image, which starts as the raster.
        void leave_put()
        {
            XFreeGC(m_dpy, m_gc);
            m_gc = nullptr;
            m_parts.reset();
            SDL_Surface* s = SDL_GetWindowSurface(m_window);
            if (auto pixels = surface_pixels(s); pixels && m_renderer.adopt(*pixels))
                m_drawn_into = s->pixels;
        }
        // The rectangles inside w x h, all of it when none are given.
        static std::vector<SDL_Rect> clipped(std::vector<CairoRenderer::Rect> const& rects, int w, int h)
        {
            std::vector<SDL_Rect> out;
            if (rects.empty())
                out.push_back({ 0, 0, w, h });
            for (auto const& r : rects) {
                SDL_Rect c { r.x, r.y, std::min(r.w, w - r.x), std::min(r.h, h - r.y) };
                if (c.w > 0 && c.h > 0)
                    out.push_back(c);
            }
            return out;
        }
        // The raster's pixels are the surface's own where it keeps 32-bit pixels in the same order (the
        // window shows no alpha): a frame at its size is drawn straight into it.
        static bool same_layout(SDL_Surface const* s)
        {
            return s->format->format == SDL_PIXELFORMAT_ARGB8888
                || s->format->format == SDL_PIXELFORMAT_RGB888;
        }
        std::optional<CairoRenderer::Pixels> surface_pixels(SDL_Surface* s) const
        {
            if (!s || !s->pixels || !same_layout(s) || s->pitch % 4 != 0)
                return std::nullopt;
            if (CairoRenderer::device_size(m_presented, m_scale) != std::pair { s->w, s->h })
                return std::nullopt;
            return CairoRenderer::Pixels { static_cast<std::uint8_t*>(s->pixels), s->w, s->h, s->pitch };
        }
        void show(std::vector<SDL_Rect> const& update)
        {
            if (update.empty())
                return;
            SDL_UpdateWindowSurfaceRects(m_window, update.data(), int(update.size()));
        }
        void set_cursor(CursorStyle style) override
        {
            auto& c = m_cursors[style];
            if (!c) {
                SDL_SystemCursor id = style == CursorStyle::PointingHand ? SDL_SYSTEM_CURSOR_HAND
                    : style == CursorStyle::IBeam                        ? SDL_SYSTEM_CURSOR_IBEAM
                    : style == CursorStyle::ResizeColumn                 ? SDL_SYSTEM_CURSOR_SIZEWE
                                                                         : SDL_SYSTEM_CURSOR_ARROW;
                c = SDL_CreateSystemCursor(id);
            }
            if (c)
                SDL_SetCursor(c);
            m_cursor = style;
        }
        Appearance appearance() const override { return m_appearance; }
        void set_appearance(Appearance a) { m_appearance = a; }
        void set_ime_area(Bounds b) override
        {
            SDL_Rect r { int(b.left() * m_scale), int(b.top() * m_scale),
                std::max(1, int(b.size.width * m_scale)), std::max(1, int(b.size.height * m_scale)) };
            SDL_SetTextInputRect(&r);
        }
        void reset_composition() override { SDL_ClearComposition(); }
        X11Host* x11() override { return this; }

        // X11Host
        std::uint64_t window_id() const override { return m_xid; }
        void* display() const override { return m_dpy; }
        void place_child(std::uint64_t child, std::optional<Bounds> logical) override
        {
            ::Window c = ::Window(child);
            if (m_children.insert(c).second)
                XReparentWindow(m_dpy, c, m_xid, out_of_sight, out_of_sight);
            if (logical) {
                XMoveResizeWindow(m_dpy, c, int(std::lround(logical->left() * m_scale)),
                    int(std::lround(logical->top() * m_scale)),
                    unsigned(std::max(1L, std::lround(logical->size.width * m_scale))),
                    unsigned(std::max(1L, std::lround(logical->size.height * m_scale))));
                XMapRaised(m_dpy, c);
            } else
                XMoveWindow(m_dpy, c, out_of_sight, out_of_sight);
            XFlush(m_dpy);
        }
        void give_focus(std::uint64_t child) override
        {
            XSetInputFocus(m_dpy, ::Window(child), RevertToParent, CurrentTime);
            XFlush(m_dpy);
        }
        void take_focus() override
        {
            XSetInputFocus(m_dpy, m_xid, RevertToParent, CurrentTime);
            XFlush(m_dpy);
        }
        // Where the pointer is over this window, from the X server, while it hosts a child: the
        // pointer's moves over a child reach the child alone, and SDL gives a press the position it
        // saw last, which may lie in the child's area.
        std::optional<std::pair<int, int>> pointer_beside_children() const
        {
            if (m_children.empty())
                return std::nullopt;
            ::Window root = 0, child = 0;
            int rx = 0, ry = 0, x = 0, y = 0;
            unsigned mask = 0;
            if (!XQueryPointer(m_dpy, m_xid, &root, &child, &rx, &ry, &x, &y, &mask))
                return std::nullopt;
            return std::pair { x, y };
        }
        // Whether the X keyboard focus sits in a window inside ours (a hosted child), not in ours.
        bool focus_in_child() const
        {
            if (m_children.empty())
                return false;
            ::Window f = 0;
            int revert = 0;
            XGetInputFocus(m_dpy, &f, &revert);
            for (int depth = 0; depth < 16 && f != 0 && f != PointerRoot && f != m_xid; ++depth) {
                ::Window root = 0, parent = 0, *kids = nullptr;
                unsigned n = 0;
                if (!XQueryTree(m_dpy, f, &root, &parent, &kids, &n))
                    return false;
                if (kids)
                    XFree(kids);
                if (parent == m_xid)
                    return true;
                if (parent == root)
                    return false;
                f = parent;
            }
            return false;
        }

        void activate() override { SDL_RaiseWindow(m_window); }
        bool is_active() const override
        {
            return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
        }

        Size presented_size() const { return m_presented; }
        SDL_Window* sdl() const { return m_window; }
        Uint32 sdl_id() const { return SDL_GetWindowID(m_window); }
        CursorStyle cursor() const { return m_cursor; }

    private:
        SDL_Window* m_window;
        ::Display* m_dpy;
        ::Window m_xid;
        float m_scale;
        CairoRenderer m_renderer;
        // While set, frames are put from the raster (put); since the first of them.
        GC m_gc = nullptr;
        Visual* m_visual = nullptr;
        int m_depth = 0;
        std::optional<std::chrono::steady_clock::time_point> m_put_since;
        std::optional<CairoRenderer::Parts> m_parts; // the last frame's, while put
        Size m_presented;
        std::map<CursorStyle, SDL_Cursor*> m_cursors;
        CursorStyle m_cursor = CursorStyle::Arrow;
        Appearance m_appearance = Appearance::Light;
        void const* m_drawn_into = nullptr; // the surface's pixels the last frame was drawn into, if so
        std::set<::Window> m_children;
        SdlWindow*& m_registered;
    };

    class SdlPlatform final : public Platform {
    public:
        SdlPlatform(Uint32 wake_event, Uint32 appearance_event)
            : m_wake_event(wake_event)
            , m_appearance_event(appearance_event)
        {
        }
        ~SdlPlatform() override
        {
            m_watcher.reset();
            SDL_Quit();
        }

        Clock& clock() override { return m_clock; }

        std::expected<std::unique_ptr<PlatformWindow>, Error> open_window(WindowOptions const& o) override
        {
            // Made at its size at a scale of 1: resized and centred again only at another scale or
            // where it does not fit, since SDL waits for the X server to confirm each move and resize.
            SDL_Window* w = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                int(o.size.width), int(o.size.height), SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
            if (!w)
                return std::unexpected(
                    Error(base::ErrorKind::other, "SDL could not create the window", SDL_GetError()));
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) {
                SDL_DestroyWindow(w);
                return std::unexpected(Error(base::ErrorKind::other, {}, "the window is not an X11 window"));
            }
            ::Display* dpy = info.info.x11.display;
            ::Window xid = info.info.x11.window;
            float scale = desktop_scale(dpy);
            int width = int(o.size.width * scale), height = int(o.size.height * scale);
            if (auto place = first_place(w, width, height, scale != 1)) {
                SDL_SetWindowSize(w, place->width, place->height);
                SDL_SetWindowPosition(w, place->x, place->y);
                width = place->width;
                height = place->height;
            }
            // No larger than the window fitted: a window manager would grow it past the screen again.
            set_minimum_size(w, dpy, xid, std::min(int(o.min_size.width * scale), width),
                std::min(int(o.min_size.height * scale), height));
            if (!o.app_id.empty()) {
                XClassHint hint { const_cast<char*>(o.app_id.c_str()), const_cast<char*>(o.app_id.c_str()) };
                XSetClassHint(dpy, xid, &hint);
            }
            SDL_ShowWindow(w);
            if (o.mapped)
                o.mapped();
            // Read by a hosted page long after the window is on the screen.
            ensure_wm_pid(dpy, xid);
            SDL_StartTextInput();
            // The app frees the window when it closes: m_window is cleared then, not left dangling for the
            // quit hooks' wait and the clipboard.
            auto win = std::make_unique<SdlWindow>(w, dpy, xid, scale, m_window);
            win->set_appearance(read_appearance());
            return win;
        }

        // SDL serves what we write from its own window while the loop runs.
        void write_clipboard(std::string text) override
        {
            if (SDL_SetClipboardText(text.c_str()) != 0) {
                std::fprintf(stderr, "ui: could not write the clipboard: %s\n", SDL_GetError());
                return;
            }
            if (m_window)
                m_clipboard_owner = XGetSelectionOwner(dpy(), XInternAtom(dpy(), "CLIPBOARD", False));
        }
        // A paste of text asks for text only: fetching a picture too would keep the UI thread waiting.
        std::optional<std::string> read_clipboard() override
        {
            return read_clipboard_as({ .picture = false }).text;
        }
        ClipboardItem read_clipboard_item() override { return read_clipboard_as({ .picture = true }); }

    private:
        ClipboardItem read_clipboard_as(ClipboardRead const& read)
        {
            auto item = read_clipboard_bytes(read);
            // Another program's text may be any bytes: it enters as UTF-8, each ill-formed sequence one
            // U+FFFD, so a prompt or a reply built from it stays UTF-8.
            if (item.text && !base::text::is_valid_utf8(*item.text))
                item.text = base::text::lossy_utf8(*item.text);
            return item;
        }

        ClipboardItem read_clipboard_bytes(ClipboardRead const& read)
        {
            if (!m_window)
                return {};
            // Our own entry needs no round trip (and asking ourselves would wait on our own loop).
            if (m_clipboard_owner
                && XGetSelectionOwner(dpy(), XInternAtom(dpy(), "CLIPBOARD", False)) == m_clipboard_owner) {
                char* t = SDL_GetClipboardText();
                ClipboardItem item { std::string(t ? t : ""), std::nullopt };
                SDL_free(t);
                return item;
            }
            return read_x11_clipboard(DisplayString(dpy()), read);
        }

    public:
        void wait_for_events(std::optional<Instant> deadline, EventSink const& sink) override
        {
            // Watched from the first wait, once the first frame is drawn: a thread started while
            // the window opens would wait for the libraries opened meanwhile.
            if (!m_watcher)
                m_watcher = watch_appearance([this](Appearance a) {
                    SDL_Event ev {};
                    ev.type = m_appearance_event;
                    ev.user.code = int(a);
                    SDL_PushEvent(&ev);
                });
            gtk_before_wait();
            int timeout = -1;
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - m_clock.now()).count();
                timeout = int(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
            }
            SDL_Event ev;
            if (!SDL_WaitEventTimeout(&ev, timeout))
                return;
            do
                handle(ev, sink);
            while (SDL_PollEvent(&ev));
        }
        // One wake waits in SDL's queue at a time: a flood of posts from other threads would put
        // thousands in front of the keys typed meanwhile. The loop runs every post made before it
        // reads the wake, so a post that finds one waiting needs no other.
        void wake() override
        {
            if (m_wake_pending.exchange(true))
                return;
            SDL_Event ev {};
            ev.type = m_wake_event;
            if (SDL_PushEvent(&ev) != 1)
                m_wake_pending.store(false);
        }

        void open_url(std::string const& url, std::function<void(std::string)> failed) override
        {
            open_with_desktop(url, std::move(failed));
        }
        // The window takes no pointer or key while its dialog is open.
        void prompt_for_paths(
            PathPromptOptions const& options, std::function<void(PathPromptAnswer)> done) override
        {
            ++m_prompts;
            gtk_prompt_for_paths(options, m_window ? m_window->window_id() : 0,
                [this, done = std::move(done)](PathPromptAnswer answer) {
                    --m_prompts;
                    done(std::move(answer));
                });
        }

    private:
        static void ensure_wm_pid(::Display* dpy, ::Window xid)
        {
            // The web view finds its parent by this property. SDL sets it, but make sure: written again
            // with the same value, where reading it first was a round trip to the server.
            Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
            long pid = long(getpid());
            XChangeProperty(dpy, xid, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(&pid), 1);
        }

        // The pointer, the keys and typed text, which a window under a modal dialog does not take.
        static bool takes_no_input_now(Uint32 type)
        {
            switch (type) {
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEWHEEL:
            case SDL_KEYDOWN:
            case SDL_KEYUP:
            case SDL_TEXTINPUT:
            case SDL_TEXTEDITING:
            case SDL_TEXTEDITING_EXT:
                return true;
            default:
                return false;
            }
        }

        Point logical(int x, int y) const
        {
            float s = m_window ? m_window->scale_factor() : 1;
            return { float(x) / s, float(y) / s };
        }

        void handle(SDL_Event& ev, EventSink const& sink)
        {
            if (ev.type == m_wake_event) {
                m_wake_pending.store(false);
                return;
            }
            if (ev.type == m_appearance_event) {
                auto a = Appearance(ev.user.code);
                if (m_window && a != m_window->appearance()) {
                    m_window->set_appearance(a);
                    sink(AppearanceEvent { a });
                }
                return;
            }
            if (m_prompts > 0 && takes_no_input_now(ev.type))
                return;
            switch (ev.type) {
            case SDL_QUIT:
                sink(CloseEvent {});
                break;
            case SDL_WINDOWEVENT:
                handle_window(ev.window, sink);
                break;
            case SDL_MOUSEMOTION:
                sink(MouseMoveEvent { logical(ev.motion.x, ev.motion.y), pressed_of(ev.motion.state),
                    modifiers_of(SDL_GetModState()) });
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                handle_button(ev.type, ev.button, sink);
                break;
            case SDL_MOUSEWHEEL: {
                float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
                // SDL's x grows to the right; ours, like y, grows towards the start of the content.
                Point delta { -ev.wheel.preciseX * flip, ev.wheel.preciseY * flip };
                sink(ScrollWheelEvent { logical(ev.wheel.mouseX, ev.wheel.mouseY), delta, false,
                    modifiers_of(SDL_GetModState()) });
                break;
            }
            case SDL_KEYDOWN:
                handle_key(ev.key, sink);
                break;
            default:
                handle_text_or_drop(ev, sink);
                break;
            }
        }

        void handle_window(SDL_WindowEvent const& ev, EventSink const& sink)
        {
            switch (ev.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // Showing the window reports the size it already has: only a real change asks for a
                // frame.
                if (m_window && m_window->content_size() != m_window->presented_size())
                    sink(ResizeEvent { m_window->content_size() });
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                if (m_window)
                    m_window->expose();
                break;
            case SDL_WINDOWEVENT_LEAVE:
                sink(MouseExitEvent {});
                break;
            case SDL_WINDOWEVENT_CLOSE:
                sink(CloseEvent {});
                break;
            default:
                break;
            }
        }

        void handle_button(Uint32 type, SDL_MouseButtonEvent const& ev, EventSink const& sink)
        {
            auto b = button_of(ev.button);
            if (!b)
                return;
            Point p = logical(ev.x, ev.y);
            Modifiers m = modifiers_of(SDL_GetModState());
            if (auto at = m_window ? m_window->pointer_beside_children() : std::nullopt) {
                // The move SDL never heard, first: hover and the press then land where the pointer is.
                Point real = logical(at->first, at->second);
                if (real.x != p.x || real.y != p.y)
                    sink(MouseMoveEvent { real,
                        type == SDL_MOUSEBUTTONDOWN ? PressedButtons {} : pressed_of(SDL_BUTTON(ev.button)),
                        m });
                p = real;
            }
            if (type == SDL_MOUSEBUTTONDOWN) {
                // A press on our drawn content takes the keyboard back from a hosted child first.
                if (m_window && m_window->focus_in_child())
                    m_window->take_focus();
                sink(MouseDownEvent { *b, p, m, ev.clicks });
            } else
                sink(MouseUpEvent { *b, p, m, ev.clicks });
        }

        void handle_key(SDL_KeyboardEvent const& ev, EventSink const& sink)
        {
            auto name = key_name(ev.keysym.sym);
            if (!name)
                return;
            Keystroke ks;
            ks.key = *name;
            ks.modifiers = modifiers_of(ev.keysym.mod);
            // The text this key types arrives as its own event right behind it, with ctrl or super held
            // too (ctrl+comma types ","): pair the two, so a key a binding consumed never also types.
            // Our own events (a wake from another thread) may have come in between: they are passed.
            SDL_Event next;
            if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_USEREVENT - 1) == 1
                && next.type == SDL_TEXTINPUT) {
                SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
                ks.key_char = next.text.text;
            }
            sink(KeyDownEvent { ks, ev.repeat != 0 });
        }

        // Typed and composed text, and files dragged in and dropped.
        void handle_text_or_drop(SDL_Event& ev, EventSink const& sink)
        {
            switch (ev.type) {
            case SDL_TEXTINPUT:
                // Text with no key-down of its own: an input method's commit.
                sink(TextInputEvent { ev.text.text });
                break;
            case SDL_TEXTEDITING: {
                std::string text = ev.edit.text;
                compose(text, ev.edit.start, ev.edit.length, sink);
                break;
            }
            case SDL_TEXTEDITING_EXT: {
                std::string text = ev.editExt.text ? ev.editExt.text : "";
                SDL_free(ev.editExt.text);
                compose(text, ev.editExt.start, ev.editExt.length, sink);
                break;
            }
            case SDL_SYSWMEVENT:
                follow_drag(ev.syswm.msg->msg.x11.event, sink);
                break;
            case SDL_DROPBEGIN:
                m_dropped.clear();
                break;
            case SDL_DROPFILE:
                if (ev.drop.file) {
                    m_dropped.push_back(ev.drop.file);
                    SDL_free(ev.drop.file);
                }
                break;
            case SDL_DROPCOMPLETE:
                if (!m_dropped.empty())
                    sink(FileDropEvent { m_drag_position, std::exchange(m_dropped, {}) });
                break;
            default:
                break;
            }
        }

        // SDL reports the drop but not the pointer during the drag: follow the XDND messages ourselves.
        void follow_drag(XEvent const& xe, EventSink const& sink)
        {
            if (xe.type != ClientMessage || !m_window)
                return;
            ::Display* d = dpy();
            if (!m_xdnd_position) {
                m_xdnd_position = XInternAtom(d, "XdndPosition", False);
                m_xdnd_leave = XInternAtom(d, "XdndLeave", False);
                m_xdnd_drop = XInternAtom(d, "XdndDrop", False);
            }
            Atom type = xe.xclient.message_type;
            if (type == m_xdnd_position) {
                long packed = xe.xclient.data.l[2];
                int x = 0, y = 0;
                ::Window child = 0;
                XTranslateCoordinates(d, DefaultRootWindow(d), ::Window(m_window->window_id()),
                    int((packed >> 16) & 0xffff), int(packed & 0xffff), &x, &y, &child);
                m_drag_position = logical(x, y);
                sink(FileDragEvent {
                    m_dragging ? FileDragEvent::Phase::Move : FileDragEvent::Phase::Enter, m_drag_position });
                m_dragging = true;
            } else if (type == m_xdnd_leave || type == m_xdnd_drop) {
                if (m_dragging)
                    sink(FileDragEvent { FileDragEvent::Phase::Leave, m_drag_position });
                m_dragging = false;
            }
        }

        void compose(std::string const& text, int start, int length, EventSink const& sink)
        {
            CompositionEvent c { text, std::nullopt };
            if (!text.empty())
                c.selection = std::pair { utf16_at_char(text, start),
                    utf16_at_char(text, start + std::max(0, length)) };
            sink(c);
        }

        ::Display* dpy() const { return static_cast<::Display*>(m_window->display()); }

        SystemClock m_clock;
        SdlWindow* m_window = nullptr;
        ::Window m_clipboard_owner = 0;
        Uint32 m_wake_event;
        std::atomic<bool> m_wake_pending = false;
        int m_prompts = 0; // dialogs open over the window
        Uint32 m_appearance_event;
        std::unique_ptr<AppearanceWatch> m_watcher;
        std::vector<std::string> m_dropped;
        Point m_drag_position;
        bool m_dragging = false;
        Atom m_xdnd_position = 0, m_xdnd_leave = 0, m_xdnd_drop = 0;
    };

    // SDL and its libraries, with their functions bound at their first call, and its table filled;
    // why not, where it is not there or lacks a function the window calls.
    std::optional<std::string> open_sdl()
    {
        if (!::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL)) {
            char const* why = ::dlerror();
            return why ? why : "libSDL2-2.0.so.0 cannot be opened";
        }
#if QVX_SDL_CALLS
        return base::late_open(qvx_sdl_library);
#else
        return std::nullopt;
#endif
    }

} // namespace

std::expected<std::unique_ptr<Platform>, Error> make_sdl_platform(std::function<void()> const& loaded)
{
    // SDL and its libraries opened first with their functions bound at their first call, as a
    // program linked to SDL has them: the table's own opening binds every one at once, some 2,000
    // look-ups across SDL's 47 libraries, of functions a window mostly never calls. The table then
    // finds SDL open (sdl_calls.S), as it is kept here.
    static auto const missing = open_sdl();
    if (missing)
        return std::unexpected(Error(base::ErrorKind::not_found, "SDL is missing", *missing));
    // SDL's first call.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (loaded)
        loaded();
    // Keeping the screen awake is the app's own decision, not the window library's.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Present through X11 itself: nothing may require a GPU.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // SDL drops a press that comes within 10 ms of the window gaining the keyboard focus: the click
    // that focuses it (a window manager's click to focus, or a press just after the app took the focus
    // at its start) would be lost. Here it is a click like any other, as the desktop's programs do.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    int started = SDL_Init(SDL_INIT_VIDEO);
    if (started != 0)
        return std::unexpected(
            Error(base::ErrorKind::other, "SDL could not start its X11 video", SDL_GetError()));
    Uint32 first = SDL_RegisterEvents(2);
    if (first == Uint32(-1)) {
        SDL_Quit();
        return std::unexpected(Error(base::ErrorKind::other, {}, "SDL has no user events left"));
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return std::make_unique<SdlPlatform>(first, first + 1);
}

std::expected<void, Error> App::run(std::shared_ptr<AssetSource> assets, std::function<void(App&)> launch,
    std::function<void()> const& loaded)
{
    // Before the first thread: the arenas of the threads that open the text libraries and warm the
    // fonts then grow in a few large steps, not a hundred small ones while the first frame faults in
    // its pages.
    keep_heap_for_frames();
    auto platform = make_sdl_platform(loaded);
    if (!platform)
        return std::unexpected(Error("start the window system", std::move(platform).error()));
    App app(std::move(*platform), std::move(assets));
    launch(app);
    app.run_loop();
    return {};
}

} // namespace ui
