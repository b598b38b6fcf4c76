#pragma once

#include <ui/element.hpp>
#include <ui/input/event.hpp>
#include <ui/text_element.hpp>
#include <ui/window.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// A byte range [start, end) of the text.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool contains(std::size_t i) const { return i >= start && i < end; }
};

// Styled text with clickable and hoverable ranges (links). The exact index under the pointer is taken at
// the press and at the release; a click fires only when both fall in the same range.
class InteractiveText final : public Element {
public:
    using ClickFn = std::function<void(std::size_t range, ClickEvent const&, Window&, App&)>;
    using HoverFn = std::function<void(std::optional<std::size_t> range, Window&, App&)>;

    InteractiveText(std::string id, TextElement text, std::vector<TextRange> ranges);
    InteractiveText&& on_click(ClickFn fn) { return m_on_click = std::move(fn), std::move(*this); }
    // Called when the range under the pointer changes, with none when it leaves them all.
    InteractiveText&& on_hover(HoverFn fn) { return m_on_hover = std::move(fn), std::move(*this); }
    // Filled at paint, for a wrapper that also reads where the text was drawn (selection).
    std::shared_ptr<TextLayout> const& layout() const { return m_layout; }

    std::optional<std::string> element_id() const override { return m_id; }
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds bounds, Window& window, App& cx) override;
    void paint(Bounds bounds, Window& window, App& cx) override;

    struct State;

private:
    std::string m_id;
    AnyElement m_text;
    std::shared_ptr<TextLayout> m_layout = std::make_shared<TextLayout>();
    std::vector<TextRange> m_ranges;
    ClickFn m_on_click;
    HoverFn m_on_hover;
    ElementId m_key = 0;
    std::optional<Hitbox> m_hitbox;
};

inline InteractiveText interactive_text(std::string id, TextElement text, std::vector<TextRange> ranges)
{
    return InteractiveText(std::move(id), std::move(text), std::move(ranges));
}

} // namespace ui
