#include <base/late_library.hpp>

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

static_assert(sizeof(base::LateLibrary) == 40 && offsetof(base::LateLibrary, handle) == 24
        && offsetof(base::LateLibrary, own) == 32,
    "lazy_calls.inc lays the library out as five words");

#if defined(__x86_64__)
// Zero in every register a C function returns a value in.
asm(R"(
    .text
    .p2align 4
    .type qvx_late_zero, @function
qvx_late_zero:
    xorl %eax, %eax
    xorl %edx, %edx
    pxor %xmm0, %xmm0
    pxor %xmm1, %xmm1
    ret
    .size qvx_late_zero, .-qvx_late_zero
)");
extern "C" void qvx_late_zero();
#else
extern "C" long qvx_late_zero()
{
    return 0;
}
#endif

namespace {

// The handle of a library that could not be opened: its slots hold late_zero.
char g_missing = 0;

// First calls are few, and one lock for every table keeps the table's data plain.
std::mutex& opening()
{
    static std::mutex m;
    return m;
}

// Why each library that could not be opened is not there, under opening().
std::map<base::LateLibrary const*, std::string>& failures()
{
    static auto* f = new std::map<base::LateLibrary const*, std::string>; // a call may come after main
    return *f;
}

// Opens the library and looks every function up, into `found`; why not. Nothing is kept before
// every one is found: another thread may call a slot as soon as it is filled.
std::string open_whole(base::LateLibrary const& library, void*& handle, std::vector<void*>& found)
{
    // Global, as if linked: the library's own modules find it in the process. One of its own
    // stays out of the scope every library opened later is looked up in first.
    handle = ::dlopen(library.file, RTLD_NOW | (library.own ? RTLD_LOCAL : RTLD_GLOBAL));
    if (!handle) {
        char const* why = ::dlerror();
        return why ? why : std::string(library.file) + " cannot be opened";
    }
    for (char const* name = library.names; *name; name += std::strlen(name) + 1) {
        void* fn = ::dlsym(handle, name);
        // Left open: a library may not be unloaded once its constructors have run.
        if (!fn)
            return std::string(library.file) + " has no " + name;
        found.push_back(fn);
    }
    return {};
}

}

namespace base {

void* late_zero()
{
    return reinterpret_cast<void*>(&qvx_late_zero);
}

std::optional<std::string> late_open(LateLibrary& library)
{
    void* handle = __atomic_load_n(&library.handle, __ATOMIC_ACQUIRE);
    if (handle && handle != &g_missing)
        return std::nullopt;
    std::lock_guard lock(opening());
    if (!library.handle) {
        std::vector<void*> found;
        std::string why = open_whole(library, handle, found);
        if (!why.empty()) {
            // Said once, where whoever runs the program reads it; the feature says it to the user.
            std::fprintf(stderr, "velquin: %s\n", why.c_str());
            failures()[&library] = why;
            found.clear();
            for (char const* name = library.names; *name; name += std::strlen(name) + 1)
                found.push_back(late_zero());
            handle = &g_missing;
        }
        for (std::size_t i = 0; i < found.size(); ++i)
            __atomic_store_n(&library.slots[i], found[i], __ATOMIC_RELEASE);
        __atomic_store_n(&library.handle, handle, __ATOMIC_RELEASE);
    }
    if (library.handle != &g_missing)
        return std::nullopt;
    return failures()[&library];
}

bool late_opened(LateLibrary const& library)
{
    void* handle = __atomic_load_n(&library.handle, __ATOMIC_ACQUIRE);
    return handle && handle != &g_missing;
}

}

void* qvx_late_resolve(base::LateLibrary* library, unsigned index)
{
    (void)base::late_open(*library);
    return __atomic_load_n(&library->slots[index], __ATOMIC_ACQUIRE);
}
