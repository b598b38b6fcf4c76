#include <sdk/gen/api/find.hpp>

namespace velquin::api {

using frame::Route;

}
