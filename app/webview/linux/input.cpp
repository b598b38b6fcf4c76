// The synthesised input of `webview::Web`: DevTools-shaped key events and pointer actions made into
// GDK events and dispatched through GTK, as if typed or clicked.

#include <app/webview/linux/input.hpp>
#include <app/webview/web.hpp>

#include <base/result.hpp>
#include <base/text.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <utility>

namespace webview::linux_ {

namespace {

    // Reasons shared by key and mouse_with, so both refuse in the same words.
    constexpr char const* not_showing = "the built-in browser is not showing";
    constexpr char const* no_window = "the page has no window";
    constexpr char const* no_pointer = "no pointer to send from";

    // Input that cannot be sent: nothing failed, the page is not there to take it.
    base::Error refusal(char const* why)
    {
        return base::Error(base::ErrorKind::other, {}, why);
    }

    // Only keys that their DOM code alone settles stand here; letters, digits and punctuation are
    // left out, so key_press takes their value from the text or the key. The array's size is
    // written out, so a new row needs the 28 raised with it.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 28> named_codes { {
        { "F1", "F1" },
        { "F2", "F2" },
        { "F3", "F3" },
        { "F4", "F4" },
        { "F5", "F5" },
        { "F6", "F6" },
        { "F7", "F7" },
        { "F8", "F8" },
        { "F9", "F9" },
        { "F10", "F10" },
        { "F11", "F11" },
        { "F12", "F12" },
        { "Tab", "Tab" },
        { "End", "End" },
        { "Home", "Home" },
        { "Enter", "Return" },
        { "NumpadEnter", "Return" },
        { "Space", "space" },
        { "Escape", "Escape" },
        { "Insert", "Insert" },
        { "Delete", "Delete" },
        { "PageUp", "Page_Up" },
        { "PageDown", "Page_Down" },
        { "ArrowUp", "Up" },
        { "ArrowDown", "Down" },
        { "ArrowLeft", "Left" },
        { "ArrowRight", "Right" },
        { "Backspace", "BackSpace" },
    } };

    // A missing field and one that is not a string look alike to the caller: {"key":7} reads as
    // having no key. The view points into params and must not outlive it.
    std::optional<std::string_view> text_field(base::json::Value const& params, char const* name)
    {
        if (!params.is_object())
            return std::nullopt;
        auto const* v = params.as_object().if_contains(name);
        if (!v || !v->is_string())
            return std::nullopt;
        return std::string_view(v->as_string());
    }

    // Modifiers never make a key fail: a negative number, a fraction, a string or an absent field
    // all count as no modifier.
    std::uint32_t modifiers_of(base::json::Value const& params)
    {
        if (!params.is_object())
            return 0;
        auto const* v = params.as_object().if_contains("modifiers");
        if (!v)
            return 0;
        if (v->is_uint64())
            return std::uint32_t(v->as_uint64() & 0xffffffffu);
        if (v->is_int64() && v->as_int64() >= 0)
            return std::uint32_t(std::uint64_t(v->as_int64()) & 0xffffffffu);
        // A whole number written with a fraction part (2.0) still counts.
        if (v->is_double()) {
            double d = v->as_double();
            // The range is checked before the cast, since converting a double that does not fit
            // the integer is undefined. 2.5 casts to 2, which differs from 2.5, so it is dropped;
            // 2.0 passes.
            if (d >= 0 && d < 4294967296.0 && d == double(std::uint64_t(d)))
                return std::uint32_t(d);
        }
        return 0;
    }

    // The one character of a text that is exactly one character long.
    std::optional<char32_t> single_char(std::string_view s)
    {
        if (s.empty())
            return std::nullopt;
        int len = base::text::sequence_at(s, 0);
        // The first character must fill the whole text: "ab" has a first length of 1 against a
        // size of 2 and gives none, while "é", two bytes in UTF-8, gives its one character.
        if (len <= 0 || std::size_t(len) != s.size())
            return std::nullopt;
        return base::text::decode_at(s, 0, len);
    }

    // Unlike single_char, what follows the first character is ignored, so a longer "text" still
    // sends one key.
    std::optional<char32_t> first_char(std::string_view s)
    {
        if (s.empty())
            return std::nullopt;
        int len = base::text::sequence_at(s, 0);
        if (len <= 0)
            return std::nullopt;
        return base::text::decode_at(s, 0, len);
    }

    guint32 event_time()
    {
        // GLib counts in microseconds and GDK's event times are 32-bit milliseconds, so the value
        // wraps to 0 about every 49.7 days.
        return guint32(std::uint64_t(g_get_monotonic_time() / 1000) & 0xffffffffu);
    }

}

std::string dom_code(std::string_view key, std::optional<std::string_view> code)
{
    // An empty code counts as absent, so {"key":"Backspace","code":""} still finds its key by
    // name.
    if (code && !code->empty())
        return std::string(*code);
    if (auto ch = single_char(key)) {
        char32_t c = *ch;
        // Both cases give the upper-case code: 'q' - 'a' + 'A' is 'Q', hence "KeyQ".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return std::string("Key") + char(c >= 'a' ? c - 'a' + 'A' : c);
        if (c >= '0' && c <= '9')
            return std::string("Digit") + char(c);
        if (c == ' ')
            return "Space";
    }
    // Names such as "Enter" are the same as key and as code. A character such as ";" also comes
    // back as it is; it matches no named code, and key_press then goes by the character.
    return std::string(key);
}

bool is_modifier_code(std::string_view code)
{
    // Matching by prefix takes in the left and right keys, such as "ShiftLeft" and "AltRight", as
    // well as the bare key names.
    for (auto prefix : { "Meta", "Alt", "Shift", "Control", "CapsLock" })
        if (code.starts_with(prefix))
            return true;
    return false;
}

std::optional<std::string_view> gdk_name_of(std::string_view code)
{
    for (auto [dom, gdk] : named_codes)
        if (dom == code)
            return gdk;
    return std::nullopt;
}

unsigned gdk_state(std::uint32_t modifiers)
{
    // Each bit is mapped on its own: 10 is 8 + 2 and gives Shift with Control. Bits above the
    // lowest four are ignored.
    unsigned state = 0;
    if (modifiers & 1)
        state |= GDK_MOD1_MASK;
    if (modifiers & 2)
        state |= GDK_CONTROL_MASK;
    if (modifiers & 4)
        state |= GDK_SUPER_MASK;
    if (modifiers & 8)
        state |= GDK_SHIFT_MASK;
    return state;
}

// The key value is looked for in a fixed order: a code that names a key, then the first character
// of the text, then a key of one character. An empty optional means success with nothing to send,
// which callers must tell from an error.
base::Expected<std::optional<KeyPress>> key_press(base::json::Value const& params)
{
    auto type = text_field(params, "type");
    auto key = text_field(params, "key").value_or("");
    auto text = text_field(params, "text");
    if (text && text->empty())
        text.reset();
    auto code = dom_code(key, text_field(params, "code"));
    if (is_modifier_code(code))
        return std::optional<KeyPress> {};
    // Only "keyUp" makes a release; an absent type, "keyDown" and "rawKeyDown" are all presses.
    KeyPress press { type == "keyUp", 0, gdk_state(modifiers_of(params)) };
    if (auto name = gdk_name_of(code))
        press.keyval = gdk_keyval_from_name(std::string(*name).c_str());
    else if (auto ch = text ? first_char(*text) : std::nullopt)
        press.keyval = gdk_unicode_to_keyval(guint32(*ch));
    else if (auto one = single_char(key))
        press.keyval = gdk_unicode_to_keyval(guint32(*one));
    else
        return std::unexpected(
            base::Error(base::ErrorKind::other, {}, "no key " + base::text::quoted(key) + " to press"));
    return std::optional<KeyPress> { press };
}

}

namespace webview {

void* page_widget(Web const&);

base::Expected<void> Web::key(base::json::Value const& params)
{
    if (!m_shown)
        return std::unexpected(linux_::refusal(linux_::not_showing));
    auto press = TRY(linux_::key_press(params));
    // A lone modifier is a success that sends no event and leaves the focus alone.
    if (!press)
        return {};
    GtkWidget* widget = GTK_WIDGET(page_widget(*this));
    // GTK gives key events to the toplevel window, which passes them to its focus widget, so the
    // page must hold the focus before the event is dispatched.
    if (!gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(widget);
    GdkWindow* window = gtk_widget_get_window(widget);
    // A widget that is not realized has no GdkWindow.
    if (!window)
        return std::unexpected(linux_::refusal(linux_::no_window));
    GdkDisplay* display = gdk_window_get_display(window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    guint16 hardware = 0;
    guint8 group = 0;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    // The first key of the keymap that yields this value supplies the hardware code and group.
    // When the layout has no such key both stay 0, and the event still goes out with its key
    // value.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), press->keyval, &keys, &n)
        && n > 0) {
        hardware = guint16(keys[0].keycode);
        group = guint8(keys[0].group);
    }
    // The array belongs to the caller; g_free takes null, so this also serves when nothing was
    // found.
    g_free(keys);

    GdkEvent* event = gdk_event_new(press->release ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
    auto& k = event->key;
    // gdk_event_free drops the event's reference to its window, so the event needs one of its own.
    k.window = GDK_WINDOW(g_object_ref(window));
    k.send_event = 1;
    k.time = linux_::event_time();
    k.state = press->state;
    k.keyval = press->keyval;
    k.length = 0;
    k.string = nullptr;
    k.hardware_keycode = hardware;
    k.group = group;
    k.is_modifier = 0;
    if (keyboard)
        gdk_event_set_device(event, keyboard);
    // The handlers run before this returns, and the event remains ours to free.
    gtk_main_do_event(event);
    gdk_event_free(event);
    return {};
}

namespace {

    // A pointer event's type, button and state for an action.
    struct Pointing {
        GdkEventType type = GDK_MOTION_NOTIFY;
        guint button = 0;
        unsigned state = 0;
    };
    // GDK's state tells what was held just before the event: a press therefore lacks its own
    // button's bit, while a release and a drag carry it. GDK numbers the right button 3, as 2 is
    // the middle one.
    Pointing pointing(MouseAction action, unsigned state)
    {
        Pointing p { GDK_MOTION_NOTIFY, 0, state };
        switch (action) {
        case MouseAction::LeftDown:
            p.type = GDK_BUTTON_PRESS, p.button = 1;
            break;
        case MouseAction::LeftDrag:
            p.state |= GDK_BUTTON1_MASK;
            break;
        case MouseAction::LeftUp:
            p.type = GDK_BUTTON_RELEASE, p.button = 1, p.state |= GDK_BUTTON1_MASK;
            break;
        case MouseAction::Move:
            break;
        case MouseAction::RightDown:
            p.type = GDK_BUTTON_PRESS, p.button = 3;
            break;
        case MouseAction::RightUp:
            p.type = GDK_BUTTON_RELEASE, p.button = 3, p.state |= GDK_BUTTON3_MASK;
            break;
        }
        return p;
    }

    // The events of one pointer action at a point of the page's window.
    struct PointerEvents {
        // The window and the pointer device are borrowed for the length of one call; each event
        // made takes its own reference to the window.
        GdkWindow* window;
        GdkDevice* pointer;
        // The point within the page's window, and below it that window's origin on the root
        // window; their sum is the root position.
        double wx, wy;
        gint ox, oy;
        Pointing p;

        // The type is passed apart from p.type so that a plain press and its double press share
        // all other fields. The caller owns the event and must send or free it.
        GdkEvent* make(GdkEventType t) const
        {
            GdkEvent* event = gdk_event_new(t);
            if (t == GDK_MOTION_NOTIFY) {
                auto& m = event->motion;
                m.window = GDK_WINDOW(g_object_ref(window));
                m.send_event = 1;
                m.time = linux_::event_time();
                m.x = wx, m.y = wy;
                m.axes = nullptr;
                m.state = p.state;
                m.is_hint = 0;
                m.x_root = wx + ox, m.y_root = wy + oy;
            } else {
                auto& b = event->button;
                b.window = GDK_WINDOW(g_object_ref(window));
                b.send_event = 1;
                b.time = linux_::event_time();
                b.x = wx, b.y = wy;
                b.axes = nullptr;
                b.state = p.state;
                b.button = p.button;
                b.x_root = wx + ox, b.y_root = wy + oy;
            }
            gdk_event_set_device(event, pointer);
            return event;
        }
    };

    // Takes over the event: it must not be used afterwards.
    void send(GdkEvent* event)
    {
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

}

// The point comes in page units and is scaled by the zoom to the window's: x = 100 at a zoom of
// 1.5 lands at 150.
base::Expected<void> Web::mouse_with(
    MouseAction action, std::int64_t clicks, std::uint32_t modifiers, double x, double y)
{
    if (!m_shown)
        return std::unexpected(linux_::refusal(linux_::not_showing));
    GtkWidget* widget = GTK_WIDGET(page_widget(*this));
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window)
        return std::unexpected(linux_::refusal(linux_::no_window));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // A key can go out without a device, but a pointer action is refused without one.
    if (!pointer)
        return std::unexpected(linux_::refusal(linux_::no_pointer));
    gint ox = 0, oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    PointerEvents events { window, pointer, x * m_zoom, y * m_zoom, ox, oy,
        pointing(action, linux_::gdk_state(modifiers)) };
    auto type = events.p.type;
    // The click count matters for presses alone; a release or a motion goes out once whatever it
    // says. Two or more clicks all add one double press to the plain one.
    if (type != GDK_BUTTON_PRESS || clicks < 2) {
        send(events.make(type));
        return {};
    }
    // As with a real double click, the double press waits in GDK's queue while the plain press is
    // handled: WebKit then takes the two as one press of the second click, not as two presses.
    if (GdkEvent* ahead = gdk_event_peek()) {
        // gdk_event_peek hands out a copy, which must be freed. With other events waiting, a
        // double press put in the queue would stand behind them and the next event taken out would
        // not be ours, so both presses are sent directly.
        gdk_event_free(ahead);
        send(events.make(type));
        send(events.make(GDK_2BUTTON_PRESS));
        return {};
    }
    GdkEvent* second = events.make(GDK_2BUTTON_PRESS);
    gdk_event_put(second); // a copy
    gdk_event_free(second);
    send(events.make(type));
    // Takes the double press back out of the queue and sends it; there is nothing to send if
    // handling the plain press has already emptied the queue.
    if (GdkEvent* queued = gdk_event_get())
        send(queued);
    return {};
}

}
