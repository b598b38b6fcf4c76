#pragma once

// What the retry and fork actions act on, as the view model finds them and the jobs take them.

#include <optional>
#include <string>

namespace model {

struct RetryTarget {
    std::string session_id;
    std::string text;
    std::optional<std::string> revert_to;
    bool running = false;
};

struct ForkTarget {
    std::string session_id;
    std::string title;
};

}
