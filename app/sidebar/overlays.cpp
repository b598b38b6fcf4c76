// The sidebar's overlays: the centred search card with its hits and actions, the More menu and
// the footer menu with its two switches. Each is drawn after the rest of the window above a
// backdrop that closes it on a press.

#include <app/model/choices.hpp>
#include <app/model/session_list.hpp>
#include <app/sidebar/parts.hpp>

#include <app/widgets/controls.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/text_element.hpp>

namespace sidebar {

using views::command;
using Cmd = model::Command;

namespace {

    // The window-wide transparent box behind a popover.
    ui::Div backdrop(std::string id)
    {
        // Reaches 4000 px each way from its parent's corner, because it is placed relative to the
        // parent and not to the window. occlude keeps the mouse from what lies beneath, so a press
        // outside the popover only closes it.
        return ui::div()
            .id(std::move(id))
            .absolute()
            .left(ui::px(-4000))
            .top(ui::px(-4000))
            .w(ui::px(8000))
            .h(ui::px(8000))
            .occlude();
    }

    ui::Div group_title(Frame& f, std::string text, theme::SidebarTones const& tones)
    {
        return ui::div()
            .px_(ui::px(12))
            .pt(ui::px(10))
            .pb(ui::px(4))
            .text_size(f.sz(12.5f))
            .text_color(tones.text_faint)
            .child(ui::text(std::move(text)));
    }

    ui::AnyElement switch_pill(Frame& f, bool on, theme::SidebarTones const& tones)
    {
        // Draws the state and nothing more; the click belongs to the row that account_switches
        // builds around it.
        auto pill = ui::div().flex_none().rounded(6).px_(ui::px(7)).py(ui::px(1)).text_size(f.sz(11.5f));
        if (on)
            return pill.bg(f.t.accent).text_color(ui::rgb(0xffffffu)).child("On").take();
        return pill.bg(tones.selected).text_color(tones.text_muted).child("Off").take();
    }

    // The footer's key hint of the search card: the word, then the key in a small cap.
    ui::Div key_hint(std::string word, std::string key, theme::Theme const& t)
    {
        return ui::div()
            .flex_row()
            .items_center()
            .gap(ui::px(6))
            .child(ui::text(std::move(word)))
            .child(controls::kbd(std::move(key), t));
    }

}

// The search field and Close.
ui::AnyElement Parts::search_header(Sidebar& sb, Frame& f, theme::SidebarTones const& tones)
{
    auto header = ui::div().flex_row().items_center().h(ui::px(48)).px_(ui::px(20)).gap(ui::px(10));
    // Without an open search field the header holds the close button alone.
    if (sb.m_search) {
        auto handle = sb.m_search->field.read(f.cx.app()).focus_handle;
        // Uses the same name, "search-field", as the labelled call below; change the two together.
        views::adopt(f, "search-field", 103, handle);
        header.child(views::labelled(ui::div()
                                         .id("search-input")
                                         .flex_1()
                                         .min_w(ui::px(0))
                                         .text_size(f.sz(15))
                                         .child(ui::ViewElement(ui::view(sb.m_search->field))),
            f, "search-field", "input", "Search sessions"));
    }
    auto close = controls::sidebar_button("search-close", tones)
                     .child(icons::icon(icons::Icon::X, tones.text_muted, 16));
    // The handler refers to the sidebar itself, which must therefore outlive the drawn frame.
    // Services, window and context are handed in when the click comes, so nothing of the Frame is
    // captured.
    close.on_click(views::on_click(
        f.link, [&sb](Services& s, ui::Window& w, RootCx& cx) { sb.close_search(s, std::nullopt, w, cx); }));
    return header.child(std::move(close)).take();
}

// New session, Open folder… and Search history; each closes the search first.
void Parts::search_actions(Sidebar& sb, Frame& f, ui::Div& results, theme::SidebarTones const& tones)
{
    struct Action {
        char const* id;
        icons::Icon icon;
        char const* label;
    };
    constexpr Action actions[] = {
        { "search-new", icons::Icon::Plus, "New session" },
        { "search-open-folder", icons::Icon::FolderPlus, "Open folder…" },
        { "search-history", icons::Icon::History, "Search history" },
    };
    for (auto const& a : actions) {
        auto item = controls::sidebar_menu_item(
            a.id, ui::AnyElement(icons::icon(a.icon, tones.text_muted, 16)), a.label, f.t.font_size, tones);
        // A copy that the handler owns: the table is local and gone by the time of a click.
        std::string id = a.id;
        item.on_click(views::on_click(f.link, [&sb, id](Services& s, ui::Window& w, RootCx& cx) {
            // The search closes before the action runs, so that whatever the action opens or
            // focuses is not undone by the closing.
            sb.close_search(s, std::nullopt, w, cx);
            // The last branch takes any id not named before it, so a new entry in the table needs
            // its own branch here or it would open the history.
            if (id == "search-new")
                s.dispatch(Cmd::NewSession { false }, Feedback::silent(), w, cx);
            else if (id == "search-open-folder")
                sb.open_folder(s, w, cx);
            else
                s.dispatch(Cmd::OpenHistory {}, Feedback::silent(), w, cx);
        }));
        results.child(std::move(item));
    }
}

// The sessions that match (or "No sessions match"), then the actions.
ui::AnyElement Parts::search_results(Sidebar& sb, Frame& f, theme::SidebarTones const& tones)
{
    // The height is capped and the rest scrolls, so a long list of hits can't push the footer's
    // key hints off the card.
    auto results = ui::div()
                       .id("search-results")
                       .flex_col()
                       .max_h(ui::px(420))
                       .overflow_y_scroll()
                       .px_(ui::px(10))
                       .pb(ui::px(8));
    results.child(group_title(f, "Sessions", tones));
    auto hits = search_hits(sb, f, tones);
    // Asks the model's visible ids rather than the built hits, so the message follows the search
    // result itself.
    if (f.services.session_list().sidebar().visible_ids.empty())
        results.child(ui::div()
                          .px_(ui::px(12))
                          .py(ui::px(6))
                          .text_size(f.sz(14))
                          .text_color(tones.text_muted)
                          .child("No sessions match"));
    for (auto& h : hits)
        results.child(std::move(h));
    // The actions follow even when nothing matches, so an empty search still leads somewhere.
    results.child(group_title(f, "Actions", tones));
    search_actions(sb, f, results, tones);
    return results.take();
}

std::vector<ui::AnyElement> Parts::search_card(Sidebar& sb, Frame& f, theme::SidebarTones const& tones)
{
    // The viewport has to be known by now, as it is read without a check. Both the dimming and the
    // card take their size from it.
    auto vp = *sb.m_viewport;
    auto place = card_place(vp.width, vp.height);
    // Covers exactly the viewport, unlike backdrop, because its colour is visible and it is fixed
    // to the window.
    auto dim = ui::div()
                   .id("search-backdrop")
                   .absolute()
                   .left(ui::px(0))
                   .top(ui::px(0))
                   .w(ui::px(vp.width))
                   .h(ui::px(vp.height))
                   .bg(ui::hsla(0, 0, 0, 0.45f))
                   .occlude();
    dim.on_mouse_down(ui::MouseButton::Left,
        views::on_outside(f.link,
            [&sb](Services& s, ui::Window& w, RootCx& cx) { sb.close_search(s, std::nullopt, w, cx); }));
    auto header = search_header(sb, f, tones);
    auto results = search_results(sb, f, tones);
    // The card's own padding is set to zero because header, results and footer bring theirs; this
    // lets the dividing line run from edge to edge.
    auto card = controls::sidebar_menu("search-card", tones)
                    .absolute()
                    .left(ui::px(place.left))
                    .top(ui::px(place.top))
                    .w(ui::px(place.width))
                    .rounded(14)
                    .p(ui::px(0))
                    .occlude()
                    .child(std::move(header))
                    .child(std::move(results))
                    .child(ui::div().h(ui::px(1)).bg(tones.menu_border))
                    .child(ui::div()
                               .flex_row()
                               .items_center()
                               .h(ui::px(40))
                               .px_(ui::px(20))
                               .gap(ui::px(18))
                               .text_size(f.sz(12.5f))
                               .text_color(tones.text_faint)
                               .child(key_hint("Close", "Esc", f.t))
                               .child(key_hint("Open", "↵", f.t)));
    std::vector<ui::AnyElement> out;
    // card_place gives window coordinates, hence window_fixed on both layers. The card sits one
    // priority higher, or the dimming would cover it and take its clicks.
    out.push_back(ui::deferred(std::move(dim), overlay_priority).window_fixed());
    out.push_back(ui::deferred(std::move(card), overlay_priority + 1).window_fixed());
    return out;
}

std::vector<ui::AnyElement> Parts::more_menu(Sidebar& sb, Frame& f, theme::SidebarTones const& tones)
{
    auto shade = backdrop("more-menu-backdrop");
    // Changes just the flag and asks for a new frame; no command is sent.
    shade.on_mouse_down(
        ui::MouseButton::Left, views::on_outside(f.link, [&sb](Services&, ui::Window& w, RootCx&) {
            sb.m_more_menu_open = false;
            w.refresh();
        }));
    // Each entry carries its finished command, so a new one needs a line in the table and no
    // branch in the handler.
    struct Entry {
        char const* id;
        char const* label;
        icons::Icon icon;
        Cmd command;
    };
    Entry const entries[] = {
        { "more-mcp", "MCP servers", icons::Icon::Server, Cmd::OpenMcp {} },
        { "providers-row", "Providers", icons::Icon::KeyRound, Cmd::OpenProviders {} },
        { "remote-row", "Remote control", icons::Icon::Activity, Cmd::OpenRemote {} },
        { "more-shortcuts", "Keyboard shortcuts", icons::Icon::Keyboard, Cmd::OpenShortcuts {} },
        { "more-updates", "Check for updates", icons::Icon::Info, Cmd::OpenUpdates {} },
    };
    // Placed from its parent's top left corner, so the 278 px depend on where the caller puts
    // these elements.
    auto menu = controls::sidebar_menu("more-menu", tones)
                    .absolute()
                    .top(ui::px(0))
                    .left(ui::px(278))
                    .w(ui::px(220))
                    .occlude();
    for (auto const& e : entries) {
        auto item = controls::sidebar_menu_item(
            e.id, ui::AnyElement(icons::icon(e.icon, tones.text_muted, 16)), e.label, f.t.font_size, tones);
        // Copies the command into the handler, since the table ends with this call. The flag is
        // cleared before the dispatch, so the menu already counts as closed when the command runs.
        item.on_click(views::on_click(f.link, [&sb, c = e.command](Services& s, ui::Window& w, RootCx& cx) {
            sb.m_more_menu_open = false;
            s.dispatch(c, Feedback::silent(), w, cx);
        }));
        menu.child(std::move(item));
    }
    std::vector<ui::AnyElement> out;
    // The menu lies one priority above its backdrop; at the same or a lower one, the backdrop
    // could take the presses meant for the entries.
    out.push_back(ui::deferred(std::move(shade), overlay_priority));
    out.push_back(ui::deferred(std::move(menu), overlay_priority + 1));
    return out;
}

// Settings, with its shortcut.
ui::AnyElement Parts::settings_item(
    Sidebar& sb, Frame& f, theme::SidebarTones const& tones, std::optional<std::string> const& keys)
{
    auto settings = controls::sidebar_menu_item("settings-row",
        ui::AnyElement(icons::icon(icons::Icon::SlidersHorizontal, tones.text_muted, 16)), "Settings",
        f.t.font_size, tones);
    // Without a key binding the row shows its label alone.
    if (keys)
        settings.child(
            ui::div().flex_none().text_size(f.sz(12)).text_color(tones.text_faint).child(ui::text(*keys)));
    settings.on_click(views::on_click(f.link, [&sb](Services& s, ui::Window& w, RootCx& cx) {
        // Marks the menu closed before the settings open, in the same order as the entries of the
        // More menu.
        sb.m_user_menu_open = false;
        s.dispatch(Cmd::OpenSettings {}, Feedback::silent(), w, cx);
    }));
    return settings.take();
}

namespace {

    // Notifications and Keep awake while working; the whole row is the switch: its text and its
    // pill act the same.
    void account_switches(Frame& f, ui::Div& menu, theme::SidebarTones const& tones)
    {
        auto const& user = f.services.choices().settings().user;
        using Change = settings::SettingChange;
        struct Switch {
            char const* row;
            char const* id;
            char const* label;
            Change change; // the negation of the value drawn
            bool value;
        };
        // Each change names the value to set, not a toggle: while Notifications is drawn as On, a
        // click sends false. A second click before the next frame sends false again and so doesn't
        // undo the first.
        Switch const switches[] = {
            { "notifications-row", "notifications-switch", "Notifications",
                Change { Change::Notifications { !user.notifications } }, user.notifications },
            { "keep-awake-row", "keep-awake-switch", "Keep awake while working",
                Change { Change::KeepAwake { !user.keep_awake } }, user.keep_awake },
        };
        for (auto const& s : switches) {
            // Has an id and a pointer cursor but no click handler, because the row around it
            // handles the press.
            auto pill = ui::div()
                            .id(s.id)
                            .flex_none()
                            .cursor(ui::CursorStyle::PointingHand)
                            .child(switch_pill(f, s.value, tones));
            // The handler only sends the setting and leaves m_user_menu_open alone, so unlike
            // Settings it doesn't itself close the menu. The label shrinks and is cut off when
            // space is short, while the pill keeps its size.
            menu.child(ui::div()
                           .id(s.row)
                           .on_click(views::on_click(f.link, command(Cmd::SetSetting { s.change })))
                           .cursor(ui::CursorStyle::PointingHand)
                           .flex_row()
                           .items_center()
                           .gap(ui::px(10))
                           .h(ui::px(30))
                           .px_(ui::px(9))
                           .text_size(f.sz(14))
                           .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(s.label))
                           .child(std::move(pill)));
        }
    }

}

std::vector<ui::AnyElement> Parts::footer_menu(
    Sidebar& sb, Frame& f, theme::SidebarTones const& tones, Around& around)
{
    auto shade = backdrop("account-menu-backdrop");
    shade.on_mouse_down(
        ui::MouseButton::Left, views::on_outside(f.link, [&sb](Services&, ui::Window& w, RootCx&) {
            sb.m_user_menu_open = false;
            w.refresh();
        }));
    // Fixed at the bottom, so it grows upwards as rows are added; its width follows the parent,
    // less 8 px on either side.
    auto menu = controls::sidebar_menu("account-menu", tones)
                    .absolute()
                    .bottom(ui::px(52))
                    .left(ui::px(8))
                    .right(ui::px(8))
                    .occlude();
    menu.child(settings_item(sb, f, tones, around.settings_keys));
    account_switches(f, menu, tones);
    // Moves the theme switch out of around, which is why that parameter is not const. The same
    // Around can't supply it to a second menu.
    menu.child(ui::div().px_(ui::px(5)).py(ui::px(4)).child(std::move(around.theme_switch)));
    std::vector<ui::AnyElement> out;
    // The same layering as in more_menu, with the backdrop below and the menu one step above it.
    out.push_back(ui::deferred(std::move(shade), overlay_priority));
    out.push_back(ui::deferred(std::move(menu), overlay_priority + 1));
    return out;
}

}
