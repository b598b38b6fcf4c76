// Boost.JSON's own sources, compiled into base: the shared library would be one more for the loader
// to map, relocate and bind before main, and it brings libstdc++ and libgcc in as shared libraries.
#include <boost/json/src.hpp>
