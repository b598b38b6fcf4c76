/*
 * Walks the whole X11 window tree from the root and picks, among the windows that carry the given
 * process id, the one most likely to be its main window. The walk keeps its own stack of windows
 * still to visit, and better decides whether each match replaces the best so far. The display
 * connection is opened and closed within the call.
 */
#include <app/webview/linux/parent.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace webview::linux_ {

bool better(Candidate const& found, Candidate const& best)
{
    if (found.viewable != best.viewable)
        return found.viewable;
    return found.area > best.area;
}

std::optional<std::uint64_t> find_parent(long pid)
{
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return std::nullopt;
    // True asks for an atom that already exists: if there is none, no window can carry the
    // property and the walk is skipped.
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    std::optional<Candidate> best;
    if (pid_atom != 0) {
        std::vector<::Window> stack { DefaultRootWindow(dpy) };
        while (!stack.empty()) {
            ::Window w = stack.back();
            stack.pop_back();
            ::Window root = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
                for (unsigned i = 0; i < n; ++i)
                    stack.push_back(kids[i]);
                if (kids)
                    XFree(kids);
            }
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(
                    dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
                    != Success
                || !data)
                continue;
            // Xlib returns 32-bit properties as an array of longs, even where a long has 64 bits.
            bool ours = format == 32 && items == 1 && long(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            if (!ours)
                continue;
            XWindowAttributes a {};
            if (!XGetWindowAttributes(dpy, w, &a))
                continue;
            Candidate c { std::uint64_t(w), a.map_state == IsViewable,
                std::uint64_t(std::max(a.width, 0)) * std::uint64_t(std::max(a.height, 0)) };
            if (!best || better(c, *best))
                best = c;
        }
    }
    XCloseDisplay(dpy);
    if (!best)
        return std::nullopt;
    return best->window;
}

}
