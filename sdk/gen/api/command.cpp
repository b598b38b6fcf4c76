#include <sdk/gen/api/command.hpp>

namespace velquin::api {

using frame::Route;

}
