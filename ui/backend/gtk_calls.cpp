// GTK's table (gtk_calls.S) names its library: the first call, or open_gtk_library, opens it (global,
// as if linked: GTK's modules, the accessibility bridge and input methods, look its functions up)
// and fills every slot.

#include <ui/backend/gtk_calls.hpp>

#if QVX_GTK_CALLS
#include <base/late_library.hpp>

extern "C" [[gnu::visibility("hidden")]] base::LateLibrary qvx_gtk_library;
#endif

namespace ui {

bool gtk_library_open()
{
#if QVX_GTK_CALLS
    return base::late_opened(qvx_gtk_library);
#else
    return true;
#endif
}

std::optional<std::string> open_gtk_library()
{
#if QVX_GTK_CALLS
    return base::late_open(qvx_gtk_library);
#else
    return std::nullopt;
#endif
}

}
