// The first call of a libvterm function (vterm_calls.S) opens the library, once, and keeps the
// function in its slot.

#if QVX_VTERM_CALLS
#include <base/late_library.hpp>

extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_vterm_names[];
[[gnu::visibility("hidden")]] extern void* qvx_vterm_slots[];
[[gnu::visibility("hidden")]] void* qvx_vterm_resolve(unsigned index);
}

void* qvx_vterm_resolve(unsigned index)
{
    static base::LateLibrary library { "libvterm.so.0", qvx_vterm_names, qvx_vterm_slots };
    return base::late_resolve(library, index);
}
#endif
