// The command palette overlay: the query field, the ranked list with its group headers, the
// empty texts and the key footer; its keys move the selection and run or close.

#include <app/keys/controls.hpp>
#include <app/keys/overlay.hpp>

#include <app/model/text.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

namespace {

using model::Command;

// Finds the icon whose path equals the entry's by a linear search; a path that matches none gets
// the Command icon.
icons::Icon icon_at(std::string_view path)
{
    for (auto i : icons::all())
        if (icons::path(i) == path)
            return i;
    return icons::Icon::Command;
}

bool is_session(palette::Entry const& e) { return e.id.starts_with("session:"); }

// The list's rows: headers where the kind changes, shown only when it changes at most once.
struct Rows {
    // Each empty entry stands for the next unused element of headers, so the two lists must be
    // filled together.
    std::vector<std::optional<std::size_t>> rows; // an item index, or a header
    std::vector<std::string_view> headers;
    // Counts header rows too, so it can be larger than the index of the selected item.
    std::size_t selected_row = 0;
};

// Flattens the ranked items into display rows. With two sessions and then two actions, the kind
// changes once and the rows are header, 0, 1, header, 2, 3; a selected item 2 gives selected_row
// 4. An empty list gives no rows and selected_row 0.
Rows rows_of(palette::Palette const& p)
{
    Rows out;
    std::size_t changes = 0;
    // Each neighbouring pair of different kind adds one. Session, action, session gives 2, so that
    // list gets no headers, which would otherwise repeat "Sessions".
    for (std::size_t i = 1; i < p.items.size(); ++i)
        changes += is_session(p.items[i]) != is_session(p.items[i - 1]);
    bool headed = !p.items.empty() && changes <= 1;
    for (std::size_t i = 0; i < p.items.size(); ++i) {
        if (headed && (i == 0 || is_session(p.items[i]) != is_session(p.items[i - 1]))) {
            out.rows.push_back(std::nullopt);
            out.headers.push_back(is_session(p.items[i]) ? "Sessions" : "Actions");
        }
        // Taken before the item is pushed but after its header, so the current size is the row the
        // item is about to get.
        if (i == p.selected)
            out.selected_row = out.rows.size();
        out.rows.push_back(i);
    }
    return out;
}

// Moves the selection by one and wraps at both ends. It changes only the model; the caller asks
// for the redraw.
void move_selection(Root& r, bool down)
{
    auto& p = r.model.palette;
    // An empty list must stop here, since the remainder by zero below would be undefined.
    if (p.items.empty())
        return;
    auto n = p.items.size();
    // Adding n before subtracting 1 keeps the unsigned value from wrapping below zero: with 5
    // items, up from 0 gives (0 + 4) % 5 = 4, and down from 4 gives 5 % 5 = 0.
    p.selected = down ? (p.selected + 1) % n : (p.selected + n - 1) % n;
}

}

// Draws the palette from the model, or returns nothing unless it is open and has its field. The
// handlers built here outlive the call, so they hold the root weakly and look up the palette again
// when they run.
std::optional<ui::AnyElement> Root::render_palette(ui::Window&, RootCx& cx)
{
    auto const& p = model.palette;
    if (!p.open || !palette_field)
        return std::nullopt;
    auto t = keys::look(*this, cx.app());
    auto weak = cx.weak_entity();
    // Wraps a command as a handler for clicks and actions. The command is kept by value and passed
    // on as a copy, so the same handler can run more than once.
    auto run = [weak](Command c) {
        return [weak, c](ui::Window& w, ui::App& app) {
            (void)weak.update(app, [&](Root& r, RootCx& rcx) { r.handle(c, Toast::none, w, rcx); });
        };
    };
    auto close = run(Command::ClosePalette {});
    auto step = [weak](bool down) {
        return [weak, down](ui::Window& w, ui::App& app) {
            (void)weak.update(app, [&](Root& r, RootCx&) { move_selection(r, down); });
            w.refresh();
        };
    };
    // Reads the selection when the key is pressed, not when the frame was drawn, so a move made in
    // between counts. The id is copied before the command runs, because that closes the palette
    // and clears the items.
    auto confirm = [weak](ui::Window& w, ui::App& app) {
        (void)weak.update(app, [&](Root& r, RootCx& rcx) {
            auto const& pal = r.model.palette;
            std::string id = pal.selected < pal.items.size() ? pal.items[pal.selected].id : std::string();
            r.handle(Command::RunPaletteItem { std::move(id) }, Toast::none, w, rcx);
        });
    };

    // The query row: the field, framed by the panel, and the close button.
    auto query = ui::div().flex_row().items_center().gap(ui::px(10)).px_(ui::px(16)).h(ui::px(52)).border_b(1).border_color(t.border);
    query.child(icons::icon(icons::Icon::Search, t.text_faint, 16));
    query.child(ui::div().flex_1().min_w(ui::px(0)).text_size(ui::px(t.scaled(15))).child(ui::ViewElement(ui::view(palette_field->field))).take());
    auto close_button = controls::icon_button("palette-close", t)
                            .child(icons::icon(icons::Icon::X, t.text_muted, 16))
                            .on_click([close](ui::ClickEvent const&, ui::Window& w, ui::App& app) { close(w, app); })
                            .take();
    query.child(a11y::Labelled::labelled(std::move(close_button), a11y, "palette-close", a11y::role::button, "Close",
        std::nullopt, t.accent));

    // The list; it scrolls to the selected row whenever (selected row, row count) changes.
    auto rows = rows_of(p);
    // The row index, not the item index, is the one to scroll to, because headers are children of
    // the list as well. Comparing with the stored pair leaves the user's own scrolling alone until
    // the selection or the count changes.
    std::pair<std::size_t, std::size_t> pair { rows.selected_row, rows.rows.size() };
    if (!p.items.empty() && palette_scroll_pair != pair) {
        palette_scroll.scroll_to_item(rows.selected_row);
        palette_scroll_pair = pair;
    }
    // The zero minimum height lets the list shrink below its content in a short window, so that it
    // scrolls instead of pushing the footer out.
    auto list = ui::div()
                    .id("palette-items")
                    .flex_col()
                    .flex_1()
                    .min_h(ui::px(0))
                    .max_h(ui::px(380))
                    .overflow_y_scroll()
                    .track_scroll(palette_scroll)
                    .py(ui::px(6));
    // Advances once per header row; rows_of adds one heading for each of them, so the index stays
    // in range.
    std::size_t header = 0;
    for (auto const& row : rows.rows) {
        if (!row) {
            list.child(ui::div()
                    .flex_none()
                    .px_(ui::px(18))
                    .pt(ui::px(8))
                    .pb(ui::px(4))
                    .text_size(ui::px(t.scaled(11)))
                    .font_weight(500)
                    .text_color(t.text_faint)
                    .child(std::string(rows.headers[header++]))
                    .take());
            continue;
        }
        auto const& e = p.items[*row];
        // Compares item indexes, so the header rows don't shift the highlight.
        bool selected = *row == p.selected;
        auto line = ui::div()
                        .id("palette-item-" + e.id)
                        .flex_row()
                        .flex_none()
                        .items_center()
                        .gap(ui::px(10))
                        .mx(ui::px(6))
                        .px_(ui::px(12))
                        .h(ui::px(36))
                        .rounded(7)
                        .cursor(ui::CursorStyle::PointingHand)
                        .text_size(ui::px(t.scaled(14)));
        if (selected)
            line.bg(t.hover);
        line.child(icons::icon(icon_at(e.icon), selected ? t.text : t.text_muted, 16));
        line.child(ui::div().flex_1().min_w(ui::px(0)).truncate().child(e.title).take());
        if (e.shortcut)
            line.child(ui::div()
                    .flex_none()
                    .text_size(ui::px(t.scaled(12)))
                    .text_color(t.text_faint)
                    .child(*e.shortcut)
                    .take());
        // Copied for the hover handler, which runs after the local rows are gone.
        auto index = *row;
        line.on_hover([weak, index](bool entered, ui::Window& w, ui::App& app) {
            // Leaving a row changes nothing, so the last row entered stays selected and the arrow
            // keys go on from there.
            if (!entered)
                return;
            (void)weak.update(app, [&](Root& r, RootCx&) {
                // The list may have become shorter since this row was drawn: index 7 is ignored
                // once only 3 items are left. An unchanged index asks for no redraw.
                if (r.model.palette.selected != index && index < r.model.palette.items.size()) {
                    r.model.palette.selected = index;
                    w.refresh();
                }
            });
        });
        // Bound to the entry's id, not to its position or the selection, so a click opens the
        // entry this row was drawn for, even if the list has been ranked again since.
        line.on_click([open = run(Command::RunPaletteItem { e.id })](ui::ClickEvent const&, ui::Window& w, ui::App& app) {
            open(w, app);
        });
        // Rows are registered without a focus handle; the arrow keys move the palette's selection,
        // not the keyboard focus.
        list.child(a11y::Labelled::labelled(std::move(line), a11y, "palette-item-" + e.id, a11y::role::row, e.title,
            std::nullopt, t.accent));
    }
    if (p.items.empty()) {
        // Trimmed so that a query of spaces alone gets the general text, and " zz " is quoted as
        // "zz".
        auto q = model::trim(p.query);
        std::string text = q.empty() ? std::string("No matching commands") : "Nothing matches \u201c" + std::string(q) + "\u201d.";
        list.child(ui::div()
                .px_(ui::px(18))
                .py(ui::px(18))
                .text_size(ui::px(t.scaled(13.5f)))
                .text_color(t.text_muted)
                .child(std::move(text))
                .take());
    }

    // The footer: what the list holds and the keys that drive it.
    auto hint = [&](std::vector<std::string> caps, std::string word) {
        // Puts the caps first and the word after them; one hint can carry several caps, as the two
        // arrows of "Navigate" do.
        auto h = ui::div().flex_row().items_center().gap(ui::px(4));
        for (auto& c : caps)
            h.child(keys::key_cap(std::move(c), t));
        h.child(ui::div().ml(ui::px(2)).child(std::move(word)).take());
        return h.take();
    };
    auto footer = ui::div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .px_(ui::px(16))
                      .h(ui::px(40))
                      .border_t(1)
                      .border_color(t.border)
                      .bg(t.surface_muted)
                      .text_size(ui::px(t.scaled(12)))
                      .text_color(t.text_muted)
                      .child(ui::div().child(std::string("Sessions and actions")).take())
                      .child(ui::div()
                              .flex_row()
                              .items_center()
                              .gap(ui::px(14))
                              .child(hint({ "Esc" }, "Close"))
                              .child(hint({ "\u2191", "\u2193" }, "Navigate"))
                              .child(hint({ "\u23ce" }, "Open"))
                              .take());

    // The key context and the four action handlers sit on the panel, which encloses the query
    // field, so the list can be driven while the user types.
    auto body = keys::panel("palette", t)
                    .key_context("Palette")
                    .w(ui::px(640))
                    .max_w(ui::percent(92))
                    .max_h(ui::percent(84))
                    .on_action<actions::PaletteUp>([up = step(false)](auto const&, ui::Window& w, ui::App& app) { up(w, app); })
                    .on_action<actions::PaletteDown>([down = step(true)](auto const&, ui::Window& w, ui::App& app) { down(w, app); })
                    .on_action<actions::PaletteConfirm>([confirm](auto const&, ui::Window& w, ui::App& app) { confirm(w, app); })
                    .on_action<actions::PaletteDismiss>([close](auto const&, ui::Window& w, ui::App& app) { close(w, app); })
                    .child(std::move(query))
                    .child(std::move(list))
                    .child(std::move(footer))
                    .take();
    // Registered after the query, list and footer are in place, because the probe has to be the
    // panel's last child.
    body = a11y::Labelled::labelled(std::move(body), a11y, "palette", a11y::role::dialog, "Command palette", std::nullopt, t.accent);
    // The backdrop gets the same close handler as the close button and the dismiss action, so
    // these ways out all run ClosePalette.
    return keys::backdrop("palette", t, close).pt(ui::percent(12)).child(std::move(body)).take();
}
