// The first call of a text or picture function (text_calls.S), or open_text_libraries_ahead, opens
// the libraries, once, and fills every slot. A caller on another thread meanwhile waits for it.

#include <base/text_calls.hpp>

#include <dlfcn.h>

#include <atomic>
#include <thread>

#if QVX_TEXT_CALLS
#include <base/stand_ins.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_text_names[];
[[gnu::visibility("hidden")]] extern void* qvx_text_slots[];
[[gnu::visibility("hidden")]] void* qvx_text_resolve(unsigned index);
}

namespace {

// The libraries the table's functions come from, those the others need first.
constexpr std::array libraries { "libglib-2.0.so.0", "libgobject-2.0.so.0", "libgmodule-2.0.so.0",
    "libgio-2.0.so.0", "libcairo.so.2", "libharfbuzz.so.0", "libpango-1.0.so.0", "libpangocairo-1.0.so.0",
    "libpng16.so.16" };
std::array<void*, libraries.size()> g_handles {};
std::array<void*, 3> g_stand_ins {};
std::once_flag g_opened;
// Looked up with the rest: a look-up later would wait for the loader while another thread opens a library.
void* g_thread_new_found = nullptr;

// Opens the libraries and fills every slot: a later call looks nothing up, which would wait for
// the loader's lock while another thread opens a library.
void open_all()
{
    base::stand_in_for_text_libraries();
    auto& stand_ins = g_stand_ins;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        // Not global: each library opened after, these among them, would look every symbol up in
        // them all and theirs first. GTK and the page engine, opened global, link those they need,
        // which makes them global for their modules.
        g_handles[i] = ::dlopen(libraries[i], RTLD_NOW | RTLD_LOCAL);
        // One a stand-in cannot serve (built against a newer library) is opened with the real ones.
        if (!g_handles[i] && std::any_of(stand_ins.begin(), stand_ins.end(), [](void* h) { return h; })) {
            for (void*& h : stand_ins)
                if (h)
                    ::dlclose(std::exchange(h, nullptr));
            g_handles[i] = ::dlopen(libraries[i], RTLD_NOW | RTLD_LOCAL);
        }
        if (!g_handles[i]) {
            // The executable would not have started without it when it was linked.
            char const* why = ::dlerror();
            std::fprintf(stderr, "velquin cannot open %s: %s\n", libraries[i], why ? why : "");
            std::abort();
        }
    }
    // The names one after another, in slot order, ending with an empty one (text_calls.S), which keeps
    // each library's together: a name is looked for first where the last was found, and in the
    // others after it, where each library before would have been searched with its own in vain.
    unsigned index = 0;
    std::size_t last = 0;
    for (char const* name = qvx_text_names; *name; name += std::strlen(name) + 1, ++index) {
        void* fn = nullptr;
        for (std::size_t k = 0; !fn && k < g_handles.size(); ++k) {
            std::size_t i = (last + k) % g_handles.size();
            if ((fn = ::dlsym(g_handles[i], name)))
                last = i;
        }
        if (!fn) {
            std::fprintf(stderr, "velquin: the text libraries have no %s\n", name);
            std::abort();
        }
        __atomic_store_n(&qvx_text_slots[index], fn, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&g_thread_new_found, ::dlsym(g_handles[0], "g_thread_new"), __ATOMIC_RELEASE);
}

}

void* qvx_text_resolve(unsigned index)
{
    base::open_text_libraries();
    return __atomic_load_n(&qvx_text_slots[index], __ATOMIC_ACQUIRE);
}
#endif

namespace {

// Set while the thread open_text_libraries_ahead starts runs its `first`: an opening on another
// thread meanwhile would hold the loader, and what `first` starts (fontconfig's opening) would wait.
std::atomic<bool> g_first_running { false };
thread_local bool t_running_first = false;

}

namespace base {

void stand_in_for_text_libraries()
{
#if QVX_TEXT_CALLS
    // What they link that nothing calls at the start (base/stand_ins.hpp): GIO's mount table, HarfBuzz's
    // Graphite, FreeType's WOFF2 decoder, with their own (libblkid, libbrotlicommon): some 0.5 ms of
    // one CPU before the first frame.
    static std::once_flag opened;
    std::call_once(opened, [] {
        g_stand_ins = { open_stand_in("libmount.so.1"), open_stand_in("libgraphite2.so.3"),
            open_stand_in("libbrotlidec.so.1") };
    });
#endif
}

void open_text_libraries_ahead(std::function<void()> first)
{
    g_first_running.store(true);
    std::thread([first = std::move(first)] {
        t_running_first = true;
        if (first)
            first();
        t_running_first = false;
        g_first_running.store(false);
        g_first_running.notify_all();
        open_text_libraries();
    }).detach();
}

void open_text_libraries()
{
    if (!t_running_first)
        g_first_running.wait(true);
#if QVX_TEXT_CALLS
    std::call_once(g_opened, open_all);
#endif
}

void* glib_thread_new()
{
#if QVX_TEXT_CALLS
    if (void* found = __atomic_load_n(&g_thread_new_found, __ATOMIC_ACQUIRE))
        return found;
#endif
    // GLib opened otherwise, or linked: its own definition, which the executable's would hide.
    void* glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    return glib ? ::dlsym(glib, "g_thread_new") : nullptr;
}

}
