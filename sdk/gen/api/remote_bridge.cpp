#include <sdk/gen/api/remote_bridge.hpp>

namespace velquin::api {

using frame::Route;

}
