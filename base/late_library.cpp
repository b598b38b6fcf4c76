#include <base/late_library.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace base {

void* late_resolve(LateLibrary& library, unsigned index)
{
    std::call_once(library.opened, [&] {
        // Global, as if linked: the library's own modules find it in the process.
        library.handle = ::dlopen(library.file, RTLD_NOW | RTLD_GLOBAL);
        if (!library.handle) {
            char const* why = ::dlerror();
            std::fprintf(stderr, "velquin cannot open %s: %s\n", library.file, why ? why : "");
            std::abort();
        }
    });
    char const* name = library.names;
    for (unsigned i = 0; i < index && *name; ++i)
        name += std::strlen(name) + 1;
    void* fn = *name ? ::dlsym(library.handle, name) : nullptr;
    if (!fn) {
        std::fprintf(stderr, "velquin: %s has no %s\n", library.file, *name ? name : "such function");
        std::abort();
    }
    __atomic_store_n(&library.slots[index], fn, __ATOMIC_RELEASE);
    return fn;
}

}
