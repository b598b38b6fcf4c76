// Reading the CLIPBOARD selection ourselves: SDL2 reads text only, and pictures need the TARGETS
// list, the picture's target and INCR transfers for large data. What another program hands us is held
// to a time bound and a size cap.

#include <ui/backend/desktop.hpp>

#include <base/text.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace ui {

namespace {

    using SteadyClock = std::chrono::steady_clock;

    // The mime string is interned as the selection target to ask for; the format string is what
    // the finished ClipboardPicture carries.
    struct PictureTarget {
        char const* mime;
        char const* format;
    };
    // The order is the preference: an owner offering both jpeg and png is asked for png first, and
    // a later entry is tried only when an earlier one is not offered or its conversion fails.
    constexpr PictureTarget picture_targets[] = {
        { "image/png", "png" },
        { "image/jpeg", "jpeg" },
        { "image/webp", "webp" },
        { "image/gif", "gif" },
        { "image/bmp", "bmp" },
        { "image/tiff", "tiff" },
        { "image/svg+xml", "svg" },
    };

    // Runs one conversion at a time on a connection of its own, since each answer lands in the
    // same property of the same window. The deadline is fixed at construction, so successive
    // convert calls share the time rather than each getting a fresh bound.
    class SelectionReader {
    public:
        SelectionReader(::Display* dpy, SteadyClock::time_point deadline, std::size_t max_bytes)
            : m_dpy(dpy)
            , m_deadline(deadline)
            , m_max_bytes(max_bytes)
        {
            // Never mapped: the window exists only to be the requestor that answers are addressed
            // to and to hold the property they arrive in.
            m_window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
            // Without this mask no PropertyNotify would arrive and an INCR transfer would stall
            // after its announcement. SelectionNotify needs no mask.
            XSelectInput(dpy, m_window, PropertyChangeMask);
            m_clipboard = atom("CLIPBOARD");
            m_property = atom("QVX_SELECTION");
            m_incr = atom("INCR");
        }
        ~SelectionReader() { XDestroyWindow(m_dpy, m_window); }

        Atom atom(char const* name) { return XInternAtom(m_dpy, name, False); }

        // The selection converted to target, or none on refusal, timeout or a transfer past the cap.
        std::optional<std::vector<unsigned char>> convert(Atom target, Atom* type_out = nullptr)
        {
            // A value left over from an earlier conversion must not be read as the answer to this
            // one.
            XDeleteProperty(m_dpy, m_window, m_property);
            XConvertSelection(m_dpy, m_clipboard, target, m_property, m_window, CurrentTime);
            XFlush(m_dpy);
            XEvent ev;
            if (!wait_for(
                    [&](XEvent const& e) {
                        return e.type == SelectionNotify && e.xselection.requestor == m_window;
                    },
                    ev))
                return std::nullopt;
            // An owner that refuses the target answers with no property.
            if (ev.xselection.property == 0)
                return std::nullopt;
            Atom type = 0;
            // For an INCR answer this read also deletes the announcement, which is the owner's
            // signal to send the first chunk.
            auto data = take_property(type, m_max_bytes);
            if (!data)
                return too_large(target);
            if (type == m_incr) {
                // The value is a lower bound of the size; chunks follow, each a new value of the property,
                // and an empty one ends the transfer.
                if (data->size() >= 4
                    && std::size_t(*reinterpret_cast<long const*>(data->data())) > m_max_bytes)
                    return too_large(target);
                std::vector<unsigned char> all;
                for (;;) {
                    if (!wait_for(
                            [&](XEvent const& e) {
                                // Our own deletions raise PropertyNotify too, with state
                                // PropertyDelete; taking one for a chunk would read a property not
                                // yet written.
                                return e.type == PropertyNotify && e.xproperty.window == m_window
                                    && e.xproperty.atom == m_property
                                    && e.xproperty.state == PropertyNewValue;
                            },
                            ev))
                        return std::nullopt;
                    // The cap covers the whole transfer: with 100 bytes allowed and 70 held, the
                    // next chunk may bring 30.
                    auto chunk = take_property(type, m_max_bytes - all.size());
                    if (!chunk)
                        return too_large(target);
                    if (chunk->empty())
                        break;
                    all.insert(all.end(), chunk->begin(), chunk->end());
                }
                data = std::move(all);
            }
            // Each take_property call overwrote the type, so after an INCR transfer this is the
            // type of the last property read and not INCR itself.
            if (type_out)
                *type_out = type;
            return data;
        }

    private:
        // Drops events that do not match, so a caller can wait only for something that follows its
        // last request. The deadline is looked at only once the queue is empty.
        template<typename Pred> bool wait_for(Pred pred, XEvent& out)
        {
            for (;;) {
                // The queue is drained before sleeping because events Xlib has already read no
                // longer make the socket readable; polling first could sleep on an answer already
                // here.
                while (XPending(m_dpy)) {
                    XNextEvent(m_dpy, &out);
                    if (pred(out))
                        return true;
                }
                auto left
                    = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - SteadyClock::now())
                          .count();
                // The cast drops fractions, so with 0.9 ms to go this counts as expired.
                if (left <= 0)
                    return false;
                pollfd p { ConnectionNumber(m_dpy), POLLIN, 0 };
                // The result is not needed: after data, a timeout or a signal the loop checks the
                // queue and the clock again.
                poll(&p, 1, int(left));
            }
        }

        // Reads and deletes the property (deleting asks an INCR sender for the next chunk); none when it
        // holds more than budget bytes.
        std::optional<std::vector<unsigned char>> take_property(Atom& type, std::size_t budget)
        {
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            // In 32-bit units: one more than the budget, so that more than it shows.
            long units = long(std::min<std::size_t>(budget / 4 + 1, 0x1fffffff));
            // The True asks the server to delete the property, which it does only when the read
            // reached the end of the value. A partly read one stays and is deleted explicitly
            // below.
            if (XGetWindowProperty(m_dpy, m_window, m_property, 0, units, True, AnyPropertyType, &type,
                    &format, &n, &after, &data)
                != Success)
                return std::nullopt;
            // A property that does not exist reads as format 0 with no items, so it gives an empty
            // vector rather than none.
            std::size_t wire = n * std::size_t(format / 8);
            std::optional<std::vector<unsigned char>> out;
            // Both tests are needed. With a budget of 10, 3 units (12 bytes) are requested: a
            // 13-byte value leaves 1 in after, while an 11-byte value leaves 0 and is caught by
            // its size.
            if (after == 0 && wire <= budget) {
                // Xlib returns format 32 items as longs whatever their size on the wire: where
                // long is 8 bytes, three atoms are 12 bytes on the wire and 24 here. Readers of
                // such data must step by sizeof(long).
                std::size_t bytes = n * (format == 32 ? sizeof(long) : std::size_t(format / 8));
                out.emplace(data, data + bytes);
            } else
                XDeleteProperty(m_dpy, m_window, m_property);
            if (data)
                XFree(data);
            XFlush(m_dpy);
            return out;
        }

        // Returns nullopt so that convert can report and give up in one statement. The shift turns
        // bytes into whole MiB: 67108864 prints as 64.
        std::nullopt_t too_large(Atom target)
        {
            char* name = XGetAtomName(m_dpy, target);
            std::fprintf(stderr,
                "ui: the clipboard's %s is larger than the %zu MiB a paste may take; it is left out\n",
                name ? name : "entry", m_max_bytes >> 20);
            if (name)
                XFree(name);
            return std::nullopt;
        }

        ::Display* m_dpy;
        SteadyClock::time_point m_deadline;
        std::size_t m_max_bytes;
        ::Window m_window;
        Atom m_clipboard, m_property, m_incr;
    };

} // namespace

// Text and picture are read independently, text first, so a slow text leaves less time for the
// picture. Without a display or a selection owner the item comes back empty.
ClipboardItem read_x11_clipboard(char const* display_name, ClipboardRead const& read)
{
    ClipboardItem item;
    ::Display* dpy = XOpenDisplay(display_name);
    if (!dpy)
        return item;
    {
        // The whole read, every request included, ends within the bound so a paste never hangs the window.
        SelectionReader reader(dpy, SteadyClock::now() + read.bound, read.max_bytes);
        if (XGetSelectionOwner(dpy, reader.atom("CLIPBOARD")) != 0) {
            Atom targets_type = 0;
            auto targets = reader.convert(reader.atom("TARGETS"), &targets_type);
            std::vector<Atom> offered;
            if (targets && targets_type == XA_ATOM)
                for (std::size_t i = 0; i + sizeof(long) <= targets->size(); i += sizeof(long))
                    offered.push_back(Atom(*reinterpret_cast<long const*>(targets->data() + i)));
            auto offers
                = [&](Atom a) { return std::find(offered.begin(), offered.end(), a) != offered.end(); };
            Atom utf8 = reader.atom("UTF8_STRING");
            // An empty list usually means the owner did not answer TARGETS, so UTF8_STRING is
            // tried regardless. With a list, UTF8_STRING wins over STRING, and if neither is in it
            // no text is requested.
            Atom text_target = offers(utf8) || offered.empty() ? utf8
                : offers(XA_STRING)                            ? XA_STRING
                                                               : Atom(0);
            Atom text_type = 0;
            if (text_target)
                if (auto text = reader.convert(text_target, &text_type)) {
                    // Set before it is filled, so an empty text differs from no text at all.
                    item.text.emplace();
                    // Decoding follows the type the owner reported, not the target requested. Byte
                    // 0xE9 becomes the two UTF-8 bytes 0xC3 0xA9.
                    if (text_type == XA_STRING) {
                        // STRING is Latin-1: each byte is the character of that number.
                        for (unsigned char c : *text)
                            base::text::append_utf8(*item.text, char32_t(c));
                    } else
                        item.text->assign(text->begin(), text->end());
                }
            // Pictures are requested only if listed, so without a TARGETS answer none is tried.
            for (auto const& t : picture_targets) {
                Atom a = reader.atom(t.mime);
                if (!read.picture || !offers(a))
                    continue;
                if (auto bytes = reader.convert(a)) {
                    item.picture = ClipboardPicture { t.format, std::move(*bytes) };
                    break;
                }
            }
        }
    }
    // The reader's block has ended by now, as its destructor still needs the connection to destroy
    // the window.
    XCloseDisplay(dpy);
    return item;
}

} // namespace ui
