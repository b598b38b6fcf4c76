#include <sdk/gen/api/worktree.hpp>

namespace velquin::api {

using frame::Route;

}
