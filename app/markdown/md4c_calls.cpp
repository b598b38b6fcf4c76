// The first parse (md4c_calls.S) opens md4c, once, and keeps its parser in its slot.

#if QVX_MD4C_CALLS
#include <base/late_library.hpp>

extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_md4c_names[];
[[gnu::visibility("hidden")]] extern void* qvx_md4c_slots[];
[[gnu::visibility("hidden")]] void* qvx_md4c_resolve(unsigned index);
}

void* qvx_md4c_resolve(unsigned index)
{
    static base::LateLibrary library { "libmd4c.so.0", qvx_md4c_names, qvx_md4c_slots };
    return base::late_resolve(library, index);
}
#endif
