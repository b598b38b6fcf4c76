// The session list's items: section headers with their "+" for folder sections, session rows
// in their three forms (rename field, delete confirmation, the normal row with its status,
// worktree badge and menu), the row menu, and the search card's hits.

#include <app/model/viewmodel.hpp>
#include <app/sidebar/parts.hpp>

#include <app/model/titles.hpp>

#include <app/model/clock.hpp>
#include <app/model/folders.hpp>
#include <app/model/session_list.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/text_element.hpp>

#include <numbers>

namespace sidebar {

using views::command;
using views::control;
using Cmd = model::Command;

namespace {

    // The "+" of a folder section, shown while the pointer is over the section: a new session in
    // that folder.
    ui::AnyElement new_in_folder(
        Frame& f, SidebarItem::Header const& h, std::string const& group, theme::SidebarTones const& tones)
    {
        auto plus = ui::div()
                        .id("section-new-" + h.id)
                        .flex_none()
                        .size(ui::px(24))
                        .flex_row()
                        .items_center()
                        .justify_center()
                        .rounded(6)
                        .opacity(0)
                        .hover_bg(tones.selected)
                        .cursor(ui::CursorStyle::PointingHand)
                        .tooltip(controls::tooltip("New session in " + h.title, f.t))
                        .child(icons::icon(icons::Icon::Plus, tones.text_muted, 14));
        // The button keeps its space at opacity 0 and goes to opacity 1 while the pointer is over
        // the element that carries the same group name, so the caller's row must be given this
        // exact `group` string.
        ui::Decoration shown;
        shown.opacity = 1;
        plus.group_hover(group, shown);
        // The folder is copied into the handler, because `h` is a reference that need not last
        // until the click. `h.folder` is dereferenced unchecked, so the caller has to test it
        // first, as section_header does.
        plus.on_click(views::on_click(f.link, [folder = *h.folder](Services& s, ui::Window& w, RootCx& cx) {
            ui::App& app = cx;
            // The button lies inside the header row, whose own click folds the section; without
            // this, one press would start a session and also fold the section.
            app.stop_propagation();
            // NewSession is sent without a folder, so the session list is pointed at the folder
            // before the command goes out.
            s.session_list().open_project(folder);
            s.session_list().relayout();
            s.dispatch(Cmd::NewSession { false }, Feedback::silent(), w, cx);
        }));
        return plus.take();
    }

}

// The fold is drawn from `h.collapsed`, a value stored in the item, while a click changes
// `m_collapsed` and asks for a new frame. The arrow therefore turns when the items next carry the
// changed state, not inside the click handler.
ui::AnyElement Parts::section_header(
    Sidebar& sb, Frame& f, SidebarItem::Header const& h, theme::SidebarTones const& tones)
{
    auto chevron = icons::icon(icons::Icon::ChevronDown, tones.text_faint, 12);
    // Minus pi/2 is a quarter turn, so the downward chevron points sideways while the section is
    // folded.
    if (h.collapsed)
        chevron.rotate(-std::numbers::pi_v<float> / 2);
    auto kind = h.kind == model::SectionKind::pinned ? icons::Icon::Check : icons::Icon::Folder;
    // This name ties the row to its "+": new_in_folder gets the same string and uses it to appear
    // on hover.
    std::string group = "section-" + h.id;
    auto row = ui::div()
                   .id("section-" + h.id)
                   .group(group)
                   .flex_row()
                   .items_center()
                   .gap(ui::px(6))
                   .h(ui::px(28))
                   .px_(ui::px(6))
                   .rounded(6)
                   .text_color(tones.text_muted)
                   .cursor(ui::CursorStyle::PointingHand)
                   .hover_bg(tones.hover)
                   .child(ui::div().flex_none().child(std::move(chevron)))
                   .child(icon_el(kind, tones.text_faint, 13))
                   .child(ui::div()
                              .max_w(ui::px(190))
                              .min_w(ui::px(0))
                              .truncate()
                              .text_size(f.sz(12.5f))
                              .child(ui::text(h.title)))
                   .child(ui::div().flex_1());
    row.on_click(views::on_click(f.link, [&sb, id = h.id](Services&, ui::Window& w, RootCx&) {
        auto& shut = sb.m_collapsed;
        // `erase` returns how many ids it removed, which makes this a toggle. For an open section
        // it returns 0 and the id is inserted; on the next click it returns 1 and the insert is
        // skipped, which opens the section again.
        if (!shut.erase(id))
            shut.insert(id);
        w.refresh();
    }));
    // Sections without a folder get no "+", and this test is what makes the dereference in
    // new_in_folder valid.
    if (h.folder)
        row.child(new_in_folder(f, h, group, tones));
    return row.take();
}

// What a row menu entry does.
views::Handler Parts::menu_action(Sidebar& sb, MenuEntry const& e, model::SessionRow const& row)
{
    // The handlers run after this call has returned, so they capture a copy of the id rather than
    // the `row` reference.
    std::string id = row.id;
    if (e.key == "rename")
        return [&sb, id](Services& s, ui::Window& w, RootCx& cx) {
            sb.m_row_menu.reset();
            sb.start_rename(s, id, w, cx);
        };
    // The new value is fixed when the menu is built: a row drawn as pinned gets an entry that
    // sends false, an unpinned one sends true.
    if (e.key == "pin")
        return command(Cmd::PinSession { id, !row.pinned });
    if (e.key == "split")
        return command(Cmd::OpenSplit { id });
    // The empty group id takes the session out of its group; it is the same command that moves it
    // into one.
    if (e.key == "ungroup")
        return command(Cmd::MoveToGroup { id, "" });
    if (e.key == "new-group")
        return [&sb, id](Services& s, ui::Window& w, RootCx& cx) { sb.open_new_group(s, id, w, cx); };
    // Nothing is deleted here. Setting `m_delete_confirm` makes session_row draw this row as
    // delete_confirmation on the next frame, and DeleteSession is sent from there.
    if (e.key == "delete")
        return [&sb, id](Services&, ui::Window& w, RootCx&) {
            sb.m_row_menu.reset();
            sb.m_delete_confirm = id;
            w.refresh();
        };
    // Every key not matched above is treated as a group to move to. A new kind of menu entry needs
    // its own branch before this line, or it will send MoveToGroup with whatever `e.group` holds.
    return command(Cmd::MoveToGroup { id, e.group });
}

ui::AnyElement Parts::row_menu(
    Sidebar& sb, Frame& f, model::SessionRow const& row, theme::SidebarTones const& tones)
{
    // The backdrop starts 4000 px left of and above its origin and is 12000 px in each direction,
    // so it reaches 8000 px to the right and below. That covers the window wherever the row sits,
    // and `occlude` keeps the pointer from reaching what lies underneath.
    auto backdrop = ui::div()
                        .id("row-menu-backdrop")
                        .absolute()
                        .left(ui::px(-4000))
                        .top(ui::px(-4000))
                        .w(ui::px(12000))
                        .h(ui::px(12000))
                        .occlude();
    backdrop.on_mouse_down(
        ui::MouseButton::Left, views::on_outside(f.link, [&sb](Services&, ui::Window& w, RootCx&) {
            sb.m_row_menu.reset();
            w.refresh();
        }));
    auto menu = controls::sidebar_menu("row-menu", tones)
                    .absolute()
                    .top(ui::px(30))
                    .right(ui::px(0))
                    .w(ui::px(220))
                    .occlude();
    std::string id = row.id;
    for (auto const& e : menu_of(f.services.model(), row)) {
        // A separator has no label or action, so it is drawn as a 1 px line and skips the item
        // code below.
        if (e.separator) {
            menu.child(ui::div().h(ui::px(1)).mx(ui::px(9)).my(ui::px(4)).bg(tones.menu_border));
            continue;
        }
        auto item
            = controls::sidebar_menu_item(e.key + "-" + id, std::nullopt, e.label, f.t.font_size, tones);
        if (e.danger)
            item.text_color(f.t.danger);
        // The handler is made while `row` is at hand and then moved into the click closure, so the
        // click itself needs neither `row` nor `e`.
        auto act = menu_action(sb, e, row);
        // The menu closes first, whatever the item then does.
        item.on_click(
            views::on_click(f.link, [&sb, act = std::move(act)](Services& s, ui::Window& w, RootCx& cx) {
                sb.m_row_menu.reset();
                w.refresh();
                act(s, w, cx);
            }));
        menu.child(std::move(item));
    }
    // Deferring draws the menu after the rest of the window, so rows further down the list do not
    // cover it. The backdrop is added before the menu, which puts the menu on top where it can
    // take the clicks.
    return ui::deferred(ui::div().child(std::move(backdrop)).child(std::move(menu)).take(), overlay_priority);
}

ui::AnyElement Parts::delete_confirmation(
    Sidebar& sb, Frame& f, model::SessionRow const& row, theme::SidebarTones const& tones)
{
    auto const& vm = f.services.session_list();
    // The worktree decides the buttons. With one there are three: "With worktree" sends remove =
    // true, "Keep it" sends false, and "No" sends nothing. Without one there are two, and "Yes"
    // sends remove = true.
    bool tree = vm.worktrees().contains(row.id);
    std::string id = row.id;
    // Makes the handler for a confirming button. The inner lambda copies `id` and `remove`, so it
    // stays valid after this function returns. The confirmation is cleared before the command is
    // dispatched, so the row no longer asks, whatever comes of the deletion.
    auto clear_then = [&sb](std::string id, bool remove) {
        return views::Handler([&sb, id, remove](Services& s, ui::Window& w, RootCx& cx) {
            sb.m_delete_confirm.reset();
            s.dispatch(Cmd::DeleteSession { id, remove }, Feedback::silent(), w, cx);
        });
    };
    // The box takes the id and the 32 px height of the normal row, so switching between the two
    // forms does not move the rows below.
    auto box = ui::div()
                   .id("session-" + id)
                   .flex_row()
                   .items_center()
                   .gap(ui::px(6))
                   .h(ui::px(32))
                   .pl(ui::px(10))
                   .pr(ui::px(4))
                   .rounded(8)
                   .bg(tones.hover)
                   .text_size(f.sz(14))
                   .child(ui::div().flex_1().min_w(ui::px(0)).truncate().child("Delete?"));
    auto yes = controls::small_button("delete-yes-" + id, tree ? "With worktree" : "Yes", f.t)
                   .text_color(f.t.danger);
    box.child(control(std::move(yes), f, "delete-yes-" + id, "button",
        tree ? "Delete with its worktree" : "Delete", 200, clear_then(id, true)));
    if (tree)
        box.child(control(controls::small_button("delete-keep-" + id, "Keep it", f.t), f, "delete-keep-" + id,
            "button", "Delete and keep the worktree", 200, clear_then(id, false)));
    // Declining drops the pending confirmation and redraws; no command is sent, and the row
    // returns to its normal form.
    box.child(control(controls::small_button("delete-no-" + id, "No", f.t), f, "delete-no-" + id, "button",
        "Keep the session", 200, [&sb](Services&, ui::Window& w, RootCx&) {
            sb.m_delete_confirm.reset();
            w.refresh();
        }));
    (void)tones;
    return box.take();
}

// The row while it is being renamed: the rename field in its place.
ui::AnyElement Parts::rename_row(
    Sidebar& sb, Frame& f, model::SessionRow const& row, theme::SidebarTones const& tones)
{
    // `m_rename` is dereferenced without a check: session_row calls this after testing that it is
    // set and targets this row. The handle registered for the row is the text field's own, so the
    // focus belongs to the field and not to the surrounding box.
    auto handle = sb.m_rename->field.read(f.cx.app()).focus_handle;
    views::adopt(f, "rename-" + row.id, 200, handle);
    return ui::div()
        .id("rename-" + row.id)
        .flex_row()
        .items_center()
        .h(ui::px(32))
        .pl(ui::px(10))
        .pr(ui::px(10))
        .rounded(8)
        .bg(tones.hover)
        .text_size(f.sz(14))
        .child(ui::div().flex_1().min_w(ui::px(0)).child(ui::ViewElement(ui::view(sb.m_rename->field))))
        .take();
}

// The row's end: its menu button while it is active, hovered or has its menu open; else a dot
// while it needs the user or works.
ui::AnyElement Parts::row_end(Sidebar& sb, Frame& f, std::string const& id, std::string const& status,
    bool shown, bool menu_open, theme::SidebarTones const& tones)
{
    // The slot is 24 px square even when it stays empty, so the title and status do not shift as
    // the button or the dot comes and goes.
    auto slot = ui::div().flex_none().size(ui::px(24)).flex_row().items_center().justify_center();
    if (shown) {
        auto button = ui::div()
                          .id("menu-" + id)
                          .size(ui::px(24))
                          .flex_row()
                          .items_center()
                          .justify_center()
                          .rounded(6)
                          .hover_bg(tones.selected)
                          .child(icons::icon(icons::Icon::Ellipsis, tones.text_muted, 16));
        if (menu_open)
            button.bg(tones.selected);
        // The row around this button selects its session when pressed, so propagation is stopped
        // to let the menu open without changing the selection.
        button.on_click(views::on_click(f.link, [&sb, id](Services&, ui::Window& w, RootCx& cx) {
            ui::App& app = cx;
            app.stop_propagation();
            // `m_row_menu` holds a single id, so opening this menu replaces one open on another
            // row, and a second press on the same button closes it.
            if (sb.m_row_menu == id)
                sb.m_row_menu.reset();
            else
                sb.m_row_menu = id;
            w.refresh();
        }));
        slot.child(std::move(button));
    } else if (status == "needs you" || status == "working") {
        // The dot depends on the exact status text that session_line gets from status_of and also
        // shows to the user. Rewording "needs you" or "working" there means changing these
        // comparisons too.
        slot.child(ui::div().size(ui::px(6)).rounded_full().bg(
            status == "needs you" ? f.t.accent : tones.text_muted));
    }
    return slot.take();
}

// The row itself: title, worktree badge, status and its end; a press selects the session.
ui::Div Parts::session_line(
    Sidebar& sb, Frame& f, double now, model::SessionRow const& row, theme::SidebarTones const& tones)
{
    auto const& vm = f.services.model();
    // The optionals compared here with the row's id are unequal to it when empty, so no separate
    // test for a value is needed.
    bool active = vm.active_session_id() == row.id;
    bool menu_open = sb.m_row_menu == row.id;
    bool hovered = sb.m_hovered == row.id;
    auto status = status_of(vm, row, now);
    auto title = std::string(shown_title(row.title));
    std::string id = row.id;
    auto el = ui::div()
                  .id("session-" + id)
                  .relative()
                  .flex_row()
                  .items_center()
                  .gap(ui::px(6))
                  .h(ui::px(32))
                  .pl(ui::px(10))
                  .pr(ui::px(4))
                  .rounded(8)
                  .text_size(f.sz(14))
                  .cursor(ui::CursorStyle::PointingHand)
                  .hover_bg(tones.hover);
    // The active row keeps the selected background even while its menu is open; the hover tone for
    // an open menu applies to the other rows.
    if (active)
        el.bg(tones.selected);
    else if (menu_open)
        el.bg(tones.hover);
    // When the pointer moves from row A to row B, B's enter may arrive before A's leave. Leaving
    // therefore clears `m_hovered` only if it still names this row; otherwise A's leave would wipe
    // out B's hover.
    el.on_hover([&sb, link = f.link, id](bool in, ui::Window& w, ui::App& app) {
        (void)link.update(app, [&](Services&, RootCx&) {
            if (in)
                sb.m_hovered = id;
            else if (sb.m_hovered == id)
                sb.m_hovered.reset();
        });
        w.refresh();
    });
    // A minimum width of 0 lets the title shrink below the width of its text, so a long one is
    // truncated instead of pushing the badge, status and button out of the row.
    el.child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(ui::text(title)));
    if (auto tree = vm.worktrees().find(id); tree != vm.worktrees().end())
        el.child(ui::div()
                     .id("worktree-" + id)
                     .flex_none()
                     .tooltip(controls::tooltip(branch_label(tree->second.branch), f.t))
                     .child(icons::icon(icons::Icon::GitBranch, tones.text_faint, 13)));
    el.child(ui::div().flex_none().text_size(f.sz(12)).text_color(tones.text_faint).child(ui::text(status)));
    // The button takes precedence over the dot: a "working" row shows the dot while idle under no
    // pointer, and the button once it is hovered, active or has its menu open.
    el.child(row_end(sb, f, id, status, active || menu_open || hovered, menu_open, tones));
    // The control id uses a colon, "session:" + id, matching the ids kept in `m_controls` for the
    // tab order; the element id above uses a hyphen. The two are not interchangeable. The label
    // joins title and status, for example "Fix tests, working".
    return control(std::move(el), f, "session:" + id, "row", title + ", " + status, 200,
        [&sb, id](Services& s, ui::Window& w, RootCx& cx) {
            sb.m_row_menu.reset();
            s.dispatch(Cmd::SelectSession { id }, Feedback::silent(), w, cx);
        });
}

// Picks the row's form in a fixed order: rename field, then delete confirmation, then the normal
// line. If a row is both being renamed and awaiting confirmation, the rename field shows and the
// confirmation waits behind it. The menu and the new-group field are added to the normal line and
// do not appear with the other two forms.
ui::AnyElement Parts::session_row(
    Sidebar& sb, Frame& f, double now, model::SessionRow const& row, theme::SidebarTones const& tones)
{
    if (sb.m_rename && sb.m_rename->target == row.id)
        return rename_row(sb, f, row, tones);
    if (sb.m_delete_confirm == row.id)
        return delete_confirmation(sb, f, row, tones);
    auto line = session_line(sb, f, now, row, tones);
    if (sb.m_row_menu == row.id)
        line.child(row_menu(sb, f, row, tones));
    // The column lets the new-group field sit under the line, which makes this list item taller
    // for as long as the field is open.
    auto out = ui::div().flex_col().child(std::move(line));
    if (sb.m_new_group && sb.m_new_group->target == row.id) {
        auto handle = sb.m_new_group->field.read(f.cx.app()).focus_handle;
        views::adopt(f, "new-group-" + row.id, 200, handle);
        out.child(ui::div()
                      .id("new-group-" + row.id)
                      .px_(ui::px(10))
                      .pt(ui::px(2))
                      .text_size(f.sz(14))
                      .child(ui::ViewElement(ui::view(sb.m_new_group->field))));
    }
    return out.take();
}

ui::AnyElement Parts::sidebar_item(Sidebar& sb, Frame& f, std::size_t index)
{
    // An index past the items yields an empty element instead of reading out of range. `m_keys` is
    // indexed below on the strength of this same check, so it must be kept as long as `m_items`.
    if (index >= sb.m_items.size())
        return ui::div().take();
    auto tones = theme::SidebarTones::of(f.t.dark);
    // The wrapper is identified by the item's key, not its index, so its identity follows the
    // section or session when the order changes.
    auto wrap = ui::div().id(sb.m_keys[index]).flex_col().w_full().px_(ui::px(8));
    // The last item alone gets space beneath it: with five items, index 4 gives 4 + 1 == 5.
    if (index + 1 == sb.m_items.size())
        wrap.pb(ui::px(8));
    auto const& item = sb.m_items[index].value;
    if (auto const* h = std::get_if<SidebarItem::Header>(&item))
        return wrap.child(section_header(sb, f, *h, tones)).take();
    // Headers have returned above, so the item must be a session here; `std::get` would throw on
    // any other alternative.
    auto const& s = std::get<SidebarItem::Session>(item);
    auto const& sessions = f.services.session_list().sessions();
    // `s.row` is a position in the session list, stored when the items were built. If the list has
    // since become shorter, the item is drawn as an empty wrapper.
    if (s.row >= sessions.size())
        return wrap.take();
    return wrap.child(session_row(sb, f, model::now_ms(), sessions[s.row], tones)).take();
}

std::vector<ui::AnyElement> Parts::search_hits(Sidebar& sb, Frame& f, theme::SidebarTones const& tones)
{
    std::vector<ui::AnyElement> out;
    auto const& vm = f.services.session_list();
    // `n` counts the entries drawn, not the ids visited. If the second of three ids has no row,
    // the first and third become search-hit-0 and search-hit-1, without a gap.
    std::size_t n = 0;
    for (auto const& id : vm.sidebar().visible_ids) {
        auto const* row = vm.row(id);
        if (!row)
            continue;
        auto entry = ui::div()
                         .id("search-hit-" + std::to_string(n))
                         .flex_row()
                         .items_center()
                         .gap(ui::px(10))
                         .h(ui::px(32))
                         .px_(ui::px(12))
                         .rounded(8)
                         .cursor(ui::CursorStyle::PointingHand)
                         .hover_bg(tones.menu_hover)
                         .child(icon_el(icons::Icon::Folder, tones.text_muted, 16))
                         .child(ui::div().flex_shrink().min_w(ui::px(0)).truncate().child(
                             ui::text(std::string(shown_title(row->title)))));
        auto folder = model::folder_name(row->directory);
        if (!row->directory.empty())
            entry.child(ui::div()
                            .flex_none()
                            .text_size(f.sz(12.5f))
                            .text_color(tones.text_faint)
                            .child(ui::text(folder)));
        // The empty stretching element takes up the free width, which pushes the key hint of the
        // first entry to the right edge.
        entry.child(ui::div().flex_1());
        if (n == 0)
            entry.bg(tones.menu_hover).child(controls::kbd("↵", f.t));
        // The id is copied because close_search clears the filter, which can change the list of
        // visible ids this loop reads from.
        entry.on_click(views::on_click(
            f.link, [&sb, id](Services& s, ui::Window& w, RootCx& cx) { sb.close_search(s, id, w, cx); }));
        out.push_back(entry.take());
        ++n;
    }
    return out;
}

}
