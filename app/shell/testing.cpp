/*
 * Runs a root in a headless window under a test's own control. The longer constructor makes a
 * channel each for messages, settings and schedules, gives the sending ends to the root and keeps
 * the receiving ones. A message sent to rx therefore stays queued until a test takes it out and
 * passes it to handle. await and settle do this in a loop, one until a wanted label comes, the
 * other for a fixed number of rounds, while run bypasses the channel and dispatches a command
 * directly.
 */
#include <app/shell/testing.hpp>

#include <tests/support/json.hpp>

#include <chrono>
#include <thread>

// Designated initializers name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace core_testing {

RootFixture::RootFixture(settings::Stored stored, std::string folder)
    : RootFixture(std::move(stored), std::move(folder), { 1280, 820 }, ui::Shaper::Fake, nullptr)
{
}

RootFixture::RootFixture(settings::Stored stored, std::string folder, ui::Size size, ui::Shaper shaper,
    std::shared_ptr<ui::AssetSource> assets)
    : h(size, 1, shaper, std::move(assets))
{
    auto [tx, receiver] = base::channel<Msg>();
    rx.emplace(std::move(receiver));
    auto [settings_tx, settings_rx] = base::channel<settings::Stored>();
    saved.emplace(std::move(settings_rx));
    auto [schedules_tx, schedules_rx] = base::channel<std::vector<schedule::Schedule>>();
    schedules_saved.emplace(std::move(schedules_rx));
    RootInputs in {
        .stored = std::move(stored),
        .settings_tx = std::move(settings_tx),
        .schedules_tx = std::move(schedules_tx),
        .project_folder = std::move(folder),
        .tx = std::move(tx),
        .snapshot = snapshot,
        .elements = std::make_shared<Shared<std::vector<a11y::ElementInfo>>>(),
    };
    // The callback moves the inputs out, so it can build only one root. It also fills root, which
    // r(), with() and set() dereference without a check.
    auto opened = h.app().open_window({}, [&](ui::Window& window, ui::App& cx) {
        root.emplace(cx.new_entity<Root>([&](RootCx& c) { return Root::build(std::move(in), window, c); }));
        return ui::view(*root);
    });
    VERIFY(opened.has_value(), "the headless window did not open");
}

void RootFixture::handle(Msg msg)
{
    with([&](Root& r, ui::Window& w, RootCx& cx) { r.handle_msg(std::move(msg), w, cx); });
    h.run_until_parked();
}

bool await(RootFixture& f, std::string_view wanted)
{
    return await(f, wanted, [](Msg const&) {});
}

bool await(RootFixture& f, std::string_view wanted, std::function<void(Msg const&)> const& look)
{
    // A try that finds a message does not sleep: 1000 empty tries take about 10 s, but after 200
    // messages only 800 sleeps, about 8 s, remain.
    for (int i = 0; i < 1000; ++i) {
        if (auto m = f.rx->try_recv()) {
            // The label is taken first because handle moves the message away, and it is compared
            // again afterwards.
            auto name = label(*m);
            if (name == wanted)
                look(*m);
            f.handle(std::move(*m));
            if (name == wanted)
                return true;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> settle(RootFixture& f)
{
    std::vector<std::string> seen;
    // Thirty rounds of 10 ms make about 300 ms, plus handling time. A message arriving during the
    // last sleep stays queued for a later await or settle.
    for (int i = 0; i < 30; ++i) {
        while (auto m = f.rx->try_recv()) {
            seen.push_back(label(*m));
            f.handle(std::move(*m));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
}

std::string run(RootFixture& f, std::string_view name, std::string_view args)
{
    // Unlike handle, this does not run the queued work afterwards; a test that needs its outcome
    // follows with await or settle.
    auto value = f.with([&](Root& r, ui::Window& w, RootCx& cx) {
        return r.dispatch(model::Command::parse(name, test_support::json(args)), Feedback::silent(), w, cx);
    });
    return base::json::write(value);
}

}
