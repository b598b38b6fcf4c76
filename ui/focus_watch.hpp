#pragma once

#include <ui/app.hpp>
#include <ui/focus.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

class Window;

// Focus-in and focus-out subscriptions. A handle holds focus while it is focused and an element of
// the last frame tracks it; the change is noticed after each frame, outside render.
class FocusWatch {
public:
    using Fn = std::function<void(Window&, App&)>;
    enum class Kind : std::uint8_t { In, Out };

    Subscription add(FocusHandle const& handle, Kind kind, Fn fn);
    // Called once per frame with the handle that now holds focus, if any.
    void after_frame(std::weak_ptr<detail::FocusState> const& holder, Window& window, App& cx);

private:
    struct Listener {
        std::uint64_t id;
        std::weak_ptr<detail::FocusState> handle;
        Kind kind;
        Fn fn;
    };
    using Listeners = std::vector<Listener>;
    std::shared_ptr<Listeners> m_listeners = std::make_shared<Listeners>();
    std::weak_ptr<detail::FocusState> m_holder;
    std::uint64_t m_next = 1;
};

} // namespace ui
