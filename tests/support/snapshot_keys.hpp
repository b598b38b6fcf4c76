#pragma once

// The snapshot's top-level keys, in their order: the whole of it, whatever the state.

#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> const snapshot_keys { "server", "projects", "activeProject", "sessions",
    "sidebar", "groups", "split", "activeSessionId", "transcript", "chapters", "scroll", "composer", "focus",
    "clipboard", "panes", "file", "terminal", "tasks", "engineVersion", "browser", "layout", "browserTabs",
    "diff", "settings", "pending", "plan", "todos", "palette", "history", "keybindings", "skills", "plugins",
    "mcp", "memory", "update", "remote", "git", "schedules", "usage", "providers", "banner", "intro",
    "notifications", "keepAwake", "perf", "dictation" };

}
