#include <app/shell/pump.hpp>
#include <app/shell/root.hpp>

#include <base/text.hpp>

#include <ui/channel.hpp>
#include <ui/gtk.hpp>
#include <ui/input/keystroke.hpp>
#include <ui/window.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace std::chrono_literals;

std::optional<std::string> slow_line(std::string const& label, double elapsed_ms)
{
    if (!(elapsed_ms > 50.0))
        return std::nullopt;
    return base::text::fill(
        "slow: {} held the UI thread {} ms\n", label, std::to_string(std::llround(elapsed_ms)));
}

ui::Task<void> pump_messages(MsgRx rx, ui::WindowHandle window)
{
    for (;;) {
        auto msg = co_await ui::recv(rx);
        if (!msg)
            co_return;
        if (auto* shortcut = std::get_if<Msg::PageShortcut>(&msg->kind)) {
            // A shortcut typed into a page: the keyboard comes back to the window first, then the
            // key runs as if typed outside the page.
            auto ks = ui::Keystroke::parse(shortcut->keystroke);
            if (!ks)
                continue;
            auto alive = window.update_root<Root>([&](Root& root, ui::Window& w, RootCx& cx) {
                if (root.tabs.web() && root.tabs.web()->shown())
                    w.take_x11_focus();
                w.dispatch_keystroke(cx.app(), *ks);
            });
            if (!alive)
                co_return;
            continue;
        }
        auto t0 = std::chrono::steady_clock::now();
        std::string name = label(*msg);
        auto handled = window.update_root<Root>([&](Root& root, ui::Window& w, RootCx& cx) {
            root.handle_msg(std::move(*msg), w, cx);
            root.tabs.follow_session(root);
        });
        if (!handled)
            co_return;
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (auto line = slow_line(name, ms))
            std::fputs(line->c_str(), stderr);
    }
}

ui::Task<void> pump_gtk()
{
    for (;;) {
        co_await ui::timer(8ms);
        if (ui::gtk_is_up())
            ui::gtk_iterate();
    }
}

ui::Task<void> tick_schedules(ui::WindowHandle window)
{
    for (;;) {
        co_await ui::timer(1s);
        auto alive = window.update_root<Root>([&](Root& root, ui::Window& w, RootCx& cx) {
            (void)root;
            (void)w;
            (void)cx;
        });
        if (!alive)
            co_return;
    }
}
