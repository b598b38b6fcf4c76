#include <app/webview/linux/engine.hpp>

#include <ui/gtk.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

    void* g_engine = nullptr;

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

std::optional<std::string> start_engine()
{
    // GTK is tried once: a failure is said once and given to every later page.
    static bool gtk_failed = false;
    if (!gtk_failed && !ui::gtk_is_up()) {
        if (auto up = ui::gtk_start(); !up) {
            std::fprintf(stderr, "the built-in browser cannot start GTK (%s): pages show as text\n",
                up.error().message.c_str());
            gtk_failed = true;
            ui::gtk_allow_start(false);
        }
    }
    if (!ui::gtk_is_up())
        return std::string("the built-in browser needs an X11 display and GTK on Linux: pages show as text");
    if (auto missing = open_engine(engine_library))
        return "Cannot start the page view: the page engine's library could not be opened (" + *missing + ")";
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
        // Only reached when a page was made without start_engine: a fault of ours, never of input.
        std::fprintf(stderr, "the page engine's %s was called before its library was opened\n",
            name ? name : "function");
        std::abort();
    }
    qvx_engine_slots[index] = fn;
    return fn;
}
#endif
