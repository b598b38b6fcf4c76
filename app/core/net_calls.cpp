// The first call of a libcurl or libcrypto function (net_calls.S) opens both libraries, once, from
// whichever thread makes it, and keeps the function in its slot.

#if QVX_NET_CALLS
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_net_names[];
[[gnu::visibility("hidden")]] extern void* qvx_net_slots[];
[[gnu::visibility("hidden")]] void* qvx_net_resolve(unsigned index);
}

namespace {

constexpr char const* libraries[] = { "libcurl.so.4", "libcrypto.so.3" };
void* g_handles[std::size(libraries)] = {};

char const* name_at(unsigned index)
{
    char const* p = qvx_net_names;
    for (unsigned i = 0; i < index && *p; ++i)
        p += std::strlen(p) + 1;
    return *p ? p : nullptr;
}

}

void* qvx_net_resolve(unsigned index)
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(libraries); ++i) {
            // Global, as if linked: the libraries below them find each other's functions.
            g_handles[i] = ::dlopen(libraries[i], RTLD_NOW | RTLD_GLOBAL);
            if (!g_handles[i]) {
                // The executable would not have started without them when they were linked.
                char const* why = ::dlerror();
                std::fprintf(stderr, "velquin cannot open %s: %s\n", libraries[i], why ? why : "");
                std::abort();
            }
        }
    });
    char const* name = name_at(index);
    void* fn = nullptr;
    for (void* h : g_handles)
        if (name && !fn)
            fn = ::dlsym(h, name);
    if (!fn) {
        std::fprintf(stderr, "velquin: %s is in neither %s nor %s\n", name ? name : "a function",
            libraries[0], libraries[1]);
        std::abort();
    }
    __atomic_store_n(&qvx_net_slots[index], fn, __ATOMIC_RELEASE);
    return fn;
}
#endif
