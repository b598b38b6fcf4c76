// librsvg's functions the renderer calls (base/lazy_calls.inc): the first opens the library
// (base/late_library.hpp), so that start-up does not load it and its tree. A call added to the renderer
// needs its name here: the link says "undefined reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_svg
    LAZY_CALL qvx_svg, rsvg_handle_new_from_data
    LAZY_CALL qvx_svg, rsvg_handle_render_document
    LAZY_END qvx_svg, "librsvg-2.so.2", own
