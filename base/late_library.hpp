#pragma once

// A library called through a table of its own (lazy_calls.inc, ending with the library's file) and
// opened by the table's first call, once, from whichever thread makes it: start-up neither loads
// it nor relocates against it.

#include <cstdint>
#include <optional>
#include <string>

// Names a library the program opens late by its file, as a table's end does: the build lists them
// for packagers (build/bin/late-libraries.txt, cmake/late_libraries.cmake) from the executable's
// file, where the name is kept in a section never loaded. At namespace scope.
#define QVX_LATE_LIBRARY(file)                                                                               \
    asm(".pushsection .qvx_late_libraries, \"\", @progbits\n.asciz \"qvx-late-library:" file                 \
        "\"\n.popsection")

namespace base {

// Laid out by the table (LAZY_END): five words, in this order.
struct LateLibrary {
    char const* file; // the name the loader finds it by ("libvterm.so.0")
    char const* names; // the table's names, one after another, ending with an empty one
    void** slots; // the table's slots, in the same order
    void* handle; // empty until the first call opens the library
    // Opened in a scope of its own (LAZY_END's `own`), else in the process's.
    std::uintptr_t own;
};

// Opens the library and fills every slot of its table, once, whichever call comes first; why not,
// in the loader's words ("libvterm.so.0: cannot open shared object file: ..."), where the library
// is not there or lacks one of the table's functions. Every function of a library that could not be
// opened then returns zero (late_zero): a feature that needs it asks here first and says it is off.
std::optional<std::string> late_open(LateLibrary& library);
// Whether the library was opened with every function, without opening it.
bool late_opened(LateLibrary const& library);

// A function that does nothing and returns zero (an integer, a pointer or a floating-point value):
// what the slots of a library that cannot be opened hold.
void* late_zero();

}

// The function of slot `index`, kept in its slot: zero's own where the library could not be opened.
// Seen outside base: in the sanitized build base is a shared library, and a table beside a feature
// (the net's) resolves through it.
extern "C" void* qvx_late_resolve(base::LateLibrary* library, unsigned index);
