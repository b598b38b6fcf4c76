#pragma once

// A snapshot's cairo surface into PNG or JPEG bytes; the surface is released before it returns.

#include <app/webview/web.hpp>

typedef struct _cairo_surface cairo_surface_t;

namespace webview::linux_ {

Captured encode(cairo_surface_t*, CaptureRequest const&, double zoom, double view_width);

}
