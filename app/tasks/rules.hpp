#pragma once

// The tasks pane's rules apart from drawing: what a shell's tool part says, the row's title and
// status, when an output is fetched, and when a subagent's brief counts as long.

#include <app/model/tasks.hpp>
#include <app/model/transcript.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tasks {

struct ToolInfo {
    std::string description;
    std::string command;
    std::optional<std::string> output; // the live output while it runs, else the part's output
};
// The tool part that started a shell, searched in the active then the split transcript.
std::optional<ToolInfo> tool_info(std::string_view part_id, std::vector<model::Message> const& active,
    std::vector<model::Message> const& split);

std::string shown_title(Task const&, std::optional<ToolInfo> const&);
std::string status_text(Task const&, double now);

// Whether an expanded shell's output is fetched now.
struct Stored {
    bool present = false;
    double loaded_ms = 0;
};
bool fetch_output(Task const&, std::optional<ToolInfo> const&, bool loading, Stored, double now);

// 421 bytes or more, or seven line breaks or more.
bool brief_is_long(std::string_view brief);

}
