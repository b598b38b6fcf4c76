#pragma once

// What the view model shows of dictation.

#include <optional>
#include <string>

namespace dictation {

struct DictationState {
    bool active = false;
    std::optional<std::string> error;
    bool operator==(DictationState const&) const = default;
};

}
