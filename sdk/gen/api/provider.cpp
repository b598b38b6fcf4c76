#include <sdk/gen/api/provider.hpp>

namespace velquin::api {

using frame::Route;

}
