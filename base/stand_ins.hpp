#pragma once

// Libraries of ours that stand in for system libraries nothing calls at the start
// (cmake/stand_in.cmake): opened before a library that links one, a stand-in takes the system
// library's place, and the real one is opened by the first call anything makes of it.

#include <filesystem>

namespace base {

// The stand-in for the library of that name (its soname), opened from stand-ins/ beside the
// executable; null where it is not there, where the library is loaded already, or where the real
// library it opens is gone (a library taken up since the build).
void* open_stand_in(char const* soname);
// The same from another folder.
void* open_stand_in(std::filesystem::path const& folder, char const* soname);

}
