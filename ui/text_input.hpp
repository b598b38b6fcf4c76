#pragma once

#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/input/input_handler.hpp>

#include <optional>
#include <string>
#include <utility>

namespace ui {

// A small single-line editor driven through the input handler: the gallery's field and the
// layer's own test of the IME path. Offsets inside are UTF-8 bytes; the handler speaks UTF-16.
class TextInput {
public:
    struct Changed {
        std::string text;
    };

    explicit TextInput(Context<TextInput>& cx, std::string placeholder = {});
    AnyElement render(Window& window, Context<TextInput>& cx);

    std::string const& text() const { return m_text; }
    std::size_t cursor() const { return m_cursor; }
    std::optional<std::pair<std::size_t, std::size_t>> marked() const { return m_marked; }
    FocusHandle const& focus_handle() const { return m_focus; }
    void set_masked(bool m) { m_masked = m; }

    // Replaces the bytes [a, b) (the marked text, else the selection, when none is given).
    void replace(std::optional<std::pair<std::size_t, std::size_t>> range, std::string const& text, bool mark,
        std::optional<std::pair<std::size_t, std::size_t>> selection_in_text, Context<TextInput>& cx);
    void unmark() { m_marked.reset(); }
    void move_to(std::size_t byte) { m_cursor = std::min(byte, m_text.size()); }
    void backspace(Context<TextInput>& cx);
    // The text as drawn: one "•" per character when masked.
    std::string display_text() const;
    std::size_t display_offset(std::size_t byte) const;

private:
    std::string m_text;
    std::string m_placeholder;
    std::size_t m_cursor = 0;
    std::optional<std::pair<std::size_t, std::size_t>> m_marked;
    FocusHandle m_focus;
    bool m_masked = false;
    float m_scroll_x = 0;
};

} // namespace ui
