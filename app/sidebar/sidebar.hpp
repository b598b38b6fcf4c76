#pragma once

// The session list beside the conversation and what it keeps: the rows' rename, new-group and
// delete-confirmation edits, the row menu, the open-folder field, the session search, the More and
// footer menus, the collapsed sections and the virtualised list. The rest of the window is
// reached through the services each operation is handed.

#include <app/core/editing.hpp>
#include <app/core/services.hpp>
#include <app/sidebar/items.hpp>

#include <ui/element.hpp>
#include <ui/list.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui {
class App;
class Window;
}
namespace views {
struct Frame;
}

namespace sidebar {

// The inline open-folder path field.
struct OpenFolder {
    struct Notice {
        std::string text;
        bool error = false;
    };
    std::optional<Notice> notice;
    std::optional<Editing> path;
    bool busy = false;
};

// What the sidebar shows that the regions around it draw or know, handed by the view that places
// it: the title bar's theme switch (in the footer menu), the handle on its edge, the shortcut
// shown beside Settings.
struct Around {
    ui::AnyElement theme_switch;
    ui::AnyElement edge;
    std::optional<std::string> settings_keys;
};

class Sidebar {
public:
    Sidebar() = default;
    explicit Sidebar(std::string user_name);

    // Drawn beside the conversation, or hidden.
    bool is_open() const { return m_open; }
    void set_open(bool open) { m_open = open; }
    // The sidebar's column, and the overlays it hangs on the window.
    ui::AnyElement render(views::Frame&, Around);

    // A row's rename field: its submit, its Escape and its losing focus finish it; an unchanged
    // title is not sent.
    void start_rename(Services&, std::string_view session_id, ui::Window&, RootCx&);
    void finish_rename(Services&, std::optional<std::string> text, ui::Window&, RootCx&);
    std::optional<Editing> const& rename_field() const { return m_rename; }
    // The new-group field under a row: a name creates the group with the session in it.
    void open_new_group(Services&, std::string session_id, ui::Window&, RootCx&);
    void finish_new_group(Services&, std::optional<std::string> text, ui::Window&, RootCx&);
    std::optional<Editing> const& new_group_field() const { return m_new_group; }

    // The system's folder dialog; the inline path field where there is none.
    void open_folder(Services&, ui::Window&, RootCx&);
    void start_open_folder(Services&, ui::Window&, RootCx&);
    void open_picked_folder(Services&, std::string text, ui::Window&, RootCx&);
    std::optional<OpenFolder> const& folder_field() const { return m_open_folder; }
    bool dialog_failed() const { return m_picker_failed; }
    // A picked folder is open: the field goes. One that could not be opened: the field says why
    // (false when no field is open to say it).
    void folder_opened() { m_open_folder.reset(); }
    bool folder_refused(std::string const& error);

    // The session search: its field filters the list as it is typed; closing clears the filter,
    // may select a session, and focuses the root. `follow_search` keeps an open field in step with
    // a filter set from elsewhere.
    void open_search(Services&, ui::Window&, RootCx&);
    void close_search(Services&, std::optional<std::string> select, ui::Window&, RootCx&);
    void follow_search(std::string const& text, ui::App&);
    std::optional<Editing> const& search_field() const { return m_search; }

    // The delete confirmation of a row.
    std::optional<std::string> const& delete_pending() const { return m_delete_confirm; }
    void ask_delete(std::string session_id) { m_delete_confirm = std::move(session_id); }
    std::optional<std::string> take_delete() { return std::exchange(m_delete_confirm, std::nullopt); }
    // A row's menu, open on one session.
    std::optional<std::string> const& row_menu() const { return m_row_menu; }
    void open_row_menu(std::string session_id) { m_row_menu = std::move(session_id); }
    void close_row_menu() { m_row_menu.reset(); }
    // The More menu, the footer menu and the row hovered. A close is true when the menu was open.
    bool more_menu_open() const { return m_more_menu_open; }
    bool user_menu_open() const { return m_user_menu_open; }
    void open_more_menu() { m_more_menu_open = true; }
    bool close_more_menu() { return std::exchange(m_more_menu_open, false); }
    void open_user_menu() { m_user_menu_open = true; }
    bool close_user_menu() { return std::exchange(m_user_menu_open, false); }
    void hover(std::string session_id) { m_hovered = std::move(session_id); }
    // The search field, as a screen draws it.
    void show_search(Editing field) { m_search = std::move(field); }

    // A popover of the sidebar is open (the search card, the row menu, the More or footer menu),
    // or an edit that holds the keyboard (a delete confirmation, the folder field).
    bool popover_open() const;
    bool holds_input() const { return m_delete_confirm || m_open_folder; }
    // What the sidebar holds for a session that goes: its edits and its menu.
    void forget(std::string const& session_id);
    // The list's keys of the last frame, "h:" + section id or "s:" + session id.
    std::vector<std::string> const& keys() const { return m_keys; }

private:
    friend struct Parts;

    std::string m_user_name;
    std::optional<Editing> m_rename;
    std::optional<std::string> m_delete_confirm;
    std::optional<std::string> m_hovered;
    std::optional<Editing> m_search;
    std::optional<std::string> m_row_menu;
    std::optional<Editing> m_new_group;
    std::optional<OpenFolder> m_open_folder;
    bool m_open = true;
    bool m_picker_failed = false;
    bool m_more_menu_open = false;
    bool m_user_menu_open = false;
    std::set<std::string, std::less<>> m_collapsed; // section ids
    std::vector<SidebarItem> m_items; // the last frame's
    std::vector<std::string> m_keys;
    ItemInputs m_inputs; // what m_items were built from
    // Per item, a session row's control id ("session:" + id); empty for a header. Placed whole in
    // the tab order each frame; a new list once the items change.
    std::shared_ptr<std::vector<std::string> const> m_controls = std::make_shared<std::vector<std::string>>();
    std::unordered_map<std::string_view, std::size_t> m_item_of; // by control id, into m_controls
    ui::ListState m_list { 0 };
    // The row the keyboard went to, scrolled into view on that frame and once more on the next,
    // when its height is measured.
    std::optional<std::string> m_revealed;
    bool m_reveal_again = false;
    std::shared_ptr<ui::Size> m_viewport = std::make_shared<ui::Size>(); // the last frame's
};

}
