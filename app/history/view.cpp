// The history search overlay: the search field, one row per hit, and the empty state that says
// whether a search runs, nothing was asked yet, or nothing matched.

#include <app/history/history.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/model/clock.hpp>
#include <app/model/folders.hpp>
#include <app/model/grouping.hpp>
#include <app/model/text.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

namespace history {

namespace {

    using model::Command;
    using views::Frame;
    using views::Handler;
    namespace dialog = views::dialog;

    // Moves the selection with wrap-around; nothing without hits.
    Handler move_selection(History& room, int step)
    {
        // The handler holds a reference to the room, which must therefore outlive the panel.
        // step_selection changes only the state; the refresh gets the new highlight drawn.
        return [&room, step](Services&, ui::Window& w, RootCx&) {
            room.step_selection(step);
            w.refresh();
        };
    }

    std::string_view empty_text(HistoryState const& h)
    {
        // Loading is tested first, since an empty list says nothing about matches while the worker
        // still runs.
        if (h.loading)
            return "Searching\u2026";
        // A blank query matches each session in memory, so an empty list under it means there are
        // none to show.
        if (model::trim(h.query).empty())
            return "No past sessions yet.";
        return "Nothing matches that search.";
    }

    // The list's place with no hits: what the search is doing, or that nothing matched.
    ui::AnyElement no_hits(Frame& f, HistoryState const& h)
    {
        return style::caption(f.t, 12.5f)
            .flex_col()
            .items_center()
            .gap(ui::rems(0.5f))
            .py(ui::px(32))
            .child(ui::div().text_color(f.t.text_faint).child(std::string("\u21ba")).take())
            .child(ui::div().child(std::string(empty_text(h))).take())
            .take();
    }

}

// `hit` points into m_state.results, which a later search replaces, so the closures below keep the
// index or a copy of the session id instead of the reference.
ui::Div History::row(Frame& f, std::size_t index, HistoryHit const& hit, double now)
{
    auto const& h = m_state;
    // The sign is tested before the cast, which would turn a negative selection into a huge index.
    bool selected = h.selected >= 0 && static_cast<std::size_t>(h.selected) == index;
    // Built from the session and not the index, so the id stays with its session when a new search
    // moves the row.
    auto id = "history-item-" + hit.session_id;
    std::string title = hit.title.empty() ? std::string("Untitled session") : hit.title;
    auto meta = model::folder_name(hit.directory) + " \u00b7 " + model::format_relative(hit.updated, now);
    // The border is there on each row and only its colour changes, transparent when unselected, so
    // moving the selection does not shift the layout.
    auto row = ui::div()
                   .id(id)
                   .flex_col()
                   .flex_none()
                   .gap(ui::px(2))
                   .px_(ui::px(10))
                   .py(ui::px(8))
                   .rounded(8)
                   .border(1)
                   .border_color(selected ? f.t.border : ui::Hsla { 0, 0, 0, 0 })
                   .cursor(ui::CursorStyle::PointingHand)
                   .child(ui::div()
                              .truncate()
                              .text_size(f.sz(13.5f))
                              .font_weight(500)
                              .text_color(f.t.text)
                              .child(title)
                              .take())
                   .child(style::caption(f.t, 11.5f, style::Tone::faint).truncate().child(meta).take());
    // Hits of a blank query come without a snippet and leave this line out.
    if (!hit.snippet.empty())
        row.child(style::caption(f.t, 12).truncate().child(hit.snippet).take());
    if (selected)
        row.bg(f.t.hover);
    // The pointer moves the same selection as the keys do, so there is one highlighted row at a
    // time.
    row.on_hover([this, link = f.link, index](bool entered, ui::Window& w, ui::App& app) {
        if (!entered)
            return;
        (void)link.update(app, [&](Services&, RootCx&) {
            // The hits may have changed since this row was built, so the index is checked again. A
            // hover over the row already selected asks for no redraw.
            if (index < m_state.results.size() && m_state.selected != static_cast<std::int64_t>(index)) {
                select(index);
                w.refresh();
            }
        });
    });
    // Goes by session id and not by the selection, so a click opens the session this row shows
    // even if the list has changed meanwhile.
    row.on_click(
        views::on_click(f.link, [this, session = hit.session_id](Services& s, ui::Window& w, RootCx& cx) {
            open_hit(s, session, w, cx);
        }));
    return views::labelled(std::move(row), f, id, std::string(a11y::role::row), title + ", " + meta);
}

// Builds the whole overlay from the state on each call; m_shown is the one member it writes while
// doing so.
std::optional<ui::AnyElement> History::render(Frame& f)
{
    auto const& h = m_state;
    if (!h.open || !m_field)
        return std::nullopt;
    dialog::Spec spec {
        .name = "history", .key_context = "History", .title = "Velquin history", .width = 620, .top = 80
    };
    // The same command serves the panel's dismiss action, the header and the surrounding frame, so
    // each of these ways out closes the popup alike.
    auto close = views::command(Command::CloseHistory {});

    auto search
        = dialog::search_row(f, "history-search", "Search history", *m_field).mx(ui::px(20)).mb(ui::px(12));

    auto list = ui::div()
                    .id("history-items")
                    .flex_col()
                    .gap(ui::px(2))
                    .max_h(ui::px(420))
                    .px_(ui::px(12))
                    .pb(ui::px(12))
                    .overflow_y_scroll();
    // The list follows the selection when it or the hits change, and is left where the wheel put it
    // otherwise.
    std::pair<std::int64_t, std::size_t> now_shown { h.selected, h.results.size() };
    // With 5 hits, moving from row 0 to row 1 turns (0, 5) into (1, 5) and scrolls once; the next
    // frame finds the pair unchanged and leaves the list alone.
    if (!h.results.empty() && m_shown != now_shown && h.selected >= 0) {
        // The handle is looked up by the id given to the list above, so the two strings must stay
        // the same.
        scroll_box::handle("history-items").scroll_to_item(static_cast<std::size_t>(h.selected));
        m_shown = now_shown;
    }
    // One reading for all rows, so their relative times agree within a frame; it is held at zero
    // or above.
    double now = std::max(model::now_ms(), 0.0);
    for (std::size_t i = 0; i < h.results.size(); ++i)
        list.child(row(f, i, h.results[i], now).take());
    if (h.results.empty())
        list.child(no_hits(f, h));

    // Opens the hit that a submit in the field would open, and does nothing when the selection
    // points at no hit.
    auto confirm = [this](Services& s, ui::Window& w, RootCx& cx) {
        auto const& hits = m_state;
        if (hits.selected >= 0 && static_cast<std::size_t>(hits.selected) < hits.results.size())
            open_hit(s, std::string(hits.results[static_cast<std::size_t>(hits.selected)].session_id), w, cx);
    };
    // The panel is moved into each on_action call and handed back, so each result has to be
    // assigned before the next step.
    auto panel = dialog::panel<HistoryDismiss>(f, spec, close);
    panel = dialog::on_action<HistoryUp>(std::move(panel), f, move_selection(*this, -1));
    panel = dialog::on_action<HistoryDown>(std::move(panel), f, move_selection(*this, 1));
    panel = dialog::on_action<HistoryConfirm>(std::move(panel), f, confirm);
    // Children stack in the order they are added: header, search field, then the list.
    panel
        .child(dialog::header(f, spec,
            { "Search past sessions by title or message. Open one to continue it here.", 12, false,
                std::nullopt },
            close)
                   .take())
        .child(search.take())
        .child(dialog::scrolling(f, "history", std::move(list)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
