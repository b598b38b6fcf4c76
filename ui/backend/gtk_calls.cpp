// The first call of a GTK or GDK function (gtk_calls.S) opens GTK, once, and keeps the function in
// its slot.

#include <ui/backend/gtk_calls.hpp>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if QVX_GTK_CALLS
extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_gtk_names[];
[[gnu::visibility("hidden")]] extern void* qvx_gtk_slots[];
[[gnu::visibility("hidden")]] void* qvx_gtk_resolve(unsigned index);
}
#endif

namespace ui {

namespace {
    std::atomic<void*> g_gtk_library { nullptr };
}

bool gtk_library_open()
{
#if QVX_GTK_CALLS
    return g_gtk_library.load() != nullptr;
#else
    return true;
#endif
}

}

#if QVX_GTK_CALLS
void* qvx_gtk_resolve(unsigned index)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Global, as if linked: GTK's modules (the accessibility bridge, input methods) look its
        // functions up.
        void* handle = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            // The executable would not have started without it when it was linked.
            char const* why = ::dlerror();
            std::fprintf(stderr, "velquin cannot open GTK: %s\n", why ? why : "");
            std::abort();
        }
        ui::g_gtk_library.store(handle);
    });
    char const* name = qvx_gtk_names;
    for (unsigned i = 0; i < index && *name; ++i)
        name += std::strlen(name) + 1;
    void* fn = *name ? ::dlsym(ui::g_gtk_library.load(), name) : nullptr;
    if (!fn) {
        std::fprintf(stderr, "velquin: GTK has no %s\n", *name ? name : "such function");
        std::abort();
    }
    __atomic_store_n(&qvx_gtk_slots[index], fn, __ATOMIC_RELEASE);
    return fn;
}
#endif
