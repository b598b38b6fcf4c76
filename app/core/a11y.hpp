#pragma once

// The window's registry of labelled controls. Every frame each control registers its id, role
// and label (recorded with its bounds while visible) and, when focusable, keeps a focus handle
// across frames under its id and takes a place in the tab order by an order key. The registry
// drives Tab and Shift-Tab, the keyboard focus ring, and the automation socket's element list.

#include <app/core/shared.hpp>

#include <api/view_state.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/geometry.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace a11y {

// The closed set of roles an element list names.
namespace role {
    inline constexpr std::string_view button = "button", input = "input", heading = "heading",
                                      dialog = "dialog", status = "status", row = "row", group = "group",
                                      log = "log", img = "img", region = "region", switch_ = "switch";
}

using Published = std::shared_ptr<Shared<std::vector<ElementInfo>>>;

class A11y {
public:
    // The published list is the one the automation socket reads.
    explicit A11y(Published published = std::make_shared<Shared<std::vector<ElementInfo>>>());

    // The control's handle, made on first use and kept while it registers every frame; placed in
    // this frame's tab order.
    ui::FocusHandle focus(std::string_view id, std::uint32_t order);
    // For a control that owns its handle (a text field): stored under the id, then placed.
    void adopt(std::string_view id, std::uint32_t order, ui::FocusHandle handle);
    void place(std::string_view id, std::uint32_t order);

    // The id whose handle is the focused one.
    std::optional<std::string> focused_id(std::optional<ui::FocusHandle> const& focused) const;
    std::optional<ui::FocusHandle> handle(std::string_view id) const;

    // The invisible child of a labelled control that records it at prepaint and draws its ring.
    ui::AnyElement probe(std::string id, std::string_view role, std::string label,
        std::optional<ui::FocusHandle> focus, ui::Hsla ring_color) const;
    // The root's last child: publishes the frame's records when they differ from the published ones.
    ui::AnyElement commit() const;
    // The same step, for callers that run it themselves.
    void publish() const;

    // First thing in a frame: drops the handles of ids the last frame did not register.
    void prune();
    // The ids in navigation order: by order key, then registration; each id once.
    std::vector<std::string> tab_order() const;

    bool show_ring() const { return *m_ring; }
    void set_show_ring(bool on) { *m_ring = on; }
    Published const& published() const { return m_published; }

private:
    struct Placed {
        std::uint32_t order = 0;
        std::size_t sequence = 0;
        std::string id;
    };
    std::shared_ptr<std::vector<ElementInfo>> m_frame = std::make_shared<std::vector<ElementInfo>>();
    Published m_published;
    std::shared_ptr<bool> m_ring = std::make_shared<bool>(false);
    std::map<std::string, ui::FocusHandle, std::less<>> m_handles;
    std::vector<Placed> m_placed;
};

enum class Direction : std::uint8_t { forward, backward };
// The id after (or before) the current one, wrapping; from nothing or an unknown id the first
// (or the last); none for an empty order.
std::optional<std::string> step(
    std::span<std::string const> order, std::optional<std::string> const& current, Direction direction);

}
