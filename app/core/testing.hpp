#pragma once

// The core's test fixture: a `Root` in a headless window, with the receiving end of its message
// channel, so that tests hand it messages and commands the way the pump does.

#include <app/core/root.hpp>

#include <ui/backend/headless.hpp>

#include <memory>
#include <optional>

namespace core_testing {

struct RootFixture {
    ui::HeadlessApp h { { 1280, 820 }, 1, ui::Shaper::Fake };
    std::optional<ui::Entity<Root>> root;
    std::optional<MsgRx> rx;
    SharedSnapshot snapshot = std::make_shared<Shared<base::json::Value>>();
    std::optional<base::Receiver<settings::Stored>> saved;

    explicit RootFixture(settings::Stored stored = {}, std::string folder = {});

    Root& r() { return const_cast<Root&>(root->read(h.app())); }
    // Applies one message as the pump does.
    void handle(Msg msg);
    // Runs fn inside an update of the root, as handlers and commands do.
    template<class F>
    auto with(F&& fn)
    {
        ui::Window& w = h.window();
        return root->update(h.app(), [&](Root& r, RootCx& cx) { return fn(r, w, cx); });
    }
};

}
