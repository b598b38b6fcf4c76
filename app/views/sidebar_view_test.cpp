// The sidebar drawn in a headless window and used through its controls as a user would: rows
// of three folders, a click that selects, the row menu's pin, group, rename and delete, the
// search card, a collapsed section; and the rail with its ring's counts.

#include <app/frame/state.hpp>
#include <app/keys/bindings.hpp>
#include <app/model/clock.hpp>
#include <app/model/tasks.hpp>
#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using core_testing::RootFixture;

qvx_api::Session listed(std::string id, std::string title, std::string folder, double updated)
{
    qvx_api::Session s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.directory = std::move(folder);
    s.time.updated = updated;
    return s;
}

struct Sidebar : RootFixture {
    Sidebar()
        : RootFixture({}, {}, { 1280, 820 }, ui::Shaper::Pango, std::make_shared<icons::Assets>())
    {
        set([](Root& r) {
            auto& m = r.model();
            model::Testing::server(m).status = model::ServerStatus::ready;
            model::Testing::intro(m).seen = true;
            model::Testing::projects(m) = { { "/p/app" }, { "/p/site" }, { "/p/notes" } };
            model::Testing::active_project(m) = "/p/app";
            r.set_rail(false);
            m.set_sessions({ listed("s1", "Fix the parser", "/p/app", 3),
                listed("s2", "Dark theme", "/p/app", 2), listed("s3", "Landing copy", "/p/site", 1),
                listed("s4", "Weekly notes", "/p/notes", 0) });
        });
        bind_keys(h.app());
        frame();
    }
    void frame()
    {
        for (int i = 0; i < 2; ++i) {
            with([](Root& root, ui::Window& w, RootCx& cx) { root.publish(w, cx); });
            h.run_until_parked();
            h.draw();
        }
        h.run_until_parked();
    }
    // The bounds of the element whose id path ends with this id.
    std::optional<ui::Bounds> find(std::string const& id)
    {
        for (auto const& e : h.window().elements())
            if (e.id == id || e.id.ends_with("/" + id))
                return e.bounds;
        return std::nullopt;
    }
    bool click(std::string const& id)
    {
        auto b = find(id);
        if (!b)
            return false;
        ui::Point centre { b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2 };
        h.mouse_move(centre);
        frame();
        h.click(centre);
        frame();
        return true;
    }
    std::vector<std::string> keys() { return r().sidebar.keys(); }
};

}

TEST(SidebarView, ThreeFoldersThroughTheRowsAndTheirMenu)
{
    Sidebar s;
    EXPECT_EQ(s.keys(),
        (std::vector<std::string> {
            "h:folder:/p/app", "s:s1", "s:s2", "h:folder:/p/site", "s:s3", "h:folder:/p/notes", "s:s4" }));
    ASSERT_TRUE(s.click("session-s2"));
    EXPECT_EQ(s.r().model().active_session_id(), "s2");

    // The active row shows its menu button; its menu pins the session.
    ASSERT_TRUE(s.click("menu-s2"));
    EXPECT_EQ(s.r().sidebar.row_menu(), "s2");
    ASSERT_TRUE(s.click("pin-s2"));
    EXPECT_FALSE(s.r().sidebar.row_menu());
    EXPECT_EQ(s.keys().front(), "h:pinned");

    // A new group from the menu, named in the field under the row.
    ASSERT_TRUE(s.click("menu-s2"));
    ASSERT_TRUE(s.click("new-group-s2"));
    ASSERT_TRUE(s.r().sidebar.new_group_field());
    // Typed into the field inside the list's row, though the composer is painted after it.
    s.h.type_text("Backend");
    s.frame();
    EXPECT_EQ(s.r().sidebar.new_group_field()->field.read(s.h.app()).text(), "Backend");
    ASSERT_TRUE(s.h.keystroke("enter").has_value());
    s.frame();
    ASSERT_EQ(s.r().model().groups().size(), 1u);
    EXPECT_EQ(s.r().model().groups()[0].session_ids, std::vector<std::string> { "s2" });
    EXPECT_TRUE(s.r().focus_handle().is_focused(s.h.window())) << "the keys go back to the root";

    // Rename in place.
    ASSERT_TRUE(s.click("menu-s2"));
    ASSERT_TRUE(s.click("rename-s2"));
    ASSERT_TRUE(s.r().sidebar.rename_field());
    EXPECT_EQ(s.r().sidebar.rename_field()->field.read(s.h.app()).text(), "Dark theme");
    // The title starts selected: what is typed replaces it.
    s.h.type_text("Dark mode");
    s.frame();
    EXPECT_EQ(s.r().sidebar.rename_field()->field.read(s.h.app()).text(), "Dark mode");
    ASSERT_TRUE(s.h.keystroke("escape").has_value());
    s.frame();
    EXPECT_FALSE(s.r().sidebar.rename_field());
    EXPECT_EQ(s.r().model().row("s2")->title, "Dark theme") << "Escape keeps the title";

    // Delete asks first; "No" keeps it.
    ASSERT_TRUE(s.click("menu-s2"));
    ASSERT_TRUE(s.click("delete-s2"));
    EXPECT_EQ(s.r().sidebar.delete_pending(), "s2");
    ASSERT_TRUE(s.click("delete-no-s2"));
    EXPECT_FALSE(s.r().sidebar.delete_pending());

    // A collapsed folder keeps its header alone.
    ASSERT_TRUE(s.click("section-folder:/p/site"));
    auto k = s.keys();
    EXPECT_TRUE(std::find(k.begin(), k.end(), "h:folder:/p/site") != k.end());
    EXPECT_TRUE(std::find(k.begin(), k.end(), "s:s3") == k.end());
}

TEST(SidebarView, TheSearchCardFiltersAndOpensTheFirstHit)
{
    Sidebar s;
    ASSERT_TRUE(s.click("search"));
    ASSERT_TRUE(s.r().sidebar.search_field());
    EXPECT_TRUE(s.find("search-card"));
    s.h.type_text("notes");
    s.frame();
    EXPECT_EQ(s.r().model().sidebar().visible_ids, std::vector<std::string> { "s4" });
    EXPECT_TRUE(s.find("search-hit-0"));
    ASSERT_TRUE(s.click("search-hit-0"));
    EXPECT_FALSE(s.r().sidebar.search_field());
    EXPECT_EQ(s.r().model().active_session_id(), "s4");
    EXPECT_EQ(s.r().model().sidebar().search, "");
}

TEST(SidebarView, TheRailShowsTheContextAndItsTokenCounts)
{
    Sidebar s;
    s.set([](Root& r) {
        model::Testing::active_session_id(r.model()) = "s1";
        model::Testing::usage(r.model()) = { 150'000, 200'000, 0 };
        r.set_rail(true);
        r.rail.set_context_open(true);
    });
    s.frame();
    EXPECT_TRUE(s.find("session-rail"));
    std::vector<std::string> texts;
    for (auto const& t : s.h.window().scene_text())
        texts.push_back(t.text);
    auto has = [&](std::string const& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("75% used"));
    EXPECT_TRUE(has("150K / 200K"));
    EXPECT_TRUE(has("Compact session"));
}

TEST(SidebarView, DraggingTheEdgesSetsTheWidthsWithinTheirLimits)
{
    Sidebar s;
    auto const& layout = s.r().model().layout();
    auto rail = [&] { return resize::stored_width(layout, resize::Resizing::rail()); };
    auto drag = [&](std::string const& id, float dx) {
        auto b = s.find(id);
        ASSERT_TRUE(b) << id;
        ui::Point from { b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2 };
        s.h.mouse_move(from);
        s.frame();
        s.h.mouse_down(from);
        s.frame();
        EXPECT_TRUE(s.set([](Root& r) { return views::state(r).resizing.has_value(); }));
        ui::PressedButtons held;
        held.set(ui::MouseButton::Left, true);
        for (int step = 1; step <= 4; ++step) {
            s.h.mouse_move({ from.x + dx * float(step) / 4, from.y }, held);
            s.frame();
        }
        s.h.mouse_up({ from.x + dx, from.y });
        s.frame();
        EXPECT_FALSE(s.set([](Root& r) { return views::state(r).resizing.has_value(); }));
    };
    drag("resize-sidebar", 60);
    EXPECT_EQ(layout.sidebar, 344.f);
    // The sidebar stops at 440 pixels however far it is pulled.
    drag("resize-sidebar", 500);
    EXPECT_EQ(layout.sidebar, 440.f);

    // Next to a wide sidebar the rail grows only while the conversation keeps the 520 pixels
    // without which the rail is not drawn at all.
    s.set([](Root& r) { r.set_rail(true); });
    s.frame();
    drag("resize-rail", -400);
    EXPECT_EQ(rail(), 1280.f - 440 - 520);
    s.set([](Root& r) {
        model::Testing::layout(r.model()).sidebar.reset();
        model::Testing::layout(r.model()).rail.reset();
    });
    s.frame();
    // The rail's handle is on its left edge: pulling left widens it, up to 480 pixels.
    drag("resize-rail", -100);
    EXPECT_EQ(rail(), 420.f);
    drag("resize-rail", -400);
    EXPECT_EQ(rail(), 1280.f - 284 - 520);
    drag("resize-rail", 900);
    EXPECT_EQ(rail(), 260.f);

    // A right-hand pane beside the sidebar at 284 and no rail: up to 1280 - 284 - 380 = 616, down
    // to 320, from its default; each pane keeps its own width.
    s.set([&](Root& r) { r.set_rail(false); });
    for (std::string pane : { "file", "plan", "tasks", "diff", "terminal", "browser" }) {
        s.set([&](Root& r) { r.show_pane(*model::pane_named(pane)); });
        s.frame();
        auto width = [&] {
            return resize::stored_width(layout, resize::Resizing::of_pane(*model::pane_named(pane)));
        };
        float start = width();
        drag("resize-" + pane, -40);
        EXPECT_EQ(width(), start + 40) << pane;
        EXPECT_TRUE(layout.panes.contains(pane));
        drag("resize-" + pane, -800);
        EXPECT_EQ(width(), 616.f) << pane;
        drag("resize-" + pane, 900);
        EXPECT_EQ(width(), 320.f) << pane;
    }
    EXPECT_EQ(layout.panes.size(), 6u);

    // The rail is on but has no room beside a 520 pane, so it is not drawn and takes nothing
    // from the pane's limit.
    s.set([&](Root& r) {
        r.set_rail(true);
        r.show_pane(model::Pane::diff);
        model::Testing::layout(r.model()).panes["diff"] = 520;
    });
    s.frame();
    EXPECT_FALSE(s.find("session-rail"));
    drag("resize-diff", -300);
    EXPECT_EQ(resize::stored_width(layout, resize::Resizing::of_pane(model::Pane::diff)), 616.f);
}

TEST(SidebarView, FinishedTasksShowTheirFailuresInTheOrderTheyStarted)
{
    Sidebar s;
    auto task = [](std::string id, std::string title, tasks::TaskStatus status) {
        tasks::Task t;
        t.kind = tasks::TaskKind::shell;
        t.id = std::move(id);
        t.title = std::move(title);
        t.status = status;
        t.session_id = "s1";
        t.started_ms = 1;
        t.ended_ms = 2;
        return t;
    };
    s.set([&](Root& r) {
        model::Testing::tasks(r.model()) = { task("a", "first build", tasks::TaskStatus::completed),
            task("b", "second build", tasks::TaskStatus::error),
            task("c", "third build", tasks::TaskStatus::completed) };
        r.show_pane(model::Pane::tasks);
    });
    s.frame();
    auto texts = [&] {
        std::vector<std::string> out;
        for (auto const& t : s.h.window().scene_text())
            out.push_back(t.text);
        return out;
    };
    auto has = [&](std::string const& t) {
        auto all = texts();
        return std::find(all.begin(), all.end(), t) != all.end();
    };
    EXPECT_TRUE(has("Finished 3"));
    EXPECT_TRUE(has("· 1 failed"));
    EXPECT_FALSE(has("first build")) << "the section starts closed";
    ASSERT_TRUE(s.click("tasks-finished"));
    auto all = texts();
    auto at = [&](std::string const& t) { return std::find(all.begin(), all.end(), t) - all.begin(); };
    ASSERT_TRUE(has("first build"));
    EXPECT_LT(at("first build"), at("second build"));
    EXPECT_LT(at("second build"), at("third build"));
}

TEST(SidebarView, TheSubagentComposerSendsItsTrimmedTextAndKeepsARefusedOneForThatSubagent)
{
    Sidebar s;
    s.set([](Root& r) {
        model::Testing::active_session_id(r.model()) = "s1";
        model::Testing::split(r.model()).side_id = "s2";
        model::Testing::split(r.model()).docked = true;
        r.show_pane(model::Pane::tasks);
    });
    s.frame();
    ASSERT_TRUE(s.r().tasks.subagent_field());
    EXPECT_EQ(s.r().tasks.subagent_field()->field.read(s.h.app()).placeholder, "Message the subagent");
    ASSERT_TRUE(s.click("subagent-composer"));
    s.h.type_text("   ");
    ASSERT_TRUE(s.h.keystroke("enter").has_value());
    s.frame();
    EXPECT_FALSE(s.r().toast) << "blanks send nothing";
    s.h.type_text("hurry up");
    ASSERT_TRUE(s.h.keystroke("enter").has_value());
    s.frame();
    // No engine here: the refusal is said and the text stays to be sent again.
    EXPECT_EQ(s.r().toast, std::optional<std::string>("server not ready"));
    EXPECT_EQ(s.r().tasks.subagent_field()->field.read(s.h.app()).text(), "   hurry up");

    // Another subagent opened: its field starts empty, so that text is never sent to it; the first
    // one shown again has its text back.
    s.set([](Root& r) { model::Testing::split(r.model()).side_id = "s3"; });
    s.frame();
    ASSERT_TRUE(s.r().tasks.subagent_field());
    EXPECT_EQ(s.r().tasks.subagent_field()->field.read(s.h.app()).text(), "");
    s.set([](Root& r) { model::Testing::split(r.model()).side_id = "s2"; });
    s.frame();
    ASSERT_TRUE(s.r().tasks.subagent_field());
    EXPECT_EQ(s.r().tasks.subagent_field()->field.read(s.h.app()).text(), "   hurry up");
}

// A background shell's output as the tasks pane shows it: terminal escapes dropped (a cut-off one
// to the end, a lone ESC alone), the engine's wrapper blocks taken out in their order (an unclosed
// one to the end), trailing white space gone; everything else kept as it came.
TEST(SidebarView, AShellsOutputIsShownCleaned)
{
    struct Case {
        char const* raw;
        char const* shown;
        tasks::TaskStatus status = tasks::TaskStatus::running;
    };
    Case const cases[] = {
        { "\x1b[32mbuilding\x1b[0m the site\n", "building the site" },
        { "step 1\x1b[2K\x1b[1Gstep 2", "step 1step 2" },
        { "\x1b(Bplain", "(Bplain" },
        { "\x1b\x1b[31mred", "red" },
        { "done\x1b", "done" },
        { "half\x1b[12", "half" },
        { "caf\xc3\xa9 \x1b[1mgras\x1b[0m", "caf\xc3\xa9 gras" },
        { "before <system-reminder>hidden</system-reminder>after", "before after" },
        { "ok\n<bash_metadata>exit code 1\nmore", "ok" },
        { "a<task_metadata>1</task_metadata>b<task_metadata>2</task_metadata>c", "abc" },
        { "<system-reminder>x <bash_metadata>y</bash_metadata>z</system-reminder>end", "end" },
        { "<bash_metadata>a <system-reminder>b</system-reminder></bash_metadata>tail", "tail" },
        { "keep </system-reminder> and <other>tags</other>",
            "keep </system-reminder> and <other>tags</other>" },
        { "  indented\n\tkept\r\n\n  \n", "  indented\n\tkept" },
        { "<system-reminder>only</system-reminder>\n", "No output yet" },
        { "\x1b[0m \n", "No output", tasks::TaskStatus::completed },
    };
    Sidebar s;
    auto const& r = s.r();
    s.set([&](Root& w) { w.show_pane(model::Pane::tasks); });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.raw);
        tasks::Task task;
        task.id = "tsk_1";
        task.title = "npm run build";
        task.session_id = "s1";
        task.status = c.status;
        task.started_ms = model::now_ms();
        if (c.status != tasks::TaskStatus::running)
            task.ended_ms = task.started_ms;
        task.is_background = true;
        s.set([&](Root& w) {
            model::Testing::tasks(w.model()) = { task };
            // Stored just now, so the pane fetches nothing while it shows it.
            w.tasks.output_read("tsk_1", c.raw);
            w.tasks.view_output("tsk_1");
            w.tasks.show_finished(true);
        });
        s.frame();
        std::optional<std::string> shown;
        for (auto const& e : r.a11y().published()->copy())
            if (e.id == "task-out-0")
                shown = e.text;
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(*shown, c.shown);
    }
}

namespace {

// Under a conversation the title bar's bottom border is the strong border at four fifths of its
// alpha, taken once.
TEST(SidebarView, TheTitleBarsBorderIsTheStrongBorderAtFourFifths)
{
    Sidebar s;
    s.set([](Root& r) {
        model::Testing::active_session_id(r.model()) = "s1";
        model::Testing::transcript(r.model()).push_back(
            { "m1", "user", { model::TextPart { "Look at the parser." } }, { "p1" }, 0 });
    });
    s.frame();
    auto bar = s.find("title-bar");
    ASSERT_TRUE(bar);
    auto const& t = s.h.app().global<theme::Theme>();
    std::optional<ui::Hsla> border;
    for (auto const& e : s.h.window().scene().entries())
        if (auto const* q = std::get_if<ui::Quad>(&e.primitive); q && q->bounds == *bar)
            border = q->border_color;
    ASSERT_TRUE(border);
    EXPECT_FLOAT_EQ(border->a, t.border_strong.a * 0.8f);
    EXPECT_EQ(border->l, t.border_strong.l);
}

}

namespace {

// The end of a drag saves the layout once and publishes: what follows from the view model is
// brought into step (here the composer's placeholder, left behind a transcript set unpublished).
TEST(SidebarView, TheEndOfADragPublishes)
{
    Sidebar s;
    auto b = s.find("resize-sidebar");
    ASSERT_TRUE(b);
    s.set([](Root& r) {
        model::Testing::active_session_id(r.model()) = "s1";
        model::Testing::transcript(r.model()).push_back(
            { "m1", "user", { model::TextPart { "Look at the parser." } }, { "p1" }, 0 });
    });
    auto draw = [&] {
        s.h.run_until_parked();
        s.h.draw();
    };
    EXPECT_EQ(s.r().composer.placeholder(), "Describe a task or ask a question");
    ui::Point from { b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2 };
    s.h.mouse_move(from);
    draw();
    s.h.mouse_down(from);
    draw();
    ui::PressedButtons held;
    held.set(ui::MouseButton::Left, true);
    s.h.mouse_move({ from.x + 30, from.y }, held);
    draw();
    EXPECT_EQ(s.r().composer.placeholder(), "Describe a task or ask a question") << "a move only draws";
    s.h.mouse_up({ from.x + 30, from.y });
    draw();
    EXPECT_EQ(s.r().composer.placeholder(), "Reply to Velquin\u2026");
    auto saved = s.saved->try_recv();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->layout.sidebar, s.r().model().layout().sidebar);
}

}
