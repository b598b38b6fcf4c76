#include <sdk/gen/api/config.hpp>

namespace velquin::api {

using frame::Route;

}
