#include <sdk/gen/api/plugin.hpp>

namespace velquin::api {

using frame::Route;

}
