#pragma once

#include <ui/app.hpp>
#include <ui/error.hpp>
#include <ui/window.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace ui {

// A handle on a window for tasks and callbacks that outlive a frame: every use answers an error once
// the window, or the app with it, is gone.
class WindowHandle {
public:
    explicit WindowHandle(std::weak_ptr<detail::WindowLink> link)
        : m_link(std::move(link))
    {
    }

    bool is_open() const { return !m_link.expired(); }

    template<typename F>
    auto update(F&& fn) const -> std::expected<std::invoke_result_t<F, Window&, App&>, Error>
    {
        auto link = m_link.lock();
        if (!link)
            return std::unexpected(Error(base::ErrorKind::other, {}, "window closed"));
        if constexpr (std::is_void_v<std::invoke_result_t<F, Window&, App&>>) {
            fn(*link->window, *link->app);
            return {};
        } else
            return fn(*link->window, *link->app);
    }

    // fn(T&, Window&, Context<T>&) on the root view, when it is a T.
    template<typename T, typename F>
    auto update_root(F&& fn) const -> std::expected<std::invoke_result_t<F, T&, Window&, Context<T>&>, Error>
    {
        using R = std::invoke_result_t<F, T&, Window&, Context<T>&>;
        auto link = m_link.lock();
        if (!link)
            return std::unexpected(Error(base::ErrorKind::other, {}, "window closed"));
        auto cell = std::dynamic_pointer_cast<detail::EntityCell<T>>(link->window->root_entity());
        if (!cell)
            return std::unexpected(Error(base::ErrorKind::other, {}, "entity released"));
        Window& w = *link->window;
        Entity<T> root(std::move(cell));
        if constexpr (std::is_void_v<R>) {
            root.update(*link->app, [&](T& v, Context<T>& cx) { fn(v, w, cx); });
            return {};
        } else
            return root.update(*link->app, [&](T& v, Context<T>& cx) { return fn(v, w, cx); });
    }

    friend bool operator==(WindowHandle const& a, WindowHandle const& b)
    {
        return !a.m_link.owner_before(b.m_link) && !b.m_link.owner_before(a.m_link);
    }

private:
    std::weak_ptr<detail::WindowLink> m_link;
};

// The app's windows (one at most), and the one whose root view is a given entity.
std::vector<WindowHandle> windows(App& app);
std::optional<WindowHandle> window_with_root(App& app, AnyEntity const& root);

} // namespace ui
