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
    // While a recording is being turned into text: what turns it (the command's program, or the
    // speech model), and whether Stop can end it (a command can be).
    std::optional<std::string> transcribing;
    bool stoppable = false;
    bool operator==(DictationState const&) const = default;
};

}
