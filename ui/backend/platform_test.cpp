// The platform's services as the core sees them, over the headless backend: dropped files and the
// drag-over state, appearance changes, the path prompt, the input method's area, the opener and its
// failures, quit hooks, a GTK pass that stops once its budget is spent.

#include <ui/backend/desktop.hpp>
#include <ui/backend/headless.hpp>
#include <ui/div.hpp>
#include <ui/gtk.hpp>
#include <ui/reply.hpp>
#include <ui/testing.hpp>
#include <ui/text_input.hpp>
#include <ui/window.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <thread>

namespace {

using namespace ui;
using ui::testing::open_fn_view;

// The handlers append instead of assigning, so a path delivered twice or to the wrong zone shows
// up in the counts.
struct Drops {
    std::vector<std::string> outer, inner;
};

// An outer drop zone holding an inner one, and an occluding panel over the right half of both.
AnyElement drop_zones(Drops& d)
{
    // Only the border's colour is set: the zones already have border widths of 1 and 2, so a
    // drag-over changes the drawing without moving the layout.
    Decoration accent;
    accent.border_color = rgb(0x2563eb);
    return div()
        .id("root")
        .size_full()
        .relative()
        .child(div()
                   .id("outer")
                   .w(px(400))
                   .h(px(300))
                   .border(1)
                   .drag_over(accent)
                   .on_drop_files([&d](auto const& paths, Window&, App&) {
                       d.outer.insert(d.outer.end(), paths.begin(), paths.end());
                   })
                   .child(div().id("inner").w(px(200)).h(px(100)).border(2).drag_over(accent).on_drop_files(
                       [&d](auto const& paths, Window&, App&) {
                           d.inner.insert(d.inner.end(), paths.begin(), paths.end());
                       })))
        .child(div().id("panel").absolute().left(px(300)).top(px(0)).w(px(200)).h(px(300)).occlude());
}

TEST(Platform, DroppedFilesGoToTheTopmostTargetWhichShowsTheDragOver)
{
    HeadlessApp h({ 800, 600 });
    Drops d;
    open_fn_view(h, [&](Window&, App&) { return drop_zones(d); });
    auto& w = h.window();
    struct Step {
        FileDragEvent::Phase phase;
        Point at;
        char const* over; // the element showing the drag-over state after the step
    };
    // The inner zone is 200 x 100 inside the 400 x 300 outer one, so { 50, 200 } is below the
    // inner but still in the outer. { 350, 200 } is in the outer too, but the panel covers x from
    // 300 to 500 there.
    Step const steps[] = {
        { FileDragEvent::Phase::Enter, { 50, 50 }, "root/outer/inner" },
        { FileDragEvent::Phase::Move, { 50, 200 }, "root/outer" },
        { FileDragEvent::Phase::Move, { 350, 200 }, "" }, // under the occluding panel
        { FileDragEvent::Phase::Move, { 700, 500 }, "" }, // over no target
        { FileDragEvent::Phase::Move, { 10, 10 }, "root/outer/inner" },
        { FileDragEvent::Phase::Leave, {}, "" },
    };
    // The steps form one drag, each starting from the state the last one left, so their order
    // matters. Over the inner zone the outer must read false although the point lies in both: only
    // the topmost target is marked.
    for (auto const& s : steps) {
        h.drag_files(s.phase, s.at);
        EXPECT_EQ(w.is_drag_over("root/outer/inner"), std::string(s.over) == "root/outer/inner")
            << s.at.x << "," << s.at.y;
        EXPECT_EQ(w.is_drag_over("root/outer"), std::string(s.over) == "root/outer")
            << s.at.x << "," << s.at.y;
    }
    // The drag-over style is drawn: the inner zone gets a border quad while hovered by the drag.
    auto quads = [&] {
        std::size_t n = 0;
        for (auto const& e : w.scene().entries())
            n += std::holds_alternative<Quad>(e.primitive);
        return n;
    };
    // The steps ended with Leave, so this count is taken with no zone marked.
    auto before = quads();
    h.drag_files(FileDragEvent::Phase::Enter, { 50, 50 });
    EXPECT_GT(quads(), before);

    // Paths keep their order and bytes (they need not be UTF-8).
    std::vector<std::string> paths { "/tmp/b.txt", "/tmp/a b.png", std::string("/tmp/\xff\xfe") };
    // The drag entered above is still over the inner zone and no Leave is sent: the drop alone has
    // to clear the drag-over state checked below.
    h.drop_files({ 50, 50 }, paths);
    EXPECT_EQ(d.inner, paths);
    EXPECT_TRUE(d.outer.empty());
    EXPECT_FALSE(w.is_drag_over("root/outer/inner"));
    h.drop_files({ 50, 250 }, { "/x" });
    EXPECT_EQ(d.outer, std::vector<std::string> { "/x" });
    h.drop_files({ 350, 50 }, { "/occluded" });
    h.drop_files({ 700, 500 }, { "/nowhere" });
    // The counts are those of the first two drops, three paths and one: a drop on the occluding
    // panel does not fall through to the outer zone beneath it, and one beside every target is
    // discarded.
    EXPECT_EQ(d.inner.size(), 3u);
    EXPECT_EQ(d.outer.size(), 1u);
}

TEST(Platform, AppearanceChangesRedrawAndReachObserversUntilUnsubscribed)
{
    HeadlessApp h({ 400, 300 });
    open_fn_view(h, [](Window& w, App&) -> AnyElement {
        return div().size_full().bg(w.appearance() == Appearance::Dark ? rgb(0x000000) : rgb(0xffffff));
    });
    std::vector<Appearance> seen;
    auto sub = h.window().observe_appearance([&](Appearance a, Window&, App&) { seen.push_back(a); });
    auto frames = h.window().frame_count();
    h.set_appearance(Appearance::Dark);
    EXPECT_EQ(h.window().appearance(), Appearance::Dark);
    // No draw is asked for here, so the new frame has to come from the appearance change itself.
    EXPECT_GT(h.window().frame_count(), frames);
    // Dropping the subscription before the second change is what keeps Light out of the list.
    sub.reset();
    h.set_appearance(Appearance::Light);
    EXPECT_EQ(seen, std::vector<Appearance> { Appearance::Dark });
}

TEST(Platform, ThePathPromptAnswersChosenCancelledAbsentOrDropped)
{
    HeadlessApp h;
    open_fn_view(h, [](Window&, App&) -> AnyElement { return div(); });
    // The answer sits in a shared optional because a held prompt outlives this call: the task then
    // writes it after ask has returned. Empty means not answered yet.
    auto ask = [&](PathPromptOptions o) {
        auto answer = std::make_shared<std::optional<PathPromptAnswer>>();
        // The coroutine takes everything as parameters and captures nothing: its frame keeps its
        // own copies of the parameters, while the lambda object is gone once this statement ends.
        h.app()
            .spawn([](App& app, PathPromptOptions o,
                       std::shared_ptr<std::optional<PathPromptAnswer>> out) -> Task<void> {
                *out = co_await app.prompt_for_paths(o);
            }(h.app(), o, answer))
            .detach();
        h.run_until_parked();
        return answer;
    };
    auto& p = h.platform();
    // Two answers are scripted for three questions, and they are used up in order, so the third
    // finds none and gets PromptFailed.
    p.m_prompt_answers.push_back(PathsChosen { { "/home/me/a.txt", "/home/me/b.txt" } });
    p.m_prompt_answers.push_back(PromptCancelled {});
    auto chosen = ask({ true, false, true, "Attach" });
    auto cancelled = ask({ false, true, false, "Open" });
    auto absent = ask({});
    // An assertion that stops the test, since the lines below dereference both the pointer and the
    // optional.
    ASSERT_TRUE(*chosen && *cancelled && *absent);
    EXPECT_EQ(std::get<PathsChosen>(**chosen).paths,
        (std::vector<std::string> { "/home/me/a.txt", "/home/me/b.txt" }));
    EXPECT_TRUE(std::holds_alternative<PromptCancelled>(**cancelled));
    EXPECT_TRUE(std::holds_alternative<PromptFailed>(**absent));
    ASSERT_EQ(p.m_prompts.size(), 3u);
    EXPECT_EQ(p.m_prompts[0].prompt_label, "Attach");
    EXPECT_TRUE(p.m_prompts[0].multiple);
    EXPECT_TRUE(p.m_prompts[1].directories && !p.m_prompts[1].files);

    // The window keeps going while a prompt is open; a prompt that goes away answers "dropped".
    p.m_hold_prompts = true;
    auto held = ask({});
    EXPECT_FALSE(*held);
    h.draw();
    // Clearing destroys the stored callbacks without calling them. That alone must resume the
    // waiting task, or it would stay suspended for good.
    p.m_held_prompts.clear();
    h.run_until_parked();
    ASSERT_TRUE(*held);
    EXPECT_TRUE(std::holds_alternative<PromptDropped>(**held));
}

TEST(Platform, TheInputMethodFollowsTheCompositionAndIsResetWhenFocusLeaves)
{
    HeadlessApp h({ 600, 200 });
    std::optional<Entity<TextInput>> input;
    FocusHandle other = h.app().focus_handle();
    // The input is created outside the view's builder, so one entity keeps its text over every
    // frame and the test can read it directly.
    input = h.app().new_entity<TextInput>([](Context<TextInput>& c) { return TextInput(c); });
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .child(ViewElement(view(*input)))
            .child(div().h(px(20)).track_focus(other));
    });
    h.window().focus(input->read(h.app()).focus_handle());
    h.run_until_parked();
    h.type_text("abc");
    // "abc" is typed text and "xy" is still being composed after it, so the field holds both but
    // only "xy" is marked.
    h.compose("xy");
    h.draw();
    auto area = h.headless_window().ime_area();
    ASSERT_TRUE(area);
    auto field = h.window().input_handler_bounds();
    EXPECT_GE(area->left(), field.left());
    // The area may run one pixel past the field's right edge.
    EXPECT_LE(area->right(), field.right() + 1);
    EXPECT_GT(area->size.height, 0);
    // Leaving the field ends the composition but keeps its text: the mark goes, "abc" and "xy"
    // stay as "abcxy", and the platform is told to reset once.
    h.window().focus(other);
    EXPECT_EQ(h.headless_window().composition_resets(), 1);
    EXPECT_FALSE(input->read(h.app()).marked());
    EXPECT_EQ(input->read(h.app()).text(), "abcxy");
}

// No opener on the machine: the caller hears why, on the UI thread.
TEST(Platform, AGtkPassStopsOnceItsBudgetIsSpentAndTheNextPassesRunTheRest)
{
    // Work that comes a piece at a time, ten of 2 ms each: more than one pass may hold the UI
    // thread for.
    int ran = 0;
    // The source keeps a pointer to a local variable, so it has to be finished before the test
    // returns; the loop below runs it out.
    g_idle_add(
        +[](gpointer data) -> gboolean {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The count goes up before the comparison, so the tenth run sees 10 < 10 fail and
            // removes the source: exactly ten runs.
            return ++*static_cast<int*>(data) < 10 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &ran);
    // True means work is left. The ten pieces sleep for at least 20 ms together, and the pass has
    // to return after some of them but not all.
    EXPECT_TRUE(gtk_iterate());
    EXPECT_GE(ran, 1);
    EXPECT_LT(ran, 10);
    int passes = 1;
    // The cap makes a pass that keeps reporting work fail the checks below instead of hanging the
    // test.
    while (gtk_iterate() && passes < 100)
        ++passes;
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(gtk_iterate());
}

TEST(Platform, AnOpenerThatCannotStartIsReported)
{
    test_support::TempDir empty;
    test_support::EnvGuard env;
    // With a single empty directory as the search path, xdg-open cannot be found even on a machine
    // that has it.
    env.set("PATH", empty.path().native());
    std::string why;
    // The reason can be read on the next line without waiting because a failed start calls back
    // before open_with_desktop returns.
    open_with_desktop("https://example.org/a", [&](std::string reason) { why = std::move(reason); });
    EXPECT_EQ(why, "xdg-open could not start (No such file or directory)");

    HeadlessApp h;
    open_fn_view(h, [](Window&, App&) -> AnyElement { return div(); });
    h.platform().m_open_failure = why;
    std::string heard;
    // The headless platform calls its failure callback inside open_url, so the delay checked here
    // is the app's: the caller hears only once the loop runs, never in the middle of its own call.
    h.app().open_url("https://example.org/b", [&](std::string const& reason, App&) { heard = reason; });
    EXPECT_EQ(heard, "") << "not inside the call";
    h.run_until_parked();
    EXPECT_EQ(heard, why);
}

TEST(Platform, OpenUrlGoesToTheDesktopAndQuitHooksRunBounded)
{
    HeadlessApp h;
    open_fn_view(h, [](Window&, App&) -> AnyElement { return div(); });
    h.app().open_url("https://example.org/a b");
    EXPECT_EQ(h.platform().m_opened, std::vector<std::string> { "https://example.org/a b" });

    bool quick = false;
    h.app().on_app_quit([&](App&) -> Task<void> {
        quick = true;
        co_return;
    });
    // A hook that never finishes does not keep the app from ending.
    Reply<int> never;
    // Nothing ever answers this reply, so the hook stays suspended at its co_await.
    h.app().on_app_quit([never](App&) -> Task<void> { co_await never; });
    h.app().quit();
    // Real time is measured, since the app's own clock is a manual one that does not move by
    // itself.
    auto start = std::chrono::steady_clock::now();
    h.app().run_loop();
    EXPECT_TRUE(quick);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

} // namespace
