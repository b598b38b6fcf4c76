// The first call of a text or picture function (text_calls.S), or open_text_libraries_ahead, opens
// the libraries, once, and fills every slot. A caller on another thread meanwhile waits for it.

#include <base/text_calls.hpp>

#include <dlfcn.h>

#include <atomic>
#include <thread>

#if QVX_TEXT_CALLS
#include <base/late_library.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_text_names[];
[[gnu::visibility("hidden")]] extern void* qvx_text_slots[];
[[gnu::visibility("hidden")]] void* qvx_text_resolve(unsigned index);
[[gnu::visibility("hidden")]] extern base::LateLibrary qvx_pixbuf_library;
[[gnu::visibility("hidden")]] extern base::LateLibrary qvx_jpeg_library;
}

namespace {

// The libraries the table's functions come from, those the others need first.
constexpr std::array libraries { "libglib-2.0.so.0", "libgobject-2.0.so.0", "libgmodule-2.0.so.0",
    "libgio-2.0.so.0", "libcairo.so.2", "libharfbuzz.so.0", "libpango-1.0.so.0", "libpangocairo-1.0.so.0",
    "libpng16.so.16" };
QVX_LATE_LIBRARY("libglib-2.0.so.0");
QVX_LATE_LIBRARY("libgobject-2.0.so.0");
QVX_LATE_LIBRARY("libgmodule-2.0.so.0");
QVX_LATE_LIBRARY("libgio-2.0.so.0");
QVX_LATE_LIBRARY("libcairo.so.2");
QVX_LATE_LIBRARY("libharfbuzz.so.0");
QVX_LATE_LIBRARY("libpango-1.0.so.0");
QVX_LATE_LIBRARY("libpangocairo-1.0.so.0");
QVX_LATE_LIBRARY("libpng16.so.16");
std::array<void*, libraries.size()> g_handles {};
std::once_flag g_opened;

// Nothing is drawn without them: the start ends, saying what is missing, as the loader would have
// had they been linked.
[[noreturn]] void missing(std::string const& why)
{
    std::fprintf(stderr,
        "velquin: the text libraries are missing (%s): no window can be drawn without them\n", why.c_str());
    std::_Exit(127);
}

// Opens the libraries and fills every slot: a later call looks nothing up, which would wait for
// the loader's lock while another thread opens a library.
void open_all()
{
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        // Not global: each library opened after, these among them, would look every symbol up in
        // them all and theirs first. GTK and the page engine, opened global, link those they need,
        // which makes them global for their modules.
        g_handles[i] = ::dlopen(libraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!g_handles[i]) {
            char const* why = ::dlerror();
            missing(why ? why : libraries[i]);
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
        if (!fn)
            missing(std::string("none of them has ") + name);
        __atomic_store_n(&qvx_text_slots[index], fn, __ATOMIC_RELEASE);
    }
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

std::optional<std::string> open_pixbuf_library()
{
#if QVX_TEXT_CALLS
    return late_open(qvx_pixbuf_library);
#else
    return std::nullopt;
#endif
}

std::optional<std::string> open_jpeg_library()
{
#if QVX_TEXT_CALLS
    return late_open(qvx_jpeg_library);
#else
    return std::nullopt;
#endif
}

}
