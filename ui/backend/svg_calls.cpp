// librsvg's table (svg_calls.S) names its library: the first SVG drawn, or warm_svg ahead of it,
// opens it in a scope of its own and fills every slot.

#include <ui/backend/svg_calls.hpp>

#if QVX_SVG_CALLS
#include <base/late_library.hpp>

#include <cstdio>
#include <mutex>

extern "C" [[gnu::visibility("hidden")]] base::LateLibrary qvx_svg_library;
#endif

namespace ui {

bool svg_library()
{
#if QVX_SVG_CALLS
    auto missing = base::late_open(qvx_svg_library);
    if (missing) {
        static std::once_flag said;
        std::call_once(
            said, [&] { std::fprintf(stderr, "ui: icons are not drawn: %s\n", missing->c_str()); });
    }
    return !missing;
#else
    return true;
#endif
}

}
