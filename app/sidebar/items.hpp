#pragma once

// The sidebar's rules apart from drawing: the list items built from the sections with their
// keys, how the virtualised list follows a change of keys, the row's status and menu, the
// footer's initials and the search card's place.

#include <app/model/session_list.hpp>

#include <ui/list.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace model {
struct ViewModel;
}

struct SidebarItem {
    struct Header {
        std::string id;
        std::string title;
        std::optional<std::string> folder; // folder sections only
        bool collapsed = false;
        model::SectionKind kind = model::SectionKind::folder;
        bool operator==(Header const&) const = default;
    };
    struct Session {
        std::size_t row = 0; // position among the view model's rows
        bool operator==(Session const&) const = default;
    };
    std::variant<Header, Session> value;
    bool operator==(SidebarItem const&) const = default;
};

namespace sidebar {

struct Items {
    std::vector<SidebarItem> items;
    std::vector<std::string> keys; // "h:" + section id, "s:" + session id
};
Items items_of(model::ViewModel const&, std::set<std::string, std::less<>> const& collapsed);

// What the items are built from (the rows, by the view model's count of their changes, the
// groups, the folders, the search and the sections shut), kept to tell whether a frame's items
// would be the last frame's: a frame that scrolls then walks no session at all.
class ItemInputs {
public:
    bool same(model::ViewModel const&, std::set<std::string, std::less<>> const& collapsed) const;
    void keep(model::ViewModel const&, std::set<std::string, std::less<>> const& collapsed);

private:
    bool m_kept = false;
    std::uint64_t m_rows_version = 0;
    std::vector<settings::Group> m_groups;
    std::vector<model::Project> m_projects;
    std::string m_search;
    std::set<std::string, std::less<>> m_collapsed;
};

// Brings the list's state in step with the new keys: nothing when equal, a reset when the first
// key changed, else a splice of the changed middle only.
void follow(
    ui::ListState&, std::vector<std::string> const& old_keys, std::vector<std::string> const& new_keys);

// "needs you", "working", or how long ago the session changed.
std::string status_of(model::ViewModel const&, model::SessionRow const&, double now);

struct MenuEntry {
    std::string key; // the entry's id is key + "-" + session id
    std::string label;
    bool danger = false;
    bool separator = false;
    std::string group; // the group a move entry names
};
std::vector<MenuEntry> menu_of(model::ViewModel const&, model::SessionRow const&);

// A worktree branch without the engine's "velquin/" prefix.
std::string branch_label(std::string_view branch);

// The first character of each of the first two words, upper-cased; "U" when none.
std::string initials(std::string_view name);

// The search card: width, left and top in the viewport.
struct CardPlace {
    float width = 0, left = 0, top = 0;
};
CardPlace card_place(float vw, float vh);

// The section's folder, for folder sections: its id without the "folder:" prefixes.
std::optional<std::string> folder_of(model::Section const&);

}
