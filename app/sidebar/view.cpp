// The sidebar: its header, the navigation rows, the sectioned session list over a virtualised
// list that keeps its scroll position as the keys change, the footer with the user's row, and
// the overlays it hangs on the window (search card, menus).

#include <app/model/viewmodel.hpp>
#include <app/sidebar/parts.hpp>

#include <app/frame/pane.hpp>
#include <app/model/resize.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/list.hpp>
#include <ui/text_element.hpp>

#include <numbers>

namespace sidebar {

using views::command;
using views::control;
using views::labelled;
using Cmd = model::Command;

Sidebar::Sidebar(std::string user_name)
    : m_user_name(std::move(user_name))
{
}

// Inline edits do not count: with only a rename, a delete question, a new group or the open-folder
// card showing, the answer is false.
bool Sidebar::popover_open() const
{
    return m_search || m_row_menu || m_more_menu_open || m_user_menu_open;
}

// Drops each piece of state that is tied to this session id, so that no later frame draws a rename
// field, a menu, a delete question or a group prompt for it. State that names another session
// stays, and an id that nothing refers to changes nothing.
void Sidebar::forget(std::string const& id)
{
    if (m_rename && m_rename->target == id)
        m_rename.reset();
    // An empty optional compares unequal to a string, so this needs no check for a value first,
    // while the rename and the new group are dereferenced and do.
    if (m_row_menu == id)
        m_row_menu.reset();
    if (m_delete_confirm == id)
        m_delete_confirm.reset();
    if (m_new_group && m_new_group->target == id)
        m_new_group.reset();
}

// The wrapper does not flex, so an icon keeps its size when the text beside it runs out of room.
ui::Div icon_el(icons::Icon i, ui::Hsla c, float size)
{
    return ui::div().flex_none().child(icons::icon(i, c, size));
}

namespace {

    // Makes a press handler out of a change to the sidebar's own members. The change runs first
    // and the refresh after it asks for the frame that shows it; without the refresh the members
    // would change with nothing here asking for a redraw. Callers capture the sidebar by
    // reference, so it has to outlive the handlers of the frame.
    views::Handler refresh(std::function<void()> change)
    {
        return [change = std::move(change)](Services&, ui::Window& w, RootCx&) {
            change();
            w.refresh();
        };
    }

    // Opens a folder: the system's dialog, or the inline field where there is none.
    views::Handler open_folder(Sidebar& sb)
    {
        return [&sb](Services& s, ui::Window& w, RootCx& cx) { sb.open_folder(s, w, cx); };
    }

}

ui::AnyElement Parts::header_row(Sidebar& sb, Frame& f, theme::SidebarTones const& tones)
{
    // The button is only styled here. It becomes pressable when `control` wraps it below and gives
    // it an id, a role, a label and its order.
    auto collapse = controls::sidebar_button("collapse-sidebar", tones)
                        .child(icons::icon(icons::Icon::PanelLeft, tones.text_muted, 16));
    auto logo = labelled(ui::div()
                             .id("brand")
                             .flex_none()
                             .size(ui::px(22))
                             .child(icons::icon(icons::Icon::BrandMark, tones.text, 22)),
        f, "brand", "img", "Velquin");
    auto open = controls::sidebar_button("open-folder", tones)
                    .child(icons::icon(icons::Icon::FolderPlus, tones.text_muted, 16));
    // The empty div that flexes takes the width left over and so pushes the folder button to the
    // right edge. The orders are 100 and 102 because the new session row, drawn further down,
    // takes 101 between them.
    return ui::div()
        .flex_row()
        .flex_none()
        .items_center()
        .h(ui::px(44))
        .px_(ui::px(10))
        .gap(ui::px(6))
        .child(control(std::move(collapse), f, "collapse-sidebar", "button", "Hide sidebar", 100,
            refresh([&sb] { sb.m_open = false; })))
        .child(std::move(logo))
        .child(ui::div().flex_1())
        .child(control(std::move(open), f, "open-folder", "button", "Open folder", 102, open_folder(sb)))
        .take();
}

namespace {

    // The folder's path field, in the mono font.
    ui::AnyElement folder_input(Frame& f, Editing const& path, theme::SidebarTones const& tones)
    {
        // The text field has a focus handle of its own. It is adopted under the same id that the
        // box is labelled with below, so focus in the field is known by the id of the box around
        // it.
        auto handle = path.field.read(f.cx.app()).focus_handle;
        views::adopt(f, "open-folder-field", 102, handle);
        // The box takes the width the icon and the browse button leave. Its minimum width of zero
        // lets it shrink below the width of a long path instead of pushing the button out of the
        // card.
        auto box = style::mono_row(f.t, 12)
                       .id("open-folder-input")
                       .flex_1()
                       .min_w(ui::px(0))
                       .h(ui::px(28))
                       .px_(ui::px(8))
                       .flex_row()
                       .items_center()
                       .rounded(6)
                       .border(1)
                       .border_color(tones.border)
                       .child(ui::ViewElement(ui::view(path.field)));
        return labelled(std::move(box), f, "open-folder-field", "input", "Folder to open");
    }

}

// Builds one row, with the icon, the path field and the browse button, and a status line under it.
// The field and the button are each optional, so the card can show either alone.
ui::AnyElement Parts::open_folder_card(Sidebar& sb, Frame& f, theme::SidebarTones const& tones)
{
    // Dereferenced without a check: the card may only be built while `m_open_folder` is set, which
    // `nav_block` tests before it calls.
    auto& field = *sb.m_open_folder;
    auto card = ui::div()
                    .id("open-folder-card")
                    .flex_col()
                    .p(ui::px(7))
                    .gap(ui::px(6))
                    .rounded(10)
                    .bg(tones.menu_bg)
                    .border(1)
                    .border_color(tones.menu_border);
    auto row = ui::div().flex_row().items_center().gap(ui::px(6)).child(
        icon_el(icons::Icon::Folder, tones.text_muted, 14));
    if (field.path)
        row.child(folder_input(f, *field.path, tones));
    // Once the picker has failed the browse button is left out. Until then it runs the same
    // handler as the folder button of the header, and shares its order of 102.
    if (!sb.m_picker_failed) {
        auto browse = ui::div()
                          .id("open-folder-browse")
                          .flex_none()
                          .h(ui::px(22))
                          .px_(ui::px(7.5f))
                          .flex_row()
                          .items_center()
                          .rounded(6)
                          .text_size(f.sz(12))
                          .cursor(ui::CursorStyle::PointingHand)
                          .hover_bg(tones.hover)
                          .child("Browse…");
        row.child(control(std::move(browse), f, "open-folder-browse", "button",
            "Choose a folder in the system's dialog", 102, open_folder(sb)));
    }
    // The hint is the fallback. A notice wins over the busy text, so a notice that arrives while a
    // folder is opening is the one shown, and only a notice marked as an error turns the line to
    // the danger colour.
    std::string status = "Enter opens it, Esc closes";
    ui::Hsla color = tones.text_faint;
    if (field.notice) {
        status = field.notice->text;
        if (field.notice->error)
            color = f.t.danger;
    } else if (field.busy)
        status = "Opening…";
    card.child(row.take());
    card.child(ui::div().text_size(f.sz(11)).text_color(color).child(ui::text(std::move(status))));
    return card.take();
}

namespace {

    ui::Div nav(
        Frame& f, std::string id, icons::Icon icon, std::string text, theme::SidebarTones const& tones)
    {
        return controls::nav_row(
            std::move(id), icons::icon(icon, tones.text_muted, 16), std::move(text), f.t.dark, f.t.font_size);
    }

    // New session, with the worktree button at its end. The button registers first, so Tab
    // reaches it before the row it sits on.
    ui::AnyElement new_session_row(
        Frame& f, theme::SidebarTones const& tones, std::optional<std::string> const& focused)
    {
        // Hover alone would leave keyboard users with an invisible button, so it is also shown
        // while the focus is on it or on the row it sits on.
        bool shown = focused == "new-session" || focused == "new-worktree-session";
        auto tree = ui::div()
                        .id("new-worktree-session")
                        .absolute()
                        .top(ui::px(5))
                        .right(ui::px(5))
                        .size(ui::px(22))
                        .flex_row()
                        .items_center()
                        .justify_center()
                        .rounded(6)
                        .cursor(ui::CursorStyle::PointingHand)
                        .hover_bg(tones.selected)
                        .opacity(shown ? 1 : 0)
                        .child(icons::icon(icons::Icon::GitBranch, tones.text_muted, 14));
        // At rest the button is transparent, not absent, so it keeps its place and can still take
        // the focus. This decoration brings it to full opacity while the pointer is anywhere in
        // the group, whose name has to match the one the row is given below.
        ui::Decoration visible;
        visible.opacity = 1;
        tree.group_hover("new-session-row", visible);
        auto tree_el = control(std::move(tree), f, "new-worktree-session", "button",
            "New session in its own git worktree", 101, [](Services& s, ui::Window& w, RootCx& cx) {
                // The row under the button must not start a plain session as well.
                ui::App& app = cx;
                app.stop_propagation();
                s.dispatch(Cmd::NewSession { true }, Feedback::silent(), w, cx);
            });
        // The row is positioned relative so that the button's absolute offsets, 5 from the top and
        // 5 from the right, count from the row and not from an element further out.
        auto row = nav(f, "new-session", icons::Icon::Plus, "New session", tones)
                       .group("new-session-row")
                       .relative();
        return control(std::move(row), f, "new-session", "button", "New session", 101,
            command(Cmd::NewSession { false }))
            .child(std::move(tree_el))
            .take();
    }

}

// Stacks the open-folder card, when there is one, above the fixed rows, and puts the entries of
// the More menu after them. The orders passed on rise from 101 to 107 down the rows, skipping the
// 102 that belongs to opening a folder.
ui::AnyElement Parts::nav_block(
    Sidebar& sb, Frame& f, theme::SidebarTones const& tones, std::optional<std::string> const& focused)
{
    auto block = ui::div().flex_col().flex_none().gap(ui::px(2)).px_(ui::px(8)).pt(ui::px(5)).relative();
    if (sb.m_open_folder)
        block.child(open_folder_card(sb, f, tones));

    block.child(new_session_row(f, tones, focused));

    auto search = nav(f, "search", icons::Icon::Search, "Search", tones);
    block.child(control(std::move(search), f, "sidebar-search", "button", "Search sessions", 103,
        [&sb](Services& s, ui::Window& w, RootCx& cx) { sb.open_search(s, w, cx); }));
    // The history popup and the scheduled tasks dialog are listed under the same ids as these two
    // rows: while one is open (its backdrop covers the row) the row is drawn but not listed.
    auto listed_unless = [&](bool open, ui::Div row, std::string id, std::string label, std::uint32_t order,
                             views::Handler press) {
        // With the overlay closed the row is an ordinary control and is listed like its
        // neighbours.
        if (!open)
            return control(
                std::move(row), f, std::move(id), "button", std::move(label), order, std::move(press));
        // Only the click is attached, without going through `control`, so this frame does not list
        // the id a second time beside the overlay's own entry.
        row.on_click(views::on_click(f.link, std::move(press)));
        return row;
    };
    block.child(listed_unless(f.services.overlay_shown(Overlay::history),
        nav(f, "history", icons::Icon::History, "History", tones), "history", "Search history", 104,
        command(Cmd::OpenHistory {})));
    block.child(control(nav(f, "plugins-row", icons::Icon::Plug, "Plugins", tones), f, "plugins-row",
        "button", "Plugins and skills", 105, command(Cmd::OpenPlugins {})));
    block.child(listed_unless(f.services.overlays().is_open(Overlay::schedules),
        nav(f, "schedules", icons::Icon::Clock, "Scheduled", tones), "schedules", "Scheduled tasks", 106,
        command(Cmd::OpenSchedules {})));
    auto more = nav(f, "more-row", icons::Icon::Ellipsis, "More", tones);
    if (sb.m_more_menu_open)
        more.bg(tones.selected);
    // The handler flips the flag, so a second press on the row closes the menu that the first one
    // opened.
    block.child(control(std::move(more), f, "more-row", "button",
        "More: MCP servers, providers, remote control, shortcuts, updates", 107,
        refresh([&sb] { sb.m_more_menu_open = !sb.m_more_menu_open; })));
    if (sb.m_more_menu_open)
        for (auto& e : more_menu(sb, f, tones))
            block.child(std::move(e));
    return block.take();
}

ui::AnyElement Parts::footer(Sidebar& sb, Frame& f, theme::SidebarTones const& tones, Around& around)
{
    // The avatar is a fixed square with the initials centred in it, so its place in the row does
    // not depend on the name.
    auto avatar = ui::div()
                      .flex_none()
                      .size(ui::px(20))
                      .rounded(5)
                      .bg(f.t.accent)
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .text_color(ui::rgb(0xffffffu))
                      .text_size(f.sz(10))
                      .child(ui::text(initials(sb.m_user_name)));
    // The name's column flexes with a minimum width of zero and its text is truncated, so a long
    // name is cut short and the chevron stays in view.
    auto row
        = ui::div()
              .id("user-row")
              .flex_row()
              .items_center()
              .h(ui::px(36))
              .px_(ui::px(10))
              .gap(ui::px(10))
              .rounded(8)
              .cursor(ui::CursorStyle::PointingHand)
              .hover_bg(tones.hover)
              .child(std::move(avatar))
              .child(ui::div().flex_col().flex_1().min_w(ui::px(0)).gap(ui::px(5)).text_size(f.sz(14)).child(
                  ui::div().truncate().child(ui::text(sb.m_user_name))))
              .child(icon_el(icons::Icon::ChevronDown, tones.text_muted, 14));
    if (sb.m_user_menu_open)
        row.bg(tones.selected);
    // Order 300 puts the user's row after the session rows, which are placed at 200. Like the More
    // row, a press toggles the menu.
    auto box = ui::div().flex_col().flex_none().relative().px_(ui::px(8)).py(ui::px(8)).child(
        control(std::move(row), f, "user-row", "button", sb.m_user_name + ", account and theme", 300,
            refresh([&sb] { sb.m_user_menu_open = !sb.m_user_menu_open; })));
    if (sb.m_user_menu_open)
        for (auto& e : footer_menu(sb, f, tones, around))
            box.child(std::move(e));
    return box.take();
}

ui::AnyElement Parts::session_list(Sidebar& sb, Frame& f)
{
    // A row is drawn inside an update of the root, in a frame of its own.
    auto rows = ui::list(sb.m_list, [&sb, later = f.later()](std::size_t i, ui::Window& w, ui::App& app) {
        // The result of the update is discarded. If the update does not run, this empty div is
        // what the list gets for the row.
        ui::AnyElement drawn(ui::div());
        (void)later.link.update(app, [&](Services& s, RootCx& cx) {
            auto rf = later.frame(w, cx, s);
            // The row's controls keep the list's order in the tab order, whatever order they are drawn in.
            s.a11y().set_rank(i + 1);
            drawn = sidebar_item(sb, rf, i);
            // Put back to 0 after the row, so that controls registered outside the list do not
            // inherit its rank. The rows use `i + 1` for the same reason: the first row gets 1 and
            // stays apart from the unranked 0.
            s.a11y().set_rank(0);
        });
        return drawn;
    });
    // The list takes the height left between the rows above and the footer. The minimum height of
    // zero lets it be smaller than its content, so it scrolls instead of pushing the footer down.
    return ui::div()
        .id("session-list")
        .flex_col()
        .flex_1()
        .min_h(ui::px(0))
        .child(std::move(rows.size_full().id("session-rows")))
        .take();
}

// Registers the session rows as one run, including those the virtualised list does not draw, and
// then scrolls to the focused one. It reads `m_controls` and `m_item_of`, so it has to run after
// `render` has brought both up to date.
void Parts::place_rows(Sidebar& sb, Frame& f, std::optional<std::string> const& focused)
{
    auto& a11y = f.services.a11y();
    // A row drawn as its rename field or its delete question places those as it is drawn.
    std::vector<std::string> skipped;
    if (sb.m_rename)
        skipped.push_back("session:" + sb.m_rename->target);
    if (sb.m_delete_confirm)
        skipped.push_back("session:" + *sb.m_delete_confirm);
    // The run has one entry for each list item. Entries for items that are no session, such as
    // headings, are empty strings and keep the indices in step with the list.
    a11y.place_run(sb.m_controls, 200, std::move(skipped));
    std::optional<std::size_t> shown;
    if (focused)
        if (auto at = sb.m_item_of.find(*focused); at != sb.m_item_of.end())
            shown = at->second;
    // The focus is on no session row. Forgetting the last one revealed means that coming back to
    // the same row scrolls to it again.
    if (!shown) {
        sb.m_revealed.reset();
        return;
    }
    // A row is revealed in two frames and then left alone. When the focus moves to `session:a`,
    // the first frame scrolls and arms the flag, the second takes the flag off and scrolls once
    // more, and the third returns early. Scrolling in every frame would pull the list back
    // whenever the user scrolled away from the focused row.
    if (sb.m_revealed != focused) {
        sb.m_revealed = focused;
        sb.m_reveal_again = true;
    } else if (!std::exchange(sb.m_reveal_again, false)) {
        return;
    }
    sb.m_list.scroll_to_reveal_item(*shown);
}

// Brings the cached items up to date, places their controls and then builds the column. The order
// matters: placing the rows and drawing the list both use the indices of the items of this frame.
ui::AnyElement Sidebar::render(Frame& f, Around around)
{
    auto tones = theme::SidebarTones::of(f.t.dark);
    auto focused = f.services.a11y().focused_id(f.window.focused());

    // The items of this frame, built again only when what they come from changed; the list is
    // touched only where their keys changed.
    auto const& vm = f.services.model();
    if (!m_inputs.same(vm, m_collapsed)) {
        auto built = items_of(vm, m_collapsed);
        // Needs the old keys and the new ones together, so it has to come before `m_keys` is
        // replaced on the next line.
        follow(m_list, m_keys, built.keys);
        m_keys = std::move(built.keys);
        m_items = std::move(built.items);
        // Remembers what these items were built from. Without it the comparison above would not
        // match the new inputs, and the items would be built again each frame.
        m_inputs.keep(vm, m_collapsed);
        // A new vector is made instead of changing the old one, because the pointer is shared with
        // `place_run` and a holder of the old vector must not see it change.
        auto controls = std::make_shared<std::vector<std::string>>(m_items.size());
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (auto const* item = std::get_if<SidebarItem::Session>(&m_items[i].value))
                (*controls)[i] = "session:" + vm.sessions()[item->row].id;
        m_item_of.clear();
        m_item_of.reserve(controls->size());
        // The reverse lookup, from a control's id to its index in the list. Items without a
        // control are left out, and if an id came up twice `emplace` would keep the first index.
        for (std::size_t i = 0; i < controls->size(); ++i)
            if (!(*controls)[i].empty())
                m_item_of.emplace((*controls)[i], i);
        m_controls = std::move(controls);
    }
    Parts::place_rows(*this, f, focused);

    float width = views::shown_width(f.services, resize::Resizing::sidebar());
    // The children are built in the order written, so the footer reads `around` before its edge is
    // moved out in the last call.
    auto column = ui::div()
                      .id("sidebar")
                      .relative()
                      .flex_col()
                      .flex_none()
                      .w(ui::px(width))
                      .h_full()
                      .bg(tones.bg)
                      .border_r(1)
                      .border_color(tones.border)
                      .text_color(tones.text)
                      .child(Parts::header_row(*this, f, tones))
                      .child(Parts::nav_block(*this, f, tones, focused))
                      .child(Parts::session_list(*this, f))
                      .child(Parts::footer(*this, f, tones, around))
                      .child(std::move(around.edge));
    if (m_search)
        for (auto& e : Parts::search_card(*this, f, tones))
            column.child(std::move(e));
    // The viewport of this frame, for the overlays of the next.
    auto viewport = m_viewport;
    // Absolute position takes the canvas out of the column's flow, so this element, there only for
    // its callback, uses no room.
    ui::LayoutStyle none;
    none.position = ui::Position::Absolute;
    // The pointer is captured by value, so the callback writes the size without going through the
    // sidebar.
    column.child(ui::canvas(
        [viewport](ui::Bounds, ui::Window& w, ui::App&) { *viewport = w.viewport_size(); }, nullptr)
                     .style(none));
    return column.take();
}
}
