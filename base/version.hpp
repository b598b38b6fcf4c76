#pragma once

#include <string_view>

namespace base {

// The application's version: the snapshot, the automation "ping" reply and every User-Agent.
inline constexpr std::string_view app_version = "0.1.3";

}
