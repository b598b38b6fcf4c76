#pragma once

// The providers dialog's state as the view model holds it.

#include <optional>
#include <string>

namespace providers {

struct ProvidersDialog {
    std::optional<std::string> error;
    bool operator==(ProvidersDialog const&) const = default;
};

}
