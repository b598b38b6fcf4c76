// The first call of an ALSA function (alsa_calls.S) opens the library, once, and keeps the
// function in its slot.

#if QVX_ALSA_CALLS
#include <base/late_library.hpp>

extern "C" {
[[gnu::visibility("hidden")]] extern char const qvx_alsa_names[];
[[gnu::visibility("hidden")]] extern void* qvx_alsa_slots[];
[[gnu::visibility("hidden")]] void* qvx_alsa_resolve(unsigned index);
}

void* qvx_alsa_resolve(unsigned index)
{
    static base::LateLibrary library { "libasound.so.2", qvx_alsa_names, qvx_alsa_slots };
    return base::late_resolve(library, index);
}
#endif
