#pragma once

// Desktop notifications: the one notice and the recent ones the view model keeps.
// Showing them belongs to the notifications feature.

#include <base/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace notify {

struct Notification {
    std::string title;
    std::string body;
    std::uint64_t at = 0; // ms since 1970
    bool operator==(Notification const&) const = default;
};

struct Notifier {
    static constexpr std::size_t kept = 50;
    std::vector<Notification> recent; // oldest first, at most `kept`
    bool operator==(Notifier const&) const = default;
};

void json_write(Notification const&, base::json::Value&);
void json_write(Notifier const&, base::json::Value&);

}
