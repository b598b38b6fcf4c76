#pragma once

// The record kept in "settings.json" and the eight user settings, as far as the view
// model holds them. Reading and saving the file belong to the settings feature.

#include <api/view_state.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace settings {

struct Settings {
    ThemeMode theme = ThemeMode::system;
    std::uint8_t font_size = 15; // 12 to 20
    TranscriptView transcript_view = TranscriptView::normal;
    bool notifications = true;
    bool frame_timing = false;
    bool keep_awake = true;
    AgentBrowser agent_browser = AgentBrowser::chrome;
    bool check_updates = true;
    bool operator==(Settings const&) const = default;

    // Appends the eight keys, in their order, to an object the caller is writing.
    void write_into(base::json::Object&) const;
};

// The git worktree made for one session.
struct SavedWorktree {
    std::string project; // the project folder it was made from
    std::string directory; // the worktree's own folder
    std::string branch;
    bool operator==(SavedWorktree const&) const = default;
};

struct Stored {
    Settings settings;
    std::vector<std::string> pinned;
    std::vector<Group> groups;
    std::vector<std::string> projects;
    std::map<std::string, SavedWorktree, std::less<>> worktrees; // by session id, byte order
    std::optional<std::string> dictation_command;
    Layout layout;
    std::vector<std::string> mcp_off;
    bool intro_seen = false;
    bool operator==(Stored const&) const = default;
};

}
