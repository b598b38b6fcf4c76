/*
 * Opens a replacement library by soname with dlopen, but only after checking that the name is not
 * loaded yet and, once the replacement is open, that the path it reports for its real library is
 * readable; each failure gives null and leaves no handle open.
 */
#include <base/stand_ins.hpp>

#include <base/program.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <optional>

namespace base {

void* open_stand_in(char const* soname)
{
    static std::optional<std::filesystem::path> const folder = [] {
        auto exe = app_exe();
        return exe ? std::optional(exe->parent_path() / "stand-ins") : std::nullopt;
    }();
    return folder ? open_stand_in(*folder, soname) : nullptr;
}

void* open_stand_in(std::filesystem::path const& folder, char const* soname)
{
    // RTLD_NOLOAD loads nothing, yet a hit still takes a reference, which is given back at once.
    if (void* loaded = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(loaded);
        return nullptr;
    }
    auto path = folder / soname;
    if (::access(path.c_str(), R_OK) != 0)
        return nullptr;
    void* stand_in = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!stand_in)
        return nullptr;
    // Its real library, by the path the build found it at.
    auto real = reinterpret_cast<char const* (*)()>(::dlsym(stand_in, "qvx_stand_in_real"));
    if (!real || ::access(real(), R_OK) != 0) {
        ::dlclose(stand_in);
        return nullptr;
    }
    return stand_in;
}

}
