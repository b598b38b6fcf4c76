// Boost.URL's own sources, compiled into the SDK: the shared library would be one more for the loader
// to map, relocate and bind before main, and it brings libstdc++ and libgcc in as shared libraries.
#include <boost/url/src.hpp>
