/*
 * Exercises entities, effects, globals, deferred calls, thread checks and loop turns through a
 * headless app with the fake shaper. A test builds its app, changes entities through `update`, and
 * checks what listeners, counters or logs recorded. Effects go out when the outermost update ends,
 * while deferred and posted work needs `run_turn` or `run_until_parked` to drive it. Misuse is
 * checked with death tests, which build the app inside the dying statement so that the abort stays
 * in the child process.
 */
#include <ui/app.hpp>
#include <ui/backend/headless.hpp>
#include <ui/div.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

using namespace ui;

struct Counter {
    int value = 0;
};

// An event's C++ type is its key: `emit` and `subscribe` meet through `typeid(Changed)`, so no
// registration is needed.
struct Changed {
    int value;
};

TEST(Entities, WeakHandleFailsAfterRelease)
{
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    auto& cx = h.app();
    auto e = cx.new_entity<Counter>([](Context<Counter>&) { return Counter { 1 }; });
    auto weak = e.downgrade();
    auto r = weak.update(cx, [](Counter& c, Context<Counter>&) { return ++c.value; });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 2);
    {
        // Moving `e` leaves `drop` as the only strong handle, so the closing brace frees the
        // entity. The earlier `weak.update` held its own strong handle only for the length of the
        // call.
        auto drop = std::move(e);
    }
    EXPECT_FALSE(weak.upgrade().has_value());
    // The upgrade fails before the callback is reached, so the lambda does not run and the result
    // carries the error instead.
    auto gone = weak.update(cx, [](Counter& c, Context<Counter>&) { return c.value; });
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().text(), "entity released");
}

TEST(Entities, EffectsArriveInOrderAfterTheOutermostUpdate)
{
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    auto& cx = h.app();
    auto a = cx.new_entity<Counter>([](Context<Counter>&) { return Counter {}; });
    auto b = cx.new_entity<Counter>([](Context<Counter>&) { return Counter {}; });
    std::vector<std::string> log;
    auto s1 = cx.subscribe<Counter, Changed>(a, [&](Entity<Counter>&, Changed const& ev, App&) {
        log.push_back("changed " + std::to_string(ev.value));
    });
    auto s2 = cx.observe<Counter>(a, [&](Entity<Counter>&, App&) { log.push_back("notified"); });
    // While this callback runs the update depth is at least 1, so the emit and the notify are only
    // queued. Updating `b` takes the depth to 2 and back to 1, which is not yet idle.
    a.update(cx, [&](Counter& c, Context<Counter>& ac) {
        c.value = 5;
        ac.emit(Changed { 5 });
        // Nested update of another entity: still nothing delivered.
        b.update(cx, [&](Counter&, Context<Counter>&) { log.push_back("inside b"); });
        ac.notify();
        log.push_back("end of a");
    });
    // Delivery follows the queue, not the order of subscribing: the emit came before the notify.
    EXPECT_EQ(log, (std::vector<std::string> { "inside b", "end of a", "changed 5", "notified" }));
    log.clear();
    // `s2` is still alive here, but an observer listens for `typeid(void)` and so does not hear a
    // `Changed`. The empty log therefore shows both that `s1` is cancelled and that events and
    // notifications stay apart.
    s1.reset();
    a.update(cx, [](Counter&, Context<Counter>& ac) { ac.emit(Changed { 6 }); });
    EXPECT_TRUE(log.empty());
}

TEST(Entities, SubscriptionsInAListEndWithTheirOwner)
{
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    auto& cx = h.app();
    auto a = cx.new_entity<Counter>([](Context<Counter>&) { return Counter {}; });
    int hits = 0;
    {
        // Growing the vector moves the subscriptions, and a moved-from one has no cancel left to
        // run, so reallocation does not unsubscribe. Leaving the scope destroys them and cancels
        // all three.
        std::vector<Subscription> subs;
        for (int i = 0; i < 3; ++i)
            subs.push_back(
                cx.subscribe<Counter, Changed>(a, [&](Entity<Counter>&, Changed const&, App&) { ++hits; }));
        a.update(cx, [](Counter&, Context<Counter>& ac) { ac.emit(Changed { 1 }); });
        EXPECT_EQ(hits, 3);
    }
    a.update(cx, [](Counter&, Context<Counter>& ac) { ac.emit(Changed { 1 }); });
    EXPECT_EQ(hits, 3);
}

TEST(Entities, ReentrantUpdateAborts)
{
    // The inner call finds `updating` already set on the same cell and aborts before its callback
    // gets a second mutable reference to the value.
    EXPECT_DEATH(
        {
            HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
            auto& cx = h.app();
            auto a = cx.new_entity<Counter>([](Context<Counter>&) { return Counter {}; });
            a.update(
                cx, [&](Counter&, Context<Counter>&) { a.update(cx, [](Counter&, Context<Counter>&) {}); });
        },
        "already being updated");
}

// Runs fn on a thread of its own and waits for it.
template<typename F> void off_the_ui_thread(F fn)
{
    // Joining before returning lets `fn` capture the caller's locals by reference.
    std::thread t(fn);
    t.join();
}

TEST(Threads, EntitiesAndEffectsFromAnotherThreadAbortWithASentence)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case {
        // Serves both as the start of the expected message and as the label of a failing case.
        char const* what;
        std::function<void(App&, Entity<Counter>&)> call;
    };
    Case const cases[] = {
        { "Entity::update",
            [](App& cx, Entity<Counter>& e) {
                e.update(cx, [](Counter& c, Context<Counter>&) { ++c.value; });
            } },
        { "Entity::read", [](App& cx, Entity<Counter>& e) { (void)e.read(cx); } },
        { "App::notify", [](App& cx, Entity<Counter>& e) { cx.notify(e.entity_id()); } },
        { "App::emit", [](App& cx, Entity<Counter>& e) { cx.emit(e.entity_id(), Changed { 1 }); } },
    };
    // The UI thread is whichever thread constructs the app, so the app and entity are made first
    // and only the call under test moves to another thread.
    for (auto const& c : cases)
        EXPECT_DEATH(
            {
                HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
                auto e = h.app().new_entity<Counter>([](Context<Counter>&) { return Counter {}; });
                off_the_ui_thread([&] { c.call(h.app(), e); });
            },
            std::string(c.what) + " was called from a thread other than the UI thread")
            << c.what;
}

Task<void> nothing()
{
    co_return;
}

TEST(Threads, SpawningOrSchedulingFromAnotherThreadAborts)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
            off_the_ui_thread([&] { h.app().spawn(nothing()).detach(); });
        },
        "App::spawn was called from a thread other than the UI thread");
    // Going straight to the executor passes by the check in `App::spawn`, so the executor's own
    // check has to catch it, under its own name.
    EXPECT_DEATH(
        {
            HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
            off_the_ui_thread([&] { h.app().executor().spawn(nothing()).detach(); });
        },
        "ForegroundExecutor::schedule was called from a thread other than the UI thread");
    // What other threads may do: post to the loop and wake it.
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    // A plain int is enough: the posted call runs on this thread, inside `run_until_parked`.
    int got = 0;
    off_the_ui_thread([&] {
        h.app().executor().post([&] { got = 1; });
        h.app().executor().wake();
    });
    h.run_until_parked();
    EXPECT_EQ(got, 1);
}

struct Theme {
    int font_size = 14;
};

TEST(Globals, SetReplaceAndRead)
{
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    auto& cx = h.app();
    EXPECT_FALSE(cx.has_global<Theme>());
    cx.set_global(Theme { 14 });
    EXPECT_EQ(cx.global<Theme>().font_size, 14);
    // Replacing stores a new object under the same type key, so a reference obtained from an
    // earlier `global()` must not be kept across this call.
    cx.set_global(Theme { 16 });
    EXPECT_EQ(cx.global<Theme>().font_size, 16);
}

TEST(Defer, RunsAfterTheUpdate)
{
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    auto& cx = h.app();
    auto a = cx.new_entity<Counter>([](Context<Counter>&) { return Counter {}; });
    std::vector<int> order;
    a.update(cx, [&](Counter&, Context<Counter>& ac) {
        ac.defer([&](App&) { order.push_back(2); });
        order.push_back(1);
    });
    h.run_until_parked();
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

} // namespace

namespace {

// Counts `times` steps with a yield after each, then one last step: 3 gives 4. `steps` is held by
// reference and must outlive the task.
ui::Task<void> give_way(int& steps, int times)
{
    for (int i = 0; i < times; ++i) {
        ++steps;
        co_await ui::next_turn();
    }
    ++steps;
}

TEST(Turns, ATaskThatGivesWayWaitsForTheNextTurnOrRunsOnWhenParking)
{
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    int steps = 0;
    h.app().spawn(give_way(steps, 3)).detach();
    // A turn of the loop runs it once; the loop would read the platform's events, not wait.
    h.app().run_turn();
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(h.app().executor().next_deadline().has_value());
    h.app().run_turn();
    EXPECT_EQ(steps, 2);
    // Parking runs it to its end.
    h.app().run_until_parked();
    // The two turns made steps 1 and 2; parking resumes the task twice more, for step 3 and the
    // final one.
    EXPECT_EQ(steps, 4);
    EXPECT_FALSE(h.app().executor().has_turn_waiters());
}

// Work that keeps coming: each run posts the next until stopped, and asks for a frame or not.
void keep_coming(App& app, int& runs, bool const& stop, bool frames)
{
    // The posted call keeps references to `app`, `runs` and `stop`, so they must outlive the last
    // run. Once `stop` is set, the call already posted still counts once and posts no more.
    ++runs;
    if (frames)
        app.refresh_windows();
    if (!stop)
        app.executor().post([&app, &runs, &stop, frames] { keep_coming(app, runs, stop, frames); });
}

struct Blank {
    AnyElement render(Window&, Context<Blank>&) { return div().size_full(); }
};

TEST(Turns, ATurnEndsAtItsFrameOrAfterItsSliceWhateverWorkKeepsComing)
{
    for (bool frames : { true, false }) {
        HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
        h.open<Blank>([](Context<Blank>&) { return Blank {}; });
        // Settles the opening work first, so that `drawn` is a steady baseline for the frame
        // counts below.
        h.run_until_parked();
        auto drawn = h.window().frame_count();
        int runs = 0;
        bool stop = false;
        h.app().executor().post([&] { keep_coming(h.app(), runs, stop, frames); });
        // The turn returns, so the loop reads the platform's events, and it tells the loop not to
        // wait: work is left.
        h.app().run_turn();
        if (frames) {
            // The first run asks for a frame and posts a second run, but drawing that frame ends
            // the turn before the second is reached.
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(h.window().frame_count(), drawn + 1);
        } else {
            // With no frame to end it, the turn lasts for its slice, and how many runs fit depends
            // on the machine, so only a lower bound is checked.
            EXPECT_GE(runs, 1);
            EXPECT_EQ(h.window().frame_count(), drawn);
        }
        EXPECT_EQ(h.app().next_deadline(), h.app().now()) << "frames " << frames;
        // Must come before parking, which returns only when nothing is left and would otherwise be
        // fed new work forever.
        stop = true;
        h.run_until_parked();
        EXPECT_EQ(h.app().next_deadline(), std::nullopt) << "frames " << frames;
    }
}

}
