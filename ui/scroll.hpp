#pragma once

#include <ui/geometry.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

// Shared with the app so a scroll offset outlives its element. Offsets run from 0 down to -max.
class ScrollHandle {
public:
    struct State {
        Point offset;
        Bounds bounds;
        Size max_offset;
        std::vector<Bounds> children; // direct children, unscrolled, relative to the content origin
        std::optional<std::size_t> scroll_to_item;
        std::optional<std::size_t> scroll_to_top_of_item;
        bool to_bottom = false;
    };

    ScrollHandle()
        : m_state(std::make_shared<State>())
    {
    }
    Point offset() const { return m_state->offset; }
    Size max_offset() const { return m_state->max_offset; }
    Bounds bounds() const { return m_state->bounds; }
    // Clamped at the next layout.
    void set_offset(Point p) { m_state->offset = p; }
    void scroll_to_bottom() { m_state->to_bottom = true; }
    void scroll_to_item(std::size_t i) { m_state->scroll_to_item = i; }
    void scroll_to_top_of_item(std::size_t i) { m_state->scroll_to_top_of_item = i; }
    void reset() { m_state->offset = {}; }
    State& state() const { return *m_state; }
    friend bool operator==(ScrollHandle const& a, ScrollHandle const& b) { return a.m_state == b.m_state; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace ui
