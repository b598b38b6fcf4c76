#pragma once

#include <ui/element.hpp>
#include <ui/input/event.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

struct ListOffset {
    std::size_t item = 0;
    float offset_in_item = 0;
    friend bool operator==(ListOffset, ListOffset) = default;
};

struct ListScrollEvent {
    ListOffset visible_top;
    bool is_scrolled = false;
};

// The shared state of a virtualised list: measured heights and the logical scroll position.
class ListState {
public:
    enum class Alignment : std::uint8_t { Top, Bottom };

    explicit ListState(std::size_t count = 0, Alignment alignment = Alignment::Top, float overdraw = 600);

    std::size_t item_count() const;
    // Rows in old_range become new_count unmeasured rows; others keep their heights and the scroll top stays
    // on its row (or moves to the first new row when it was inside the range).
    void splice(std::size_t old_start, std::size_t old_end, std::size_t new_count);
    void reset(std::size_t count);
    // An item at or past the count means the end: the last row's bottom meets the viewport's bottom.
    void scroll_to(ListOffset offset);
    // Scrolls the least that shows the whole row (its top, when it is taller than the viewport), by
    // the heights known so far; nothing when it is in view already.
    void scroll_to_reveal_item(std::size_t index);
    ListOffset logical_scroll_top() const;
    // Frozen at the start of a scrollbar drag while it lasts.
    float content_height() const;
    bool is_dragging() const;
    Bounds viewport_bounds() const;
    float scroll_px_offset_from_top() const;
    std::optional<float> row_height(std::size_t i) const;
    void set_scroll_handler(std::function<void(ListScrollEvent const&, Window&, App&)> fn);
    std::size_t rows_rendered_last_frame() const;

    struct Inner;
    std::shared_ptr<Inner> const& inner() const { return m_inner; }

private:
    std::shared_ptr<Inner> m_inner;
};

// Fills its box with the rows in view plus the overdraw above and below, each laid out at the list's width.
// Give each row an id of the item it shows (a message id): its per-id state (a scroll offset, an open
// section) then follows the item when rows are inserted above it; a row without an id is keyed by index.
class List final : public Element {
public:
    using RenderRow = std::function<AnyElement(std::size_t index, Window&, App&)>;
    List(ListState state, RenderRow render_row)
        : m_state(std::move(state))
        , m_render(std::move(render_row))
    {
        m_style.grow = 1;
        m_style.shrink = 1;
        m_style.basis = percent(0);
        m_style.min_height = px(0);
        m_style.min_width = px(0);
    }
    List&& size_full()
    {
        return m_style.width = percent(100), m_style.height = percent(100), std::move(*this);
    }
    List&& h(Length l) { return m_style.height = l, m_style.grow = 0, std::move(*this); }
    List&& id(std::string i) { return m_id = std::move(i), std::move(*this); }
    // A draggable thumb at the right edge, shown when the rows overflow.
    List&& scrollbar(Hsla thumb_color) { return m_thumb_color = thumb_color, std::move(*this); }

    std::optional<std::string> element_id() const override { return m_id; }
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds bounds, Window& window, App& cx) override;
    void paint(Bounds bounds, Window& window, App& cx) override;

private:
    ListState m_state;
    RenderRow m_render;
    LayoutStyle m_style;
    std::optional<std::string> m_id;
    ElementId m_key = 0;
    std::string m_path;
    std::vector<AnyElement> m_rows;
    std::optional<Hitbox> m_hitbox;
    std::optional<Hsla> m_thumb_color;
    std::optional<Hitbox> m_thumb;
};

inline List list(ListState state, List::RenderRow render_row)
{
    return List(std::move(state), std::move(render_row));
}

} // namespace ui
