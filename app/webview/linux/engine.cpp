#include <app/webview/linux/engine.hpp>

#include <ui/gtk.hpp>

#include <base/late_library.hpp>

#include <dlfcn.h>
#include <gmodule.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

#if QVX_ENGINE_CALLS
// engine_calls.S: the names of the engine's functions, one after another, ending with an empty one,
// and a slot for each.
extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_engine_names[];
[[gnu::visibility("hidden")]] extern void* qvx_engine_slots[];
[[gnu::visibility("hidden")]] void* qvx_engine_resolve(unsigned index);
}
#endif

namespace webview::linux_ {

namespace {

    constexpr char const* engine_library = "libwebkit2gtk-4.1.so.0";
#if QVX_ENGINE_CALLS
    QVX_LATE_LIBRARY("libwebkit2gtk-4.1.so.0");
#endif

    // Read by the engine's first calls on the UI thread, written there once the library is open.
    void* g_engine = nullptr;

    struct Opened {
        void* handle = nullptr;
        std::string error;
    };
    // The library being opened on another thread, when it was asked for ahead of the first page.
    thread_local std::future<Opened> t_ahead;

    [[maybe_unused]] char const* name_at(unsigned index)
    {
#if QVX_ENGINE_CALLS
        char const* p = qvx_engine_names;
        for (unsigned i = 0; i < index && *p; ++i)
            p += std::strlen(p) + 1;
        return *p ? p : nullptr;
#else
        (void)index;
        return nullptr;
#endif
    }

}

std::optional<std::string> open_engine(char const* library)
{
#if QVX_ENGINE_CALLS
    if (g_engine)
        return std::nullopt;
    // Global, as if linked: libraries the engine opens later may look its functions up.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        char const* why = ::dlerror();
        return std::string(why ? why : "it cannot be opened");
    }
    for (unsigned i = 0; char const* name = name_at(i); ++i)
        if (!::dlsym(handle, name)) {
            ::dlclose(handle);
            return std::string(library) + " has no " + name;
        }
    g_engine = handle;
#else
    (void)library;
#endif
    return std::nullopt;
}

void open_engine_ahead()
{
#if QVX_ENGINE_CALLS
    // Tried once: a library that could not be opened is the first page's to say.
    static bool tried = false;
    if (g_engine || std::exchange(tried, true))
        return;
    // Loading the engine's libraries takes a fifth of a second or more: another thread does it
    // while the window goes on, and the library is taken once it is open.
    t_ahead = std::async(std::launch::async, [] {
        Opened o;
        // Through GModule, whose lock comes before the loader's as it does for GTK's own modules on
        // the UI thread: the engine's libraries open modules from their constructors, and a plain
        // open here would hold the loader's lock while they wait for GModule's.
        if (!g_module_open(engine_library, GModuleFlags(0))) {
            char const* why = g_module_error();
            o.error = why ? why : "it cannot be opened";
            return o;
        }
        // Open by now: this only counts another reference, for the slots' look-ups.
        if (void* handle = ::dlopen(engine_library, RTLD_NOW | RTLD_GLOBAL)) {
            for (unsigned i = 0; char const* name = name_at(i); ++i)
                if (!::dlsym(handle, name)) {
                    o.error = std::string(engine_library) + " has no " + name;
                    ::dlclose(handle);
                    return o;
                }
            o.handle = handle;
        } else {
            char const* why = ::dlerror();
            o.error = why ? why : "it cannot be opened";
        }
        return o;
    });
#endif
}

namespace {

    // The engine's library is not there to open (or lacks a function this build calls), in the
    // loader's words.
    base::Error no_library(std::string const& why)
    {
        return base::Error(
            base::ErrorKind::not_found, "The page engine is missing", "pages show as text (" + why + ")");
    }

    // The library opened ahead, kept for the slots; its loader's reason when it could not be.
    [[maybe_unused]] std::optional<std::string> take_ahead()
    {
#if QVX_ENGINE_CALLS
        auto o = t_ahead.get();
        if (!o.handle)
            return o.error;
        g_engine = o.handle;
#endif
        return std::nullopt;
    }

}

bool engine_opened()
{
#if QVX_ENGINE_CALLS
    if (g_engine)
        return true;
    if (!t_ahead.valid() || t_ahead.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    // A library that could not be opened is said by the first page, which tries it again.
    (void)take_ahead();
#endif
    return true;
}

bool engine_started()
{
#if QVX_ENGINE_CALLS
    return g_engine && ui::gtk_is_up();
#else
    return ui::gtk_is_up();
#endif
}

std::optional<base::Error> start_engine()
{
    // GTK is tried once: a failure is said once and given to every later page.
    static std::optional<base::Error> gtk_failed;
    if (!gtk_failed && !ui::gtk_is_up()) {
        if (auto up = ui::gtk_start(); !up) {
            std::fprintf(stderr, "the built-in browser cannot start GTK (%s): pages show as text\n",
                up.error().text().c_str());
            gtk_failed = base::Error(base::ErrorKind::not_found, "The page engine is missing",
                "pages show as text (" + up.error().text() + ")");
            ui::gtk_allow_start(false);
        }
    }
    if (!ui::gtk_is_up())
        return gtk_failed.value_or(base::Error(base::ErrorKind::not_found, {},
            "the built-in browser needs an X11 display and GTK on Linux: pages show as text"));
#if QVX_ENGINE_CALLS
    // Opened ahead: its outcome is taken, waited for when it has not come yet.
    if (!g_engine && t_ahead.valid())
        if (auto missing = take_ahead())
            return no_library(*missing);
#endif
    if (auto missing = open_engine(engine_library))
        return no_library(*missing);
    return std::nullopt;
}

}

#if QVX_ENGINE_CALLS
// A first call of an engine function, from engine_calls.S: its slot filled, its address returned.
void* qvx_engine_resolve(unsigned index)
{
    char const* name = webview::linux_::name_at(index);
    void* fn = webview::linux_::g_engine && name ? ::dlsym(webview::linux_::g_engine, name) : nullptr;
    if (!fn) {
        // Only reached when a page was made without start_engine, a fault of ours: the call does
        // nothing and answers zero, as every call of a library that is missing does.
        std::fprintf(stderr, "the page engine's %s was called before its library was opened\n",
            name ? name : "function");
        return base::late_zero();
    }
    qvx_engine_slots[index] = fn;
    return fn;
}
#endif
