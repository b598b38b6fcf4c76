#pragma once

// What the view model shows of dictation.

#include <chrono>
#include <optional>
#include <string>

namespace dictation {

struct DictationState {
    bool active = false;
    std::optional<std::string> error;
    // When the recording started (monotonic); the bar's clock reads from it.
    std::optional<std::chrono::steady_clock::time_point> started;
    bool operator==(DictationState const&) const = default;
};

}
