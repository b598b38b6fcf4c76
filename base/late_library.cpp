#include <base/late_library.hpp>

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

static_assert(sizeof(base::LateLibrary) == 40 && offsetof(base::LateLibrary, handle) == 24
        && offsetof(base::LateLibrary, own) == 32,
    "lazy_calls.inc lays the library out as five words");

namespace {

// The library's function, or the end of the process.
void* found(base::LateLibrary const& library, void* handle, char const* name)
{
    void* fn = *name ? ::dlsym(handle, name) : nullptr;
    if (!fn) {
        std::fprintf(stderr, "velquin: %s has no %s\n", library.file, *name ? name : "such function");
        std::abort();
    }
    return fn;
}

void* opened(base::LateLibrary& library)
{
    if (void* handle = __atomic_load_n(&library.handle, __ATOMIC_ACQUIRE))
        return handle;
    // First calls are few, and one lock for every table keeps the table's data plain.
    static std::mutex opening;
    std::lock_guard lock(opening);
    if (!library.handle) {
        // Global, as if linked: the library's own modules find it in the process. One of its own
        // stays out of the scope every library opened later is looked up in first.
        void* handle = ::dlopen(library.file, RTLD_NOW | (library.own ? RTLD_LOCAL : RTLD_GLOBAL));
        if (!handle) {
            char const* why = ::dlerror();
            std::fprintf(stderr, "velquin cannot open %s: %s\n", library.file, why ? why : "");
            std::abort();
        }
        // Its other functions now: a first call later would wait for the loader while another
        // thread opens a library.
        if (library.own) {
            unsigned index = 0;
            for (char const* name = library.names; *name; name += std::strlen(name) + 1, ++index)
                __atomic_store_n(&library.slots[index], found(library, handle, name), __ATOMIC_RELEASE);
        }
        __atomic_store_n(&library.handle, handle, __ATOMIC_RELEASE);
    }
    return library.handle;
}

}

void* qvx_late_resolve(base::LateLibrary* library, unsigned index)
{
    void* handle = opened(*library);
    // A library of its own scope had every slot filled as it opened.
    if (void* fn = __atomic_load_n(&library->slots[index], __ATOMIC_ACQUIRE))
        return fn;
    char const* name = library->names;
    for (unsigned i = 0; i < index && *name; ++i)
        name += std::strlen(name) + 1;
    void* fn = found(*library, handle, name);
    __atomic_store_n(&library->slots[index], fn, __ATOMIC_RELEASE);
    return fn;
}
