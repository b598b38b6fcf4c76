#pragma once

// The core's test fixture: a `Root` in a headless window, with the receiving end of its message
// channel, so that tests hand it messages and commands the way the pump does.

#include <app/shell/root.hpp>

#include <ui/backend/headless.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core_testing {

struct RootFixture {
    ui::HeadlessApp h;
    std::optional<ui::Entity<Root>> root;
    std::optional<MsgRx> rx;
    SharedSnapshot snapshot = std::make_shared<Shared<base::json::Value>>();
    std::optional<base::Receiver<settings::Stored>> saved;
    // The lists the schedule saver would write.
    std::optional<base::Receiver<std::vector<schedule::Schedule>>> schedules_saved;

    explicit RootFixture(settings::Stored stored = {}, std::string folder = {});
    // With a shaper and assets of its own (the real fonts and icons for pictures of screens).
    RootFixture(settings::Stored stored, std::string folder, ui::Size size, ui::Shaper shaper,
        std::shared_ptr<ui::AssetSource> assets);

    // Reads only: a test changes the root through an update, as the app does.
    Root const& r() { return root->read(h.app()); }
    // Applies one message as the pump does.
    void handle(Msg msg);
    // Runs fn inside an update of the root, as handlers and commands do.
    template<class F> decltype(auto) with(F&& fn)
    {
        ui::Window& w = h.window();
        return root->update(h.app(), [&](Root& r, RootCx& cx) -> decltype(auto) { return fn(r, w, cx); });
    }
    // Sets fields of the root inside an update, for a test that needs no window or context.
    template<class F> decltype(auto) set(F&& fn)
    {
        return root->update(h.app(), [&](Root& r, RootCx&) -> decltype(auto) { return fn(r); });
    }
};

// Runs a command by its wire name and JSON arguments as a control does, silently; its answer as JSON.
std::string run(RootFixture&, std::string_view name, std::string_view args = "{}");
// Applies the jobs' messages as the pump does, until one with this label came (10 s at most).
bool await(RootFixture&, std::string_view label);
// The same, with the message that came looked at before it is applied (what it carries, not only
// what the window made of it).
bool await(RootFixture&, std::string_view label, std::function<void(Msg const&)> const& look);
// Applies whatever the jobs send within a short while; the labels seen.
std::vector<std::string> settle(RootFixture&);

}
