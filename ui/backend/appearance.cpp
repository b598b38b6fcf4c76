/*
 * Works out whether the desktop prefers dark or light, once or as a running watch, and whether it
 * wants less motion. The colour scheme comes from the settings portal over the session bus; with
 * no bus, no answer or no preference there, GTK's settings file decides. The watch makes the same
 * reading on a thread of its own, subscribes to the portal's change signal, and reports only
 * values that differ from the last one it knew. Its destructor ends that thread's loop and joins
 * it before the loop and context are freed.
 */
#include <ui/backend/desktop.hpp>
#include <ui/gtk.hpp>

#include <base/file.hpp>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace ui {

namespace {

    constexpr char const* portal_name = "org.freedesktop.portal.Desktop";
    constexpr char const* portal_path = "/org/freedesktop/portal/desktop";
    constexpr char const* settings_iface = "org.freedesktop.portal.Settings";
    constexpr char const* appearance_ns = "org.freedesktop.appearance";
    constexpr char const* scheme_key = "color-scheme";
    // A portal that does not answer within this bound counts as absent.
    constexpr int portal_timeout_ms = 500;

    // The portal's color-scheme: 1 prefers dark, 2 prefers light, 0 has no preference.
    std::optional<Appearance> scheme_appearance(GVariant* value)
    {
        // Read wraps the value in one more variant than the change signal does.
        GVariant* v = g_variant_ref(value);
        // Each turn swaps the reference held for one on the inner value, so exactly one is left to
        // drop at the end. A value from Read arrives as a variant holding 1 and takes one turn;
        // the signal's arrives as a plain 1 and takes none.
        while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
            GVariant* inner = g_variant_get_variant(v);
            g_variant_unref(v);
            v = inner;
        }
        std::optional<Appearance> out;
        // Another type, or a number other than 1 and 2, leaves the result empty, which sends the
        // callers to GTK's preference.
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
            auto scheme = g_variant_get_uint32(v);
            if (scheme == 1)
                out = Appearance::Dark;
            else if (scheme == 2)
                out = Appearance::Light;
        }
        g_variant_unref(v);
        return out;
    }

    std::optional<Appearance> portal_appearance(GDBusConnection* bus)
    {
        GError* error = nullptr;
        // Blocks the calling thread for up to the timeout. The call does not start a portal that
        // is not running, and a reply of another type than (v) comes back as an error, so the
        // unpacking below can rely on its shape.
        GVariant* reply = g_dbus_connection_call_sync(bus, portal_name, portal_path, settings_iface, "Read",
            g_variant_new("(ss)", appearance_ns, scheme_key), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, portal_timeout_ms, nullptr, &error);
        if (!reply) {
            g_clear_error(&error);
            return std::nullopt;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        auto out = scheme_appearance(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }

    // GTK's own preference, from its settings file.
    Appearance gtk_prefers()
    {
        std::string dir;
        // A variable that is set but empty counts as unset.
        if (char const* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
            dir = x;
        else if (auto home = base::home_folder())
            dir = (*home / ".config").string();
        GKeyFile* file = g_key_file_new();
        bool dark = false;
        // A missing file, a missing key and a value that is not a boolean all end as false, hence
        // Light.
        if (g_key_file_load_from_file(
                file, (dir + "/gtk-3.0/settings.ini").c_str(), G_KEY_FILE_NONE, nullptr)) {
            GError* error = nullptr;
            dark = g_key_file_get_boolean(file, "Settings", "gtk-application-prefer-dark-theme", &error);
            g_clear_error(&error);
        }
        g_key_file_free(file);
        return dark ? Appearance::Dark : Appearance::Light;
    }

    Appearance appearance_on(GDBusConnection* bus)
    {
        if (bus)
            if (auto a = portal_appearance(bus))
                return *a;
        return gtk_prefers();
    }

    GDBusConnection* session_bus();

    // The thread uses this object until it is joined, so the watch must not be destroyed from
    // inside the changed callback: that runs on the very thread the destructor joins.
    class PortalWatch final : public AppearanceWatch {
    public:
        // The thread starts in the body, once all members are built, since run() uses them at
        // once.
        explicit PortalWatch(std::function<void(Appearance)> changed)
            : m_changed(std::move(changed))
        {
            // GLib is first called on the watch's thread: it may be opened late, and the window
            // that starts the watch does not wait for it.
            m_thread = std::thread([this] { run(); });
        }
        ~PortalWatch() override
        {
            // The context and loop are made on the thread, so they may not exist yet when a watch
            // is dropped right after its start.
            m_ready.get_future().wait();
            // The quit is queued on the context rather than called here: one made before
            // g_main_loop_run would be lost, as running marks the loop as active again, and the
            // join would never return.
            g_main_context_invoke(
                m_context,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                m_loop);
            m_thread.join();
            g_main_loop_unref(m_loop);
            g_main_context_unref(m_context);
        }

    private:
        void run()
        {
            m_context = g_main_context_new();
            m_loop = g_main_loop_new(m_context, FALSE);
            // Set before the bus calls, which can block: from here on a quit can be queued, and it
            // is handled once the loop runs.
            m_ready.set_value();
            // GDBus delivers a signal to the context that was the thread's default when it was
            // subscribed to, so this must come before the subscription for on_signal to run on
            // this thread.
            g_main_context_push_thread_default(m_context);
            GDBusConnection* bus = session_bus();
            guint sub = 0;
            // Without a bus the loop still runs, with no signals to deliver, until the
            // destructor's quit ends it.
            if (bus) {
                // The starting value is remembered, not reported.
                m_last = appearance_on(bus);
                // The match takes the namespace and names below it, so on_signal still compares
                // namespace and key exactly.
                sub = g_dbus_connection_signal_subscribe(bus, nullptr, settings_iface, "SettingChanged",
                    portal_path, appearance_ns, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
                    &PortalWatch::on_signal, this, nullptr);
                g_main_loop_run(m_loop);
                g_dbus_connection_signal_unsubscribe(bus, sub);
                g_object_unref(bus);
            } else
                g_main_loop_run(m_loop);
            g_main_context_pop_thread_default(m_context);
        }

        static void on_signal(GDBusConnection*, char const*, char const*, char const*, char const*,
            GVariant* params, gpointer self_)
        {
            auto* self = static_cast<PortalWatch*>(self_);
            char const* ns = nullptr;
            char const* key = nullptr;
            GVariant* value = nullptr;
            if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)")))
                return;
            // The two strings are borrowed from params; only the value is a reference to be
            // dropped.
            g_variant_get(params, "(&s&sv)", &ns, &key, &value);
            if (std::string(ns) == appearance_ns && std::string(key) == scheme_key) {
                Appearance a = scheme_appearance(value).value_or(gtk_prefers());
                // A scheme going from 2 to 0 while GTK prefers light is still Light, so nothing is
                // reported.
                if (a != self->m_last) {
                    self->m_last = a;
                    self->m_changed(a);
                }
            }
            g_variant_unref(value);
        }

        std::function<void(Appearance)> m_changed;
        GMainContext* m_context = nullptr;
        GMainLoop* m_loop = nullptr;
        std::promise<void> m_ready;
        std::thread m_thread;
        // Touched only on the watch's thread, so it needs no lock.
        Appearance m_last = Appearance::Light;
    };

    // Only a session bus that exists: never one started on demand for us.
    GDBusConnection* session_bus()
    {
        char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        char const* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!(address && *address)
            && !(runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS)))
            return nullptr;
        // Returns a reference the caller must drop, or null when the connection fails.
        return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }

} // namespace

// Runs on the caller's thread and may hold it up while the bus and the portal answer.
Appearance read_appearance()
{
    GDBusConnection* bus = session_bus();
    Appearance a = appearance_on(bus);
    if (bus)
        g_object_unref(bus);
    return a;
}

std::unique_ptr<AppearanceWatch> watch_appearance(std::function<void(Appearance)> changed)
{
    return std::make_unique<PortalWatch>(std::move(changed));
}

// May start GTK, where that is allowed. Without GTK or its settings the answer is false, which
// keeps animations on.
bool reduced_motion()
{
    if (!gtk_needed())
        return false;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    // g_object_get writes through the pointer as a gboolean, so the variable must have that type
    // and not bool.
    gboolean animations = TRUE;
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    return !animations;
}

} // namespace ui
