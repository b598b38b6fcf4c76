#include <sdk/gen/api/permission.hpp>

namespace velquin::api {

using frame::Route;

}
