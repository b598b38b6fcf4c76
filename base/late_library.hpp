#pragma once

// A library called through a table of its own (lazy_calls.inc, ending with the library's file) and
// opened by the table's first call, once, from whichever thread makes it: start-up neither loads
// it nor relocates against it.

#include <cstdint>

namespace base {

// Laid out by the table (LAZY_END): five words, in this order.
struct LateLibrary {
    char const* file; // the name the loader finds it by ("libvterm.so.0")
    char const* names; // the table's names, one after another, ending with an empty one
    void** slots; // the table's slots, in the same order
    void* handle; // empty until the first call opens the library
    // Opened in a scope of its own, every slot filled then (LAZY_END's `own`).
    std::uintptr_t own;
};

}

// The function of slot `index`, kept in its slot. A library or a function missing ends the
// process: the executable would not have started without it had it been linked.
extern "C" [[gnu::visibility("hidden")]] void* qvx_late_resolve(base::LateLibrary* library, unsigned index);
