#include <base/late_library.hpp>

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

static_assert(sizeof(base::LateLibrary) == 32 && offsetof(base::LateLibrary, handle) == 24,
    "lazy_calls.inc lays the library out as four pointers");

namespace {

void* opened(base::LateLibrary& library)
{
    if (void* handle = __atomic_load_n(&library.handle, __ATOMIC_ACQUIRE))
        return handle;
    // First calls are few, and one lock for every table keeps the table's data plain.
    static std::mutex opening;
    std::lock_guard lock(opening);
    if (!library.handle) {
        // Global, as if linked: the library's own modules find it in the process.
        void* handle = ::dlopen(library.file, RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            char const* why = ::dlerror();
            std::fprintf(stderr, "velquin cannot open %s: %s\n", library.file, why ? why : "");
            std::abort();
        }
        __atomic_store_n(&library.handle, handle, __ATOMIC_RELEASE);
    }
    return library.handle;
}

}

void* qvx_late_resolve(base::LateLibrary* library, unsigned index)
{
    void* handle = opened(*library);
    char const* name = library->names;
    for (unsigned i = 0; i < index && *name; ++i)
        name += std::strlen(name) + 1;
    void* fn = *name ? ::dlsym(handle, name) : nullptr;
    if (!fn) {
        std::fprintf(stderr, "velquin: %s has no %s\n", library->file, *name ? name : "such function");
        std::abort();
    }
    __atomic_store_n(&library->slots[index], fn, __ATOMIC_RELEASE);
    return fn;
}
