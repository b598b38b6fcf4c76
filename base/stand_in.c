// A stand-in library's resolver (cmake/stand_in.cmake): the first call of any of its functions
// opens the real library by its path, and each function's first call finds the real one. C, so the
// stand-in needs no C++ runtime of its own to be loaded.

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HIDDEN __attribute__((visibility("hidden")))

// The table's (base/lazy_calls.inc).
extern HIDDEN char const qvx_stand_in_names[];
extern HIDDEN void* qvx_stand_in_slots[];

static void* g_real;
static pthread_once_t g_opened = PTHREAD_ONCE_INIT;

// By its path: by its name the loader would find this library again, which has that name.
static void open_real(void)
{
    g_real = dlopen(QVX_STAND_IN_REAL, RTLD_NOW | RTLD_LOCAL);
    if (!g_real) {
        char const* why = dlerror();
        fprintf(stderr, "velquin cannot open %s: %s\n", QVX_STAND_IN_REAL, why ? why : "");
    }
}

// Where the real library is, for the program that opens this one: it opens this one only while that
// file is there.
__attribute__((visibility("default"))) char const* qvx_stand_in_real(void)
{
    return QVX_STAND_IN_REAL;
}

// As a linked program would, a function the real library lacks ends the process.
HIDDEN void* qvx_stand_in_resolve(unsigned index)
{
    pthread_once(&g_opened, open_real);
    char const* name = qvx_stand_in_names;
    for (unsigned i = 0; i < index && *name; ++i)
        name += strlen(name) + 1;
    void* fn = g_real && *name ? dlsym(g_real, name) : NULL;
    if (!fn) {
        fprintf(stderr, "velquin: %s has no %s\n", QVX_STAND_IN_REAL, *name ? name : "such function");
        abort();
    }
    __atomic_store_n(&qvx_stand_in_slots[index], fn, __ATOMIC_RELEASE);
    return fn;
}
