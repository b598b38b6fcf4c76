#pragma once

#include <ui/backend/headless.hpp>
#include <ui/div.hpp>

#include <functional>

namespace ui::testing {

// A view whose render is a closure: tests build their tree inline.
struct FnView {
    std::function<AnyElement(Window&, App&)> build;
    AnyElement render(Window& w, Context<FnView>& cx) { return build(w, cx.app()); }
};

inline Entity<FnView> open_fn_view(HeadlessApp& h, std::function<AnyElement(Window&, App&)> build)
{
    return h.open<FnView>([build = std::move(build)](Context<FnView>&) { return FnView { build }; });
}

} // namespace ui::testing
