#include <sdk/gen/api/memory.hpp>

namespace velquin::api {

using frame::Route;

}
