// The first SVG drawn opens librsvg (svg_calls.S), once, and each function is kept in its slot.

#include <ui/backend/svg_calls.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if QVX_SVG_CALLS
extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_svg_names[];
[[gnu::visibility("hidden")]] extern void* qvx_svg_slots[];
[[gnu::visibility("hidden")]] void* qvx_svg_resolve(unsigned index);
}

namespace {

void* g_svg_library = nullptr;

}
#endif

namespace ui {

bool svg_library()
{
#if QVX_SVG_CALLS
    static std::once_flag once;
    std::call_once(once, [] {
        g_svg_library = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!g_svg_library) {
            char const* why = ::dlerror();
            std::fprintf(stderr, "ui: cannot open librsvg, icons are not drawn: %s\n", why ? why : "");
        }
    });
    return g_svg_library != nullptr;
#else
    return true;
#endif
}

}

#if QVX_SVG_CALLS
void* qvx_svg_resolve(unsigned index)
{
    // Every call is made after svg_library() said the library is there.
    char const* name = qvx_svg_names;
    for (unsigned i = 0; i < index && *name; ++i)
        name += std::strlen(name) + 1;
    void* fn = ui::svg_library() && *name ? ::dlsym(g_svg_library, name) : nullptr;
    if (!fn) {
        std::fprintf(stderr, "velquin: librsvg has no %s\n", *name ? name : "such function");
        std::abort();
    }
    __atomic_store_n(&qvx_svg_slots[index], fn, __ATOMIC_RELEASE);
    return fn;
}
#endif
