#include <sdk/gen/api/app.hpp>

namespace velquin::api {

using frame::Route;

}
