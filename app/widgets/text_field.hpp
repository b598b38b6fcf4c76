#pragma once

// The one text input of the application: its state, its edits with undo, its motion and its
// events. Offsets are UTF-8 byte offsets on character boundaries; only the input-method bridge
// speaks UTF-16.

#include <ui/app.hpp>
#include <ui/clock.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/geometry.hpp>
#include <ui/input/event.hpp>
#include <ui/input/input_handler.hpp>
#include <ui/text/shaper.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace text_field {

// A byte range, start <= end.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool is_empty() const { return start == end; }
    friend bool operator==(Range, Range) = default;
};

enum class EditKind : std::uint8_t { Typing = 0, SingleDelete = 1, Other = 2 };

// The state before an edit.
struct Snapshot {
    std::string text;
    Range selected_range;
    bool selection_reversed = false;
};

struct History {
    static constexpr std::size_t limit = 200;
    // Consecutive edits of one kind (not Other) less than a second apart form one undo step: the state
    // before an edit is copied only where a step starts, not at every key typed into a long text.
    void record(ui::Instant now, EditKind kind, std::string_view text, Range selected, bool reversed);

    std::vector<Snapshot> undo; // oldest first
    std::vector<Snapshot> redo;
    std::optional<std::pair<ui::Instant, EditKind>> last_edit;
};

struct TextFieldEvent {
    struct Changed {
        std::string text;
    };
    struct Submit {
        std::string text;
    };
    struct Cancel { };
    std::variant<Changed, Submit, Cancel> value;
};

// Word motion stops at non-word characters; a logical line runs between line feeds.
std::size_t word_left(std::string_view text, std::size_t offset);
std::size_t word_right(std::string_view text, std::size_t offset);
Range line_range(std::string_view text, std::size_t offset);
bool is_word_char(char32_t c);

// Pastes and committed input-method text: line breaks as the field takes them.
std::string normalise_breaks(std::string_view s, bool multiline);

struct TextField {
    using Cx = ui::Context<TextField>;

    // Single-line, holding `initial` selected whole so that typing replaces it.
    static TextField new_(Cx& cx, std::string initial);
    // Multi-line, empty, caret at 0 (the composer).
    static TextField new_multiline(Cx& cx, std::string placeholder);

    ui::AnyElement render(ui::Window& window, Cx& cx);

    // Edits: each records undo, emits Changed and repaints. Those returning bool return false when
    // they decline and the action goes on to the views around the field.
    void type_text(std::string_view s, Cx& cx);
    void backspace(Cx& cx);
    void delete_(Cx& cx);
    void delete_word_left(Cx& cx);
    void delete_word_right(Cx& cx);
    void delete_to_line_start(Cx& cx);
    bool newline(Cx& cx);
    bool paste(Cx& cx);
    bool cut(Cx& cx);
    bool copy(Cx& cx);
    void undo(Cx& cx);
    void redo(Cx& cx);
    // Loads the field without an event; the history is emptied.
    void set_text(std::string s, Cx& cx);
    // Edits a text its owner keeps, in place of a copy of its own (the composer's draft, the view
    // model's): the owner outlives the field and tells it, by `reload`, when it changed the text
    // itself; the caret goes to the end and the history is emptied, as `set_text` does.
    void bind_text(std::string& owner, Cx& cx);
    void reload(Cx& cx);
    void set_placeholder(std::string s, Cx& cx);
    // The core of every edit: neither emits nor repaints.
    void replace(std::size_t start, std::size_t end, std::string_view s, ui::Instant now);

    // Motion: never edits, never emits; the caller repaints.
    std::size_t head() const { return selection_reversed ? selected_range.start : selected_range.end; }
    std::size_t anchor() const { return selection_reversed ? selected_range.end : selected_range.start; }
    void collapse_to(std::size_t offset);
    void extend_to(std::size_t offset);
    void left();
    void right();
    void select_left();
    void select_right();
    void select_all();
    std::size_t line_start(std::size_t offset) const;
    std::size_t line_end(std::size_t offset) const;
    void vertical(bool down, bool select);
    std::optional<std::size_t> offset_at(ui::Point p) const;
    void mouse_down(ui::MouseDownEvent const& e, Cx& cx);
    void mouse_drag(ui::Point p, Cx& cx);

    // The input-method boundary, in UTF-16 code units.
    ui::Utf16Range range_to_utf16(Range r) const;
    Range range_from_utf16(ui::Utf16Range r) const;
    // A commit, and also how ordinary typed characters arrive.
    void replace_text_in_range(std::optional<ui::Utf16Range> r, std::string_view s, Cx& cx);
    // One step of a composition; an empty text ends it.
    void replace_and_mark_text_in_range(std::optional<ui::Utf16Range> r, std::string_view s,
        std::optional<ui::Utf16Range> selection_in_text, Cx& cx);
    std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range r, ui::Bounds element) const;
    std::optional<std::size_t> character_index_for_point(ui::Point p) const;

    // What the field draws: the placeholder when empty, bullets when masked.
    std::string display_text() const;
    // Its length, without building it.
    std::size_t display_size() const;
    std::size_t display_index(std::size_t offset) const;
    std::size_t caret() const { return selected_range.end; }

    // The text edited: the field's own, or its owner's once bound.
    std::string& text() { return m_bound ? *m_bound : m_text; }
    std::string const& text() const { return m_bound ? *m_bound : m_text; }
    std::string placeholder;
    Range selected_range;
    bool selection_reversed = false;
    std::optional<Range> marked_range;
    std::optional<float> goal_x;
    History history;
    ui::FocusHandle focus_handle;
    bool multiline = false;
    bool masked = false;
    bool frameless = false;
    bool selecting = false;
    // The layout of the last paint, for hit-testing and visual-line motion.
    std::optional<ui::Bounds> last_bounds;
    std::optional<ui::ShapedLine> last_line;
    float scroll_x = 0;
    std::vector<ui::WrappedLine> last_lines;
    float line_height = 0;

private:
    std::string m_text;
    std::string* m_bound = nullptr;
    Range target_range(std::optional<ui::Utf16Range> r) const;
    explicit TextField(ui::FocusHandle focus)
        : focus_handle(std::move(focus))
    {
    }
    void edit(Range r, std::string_view s, Cx& cx);
    void changed(Cx& cx);
    Range edited_or_selected() const { return marked_range ? *marked_range : selected_range; }
    std::size_t prev_boundary(std::size_t offset) const;
    std::size_t next_boundary(std::size_t offset) const;
    std::size_t row_edge(std::size_t offset, bool end) const;
};

// Updates through a handle from outside the field's own handlers.
void type_into_entity(ui::Entity<TextField>& field, std::string_view s, ui::App& cx);
void set_entity_text(ui::Entity<TextField>& field, std::string s, ui::App& cx);

}
