/*
 * Turns user edits into changes of a UTF-8 string, with undo, and works out what a field shows for
 * it. An edit chooses a byte range and hands it to `edit`, where `replace` records the old state
 * and splices the text, then `changed` emits and repaints. Undo, redo and loading go round
 * `replace` and set text and selection themselves, so they also have to drop the marked range and
 * the goal column, which refer to the old text. The word and line scans are free functions over a
 * string view, shared with motion and the mouse. For a masked field the display functions map text
 * offsets to offsets in a row of bullets.
 */
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>
#include <ui/text/utf.hpp>

#include <glib.h>

#include <algorithm>
#include <chrono>

namespace text_field {

namespace {

    // A byte that starts no valid sequence reads as U+FFFD, which is neither a word character nor
    // white space, so the scans step over broken text as if it were punctuation.
    char32_t char_at(std::string_view s, std::size_t i)
    {
        int n = base::text::sequence_at(s, i);
        return n > 0 ? base::text::decode_at(s, i, n) : U'\uFFFD';
    }

    // Needs i > 0; each loop below tests that first.
    char32_t char_before(std::string_view s, std::size_t i)
    {
        return char_at(s, ui::utf8_prev(s, i));
    }

    std::size_t count_chars(std::string_view s)
    {
        return ui::char_count(s);
    }

}

// Underscore, letters and numbers of any script, with forms such as "²" and "Ⅷ". Punctuation is
// outside, so the apostrophe splits "don't" into two words.
bool is_word_char(char32_t c)
{
    if (c == U'_')
        return true;
    auto u = static_cast<gunichar>(c);
    if (g_unichar_isalpha(u))
        return true;
    switch (g_unichar_type(u)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

// Skips non-word characters, then the word before them, and so lands on a word's start: in
// "foo.bar  " offset 9 goes to 7, then to 4.
std::size_t word_left(std::string_view text, std::size_t offset)
{
    std::size_t i = std::min(offset, text.size());
    while (i > 0 && !is_word_char(char_before(text, i)))
        i = ui::utf8_prev(text, i);
    while (i > 0 && is_word_char(char_before(text, i)))
        i = ui::utf8_prev(text, i);
    return i;
}

// The mirror of `word_left`, landing on a word's end: in "foo.bar" offset 0 gives 3, and offset 3
// passes the dot and gives 7.
std::size_t word_right(std::string_view text, std::size_t offset)
{
    std::size_t i = std::min(offset, text.size());
    while (i < text.size() && !is_word_char(char_at(text, i)))
        i = ui::utf8_next(text, i);
    while (i < text.size() && is_word_char(char_at(text, i)))
        i = ui::utf8_next(text, i);
    return i;
}

Range line_range(std::string_view text, std::size_t offset)
{
    std::size_t o = std::min(offset, text.size());
    // Searching from o - 1 leaves an offset that sits on a line feed with the line it ends: in
    // "ab\ncd" offset 2 gives { 0, 2 } and offset 3 gives { 3, 5 }. At 0 the subtraction would
    // wrap and search the whole text.
    std::size_t start = o == 0 ? 0 : text.rfind('\n', o - 1);
    // The second test for 0 keeps that case from being taken as a line feed found at 0, which
    // would make the start 1.
    start = start == std::string_view::npos || o == 0 ? 0 : start + 1;
    std::size_t end = text.find('\n', o);
    return { start, end == std::string_view::npos ? text.size() : end };
}

std::string normalise_breaks(std::string_view s, bool multiline)
{
    std::string out;
    out.reserve(s.size());
    // Going byte by byte is enough, as no byte of a multi-byte UTF-8 character equals CR or LF.
    // Multi-line turns CRLF or a lone CR into one LF; single-line turns each break byte into a
    // space, so "a\r\nb" gets two.
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (multiline) {
            if (c == '\r') {
                out += '\n';
                if (i + 1 < s.size() && s[i + 1] == '\n')
                    ++i;
            } else
                out += c;
        } else
            out += (c == '\r' || c == '\n') ? ' ' : c;
    }
    return out;
}

void History::record(ui::Instant now, EditKind kind, std::string_view text, Range selected, bool reversed)
{
    // The second is measured from the latest edit, not from the step's first: keys at 0, 0.8 and
    // 1.6 s make one step.
    bool coalesces = kind != EditKind::Other && last_edit && last_edit->second == kind
        && now - last_edit->first < std::chrono::seconds(1);
    if (!coalesces) {
        // A full history gives up its oldest step to make room.
        if (undo.size() >= limit)
            undo.erase(undo.begin());
        undo.push_back({ std::string(text), selected, reversed });
    }
    // Redo states follow from the text before this edit, so they go even when the edit joins an
    // open step.
    redo.clear();
    last_edit = { now, kind };
}

TextField TextField::new_(Cx& cx, std::string initial)
{
    TextField f(cx.focus_handle());
    f.text() = std::move(initial);
    f.selected_range = { 0, f.text().size() };
    return f;
}

TextField TextField::new_multiline(Cx& cx, std::string placeholder)
{
    TextField f(cx.focus_handle());
    f.placeholder = std::move(placeholder);
    f.multiline = true;
    return f;
}

void TextField::replace(std::size_t start, std::size_t end, std::string_view s, ui::Instant now)
{
    // Offsets come from the field itself; clamp anyway so a stale one cannot cut a character.
    end = std::min(end, text().size());
    start = std::min(start, end);
    // The kind follows from the range and the string, not from the caller. Characters are counted,
    // not bytes, so deleting a two-byte "é" is still a SingleDelete. Replacing a selection or
    // inserting a line feed is Other and gets a step of its own.
    EditKind kind = EditKind::Other;
    if (start < end && s.empty())
        kind = count_chars(std::string_view(text()).substr(start, end - start)) == 1 ? EditKind::SingleDelete
                                                                                     : EditKind::Other;
    else if (start == end && !s.empty())
        kind = s.find('\n') == std::string_view::npos ? EditKind::Typing : EditKind::Other;
    // Has to come before the splice: it copies the text and selection that undo will bring back.
    history.record(now, kind, text(), selected_range, selection_reversed);
    text().replace(start, end - start, s);
    // The caret lands behind the inserted text: "xyz" put over { 2, 4 } leaves it at 5.
    selected_range = { start + s.size(), start + s.size() };
    selection_reversed = false;
    goal_x.reset();
    marked_range.reset();
}

void TextField::changed(Cx& cx)
{
    cx.emit(TextFieldEvent { TextFieldEvent::Changed { text() } });
    cx.notify();
}

// The range is taken by value because callers pass `selected_range` itself, which `replace`
// overwrites.
void TextField::edit(Range r, std::string_view s, Cx& cx)
{
    replace(r.start, r.end, s, cx.app().now());
    changed(cx);
}

std::size_t TextField::prev_boundary(std::size_t offset) const
{
    return offset == 0 ? 0 : ui::utf8_prev(text(), std::min(offset, text().size()));
}

std::size_t TextField::next_boundary(std::size_t offset) const
{
    return offset >= text().size() ? text().size() : ui::utf8_next(text(), offset);
}

void TextField::type_text(std::string_view s, Cx& cx)
{
    // A running composition is replaced in preference to the selection.
    edit(edited_or_selected(), s, cx);
}

void TextField::backspace(Cx& cx)
{
    if (!selected_range.is_empty())
        return edit(selected_range, "", cx);
    edit({ prev_boundary(caret()), caret() }, "", cx);
}

void TextField::delete_(Cx& cx)
{
    if (!selected_range.is_empty())
        return edit(selected_range, "", cx);
    edit({ caret(), next_boundary(caret()) }, "", cx);
}

void TextField::delete_word_left(Cx& cx)
{
    if (!selected_range.is_empty())
        return edit(selected_range, "", cx);
    // White-space delimited, unlike word motion: "foo.bar" goes as one.
    std::size_t i = std::min(caret(), text().size());
    // White space next to the caret goes along with the word before it: "foo bar  " becomes "foo
    // ".
    while (i > 0 && base::text::is_white_space(char_before(text(), i)))
        i = ui::utf8_prev(text(), i);
    while (i > 0 && !base::text::is_white_space(char_before(text(), i)))
        i = ui::utf8_prev(text(), i);
    edit({ i, caret() }, "", cx);
}

void TextField::delete_word_right(Cx& cx)
{
    if (!selected_range.is_empty())
        return edit(selected_range, "", cx);
    // Here the word rule of motion does apply: from the start of "foo.bar" only "foo" goes.
    edit({ caret(), word_right(text(), caret()) }, "", cx);
}

void TextField::delete_to_line_start(Cx& cx)
{
    if (!selected_range.is_empty())
        return edit(selected_range, "", cx);
    std::size_t start = line_start(caret());
    // Already at the start of the row, it takes the character before instead, so repeating the key
    // goes on into the row above.
    if (start >= caret())
        start = prev_boundary(caret());
    edit({ start, caret() }, "", cx);
}

bool TextField::newline(Cx& cx)
{
    if (!multiline)
        return false;
    edit(selected_range, "\n", cx);
    return true;
}

bool TextField::paste(Cx& cx)
{
    auto clip = cx.app().read_clipboard();
    if (!clip || clip->empty())
        return false;
    edit(edited_or_selected(), normalise_breaks(*clip, multiline), cx);
    return true;
}

bool TextField::copy(Cx& cx)
{
    // Masked text stays out of the clipboard. `cut` relies on this refusal too, and deletes only
    // what was copied.
    if (masked || selected_range.is_empty())
        return false;
    cx.app().write_clipboard(text().substr(selected_range.start, selected_range.end - selected_range.start));
    return true;
}

bool TextField::cut(Cx& cx)
{
    if (!copy(cx))
        return false;
    edit(selected_range, "", cx);
    return true;
}

void TextField::undo(Cx& cx)
{
    if (history.undo.empty())
        return;
    auto snap = std::move(history.undo.back());
    history.undo.pop_back();
    history.redo.push_back({ text(), selected_range, selection_reversed });
    // Without this, a key typed within a second of the undo could join the step just taken off the
    // stack, and the restored state would not be recorded.
    history.last_edit.reset();
    text() = std::move(snap.text);
    selected_range = snap.selected_range;
    selection_reversed = snap.selection_reversed;
    marked_range.reset();
    goal_x.reset();
    changed(cx);
}

void TextField::redo(Cx& cx)
{
    if (history.redo.empty())
        return;
    auto snap = std::move(history.redo.back());
    history.redo.pop_back();
    // Pushed directly, since `record` would clear the redo states still waiting. No limit check is
    // needed: undo and redo only move a snapshot from one stack to the other, so together they
    // stay within the limit.
    history.undo.push_back({ text(), selected_range, selection_reversed });
    history.last_edit.reset();
    text() = std::move(snap.text);
    selected_range = snap.selected_range;
    selection_reversed = snap.selection_reversed;
    marked_range.reset();
    goal_x.reset();
    changed(cx);
}

void TextField::set_text(std::string s, Cx& cx)
{
    // Once bound, this writes into the owner's string.
    text() = std::move(s);
    reload(cx);
}

void TextField::bind_text(std::string& owner, Cx& cx)
{
    m_bound = &owner;
    m_text.clear();
    reload(cx);
}

void TextField::reload(Cx& cx)
{
    selected_range = { text().size(), text().size() };
    selection_reversed = false;
    marked_range.reset();
    goal_x.reset();
    // Old snapshots hold the previous text, and an undo would bring it back over the one just
    // loaded.
    history = {};
    cx.notify();
}

void TextField::set_placeholder(std::string s, Cx& cx)
{
    placeholder = std::move(s);
    cx.notify();
}

// A caret is converted once: each conversion reads the text up to the offset.
ui::Utf16Range TextField::range_to_utf16(Range r) const
{
    std::size_t start = ui::utf8_to_utf16_offset(text(), std::min(r.start, text().size()));
    return { start,
        r.end == r.start ? start : ui::utf8_to_utf16_offset(text(), std::min(r.end, text().size())) };
}

Range TextField::range_from_utf16(ui::Utf16Range r) const
{
    // An offset inside a surrogate pair rounds up.
    std::size_t start = ui::utf16_to_utf8_offset(text(), r.start, ui::Round::Up);
    return { start, r.end == r.start ? start : ui::utf16_to_utf8_offset(text(), r.end, ui::Round::Up) };
}

std::string TextField::display_text() const
{
    if (text().empty())
        return placeholder;
    if (!masked || multiline)
        return text();
    std::string out;
    // The bullet takes 3 bytes in UTF-8. `display_size`, `display_index` and the hit-testing of
    // masked fields count on that 3, so another bullet means changing them all.
    for (std::size_t i = 0, n = count_chars(text()); i < n; ++i)
        out += "\u2022";
    return out;
}

std::size_t TextField::display_size() const
{
    if (text().empty())
        return placeholder.size();
    return !masked || multiline ? text().size() : 3 * count_chars(text());
}

std::size_t TextField::display_index(std::size_t offset) const
{
    if (!masked || multiline)
        return offset;
    // For a masked "éa", offset 2 is behind one character and gives 3; offset 3 gives 6.
    return 3 * count_chars(std::string_view(text()).substr(0, std::min(offset, text().size())));
}

void type_into_entity(ui::Entity<TextField>& field, std::string_view s, ui::App& cx)
{
    field.update(cx, [&](TextField& f, TextField::Cx& c) { f.type_text(s, c); });
}

void set_entity_text(ui::Entity<TextField>& field, std::string s, ui::App& cx)
{
    field.update(cx, [&](TextField& f, TextField::Cx& c) { f.set_text(std::move(s), c); });
}

}
