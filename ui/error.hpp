#pragma once

#include <string>

namespace ui {

// An error names the step that failed and keeps its cause, so a report reads as a chain.
struct Error {
    std::string message;

    Error context(std::string const& step) const { return { step + ": " + message }; }
    friend bool operator==(Error const&, Error const&) = default;
};

} // namespace ui
