#pragma once

// The gallery opened in the real window of an Xvfb of its own, for the tests of the real window.

#include "gallery.hpp"

#include <ui/backend/sdl.hpp>
#include <ui/backend/x11_testing.hpp>
#include <ui/window.hpp>

#include <cmath>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gallery_testing {

using namespace ui;
using namespace ui::testing;

struct GalleryWindow {
    std::optional<Xvfb> xvfb;
    std::unique_ptr<App> app;
    std::optional<Entity<gallery::Gallery>> root;
    std::string skip_reason;

    explicit GalleryWindow(
        std::vector<std::string> const& programs = {}, RealDisplay::Server server = RealDisplay::Server::own)
    {
        auto display = RealDisplay::start(programs, server);
        if (display.xvfb)
            xvfb.emplace(std::move(*display.xvfb));
        skip_reason = display.skip_reason;
        if (!display.platform)
            return;
        app = std::make_unique<App>(std::move(display.platform), gallery::assets());
        WindowOptions options;
        options.title = "ui-gallery";
        options.app_id = "ui-gallery";
        auto opened = app->open_window(options, [this](ui::Window&, App& cx) {
            root = cx.new_entity<gallery::Gallery>(
                [](Context<gallery::Gallery>& c) { return gallery::Gallery(c); });
            return view(*root);
        });
        if (!opened)
            skip_reason = opened.error().text();
        else
            app->run_until_parked();
    }
    std::optional<std::string> problem() const
    {
        return skip_reason.empty() ? std::nullopt : std::optional(skip_reason);
    }

    ui::Window& window() { return *app->window(); }
    gallery::Gallery const& gallery() { return root->read(*app); }
    std::string wid() { return std::to_string(window().x11()->window_id()); }
    Point centre_of(std::string const& id)
    {
        auto b = window().bounds_for_id(id);
        EXPECT_TRUE(b) << id;
        return b ? Point { b->left() + b->size.width / 2, b->top() + b->size.height / 2 } : Point {};
    }
    // xdotool, while our loop keeps running.
    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        auto r = run_program(*app, args);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->first, 0) << r->second;
    }
    void click_at(Point p)
    {
        // Move first and wait until the window has seen the pointer there: on a busy machine a
        // move and a click sent together can reach us the other way round.
        xdotool({ "mousemove", "--window", wid(), std::to_string(int(p.x)), std::to_string(int(p.y)) });
        ui::testing::run_until(*app, [&] {
            auto m = window().mouse_position();
            return std::abs(m.x - p.x) < 1.5f && std::abs(m.y - p.y) < 1.5f;
        });
        xdotool({ "click", "1" });
    }
};

} // namespace gallery_testing
