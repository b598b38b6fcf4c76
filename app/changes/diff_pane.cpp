// The changes pane: header with the totals and the send-review button, the jump list of changed
// files, one collapsible section per file, and the git box at the bottom.

#include <app/changes/changes.hpp>
#include <app/changes/panes.hpp>

#include <ui/text_element.hpp>
#include <ui/window.hpp>

#include <app/model/active_session.hpp>
#include <app/model/review.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/text_field.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace changes {

namespace {

    // Draws "+12 −3" in the two diff colours. It does not shrink, so in a narrow pane the
    // truncating path beside it gives way and the counts stay readable.
    ui::AnyElement counts_badge(std::uint64_t added, std::uint64_t removed, theme::Theme const& t)
    {
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .gap(ui::rems(0.25f))
            .font_family(std::string(t.fonts.mono))
            .text_size(ui::px(t.scaled(11)))
            .child(ui::div().text_color(t.success_text).child("+" + std::to_string(added)).take())
            .child(ui::div().text_color(t.danger_text).child("\u2212" + std::to_string(removed)).take())
            .take();
    }

    // "No changes yet", or "Loading changes…" until the session's changes have been read.
    ui::AnyElement no_changes(views::Frame& f)
    {
        auto const& s = f.services;
        auto const& t = f.t;
        // With no active session there is nothing to wait for, so that case counts as loaded.
        // Otherwise the session must have an entry in `diffs()`; an entry with no files is what
        // separates "none" from "not read yet".
        bool loaded = !s.active_session().active_session_id()
            || s.review().diffs().contains(*s.active_session().active_session_id());
        return ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_h(ui::px(0))
            .items_center()
            .gap(ui::rems(0.25f))
            .px_(ui::rems(1.5f))
            .py(ui::px(48))
            .text_center()
            .child(ui::div()
                       .text_size(ui::px(t.scaled(12.5f)))
                       .font_weight(500)
                       .child(loaded ? "No changes yet" : "Loading changes\u2026")
                       .take())
            .child(
                ui::div()
                    .text_size(ui::px(t.scaled(11.5f)))
                    .text_color(t.text_muted)
                    .child(loaded ? "Edits velquin makes in this session show up here with real diffs." : "")
                    .take())
            .take();
    }

}

// Brings the list state in line with `next` while touching as few items as possible, so items
// outside the changed stretch keep what the state holds for them. Folding the first file turns
// [jump, header 0, row 0, row 1, header 1] into [jump, header 0, header 1]: `head` is 2 and `tail`
// is 1, so the splice replaces items 2 up to 4 with none. Equal lists cause no call at all.
void DiffList::update(std::vector<DiffItem> next)
{
    // The items both lists start and end with stay as they are; only the middle is replaced.
    std::size_t head = 0;
    while (head < items.size() && head < next.size() && items[head] == next[head])
        ++head;
    std::size_t tail = 0;
    // Both bounds subtract `head` so that the common end cannot overlap the common start. Without
    // that, a run of equal items could be counted twice and the splice would get an end before its
    // start.
    while (tail < items.size() - head && tail < next.size() - head
        && items[items.size() - 1 - tail] == next[next.size() - 1 - tail])
        ++tail;
    // A first list (or one out of step) starts at its top.
    if (items.empty() || state.item_count() != items.size())
        state.reset(next.size());
    else if (head != items.size() || head != next.size())
        state.splice(head, items.size() - tail, next.size() - head - tail);
    // Must come last: the comparisons and the splice above need the old items, and the next call
    // relies on `items` and the state having the same length.
    items = std::move(next);
}

// Gives the item's present position, or nothing if it is not in the list. The search is linear,
// which suits a click better than a call per drawn row.
std::optional<std::size_t> DiffList::index_of(DiffItem const& item) const
{
    auto at = std::find(items.begin(), items.end(), item);
    if (at == items.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - items.begin());
}

// Returns the width of one line-number column for the file, remembered because `gutter_width`
// reads all the file's rows and this is asked for every row drawn.
float DiffList::gutter(diff::DiffFile const& file)
{
    // Keyed by the rows' own list, which a new diff replaces.
    std::shared_ptr<void const> key = file.rows;
    // The entries do not keep the rows alive. Two pointers have the same owner when neither is
    // ordered before the other, which can be tested without locking the stored one.
    for (auto const& [rows, width] : gutters)
        if (!rows.owner_before(key) && !key.owner_before(rows) && !rows.expired())
            return width;
    // Reached only on a miss, so lists that are gone are dropped just when a new entry is due. If
    // 64 live ones remain, all are dropped; the cost is measuring again those files that are drawn
    // later.
    std::erase_if(gutters, [](auto const& g) { return g.first.expired(); });
    if (gutters.size() >= 64)
        gutters.clear();
    gutters.emplace_back(key, gutter_width(file));
    return gutters.back().second;
}

// Adds an "s" for any number but one: "0 files", "1 file", "3 comments". It suits only nouns with
// that plural.
std::string counted(std::uint64_t n, std::string_view noun)
{
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// Splits at the last slash of either kind: "src/ui/list.cpp" gives "list.cpp" and "src/ui". A path
// without a slash is all name, with an empty folder.
std::pair<std::string, std::string> name_and_folder(std::string_view path)
{
    auto cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos)
        return { std::string(path), {} };
    return { std::string(path.substr(cut + 1)), std::string(path.substr(0, cut)) };
}

// The session id is part of the key, so folding a file in one session leaves the same path open in
// another. Without an active session the id part is empty. Everything that reads or writes
// `m_collapsed` must build its key here.
std::string Changes::collapse_key(Services const& s, std::string const& path) const
{
    return s.active_session().active_session_id().value_or(std::string()) + "\n" + path;
}

void Changes::toggle_collapsed(Services const& s, std::string const& path)
{
    auto key = collapse_key(s, path);
    // `erase` returns how many keys it removed, so zero means that the file was open and now has
    // to be folded.
    if (!m_collapsed.erase(key))
        m_collapsed.insert(std::move(key));
}

bool Changes::collapsed(Services const& s, std::string const& path) const
{
    return m_collapsed.contains(collapse_key(s, path));
}

void Changes::scroll_diff_to(std::size_t item)
{
    m_diff_list.state.scroll_to({ item, 0 });
}

// Builds one clickable line per changed file. The whole jump list is a single item of the
// scrolling list, so it scrolls away with the sections below it.
ui::AnyElement Changes::jump_list(views::Frame& f)
{
    auto const& t = f.t;
    auto const& files = f.services.review().diff().files;
    auto jump
        = ui::div().id("diff-files").flex().flex_col().p(ui::rems(0.5f)).border_b(1).border_color(t.border);
    for (std::size_t n = 0; n < files.size(); ++n) {
        auto const& file = files[n];
        jump.child(ui::div()
                       .id("diff-file-" + std::to_string(n))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(ui::rems(0.5f))
                       .px_(ui::rems(0.5f))
                       .py(ui::px(3))
                       .rounded(6)
                       .cursor(ui::CursorStyle::PointingHand)
                       .hover_bg(t.hover)
                       .on_click(views::on_click(f.link,
                           [this, n](Services&, ui::Window& w, RootCx&) {
                               // The position is looked up at the click, since folding a file
                               // above moves every later header. The item searched for must equal
                               // the one `file_list` makes for a header, including its row of 0.
                               if (auto at = m_diff_list.index_of({ DiffItem::Kind::header, n, 0 }))
                                   m_diff_list.state.scroll_to({ *at, 0 });
                               w.refresh();
                           }))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(ui::px(0))
                                  .truncate()
                                  .font_family(std::string(t.fonts.mono))
                                  .text_size(ui::px(t.scaled(11.5f)))
                                  .child(file.path)
                                  .take())
                       .child(counts_badge(file.additions, file.deletions, t))
                       .take());
    }
    return jump.take();
}

// Reads `files[n]` unchecked, so the caller must have checked `n`, as `diff_item` does. A click on
// the header only changes the set of folded keys; the refresh then has `file_list` leave out or
// restore the rows.
ui::AnyElement Changes::file_header(views::Frame& f, std::size_t n)
{
    auto const& t = f.t;
    auto const& file = f.services.review().diff().files[n];
    auto key = collapse_key(f.services, file.path);
    bool folded = m_collapsed.contains(key);
    auto [name, folder] = name_and_folder(file.path);
    return ui::div()
        .id("diff-section-" + std::to_string(n))
        .flex()
        .flex_row()
        .items_center()
        .gap(ui::rems(0.5f))
        .px_(ui::rems(0.75f))
        .py(ui::px(6))
        .bg(t.surface_muted)
        .border_b(1)
        .border_color(t.border)
        .cursor(ui::CursorStyle::PointingHand)
        .hover_bg(t.hover)
        .on_click(views::on_click(f.link,
            [this, key](Services&, ui::Window& w, RootCx&) {
                // Uses the key captured when the header was drawn, so the click folds the path
                // that was on screen even if the files have changed since.
                if (!m_collapsed.erase(key))
                    m_collapsed.insert(key);
                w.refresh();
            }))
        .child(ui::div()
                   .w(ui::px(10))
                   .flex_none()
                   .text_color(t.text_faint)
                   .child(folded ? "\u25b8" : "\u25be")
                   .take())
        .child(ui::div()
                   .flex_none()
                   .font_family(std::string(t.fonts.mono))
                   .text_size(ui::px(t.scaled(11.5f)))
                   .child(name)
                   .take())
        .child(ui::div()
                   .flex_1()
                   .min_w(ui::px(0))
                   .truncate()
                   .font_family(std::string(t.fonts.mono))
                   .text_size(ui::px(t.scaled(10.5f)))
                   .text_color(t.text_faint)
                   .child(folder)
                   .take())
        .child(counts_badge(file.additions, file.deletions, t))
        .take();
}

// Drawn only while in view (or near it), so a long diff costs a frame no more than a short one.
ui::AnyElement Changes::diff_item(views::Frame& f, std::size_t i)
{
    // The indexes stored in the items were taken when `file_list` ran, while the files are read
    // afresh here. Each index is therefore checked before use, and one out of range draws an empty
    // element.
    auto const& files = f.services.review().diff().files;
    if (i >= m_diff_list.items.size())
        return ui::div();
    auto item = m_diff_list.items[i];
    // Handled before the file check because this item stands for all the files and not for one of
    // them.
    if (item.kind == DiffItem::Kind::jump)
        return jump_list(f);
    if (item.file >= files.size())
        return ui::div();
    auto const& file = files[item.file];
    switch (item.kind) {
    case DiffItem::Kind::header:
        return file_header(f, item.file);
    case DiffItem::Kind::row:
        if (item.row >= file.rows->size())
            return ui::div();
        return diff_row(f, item.file, item.row, file, m_diff_list.gutter(file));
    case DiffItem::Kind::more:
        if (auto more = more_rows(file, f.t))
            return std::move(*more);
        return ui::div();
    case DiffItem::Kind::jump:
        break;
    }
    return ui::div();
}

// "Changes", the file count and totals, Send review while there are comments, and Close.
ui::AnyElement Changes::diff_header(views::Frame& f)
{
    auto& s = f.services;
    auto const& t = f.t;
    auto const& files = s.review().diff().files;
    auto const& comments = s.review().diff().comments;
    // The totals come from each file's counts, so folded files and rows beyond the display limit
    // are included.
    std::uint64_t added = 0, removed = 0;
    for (auto const& file : files)
        added += file.additions, removed += file.deletions;
    auto header = pane_header(t, ui::rems(0.5f), ui::rems(0.75f))
                      .text_size(ui::px(t.scaled(12.5f)))
                      .child(ui::div().font_weight(500).child("Changes").take())
                      .child(ui::div()
                                 .text_size(ui::px(t.scaled(11.5f)))
                                 .text_color(t.text_muted)
                                 .child(counted(files.size(), "file"))
                                 .take());
    if (!files.empty())
        header.child(counts_badge(added, removed, t));
    // An empty stretching element takes up the free width and pushes the buttons after it to the
    // right edge.
    header.child(ui::div().flex_1().take());
    // The button exists only while there is at least one comment, and its label carries the
    // number, as in "2 comments · Send review".
    if (!comments.empty()) {
        header.child(listed(s, t,
            ui::div()
                .id("diff-send-review")
                .px_(ui::rems(0.5f))
                .py(ui::px(3))
                .rounded(6)
                .bg(t.accent)
                .text_color(t.bg)
                .text_size(ui::px(t.scaled(11.5f)))
                .font_weight(500)
                .cursor(ui::CursorStyle::PointingHand)
                .hover_bg(t.accent_text)
                .tooltip(controls::tooltip("Send the comments to the agent (Ctrl+Enter in a comment)", t))
                .on_click(views::on_click(
                    f.link, [this](Services& root, ui::Window& w, RootCx& c) { send_review(root, w, c); }))
                .child(counted(comments.size(), "comment") + " \u00b7 Send review"),
            "diff-send-review", "Send review")
                         .take());
    }
    header.child(listed(s, t,
        ui::div()
            .id("diff-pane-close")
            .px_(ui::px(6))
            .rounded(6)
            .text_color(t.text_muted)
            .hover_bg(t.hover)
            .hover_text(t.text)
            .cursor(ui::CursorStyle::PointingHand)
            .on_click(views::on_click(
                f.link, [](Services& root, ui::Window& w, RootCx& c) { views::close_pane(root, w, c); }))
            .child("\u2715"),
        "diff-pane-close", "Close")
                     .take());
    return header.take();
}

// The files' sections as one list: the jump list, then per file its header and, unless it is
// collapsed, its rows and the count of rows not shown.
ui::AnyElement Changes::file_list(views::Frame& f)
{
    auto const& files = f.services.review().diff().files;
    // A default item is the jump list, so it is always at index 0 and the first file's header at
    // index 1.
    std::vector<DiffItem> items { DiffItem {} };
    for (std::size_t n = 0; n < files.size(); ++n) {
        items.push_back({ DiffItem::Kind::header, n, 0 });
        if (m_collapsed.contains(collapse_key(f.services, files[n].path)))
            continue;
        // A file of 700 rows gives 602 items when open: its header, 600 rows and the line for the
        // remaining 100. Folded, it gives the header alone.
        for (std::size_t ri = 0, count = rows_shown(files[n]); ri < count; ++ri)
            items.push_back({ DiffItem::Kind::row, n, ri });
        if (files[n].rows->size() > rows_shown(files[n]))
            items.push_back({ DiffItem::Kind::more, n, 0 });
    }
    // Has to run before the list element is built, because the state's item count must match the
    // items that `diff_item` will look up by index.
    m_diff_list.update(std::move(items));
    // The callback draws single items when the list asks for them, so it captures `later` and
    // makes a frame of its own for each, instead of holding on to `f`.
    auto list
        = ui::list(m_diff_list.state, [this, later = f.later()](std::size_t i, ui::Window& w, ui::App& app) {
              // Stays empty if the update does not run the function; an empty element is then
              // returned for the item.
              std::optional<ui::AnyElement> drawn;
              (void)later.link.update(app, [&](Services& s, RootCx& cx) {
                  auto row = later.frame(w, cx, s);
                  drawn.emplace(diff_item(row, i));
              });
              return drawn ? std::move(*drawn) : ui::AnyElement(ui::div());
          });
    return ui::div()
        .flex()
        .flex_col()
        .flex_1()
        .min_h(ui::px(0))
        .child(std::move(list.size_full().id("diff-scroll").scrollbar(f.t.border_strong)))
        .take();
}

ui::AnyElement Changes::render(views::Frame& f)
{
    auto& s = f.services;
    // The git box's field is made the first time the pane is drawn, and kept from then on.
    ensure_commit_message(s, f.window, f.cx);
    // `exchange` clears the request as it reads it, so the focus moves once and not on every
    // frame, which would pull it away from other fields. It comes after `ensure_commit_message`
    // because the field it reads must exist by then.
    if (std::exchange(m_commit_focus, false))
        f.window.focus(m_git.commit_message->field.read(f.cx.app()).focus_handle);
    auto pane = side_pane(s, f.t, model::Pane::diff).child(diff_header(f));
    pane.child(s.review().diff().files.empty() ? no_changes(f) : file_list(f));
    // `git_box` may return nothing, in which case the pane ends with the file list.
    if (auto box = git_box(f))
        pane.child(std::move(*box));
    return pane.take();
}

}
