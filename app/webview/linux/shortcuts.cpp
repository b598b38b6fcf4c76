/*
 * Decides which keys pressed in a page belong to the application, and holds the host window that
 * page windows are handed to. A press reaches `on_key`, which has `keystroke_text` spell it and
 * `is_app_shortcut` look it up; a match is sent as a message and kept from the page, and anything
 * else goes on to WebKit. The host pointer is shared state that `set_host` must fill first: until
 * then, adopting a child or taking focus back does nothing.
 */
#include <app/model/keymap.hpp>
#include <app/webview/linux/shortcuts.hpp>

#include <base/text.hpp>

#include <ui/input/keystroke.hpp>
#include <ui/platform.hpp>

#include <gtk/gtk.h>

#include <charconv>

namespace webview::linux_ {

namespace {

    ui::X11Host* g_host = nullptr;

    struct Forwarding {
        std::optional<MsgTx> tx;
    };

    gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data)
    {
        // Keys the application synthesised into the page are the page's: never forwarded, so a
        // page cannot have the application's own input run its shortcuts.
        if (event->send_event)
            return FALSE;
        bool ctrl = event->state & GDK_CONTROL_MASK, alt = event->state & GDK_MOD1_MASK;
        if (!ctrl && !alt)
            return FALSE;
        guint32 ch = gdk_keyval_to_unicode(event->keyval);
        char const* name = gdk_keyval_name(event->keyval);
        auto text = keystroke_text(ctrl, alt, event->state & GDK_SHIFT_MASK, char32_t(ch), name ? name : "");
        if (!text || !is_app_shortcut(*text))
            return FALSE;
        auto* f = static_cast<Forwarding*>(data);
        if (f->tx)
            (void)f->tx->send(Msg { Msg::PageShortcut { std::move(*text) } });
        // Stops the signal before the view's own handler, so the page never sees the shortcut,
        // even when there is no sender.
        return TRUE;
    }

}

void set_host(ui::X11Host* host)
{
    g_host = host;
}

void adopt_child(std::uint64_t xid)
{
    if (g_host)
        g_host->place_child(xid, std::nullopt);
}

void take_focus_back()
{
    if (g_host)
        g_host->take_focus();
}

std::optional<std::string> keystroke_text(bool ctrl, bool alt, bool shift, char32_t ch, std::string_view name)
{
    if (!ctrl && !alt)
        return std::nullopt;
    std::string key;
    // Space (32), control characters and 0 fail this test and are told by key name below.
    if (ch >= 33 && !(ch >= 127 && ch <= 159) && ch <= 0x10FFFF) {
        std::string one;
        base::text::append_utf8(one, ch);
        // Below 192 only ASCII letters have a capital to lower; À (192) is the first that needs
        // the Unicode form.
        key = ch < 192 ? base::text::ascii_lower(one) : base::text::lower(one);
    } else if (name == "Tab" || name == "ISO_Left_Tab")
        key = "tab";
    else if (name == "space")
        key = "space";
    else if (name == "Return")
        key = "enter";
    else if (name == "BackSpace")
        key = "backspace";
    else if (name.size() > 1 && name[0] == 'F') {
        // "F5" gives 5; "F256" is past the limit, and a name such as "Find" has no number, so both
        // give none.
        auto digits = name.substr(1);
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        unsigned n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n > 255)
            return std::nullopt;
        key = "f" + std::to_string(n);
    } else
        return std::nullopt;
    std::string out;
    if (ctrl)
        out += "ctrl-";
    if (alt)
        out += "alt-";
    if (shift)
        out += "shift-";
    return out + key;
}

bool is_app_shortcut(std::string_view text)
{
    auto typed = ui::Keystroke::parse(text);
    if (!typed)
        return false;
    auto const& m = typed->modifiers;
    // Shift is not looked at, so ctrl-shift-z stays with the page as ctrl-z does, even if a
    // binding exists.
    if (m.control && !m.alt && typed->key.size() == 1
        && std::string_view("acvxyz").find(typed->key[0]) != std::string_view::npos)
        return false;
    for (auto const& row : keymap::DEFAULT_KEYS) {
        if (row.group != keymap::KeyGroup::window)
            continue;
        for (auto key : row.linux_keys)
            if (auto bound = ui::Keystroke::parse(key); bound && bound->matches(*typed))
                return true;
    }
    return false;
}

void forward_shortcuts(GtkWidget* view, std::optional<MsgTx> tx)
{
    // The closure owns the `Forwarding` and deletes it when the handler is disconnected or the
    // view goes.
    g_signal_connect_data(
        view, "key-press-event", G_CALLBACK(on_key), new Forwarding { std::move(tx) },
        [](gpointer data, GClosure*) { delete static_cast<Forwarding*>(data); }, GConnectFlags(0));
}

}
