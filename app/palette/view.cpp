// The command palette overlay: the query field, the ranked entries with their group headers, the
// empty texts and the key footer; its keys move the selection and run or close.

#include <app/palette/palette.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/model/text.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

namespace palette {

namespace {

    using model::Command;
    using views::Frame;
    using views::Handler;
    namespace dialog = views::dialog;

    // Scans all icons for the one whose path equals the entry's. A path that no icon has gets the
    // Command icon, so the row keeps its icon column either way.
    icons::Icon icon_at(std::string_view path)
    {
        for (auto i : icons::all())
            if (icons::path(i) == path)
                return i;
        return icons::Icon::Command;
    }

    // The id's prefix alone tells a session from an action: "session:s0" is a session,
    // "open_settings" an action. The headers in palette_list depend on it, so session ids must
    // keep this prefix.
    bool is_session(palette::Entry const& e)
    {
        return e.id.starts_with("session:");
    }

    Handler move_selection(Palette& room, bool down)
    {
        // The handler holds the room by reference, so the room must outlive the panel that carries
        // it. The step only changes the state; the refresh is what gets the new highlight drawn.
        return [&room, down](Services&, ui::Window& w, RootCx&) {
            room.step_selection(down);
            w.refresh();
        };
    }

    Handler confirm(Palette const& room)
    {
        return [&room](Services& s, ui::Window& w, RootCx& cx) {
            // The selection is read when the key is pressed, not when the panel was built, so it
            // is the current one that runs.
            auto const& p = room.state();
            // With nothing listed, selected is 0 and so is the size, so the id stays empty instead
            // of indexing past the end. The id is copied so that the command owns its text.
            std::string id = p.selected < p.items.size() ? p.items[p.selected].id : std::string();
            s.dispatch(Command::RunPaletteItem { std::move(id) }, Feedback::silent(), w, cx);
        };
    }

    ui::Div group_header(Frame& f, std::string_view text, bool first)
    {
        // The first header sits under the list's own padding and takes 6 px above it; a later one
        // takes 12 px to part it from the group before.
        return style::caption(f.t, 13)
            .flex_none()
            .px_(ui::px(14))
            .pt(ui::px(first ? 6 : 12))
            .pb(ui::px(6))
            .child(std::string(text));
    }

    ui::Div row(Frame& f, Palette& room, std::size_t index, palette::Entry const& e, bool selected)
    {
        auto id = "palette-item-" + e.id;
        // The title has a zero basis and a zero minimum width, so it takes the space left over and
        // can shrink below its text's width. Without that minimum a long title would push the
        // shortcut out instead of being truncated.
        auto line = ui::div()
                        .id(id)
                        .flex_row()
                        .flex_none()
                        .items_center()
                        .gap(ui::px(10))
                        .h(ui::px(36))
                        .px_(ui::px(14))
                        .rounded(8)
                        .cursor(ui::CursorStyle::PointingHand)
                        .child(ui::div().flex_none().child(icons::icon(icon_at(e.icon), f.t.text, 16)).take())
                        .child(ui::div()
                                   .flex_grow(1)
                                   .flex_shrink(1)
                                   .flex_basis(ui::px(0))
                                   .min_w(ui::px(0))
                                   .truncate()
                                   .text_size(f.sz(15))
                                   .text_color(f.t.text)
                                   .child(e.title)
                                   .take());
        if (selected)
            line.bg(f.t.hover);
        if (e.shortcut)
            line.child(controls::kbd(*e.shortcut, f.t).take());
        // The pointer moving over a row selects it; one resting where the list opens does not.
        line.on_mouse_move([link = f.link, &room, index](
                               ui::MouseMoveEvent const&, bool hovered, ui::Window& w, ui::App& app) {
            // The listener also hears of moves made while the pointer is not over this row; those
            // must not select it.
            if (!hovered)
                return;
            (void)link.update(app, [&](Services&, RootCx&) {
                // The index dates from when the row was drawn and the list may have shrunk since,
                // hence the bound. Skipping the row already selected avoids a redraw for every
                // small move of the pointer.
                if (room.state().selected != index && index < room.state().items.size()) {
                    room.select(index);
                    w.refresh();
                }
            });
        });
        // A click runs the entry by its own id, not through the selection, so it works the same
        // whether or not a move selected the row first.
        line.on_click(views::on_click(f.link, views::command(Command::RunPaletteItem { e.id })));
        return views::labelled(std::move(line), f, id, std::string(a11y::role::row), e.title);
    }

    ui::Div hint(Frame& f, std::string word, std::vector<std::string> caps)
    {
        // The word comes first, then one key cap for each string: "Navigate" with two arrows gives
        // two caps.
        auto h = ui::div().flex_row().items_center().gap(ui::px(4)).child(std::move(word));
        for (auto& c : caps)
            h.child(controls::kbd(std::move(c), f.t).take());
        return h;
    }

    // The query field and Close.
    ui::AnyElement palette_header(Frame& f, Editing const& field, Handler const& close)
    {
        // The button runs the same close handler as the dismiss key and a press on the backdrop,
        // so the three ways out cannot drift apart.
        auto close_button = controls::icon_button_sized("palette-close", f.t, 28)
                                .rounded(7)
                                .child(icons::icon(icons::Icon::X, f.t.text, 18))
                                .on_click(views::on_click(f.link, close));
        // The header has a fixed height and does not shrink. The field takes the width that the
        // Close button leaves, and its zero minimum width keeps long text from pushing the button
        // out.
        return ui::div()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(ui::px(8))
            .h(ui::px(54))
            .px_(ui::px(24))
            .border_b(1)
            .border_color(f.t.border_strong)
            .text_size(f.sz(15))
            .child(ui::div()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(ui::px(0))
                       .min_w(ui::px(0))
                       .child(ui::ViewElement(ui::view(field.field)))
                       .take())
            .child(views::labelled(
                std::move(close_button), f, "palette-close", std::string(a11y::role::button), "Close")
                       .take())
            .take();
    }

    ui::AnyElement no_matches(Frame& f, std::string_view query)
    {
        // The query is trimmed for the test and for the message: "  " counts as no query and gives
        // the general text, while " qqq " is quoted as "qqq" without its blanks.
        auto q = model::trim(query);
        std::string text = q.empty() ? std::string("No matching commands")
                                     : "Nothing matches \u201c" + std::string(q) + "\u201d.";
        return ui::div()
            .flex_row()
            .justify_center()
            .px_(ui::px(14))
            .py(ui::px(30))
            .text_size(f.sz(14))
            .text_color(f.t.text_muted)
            .child(std::move(text))
            .take();
    }

    // The entries, with "Sessions" and "Actions" headers where the kind changes (drawn only when
    // it changes at most once); the list scrolls to the selection only when it or the list
    // changed, so the wheel's scroll stays.
    ui::AnyElement palette_list(Frame& f, Palette& room, ui::ScrollHandle& scroll,
        std::optional<std::pair<std::size_t, std::size_t>>& scrolled)
    {
        auto const& p = room.state();
        // Counts the neighbours of different kinds; each comparison adds 0 or 1. Sessions followed
        // by actions give 1. An action, a session and an action give 2, and then no headers are
        // drawn, as one of them would have to appear twice.
        std::size_t changes = 0;
        for (std::size_t i = 1; i < p.items.size(); ++i)
            changes += is_session(p.items[i]) != is_session(p.items[i - 1]);
        bool headed = !p.items.empty() && changes <= 1;
        auto list = ui::div()
                        .id("palette-items")
                        .flex_col()
                        .flex_shrink(1)
                        .min_h(ui::px(0))
                        .px_(ui::px(10))
                        .py(ui::px(8))
                        .overflow_y_scroll()
                        .track_scroll(scroll);
        // The scroll target is an index among the list's children, and headers are children too,
        // so it can differ from the entry's index. With two sessions and three actions under
        // headers, the first action is entry 2 but child 4, and the list has 7 children.
        std::size_t children = 0, target = 0;
        for (std::size_t i = 0; i < p.items.size(); ++i) {
            // A header goes before the first entry and before the one entry where the kind
            // changes. It is counted before the row, so the target below already allows for it.
            if (headed && (i == 0 || is_session(p.items[i]) != is_session(p.items[i - 1]))) {
                list.child(group_header(f, is_session(p.items[i]) ? "Sessions" : "Actions", i == 0).take());
                ++children;
            }
            // The first entry leaves the target at 0, which is its header when there is one, so
            // going back to the top brings the header into view as well.
            if (i == p.selected && i > 0)
                target = children;
            list.child(row(f, room, i, p.items[i], i == p.selected).take());
            ++children;
        }
        if (p.items.empty())
            list.child(no_matches(f, p.query));
        // The number of children is part of the request, so a list that grows or shrinks is
        // scrolled again even when the target stays the same.
        std::pair<std::size_t, std::size_t> request { target, children };
        // An empty list has no row to scroll to and leaves the remembered request alone. Otherwise
        // the request is stored once made, and the next draw with the same pair leaves the scroll
        // position to the user.
        if (!p.items.empty() && scrolled != request) {
            scroll.scroll_to_item(target);
            scrolled = request;
        }
        return list.take();
    }

    ui::AnyElement palette_footer(Frame& f)
    {
        // The footer keeps its height when the panel is short of room. The automatic left margin
        // of the last text pushes it to the right edge, away from the key hints.
        return ui::div()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(ui::px(18))
            .h(ui::px(42))
            .px_(ui::px(24))
            .border_t(1)
            .border_color(f.t.border_strong)
            .text_size(f.sz(13))
            .text_color(f.t.text_muted)
            .child(hint(f, "Close", { "Esc" }).take())
            .child(hint(f, "Navigate", { "\u2191", "\u2193" }).take())
            .child(hint(f, "Open", { "\u23ce" }).take())
            .child(ui::div().ml(ui::auto_()).child(std::string("Sessions and actions")).take())
            .take();
    }

    // The panel with its keys; a press inside stops there and never reaches the backdrop.
    ui::AnyElement palette_panel(
        Frame& f, Palette& room, ui::AnyElement header, ui::AnyElement list, Handler const& close)
    {
        // The panel grows with its content up to 580 px. Header and footer do not shrink, so
        // beyond that the list gives up height and scrolls.
        auto panel
            = style::card(f.t, 16, style::Edge::strong)
                  .id("palette")
                  .key_context("Palette")
                  .flex_col()
                  .w(ui::px(672))
                  .max_w(ui::percent(92))
                  .max_h(ui::px(580))
                  .bg(f.t.surface)
                  .overflow_hidden()
                  .shadow({ ui::BoxShadow { { 0, 24 }, 70, 0, ui::Hsla { 0, 0, 0, 0.28f } } })
                  .occlude()
                  .text_color(f.t.text)
                  .on_mouse_down(ui::MouseButton::Left,
                      [](ui::MouseDownEvent const&, ui::Window&, ui::App& app) { app.stop_propagation(); });
        // Each call takes the panel by move and hands it back with one more action attached, so
        // the result must be assigned before the next call.
        panel = dialog::on_action<actions::PaletteUp>(std::move(panel), f, move_selection(room, false));
        panel = dialog::on_action<actions::PaletteDown>(std::move(panel), f, move_selection(room, true));
        panel = dialog::on_action<actions::PaletteConfirm>(std::move(panel), f, confirm(room));
        panel = dialog::on_action<actions::PaletteDismiss>(std::move(panel), f, close);
        panel.child(std::move(header)).child(std::move(list)).child(palette_footer(f));
        return views::labelled(
            std::move(panel), f, "palette", std::string(a11y::role::dialog), "Command palette")
            .take();
    }

}

std::optional<ui::AnyElement> Palette::render(Frame& f)
{
    // The field is dereferenced below, so an open state without a field draws nothing.
    if (!m_state.open || !m_field)
        return std::nullopt;
    auto close = views::command(Command::ClosePalette {});
    // Known by a name of its own, so that the element list tells when the field has the focus.
    views::adopt(f, "palette-search", 800, m_field->field.read(f.cx).focus_handle);
    auto header = palette_header(f, *m_field, close);
    // The scroll handle and the last request belong to the room, because the elements are built
    // anew on each draw and could not remember them.
    auto list = palette_list(f, *this, m_scroll, m_scrolled);
    return ui::div()
        .id("palette-backdrop")
        .absolute()
        .inset(ui::px(0))
        .flex_col()
        .items_center()
        .bg(ui::Hsla { 0, 0, 0, 0.35f })
        .occlude()
        .on_mouse_down(ui::MouseButton::Left,
            [link = f.link, close](ui::MouseDownEvent const&, ui::Window& w, ui::App& app) {
                // Only a press outside the panel gets here, since the panel stops the left press
                // from going further.
                dialog::run_on(link, close, w, app);
            })
        .child(ui::div().flex_none().h(ui::percent(20)).take())
        .child(palette_panel(f, *this, std::move(header), std::move(list), close))
        .take();
}

}
