#pragma once

// What the rail computes before it draws: the context section's split of the window, the
// auto-compaction line, and the texts of the environment, connectors and file rows.

#include <app/core/mcp_servers.hpp>
#include <app/core/rail_info.hpp>
#include <app/model/transcript.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rail {

// The message estimate: images × 1500 + characters / 4, from the last compaction on.
std::uint64_t message_estimate(std::vector<model::Message> const&);

struct Context {
    std::uint64_t used = 0; // U
    std::uint64_t window = 0; // W: the larger of the limit and U
    std::uint64_t estimate = 0; // E
    std::uint64_t messages = 0; // M
    std::uint64_t system = 0; // S
    std::optional<std::uint64_t> threshold; // T
    std::uint64_t buffer = 0; // B
    std::uint64_t until = 0; // Tu
    std::uint64_t free = 0; // F
    float percent = 0; // P, at most 100
};
// From the used tokens, the limit, the setting (none while nothing is loaded) and the estimate.
Context context_of(
    std::uint64_t used, std::uint64_t limit, AutoCompact const* setting, std::uint64_t estimate);

// "Auto-compact off", "Auto-compact on", "Auto-compact at 180K" or "Auto-compact".
std::string auto_line(AutoCompact const* setting, std::optional<std::uint64_t> threshold);

// The Connectors count: its text and whether it is drawn in the strong text colour.
struct Count {
    std::string text;
    bool strong = false;
};
Count connectors(std::vector<mcp::McpServer> const&, bool answered);

// The Memory row's value for the rail data of this folder (none when not loaded for it).
std::string memory_value(RailInfo const*);

// The last component of a path, or the whole path when it has none.
std::string file_name(std::string_view path);
// The folder row's parent text: the parent path, with a leading copy of HOME written "~" when the
// path is HOME or continues below it with "/".
std::string parent_text(std::string_view folder, std::string_view home);
// Inside the engine's own ".velquin/" folder.
bool engine_path(std::string_view path);

}
