#pragma once

// Owners for gdk-pixbuf's loader and its errors, for the features that decode pictures (they
// link gdk-pixbuf themselves).

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

namespace pixbuf {

struct Unref {
    void operator()(void* p) const { g_object_unref(p); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, Unref>;

// An error a call may fill in, freed with its holder.
struct ErrorText {
    GError* error = nullptr;

    ErrorText() = default;
    ErrorText(ErrorText const&) = delete;
    ErrorText& operator=(ErrorText const&) = delete;
    ~ErrorText()
    {
        if (error)
            g_error_free(error);
    }
    std::string text() const { return error && error->message ? error->message : "unknown error"; }
};

}
