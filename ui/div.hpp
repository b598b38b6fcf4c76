#pragma once

#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/input/event.hpp>
#include <ui/scroll.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace ui {

// The box of the layer: flex layout, decoration, listeners and children, styled like a style sheet.
class Div final : public Element {
public:
    using MouseDownFn = std::function<void(MouseDownEvent const&, Window&, App&)>;
    using MouseUpFn = std::function<void(MouseUpEvent const&, Window&, App&)>;
    using MouseMoveFn = std::function<void(MouseMoveEvent const&, bool hovered, Window&, App&)>;
    using ClickFn = std::function<void(ClickEvent const&, Window&, App&)>;
    using WheelFn = std::function<void(ScrollWheelEvent const&, Window&, App&)>;
    using KeyFn = std::function<void(KeyDownEvent const&, Window&, App&)>;

    Div() = default;
    Div(Div const&) = delete;
    Div(Div&&) = default;
    Div& operator=(Div&&) = default;

    // Ids, groups and focus
    Div&& id(std::string id) { return extras().id = std::move(id), std::move(*this); }
    // What automation reads of the element: a role ("button", "text-field") and a label.
    Div&& role(std::string r) { return extras().role = std::move(r), std::move(*this); }
    Div&& label(std::string l) { return extras().label = std::move(l), std::move(*this); }
    Div&& key_context(std::string c) { return extras().key_context = std::move(c), std::move(*this); }
    Div&& track_focus(FocusHandle const& h) { return extras().focus = h, std::move(*this); }
    Div&& track_scroll(ScrollHandle const& h) { return extras().scroll_handle = h, std::move(*this); }
    Div&& occlude() { return m_occlude = true, std::move(*this); }
    Div&& cursor(CursorStyle c) { return m_deco.cursor = c, std::move(*this); }

    // Layout
    Div&& flex() { return m_layout.display = Display::Flex, std::move(*this); }
    Div&& hidden_() { return m_layout.display = Display::None, std::move(*this); }
    Div&& flex_row() { return m_layout.direction = FlexDirection::Row, std::move(*this); }
    Div&& flex_col() { return m_layout.direction = FlexDirection::Column, std::move(*this); }
    Div&& flex_wrap() { return m_layout.wrap = FlexWrap::Wrap, std::move(*this); }
    Div&& flex_1()
    {
        return m_layout.grow = 1, m_layout.shrink = 1, m_layout.basis = percent(0), std::move(*this);
    }
    Div&& flex_none() { return m_layout.grow = 0, m_layout.shrink = 0, std::move(*this); }
    Div&& flex_grow(float g = 1) { return m_layout.grow = g, std::move(*this); }
    Div&& flex_shrink(float s = 1) { return m_layout.shrink = s, std::move(*this); }
    Div&& flex_shrink_0() { return m_layout.shrink = 0, std::move(*this); }
    Div&& flex_basis(Length l) { return m_layout.basis = l, std::move(*this); }
    Div&& items_start() { return m_layout.align_items = Align::Start, std::move(*this); }
    Div&& items_center() { return m_layout.align_items = Align::Center, std::move(*this); }
    Div&& items_end() { return m_layout.align_items = Align::End, std::move(*this); }
    Div&& items_baseline() { return m_layout.align_items = Align::Baseline, std::move(*this); }
    Div&& self_start() { return m_layout.align_self = Align::Start, std::move(*this); }
    Div&& self_center() { return m_layout.align_self = Align::Center, std::move(*this); }
    Div&& self_end() { return m_layout.align_self = Align::End, std::move(*this); }
    Div&& justify_start() { return m_layout.justify = Justify::Start, std::move(*this); }
    Div&& justify_center() { return m_layout.justify = Justify::Center, std::move(*this); }
    Div&& justify_end() { return m_layout.justify = Justify::End, std::move(*this); }
    Div&& justify_between() { return m_layout.justify = Justify::SpaceBetween, std::move(*this); }
    Div&& content_end() { return m_layout.align_content = Align::End, std::move(*this); }
    Div&& content_center() { return m_layout.align_content = Align::Center, std::move(*this); }
    Div&& gap(Length l) { return m_layout.gap_x = l, m_layout.gap_y = l, std::move(*this); }
    Div&& gap_x(Length l) { return m_layout.gap_x = l, std::move(*this); }
    Div&& gap_y(Length l) { return m_layout.gap_y = l, std::move(*this); }
    Div&& w(Length l) { return m_layout.width = l, std::move(*this); }
    Div&& h(Length l) { return m_layout.height = l, std::move(*this); }
    Div&& size(Length l) { return m_layout.width = l, m_layout.height = l, std::move(*this); }
    Div&& w_full() { return w(percent(100)); }
    Div&& h_full() { return h(percent(100)); }
    Div&& size_full() { return w_full().h_full(); }
    Div&& min_w(Length l) { return m_layout.min_width = l, std::move(*this); }
    Div&& min_h(Length l) { return m_layout.min_height = l, std::move(*this); }
    Div&& max_w(Length l) { return m_layout.max_width = l, std::move(*this); }
    Div&& max_h(Length l) { return m_layout.max_height = l, std::move(*this); }
    Div&& p(Length l) { return m_layout.padding = Edges<Length>::all(l), std::move(*this); }
    Div&& px_(Length l) { return m_layout.padding.left = l, m_layout.padding.right = l, std::move(*this); }
    Div&& py(Length l) { return m_layout.padding.top = l, m_layout.padding.bottom = l, std::move(*this); }
    Div&& pt(Length l) { return m_layout.padding.top = l, std::move(*this); }
    Div&& pr(Length l) { return m_layout.padding.right = l, std::move(*this); }
    Div&& pb(Length l) { return m_layout.padding.bottom = l, std::move(*this); }
    Div&& pl(Length l) { return m_layout.padding.left = l, std::move(*this); }
    Div&& m(Length l) { return m_layout.margin = Edges<Length>::all(l), std::move(*this); }
    Div&& mx(Length l) { return m_layout.margin.left = l, m_layout.margin.right = l, std::move(*this); }
    Div&& my(Length l) { return m_layout.margin.top = l, m_layout.margin.bottom = l, std::move(*this); }
    Div&& mt(Length l) { return m_layout.margin.top = l, std::move(*this); }
    Div&& mr(Length l) { return m_layout.margin.right = l, std::move(*this); }
    Div&& mb(Length l) { return m_layout.margin.bottom = l, std::move(*this); }
    Div&& ml(Length l) { return m_layout.margin.left = l, std::move(*this); }
    Div&& mx_auto() { return mx(auto_()); }
    Div&& relative() { return m_layout.position = Position::Relative, std::move(*this); }
    Div&& absolute() { return m_layout.position = Position::Absolute, std::move(*this); }
    Div&& top(Length l) { return m_layout.inset.top = l, std::move(*this); }
    Div&& right(Length l) { return m_layout.inset.right = l, std::move(*this); }
    Div&& bottom(Length l) { return m_layout.inset.bottom = l, std::move(*this); }
    Div&& left(Length l) { return m_layout.inset.left = l, std::move(*this); }
    Div&& inset(Length l) { return m_layout.inset = Edges<Length>::all(l), std::move(*this); }
    Div&& overflow_hidden()
    {
        return m_layout.overflow_x = m_layout.overflow_y = Overflow::Hidden, std::move(*this);
    }
    Div&& overflow_x_hidden() { return m_layout.overflow_x = Overflow::Hidden, std::move(*this); }
    Div&& overflow_y_hidden() { return m_layout.overflow_y = Overflow::Hidden, std::move(*this); }
    Div&& overflow_scroll()
    {
        return m_layout.overflow_x = m_layout.overflow_y = Overflow::Scroll, std::move(*this);
    }
    Div&& overflow_y_scroll() { return m_layout.overflow_y = Overflow::Scroll, std::move(*this); }
    Div&& overflow_x_scroll() { return m_layout.overflow_x = Overflow::Scroll, std::move(*this); }
    LayoutStyle& layout_style() { return m_layout; }

    // Decoration
    Div&& bg(Hsla c) { return m_deco.background = c, std::move(*this); }
    Div&& bg_gradient(Hsla from, Hsla to)
    {
        return m_deco.gradient = Gradient { from, to }, std::move(*this);
    }
    Div&& border(float w) { return m_layout.border = Edges<float>::all(w), std::move(*this); }
    Div&& border_t(float w) { return m_layout.border.top = w, std::move(*this); }
    Div&& border_r(float w) { return m_layout.border.right = w, std::move(*this); }
    Div&& border_b(float w) { return m_layout.border.bottom = w, std::move(*this); }
    Div&& border_l(float w) { return m_layout.border.left = w, std::move(*this); }
    Div&& border_color(Hsla c) { return m_deco.border_color = c, std::move(*this); }
    Div&& border_dashed() { return m_deco.border_style = BorderStyle::Dashed, std::move(*this); }
    Div&& rounded(float r) { return m_deco.radii = Corners<float>::all(r), std::move(*this); }
    Div&& rounded_full() { return rounded(9999); }
    Div&& radii(Corners<float> r) { return m_deco.radii = r, std::move(*this); }
    Div&& shadow(std::vector<BoxShadow> s) { return m_deco.shadows = std::move(s), std::move(*this); }
    Div&& opacity(float f) { return m_deco.opacity = f, std::move(*this); }

    // Text style, inherited by the children
    Div&& text_color(Hsla c) { return m_text.color = c, std::move(*this); }
    Div&& text_size(Length l) { return m_text.size = l, std::move(*this); }
    Div&& font_family(std::string f) { return m_text.family = std::move(f), std::move(*this); }
    Div&& font_weight(int w) { return m_text.weight = w, std::move(*this); }
    Div&& italic() { return m_text.style = FontStyle::Italic, std::move(*this); }
    Div&& line_height(float factor)
    {
        return m_text.line_height_factor = factor, m_text.line_height.reset(), std::move(*this);
    }
    Div&& line_height(Length l) { return m_text.line_height = l, std::move(*this); }
    Div&& text_center() { return m_text.align = TextAlign::Center, std::move(*this); }
    Div&& text_right() { return m_text.align = TextAlign::Right, std::move(*this); }
    Div&& whitespace_nowrap() { return m_text.white_space = WhiteSpace::NoWrap, std::move(*this); }
    // Clip, no-wrap and "…" at the cut.
    Div&& truncate()
    {
        return overflow_hidden(), whitespace_nowrap(), m_text.overflow = TextOverflow::Ellipsis,
                                                       std::move(*this);
    }
    Div&& underline(Underline u = {}) { return m_text.underline = u, std::move(*this); }
    Div&& line_through() { return m_text.strikethrough = Strikethrough {}, std::move(*this); }

    // Hover style: applied while the element's hitbox is hovered (last frame's hitboxes).
    Div&& hover(Decoration d, std::optional<Hsla> text_color = std::nullopt)
    {
        extras().hover = std::move(d);
        extras().hover_text = text_color;
        return std::move(*this);
    }
    Div&& hover_bg(Hsla c) { return ensure_hover().background = c, std::move(*this); }
    Div&& hover_border(Hsla c) { return ensure_hover().border_color = c, std::move(*this); }
    Div&& hover_opacity(float f) { return ensure_hover().opacity = f, std::move(*this); }
    Div&& hover_text(Hsla c) { return ensure_hover(), extras().hover_text = c, std::move(*this); }
    Div&& on_hover(std::function<void(bool, Window&, App&)> fn)
    {
        return extras().on_hover = std::move(fn), std::move(*this);
    }
    Div&& tooltip(TooltipBuilder build) { return extras().tooltip = std::move(build), std::move(*this); }
    // Active style: while the left button is held after a press on the element.
    Div&& active(Decoration d, std::optional<Hsla> text_color = std::nullopt)
    {
        extras().active = StyleOverride { std::move(d), text_color };
        return std::move(*this);
    }
    Div&& active_bg(Hsla c) { return ensure(extras().active).deco.background = c, std::move(*this); }
    Div&& active_opacity(float f) { return ensure(extras().active).deco.opacity = f, std::move(*this); }
    // A named group for the hover styles of descendants; names are built per frame ("message-" + id).
    Div&& group(std::string name) { return extras().group = std::move(name), std::move(*this); }
    // Applied while the pointer is anywhere over the nearest ancestor group of that name.
    Div&& group_hover(std::string group, Decoration d, std::optional<Hsla> text_color = std::nullopt)
    {
        extras().group_hover = std::make_unique<GroupOverride>(
            GroupOverride { std::move(group), { std::move(d), text_color } });
        return std::move(*this);
    }
    Div&& group_hover_bg(std::string group, Hsla c)
    {
        Decoration d;
        d.background = c;
        return group_hover(std::move(group), std::move(d));
    }
    // Files dropped from other programs (paths as bytes, in drop order), and the style while they are
    // dragged over this element.
    Div&& on_drop_files(std::function<void(std::vector<std::string> const&, Window&, App&)> fn)
    {
        return extras().on_drop = std::move(fn), std::move(*this);
    }
    Div&& drag_over(Decoration d)
    {
        return extras().drag_over = std::make_unique<Decoration>(std::move(d)), std::move(*this);
    }

    // Listeners
    Div&& on_mouse_down(MouseButton b, MouseDownFn fn)
    {
        return extras().mouse_down.push_back({ b, std::move(fn) }), std::move(*this);
    }
    Div&& on_mouse_up(MouseButton b, MouseUpFn fn)
    {
        return extras().mouse_up.push_back({ b, std::move(fn) }), std::move(*this);
    }
    Div&& on_mouse_up_out(MouseButton b, MouseUpFn fn)
    {
        return extras().mouse_up_out.push_back({ b, std::move(fn) }), std::move(*this);
    }
    Div&& on_mouse_down_out(MouseDownFn fn)
    {
        return extras().mouse_down_out.push_back(std::move(fn)), std::move(*this);
    }
    Div&& on_mouse_move(MouseMoveFn fn)
    {
        return extras().mouse_move.push_back(std::move(fn)), std::move(*this);
    }
    Div&& on_click(ClickFn fn) { return extras().click.push_back(std::move(fn)), std::move(*this); }
    // Action A dispatched to this element presses it as a click at its middle (the keyboard's
    // press of a focused control whose click listeners its builder's caller attaches).
    template<typename A> Div&& click_on_action()
    {
        return extras().click_action = typeid(A), std::move(*this);
    }
    Div&& on_scroll_wheel(WheelFn fn) { return extras().wheel.push_back(std::move(fn)), std::move(*this); }
    Div&& capture_key_down(KeyFn fn)
    {
        return extras().key_capture.push_back(std::move(fn)), std::move(*this);
    }
    Div&& on_key_down(KeyFn fn) { return extras().key_bubble.push_back(std::move(fn)), std::move(*this); }
    template<typename A> Div&& on_action(std::function<void(A const&, Window&, App&)> fn)
    {
        extras().actions.push_back({ typeid(A), [fn = std::move(fn)](Action const& a, Window& w, App& cx) {
                                        fn(static_cast<A const&>(a), w, cx);
                                    } });
        return std::move(*this);
    }

    // Children
    Div&& child(AnyElement c)
    {
        // Room for a few at once: most boxes have one to four children, and each growth is an allocation.
        if (m_children.capacity() == 0)
            m_children.reserve(4);
        return m_children.push_back(std::move(c)), std::move(*this);
    }
    Div&& children(std::vector<AnyElement> cs)
    {
        m_children.reserve(m_children.size() + cs.size());
        for (auto& c : cs)
            m_children.push_back(std::move(c));
        return std::move(*this);
    }
    // Builders hand the box on as an rvalue, so a chain ends in what AnyElement takes; this names that
    // for a box held in a variable: `parent.child(row.take())`.
    Div&& take() { return std::move(*this); }

    std::optional<std::string> element_id() const override { return m_extras ? m_extras->id : std::nullopt; }
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds bounds, Window& window, App& cx) override;
    void paint(Bounds bounds, Window& window, App& cx) override;

private:
    struct StyleOverride {
        Decoration deco;
        std::optional<Hsla> text;
    };
    struct GroupOverride {
        std::string group;
        StyleOverride style;
    };
    static StyleOverride& ensure(std::optional<StyleOverride>& o)
    {
        if (!o)
            o.emplace();
        return *o;
    }
    static void apply(
        Decoration const& over, std::optional<Hsla> text_color, Decoration* deco, TextStyleRefinement& text);
    // Each of the hover, active and drag-over states that holds now: over(its decoration, its text colour).
    template<typename Over> void for_states(Window& window, Over const& over) const;
    // What the states that hold now set over the element's own style (deco may be none: the text only).
    void apply_states(Window& window, Decoration* deco, TextStyleRefinement& text) const;
    // Every phase pushes the text style with the states applied: text is laid out in the colour it is
    // painted in, and a cached view inside compares the style its icons and fields paint with. Whether it
    // pushed one (a box that sets none pushes nothing), to pop after its children.
    bool push_text_style(Window& window) const;
    void paint_styled(
        Decoration const& deco, TextStyleRefinement const& text, Bounds bounds, Window& window, App& cx);

    bool needs_hitbox() const;
    Decoration& ensure_hover()
    {
        auto& hover = extras().hover;
        if (!hover)
            hover.emplace();
        return *hover;
    }

    // What few elements set: ids, listeners, state styles. Kept apart so that the common box, built
    // and torn down by the hundred a frame, is a few cache lines and a small allocation.
    struct Extras {
        std::optional<std::string> id;
        std::string role, label;
        std::optional<std::string> key_context;
        std::optional<FocusHandle> focus;
        std::optional<ScrollHandle> scroll_handle;
        std::optional<Decoration> hover;
        std::optional<Hsla> hover_text;
        std::function<void(bool, Window&, App&)> on_hover;
        std::optional<StyleOverride> active;
        TooltipBuilder tooltip;
        std::optional<std::string> group;
        // The rarest state styles apart: an allocation of over a kilobyte makes malloc sort its freed
        // chunks first, and the boxes with extras are built by the dozen a frame.
        std::unique_ptr<GroupOverride> group_hover;
        std::function<void(std::vector<std::string> const&, Window&, App&)> on_drop;
        std::unique_ptr<Decoration> drag_over;
        std::vector<std::pair<MouseButton, MouseDownFn>> mouse_down;
        std::vector<std::pair<MouseButton, MouseUpFn>> mouse_up, mouse_up_out;
        std::vector<MouseDownFn> mouse_down_out;
        std::vector<MouseMoveFn> mouse_move;
        std::vector<ClickFn> click;
        std::optional<std::type_index> click_action;
        std::vector<WheelFn> wheel;
        std::vector<KeyFn> key_capture, key_bubble;
        std::vector<std::pair<std::type_index, std::function<void(Action const&, Window&, App&)>>> actions;
        // Between phases
        std::string path; // only for an element automation lists
        std::optional<ScrollHandle> scroll;
    };
    // Made in the arena the box is built in, as the box is, else on the heap.
    struct ExtrasFree {
        detail::ArenaBlocks* blocks; // none: the heap
        void operator()(Extras* x) const noexcept;
    };
    Extras& extras()
    {
        if (!m_extras)
            make_extras();
        return *m_extras;
    }
    void make_extras();
    std::string const* group_name() const
    {
        return m_extras && m_extras->group ? &*m_extras->group : nullptr;
    }
    void prepaint_scroll(Bounds bounds, Bounds padding_box, Window& window, App& cx);
    // Registers the listeners, the dispatch node and the hitbox's services; whether a node was pushed.
    bool paint_listeners(Bounds bounds, Window& window);

    LayoutStyle m_layout;
    Decoration m_deco;
    TextStyleRefinement m_text;
    // In the arena its tree is built in, as the elements are.
    std::vector<AnyElement, detail::ArenaAllocator<AnyElement>> m_children;
    std::unique_ptr<Extras, ExtrasFree> m_extras;
    bool m_occlude = false;

    // Between phases
    ElementId m_key = 0;
    std::optional<Hitbox> m_hitbox;
};

inline Div div()
{
    return Div();
}

} // namespace ui
