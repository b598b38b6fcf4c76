#pragma once

#include <ui/geometry.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace ui {

// A range in UTF-16 code units.
struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(Utf16Range, Utf16Range) = default;
};

// The focused editor as an input method sees it; every offset is in UTF-16 code units.
class InputHandler {
public:
    virtual ~InputHandler() = default;
    virtual std::optional<std::pair<std::string, Utf16Range>> text_for_range(Utf16Range range) = 0;
    virtual std::optional<std::pair<Utf16Range, bool>> selected_text_range() = 0; // (range, reversed)
    virtual std::optional<Utf16Range> marked_text_range() = 0;
    virtual void unmark_text() = 0;
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string const& text) = 0;
    virtual void replace_and_mark_text_in_range(
        std::optional<Utf16Range> range, std::string const& text, std::optional<Utf16Range> selection_in_text)
        = 0;
    virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Bounds element_bounds) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point p) = 0;
};

} // namespace ui
