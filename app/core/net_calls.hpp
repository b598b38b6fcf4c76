#pragma once

// libcurl and libcrypto are opened by their first call (net_calls.S) where they are not linked.

#include <optional>
#include <string>

namespace http {

// Opens both, once; why not, where either is not there or lacks a function this build calls. The
// calls of one missing then answer zero, which their callers take as a failure.
std::optional<std::string> net_libraries_missing();

}
