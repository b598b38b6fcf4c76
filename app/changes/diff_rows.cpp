// The rows of one changed file: hunk headers, numbered rows with their sign, the add-comment
// button of each line, the comments made on it and the field of the comment being typed, one list
// item each. At most 600 rows of a file are items.

#include <app/changes/changes.hpp>
#include <app/changes/panes.hpp>

#include <app/core/actions.hpp>
#include <app/model/active_session.hpp>
#include <app/model/review.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/text_element.hpp>
#include <ui/window.hpp>

namespace changes {

namespace {

    // Both `rows_shown` and `more_rows` use this limit, so the rows drawn and the number reported
    // as hidden add up to the whole file.
    constexpr std::size_t shown_rows = 600;

    // Counts decimal digits by dividing by ten: 1234 takes three divisions and gives 4. Zero gives
    // 1, so a column is never measured as having no digits.
    std::size_t digits(std::uint64_t n)
    {
        std::size_t d = 1;
        while (n >= 10)
            n /= 10, ++d;
        return d;
    }

    // The comment side of a row: a removed row is commented on its old number, any other on its new one.
    std::optional<std::uint32_t> comment_line(diff::Row const& row)
    {
        // An old and a new line can have the same number, so a line alone does not identify a row.
        // Whoever stores or compares the result also needs to know whether the row was removed.
        return row.kind == diff::RowKind::removed ? row.old_line : row.new_line;
    }

    // Gives only the look; the caller adds the click handler to the returned element. `primary`
    // picks the filled accent style, otherwise the button is plain text until hovered.
    ui::Div comment_button(std::string id, std::string label, bool primary, theme::Theme const& t)
    {
        auto b = ui::div()
                     .id(std::move(id))
                     .text_size(ui::px(t.scaled(11.5f)))
                     .rounded(6)
                     .py(ui::px(2))
                     .px_(ui::rems(0.5f))
                     .cursor(ui::CursorStyle::PointingHand);
        if (primary)
            b.bg(t.accent).text_color(t.bg).hover_bg(t.accent_text);
        else
            b.text_color(t.text_muted).hover_bg(t.hover).hover_text(t.text);
        return b.child(std::move(label)).take();
    }

    ui::AnyElement hunk_header(diff::Row const& row, theme::Theme const& t)
    {
        return ui::div()
            .px_(ui::rems(0.75f))
            .py(ui::px(2))
            .bg(t.warm_bg)
            .text_size(ui::px(t.scaled(10.5f)))
            .text_color(t.text_faint)
            .whitespace_nowrap()
            .overflow_hidden()
            .child(row.text)
            .take();
    }

    // A missing number leaves the cell blank but at full width, so the sign and text of added,
    // removed and unchanged rows stay in line.
    ui::AnyElement number_cell(std::optional<std::uint32_t> n, float gutter, theme::Theme const& t)
    {
        return ui::div()
            .w(ui::px(gutter))
            .flex()
            .flex_row()
            .flex_none()
            .justify_end()
            .pr(ui::px(6))
            .text_color(t.text_faint)
            .child(n ? std::to_string(*n) : std::string())
            .take();
    }

    // A comment made on the row, with its Remove button (by the comment's place in the list).
    ui::AnyElement comment_card(views::Frame& f, std::size_t n, model::ReviewComment const& c)
    {
        // `n` must be the comment's index among all comments of the diff, not among those on this
        // row, because the remove command is given that number. The card sets the interface font
        // itself, since the row around it uses the monospaced one.
        auto const& t = f.t;
        return ui::div()
            .mx(ui::rems(0.75f))
            .my(ui::rems(0.25f))
            .px_(ui::rems(0.75f))
            .py(ui::rems(0.5f))
            .flex()
            .flex_row()
            .items_start()
            .gap(ui::rems(0.5f))
            .rounded(8)
            .border(1)
            .border_color(t.border)
            .bg(t.bg)
            .font_family(std::string(t.fonts.ui))
            .text_size(ui::px(t.scaled(12.5f)))
            .line_height(1.4f)
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .flex_1()
                       .min_w(ui::px(0))
                       .child(ui::div()
                                  .text_size(ui::px(t.scaled(11)))
                                  .text_color(t.text_muted)
                                  .child("Comment \u00b7 line " + std::to_string(c.line))
                                  .take())
                       .child(ui::div().text_color(t.text).child(c.text).take())
                       .take())
            .child(controls::small_button("diff-comment-remove-" + std::to_string(n), "Remove", t)
                       .on_click(
                           views::on_click(f.link, views::command(model::Command::RemoveDiffComment { n })))
                       .take())
            .take();
    }

}

// Measures for the largest old or new number in the whole file, including rows past the display
// limit, so that both number columns get one width. With 1234 as the largest, that is 4 × 7.5 + 10
// = 40 pixels; a file without numbers gets 17.5. It walks every row, so drawing code goes through
// `DiffList::gutter`, which remembers the result.
float gutter_width(diff::DiffFile const& file)
{
    std::uint64_t largest = 0;
    for (auto const& row : *file.rows)
        largest = std::max<std::uint64_t>({ largest, row.old_line.value_or(0), row.new_line.value_or(0) });
    return static_cast<float>(digits(largest)) * 7.5f + 10;
}

// The add-comment button shows only while the pointer is over its row, so it is built for
// that row alone: the other rows keep its 20 px slot empty.
ui::Div Changes::comment_slot(
    views::Frame& f, std::size_t fi, std::size_t ri, std::optional<std::uint32_t> line)
{
    auto const& t = f.t;
    bool hovered = m_hovered_row == std::pair(fi, ri);
    // The button below is 16 pixels wide with a margin of 2 on each side, which makes the same 20
    // as this empty slot. If one changes, the other must too, or the row's text shifts when the
    // pointer enters. Rows without a line number, or with number 0, never get a button.
    if (!hovered || !line || *line == 0)
        return ui::div().w(ui::px(20)).flex_none();
    return ui::div()
        .id("diff-comment-add-" + std::to_string(fi) + "-" + std::to_string(ri))
        .size(ui::px(16))
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .mt(ui::px(1))
        .ml(ui::px(2))
        .mr(ui::px(2))
        .rounded(4)
        .bg(t.accent)
        .text_color(t.bg)
        .text_size(ui::px(t.scaled(11)))
        .cursor(ui::CursorStyle::PointingHand)
        .on_click(views::on_click(f.link,
            [this, fi, ri](Services& root, ui::Window& w, RootCx& c) {
                // Looked up at the click, so that a frame copies no path per row.
                auto const& files = root.review().diff().files;
                // The diff may have been replaced by a shorter one between drawing and the click,
                // so the captured indexes are checked again before the row is read.
                if (fi >= files.size() || ri >= files[fi].rows->size())
                    return;
                auto const& clicked = (*files[fi].rows)[ri];
                // The side is passed along with the number, so that the draft opens under the
                // removed or the added row and not under both when they share a number.
                if (auto l = comment_line(clicked))
                    open_review_draft(root, files[fi].path, *l, clicked.kind == diff::RowKind::removed, w, c);
            }))
        .child("+")
        .take();
}

// The row itself: the comment slot, both line numbers, the sign and the text, tinted by kind.
ui::AnyElement Changes::numbered_row(
    views::Frame& f, std::size_t fi, std::size_t ri, diff::Row const& row, float gutter)
{
    auto const& t = f.t;
    bool added = row.kind == diff::RowKind::added;
    bool removed = row.kind == diff::RowKind::removed;
    auto numbered = ui::div()
                        .group("diff-row-" + std::to_string(fi) + "-" + std::to_string(ri))
                        .flex()
                        .flex_row()
                        .items_start()
                        .on_hover([this, link = f.link, fi, ri](bool in, ui::Window& w, ui::App& a) {
                            (void)link.update(a, [&](Services&, RootCx&) {
                                if (in)
                                    m_hovered_row = std::pair(fi, ri);
                                else if (m_hovered_row == std::pair(fi, ri))
                                    m_hovered_row.reset();
                                // The button is chosen while drawing, from `m_hovered_row`, so a
                                // change shows only after another frame.
                                w.refresh();
                            });
                        });
    if (added)
        numbered.bg(t.success_bg);
    else if (removed)
        numbered.bg(t.danger_bg);
    // Unchanged rows get a space in the sign's place, and the sign cell has a fixed width, so all
    // text starts at the same column.
    char const* sign = added ? "+" : removed ? "\u2212" : " ";
    auto sign_color = added ? t.success_text : removed ? t.danger_text : t.text_faint;
    // The order of the children is the order of the columns. Long text is cut off instead of
    // wrapped, and an empty line is drawn as one space so that its text cell is not left without
    // content.
    return numbered.child(comment_slot(f, fi, ri, comment_line(row)))
        .child(number_cell(row.old_line, gutter, t))
        .child(number_cell(row.new_line, gutter, t))
        .child(ui::div()
                   .w(ui::px(14))
                   .flex()
                   .flex_row()
                   .flex_none()
                   .justify_center()
                   .text_color(sign_color)
                   .child(sign)
                   .take())
        .child(ui::div()
                   .flex_1()
                   .min_w(ui::px(0))
                   .pr(ui::rems(0.75f))
                   .whitespace_nowrap()
                   .overflow_hidden()
                   .child(row.text.empty() ? std::string(" ") : row.text)
                   .take())
        .take();
}

// The comment being typed: its field, then Cancel and Add comment.
ui::AnyElement Changes::comment_draft(views::Frame& f, ReviewDraft const& draft)
{
    auto const& t = f.t;
    // Makes both buttons. `save` decides the style as well as what happens on a click: true for
    // "Add comment", false for "Cancel". The click handler copies `save`, since it runs after this
    // function has returned.
    auto finish = [&](std::string id, std::string label, bool save) {
        return comment_button(std::move(id), std::move(label), save, t)
            .on_click(views::on_click(f.link,
                [this, save](
                    Services& root, ui::Window& w, RootCx& c2) { finish_review_comment(root, save, w, c2); }))
            .take();
    };
    // The send action is handled on the element around the field, within the key context
    // "DiffComment", so that it applies to the comment being typed. The field itself belongs to
    // the draft and is only shown here, so its text survives redrawing.
    return ui::div()
        .key_context("DiffComment")
        .on_action<actions::SendReview>(
            [this, link = f.link](actions::SendReview const&, ui::Window& w, ui::App& a) {
                (void)link.update(a, [&](Services& root, RootCx& c2) { send_review_key(root, w, c2); });
            })
        .mx(ui::rems(0.75f))
        .my(ui::rems(0.25f))
        .p(ui::rems(0.5f))
        .flex()
        .flex_col()
        .gap(ui::rems(0.5f))
        .rounded(8)
        .border(1)
        .border_color(t.accent)
        .bg(t.bg)
        .font_family(std::string(t.fonts.ui))
        .text_size(ui::px(t.scaled(12.5f)))
        .child(ui::div()
                   .px_(ui::rems(0.5f))
                   .py(ui::rems(0.25f))
                   .rounded(6)
                   .border(1)
                   .border_color(t.border)
                   .child(ui::ViewElement(ui::view(draft.editing.field)))
                   .take())
        .child(ui::div()
                   .flex()
                   .flex_row()
                   .justify_end()
                   .gap(ui::rems(0.25f))
                   .child(finish("diff-comment-cancel", "Cancel", false))
                   .child(finish("diff-comment-save", "Add comment", true))
                   .take())
        .take();
}

// `file_list` makes this many row items for an open file: 12 rows give 12, and 700 give 600.
std::size_t rows_shown(diff::DiffFile const& file)
{
    return std::min(file.rows->size(), shown_rows);
}

// Draws one row together with whatever hangs under it. Comment cards and the draft are children of
// the row's own item, so adding one makes that item taller but does not change the number of items
// or their indexes. `ri` must be a valid row, which `diff_item` checks before calling.
ui::AnyElement Changes::diff_row(
    views::Frame& f, std::size_t fi, std::size_t ri, diff::DiffFile const& file, float gutter)
{
    auto const& s = f.services;
    auto const& t = f.t;
    auto const& row = (*file.rows)[ri];
    auto column = ui::div()
                      .id("diff-line-" + std::to_string(fi) + "-" + std::to_string(ri))
                      .flex()
                      .flex_col()
                      .font_family(std::string(t.fonts.mono))
                      .text_size(ui::px(t.scaled(11.5f)))
                      .line_height(1.55f);
    // A hunk header has neither the number columns nor a comment button, so it is finished here.
    if (row.kind == diff::RowKind::hunk)
        return column.child(hunk_header(row, t)).take();
    column.child(numbered_row(f, fi, ri, row, gutter));

    // Comments are found by line number, so a row without one can have neither cards nor a draft.
    auto line = comment_line(row);
    if (!line)
        return column.take();
    bool removed = row.kind == diff::RowKind::removed;
    auto const& all = s.review().diff().comments;
    for (std::size_t n = 0; n < all.size(); ++n) {
        auto const& c = all[n];
        if (c.path == file.path && c.line == *line && c.removed == removed)
            column.child(comment_card(f, n, c));
    }
    auto const& draft = m_review_draft;
    // A draft begun in another session stays stored but is not drawn here, even if the path and
    // line match. With no active session the id compares as an empty string.
    if (draft && draft->session_id == s.active_session().active_session_id().value_or(std::string())
        && draft->path == file.path && draft->line == *line && draft->removed == removed)
        column.child(comment_draft(f, *draft));
    return column.take();
}

// Returns nothing when all rows fit, by the same limit that `file_list` uses to decide on adding
// this item. A file of 700 rows gives "100 more lines not shown"; hunk headers are rows too and
// are part of that number.
std::optional<ui::AnyElement> more_rows(diff::DiffFile const& file, theme::Theme const& t)
{
    if (file.rows->size() <= shown_rows)
        return std::nullopt;
    return ui::div()
        .px_(ui::rems(0.75f))
        .py(ui::rems(0.25f))
        .font_family(std::string(t.fonts.mono))
        .text_size(ui::px(t.scaled(11.5f)))
        .text_color(t.text_muted)
        .child(std::to_string(file.rows->size() - shown_rows) + " more lines not shown")
        .take();
}

}
