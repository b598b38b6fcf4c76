#pragma once

#include <cstdint>
#include <memory>

namespace ui {

class Window;

namespace detail {
    struct FocusState {
        std::uint64_t id = 0;
    };
} // namespace detail

// A focus target; clones compare by identity. When the last clone goes, the window's focus on it is lost.
class FocusHandle {
public:
    static FocusHandle create();
    std::uint64_t id() const { return m_state->id; }
    bool is_focused(Window const& window) const;
    std::weak_ptr<detail::FocusState> weak() const { return m_state; }
    friend bool operator==(FocusHandle const& a, FocusHandle const& b) { return a.m_state == b.m_state; }
    explicit FocusHandle(std::shared_ptr<detail::FocusState> s)
        : m_state(std::move(s))
    {
    }

private:
    std::shared_ptr<detail::FocusState> m_state;
};

} // namespace ui
