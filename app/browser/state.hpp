#pragma once

// The built-in browser's page state, one per tab, and the tab rows the strip and the snapshot show.
// Plain data and pure operations; the tabs themselves are tabs.hpp's.

#include <app/core/browser_page.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace browser {

// Named PageStatus rather than Status: X11's headers define `Status` as a macro, and the web view's
// sources include both.
enum class PageStatus : std::uint8_t { loading, loaded, error };

// One tab's page. `back` and `forward` serve reader mode only: a web view keeps its own history.
struct BrowserState {
    std::string url;
    std::string title;
    PageStatus status = PageStatus::loading;
    std::optional<std::string> message;
    std::vector<Block> blocks;
    std::vector<std::string> back;
    std::vector<std::string> forward;
    std::uint64_t seq = 0; // the load number; names the newest reader-mode fetch

    // Starts a load without touching the history; the new load number.
    std::uint64_t load(std::string url);
    // Goes to a URL, recording the one left in `back` (not when it is the same or empty).
    std::uint64_t navigate(std::string url);
    std::optional<std::uint64_t> go_back();
    std::optional<std::uint64_t> go_forward();
    // Takes a reader-mode result for load `seq`; false when a newer load started since.
    bool loaded(std::uint64_t seq, base::Expected<Page> result);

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
