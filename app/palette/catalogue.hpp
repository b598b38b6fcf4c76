#pragma once

// The command palette's catalogue: every entry the current state offers, in order, each paired
// with what it runs. Only the entries are kept; running one builds the catalogue again and looks
// its id up, so an entry that no longer exists reports an error instead of acting on stale state.
// The key hints are the key table's, handed in by the shell, which knows the keyboard.

#include <app/core/command.hpp>
#include <app/palette/state.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace model {
struct ViewModel;
}

namespace palette {

struct Target {
    struct Run {
        model::Command command;
    };
    // The inline rename of the session's row, on the next frame.
    struct Rename {
        std::string session_id;
    };
    // The session's row asks to confirm its deletion.
    struct Delete {
        std::string session_id;
    };
    // On the next frame: the sidebar shown and its session search opened.
    struct SearchSessions { };
    // On the next frame: the sidebar shown and its folder path field opened.
    struct OpenFolder { };
    struct Copy {
        std::string text;
    };
    // open_updates, then check_update.
    struct CheckUpdates { };
    // The changes pane shown and its commit message field focused on the next frame.
    struct Commit { };

    std::variant<Run, Rename, Delete, SearchSessions, OpenFolder, Copy, CheckUpdates, Commit> kind;
};

struct Item {
    Entry entry;
    Target target;
};

// The hint of a key-table action ("Ctrl+K"), none for an action without a key.
using Hints = std::optional<std::string> (*)(std::string_view action);

// `dictating`: whether dictation listens, which the dictation room answers.
std::vector<Item> catalogue(model::ViewModel const&, bool dictating, Hints);
// The catalogue without its targets.
std::vector<Entry> entries(model::ViewModel const&, bool dictating, Hints);
// The target of the first entry with exactly this id.
std::optional<Target> target(model::ViewModel const&, bool dictating, Hints, std::string_view id);
// The icon path of an entry, chosen by the id's text before its first ":".
std::string_view icon_for(std::string_view id);

}
