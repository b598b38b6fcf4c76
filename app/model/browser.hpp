#pragma once

// What the view model shows of the built-in browser: the front page and the tabs.

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace browser {

enum class PageStatus : std::uint8_t { loading, loaded, error };

struct BrowserState {
    std::string url;
    std::string title;
    PageStatus status = PageStatus::loading;
    std::optional<std::string> message;
    bool operator==(BrowserState const&) const = default;
};

struct TabRow {
    std::uint64_t id = 0;
    std::string title;
    std::string url;
    bool active = false;
    std::optional<std::string> viewport; // "375 × 812"
    bool operator==(TabRow const&) const = default;
};

void json_write(BrowserState const&, base::json::Value&);
void json_write(TabRow const&, base::json::Value&);

}
