// The changes pane and the file pane drawn headless with real fonts and icons, written as PNGs
// to look at (build/tests/changes-*.png), with checks of what each frame shows; and the frame
// time of scrolling a 20,000-line diff against a 200-line one.

#include <app/changes/diff.hpp>
#include <app/frame/frame.hpp>
#include <app/frame/pane.hpp>
#include <app/frame/state.hpp>
#include <app/model/testing.hpp>
#include <app/shell/root.hpp>

#include <app/widgets/icons.hpp>
#include <app/widgets/text_field.hpp>
#include <app/widgets/text_field_keys.hpp>

#include <tests/support/marked_pdf.hpp>
#include <tests/support/temp_dir.hpp>

#include <ui/backend/headless.hpp>
#include <ui/window.hpp>

#include <ui/media.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;

enum class Which { diff, file };

struct PaneView {
    ui::Entity<Root> root;
    Which which = Which::diff;
    double* render_ms = nullptr;
    ui::AnyElement render(ui::Window& w, ui::Context<PaneView>& cx)
    {
        auto started = std::chrono::steady_clock::now();
        struct Timer {
            double* out;
            std::chrono::steady_clock::time_point t;
            ~Timer()
            {
                if (out)
                    *out += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                                .count();
            }
        } timer { render_ms, started };
        ui::AnyElement commit;
        auto pane = root.update(cx.app(), [&](Root& r, RootCx& rc) -> ui::AnyElement {
            // The frame's controls are published at its end, as the root view does.
            commit = r.a11y().commit();
            // The theme the test set, where the root view would install the settings' own.
            views::Frame f { r, w, rc, views::theme_of(rc.app()), rc.weak_entity(), views::state(r), r,
                r.link() };
            if (which == Which::file)
                return r.files.render(f);
            return r.changes.render(f);
        });
        auto const& t = views::theme_of(cx.app());
        return ui::div()
            .size_full()
            .flex()
            .flex_row()
            .justify_end()
            .bg(t.bg)
            .text_color(t.text)
            .text_size(ui::px(15))
            .child(std::move(pane))
            .child(std::move(commit))
            .take();
    }
};

struct Screen {
    ui::HeadlessApp h;
    std::optional<ui::Entity<Root>> root;
    std::optional<ui::Entity<PaneView>> view;
    std::optional<MsgRx> rx;

    explicit Screen(Which which, ui::Size size = { 560, 820 }, bool dark = false)
        : h(size, 1, ui::Shaper::Pango, std::make_shared<icons::Assets>())
    {
        EXPECT_TRUE(text_field::bind_keys(h.app()).has_value());
        h.app().set_global(
            theme::Theme::resolve(dark ? theme::Mode::dark : theme::Mode::light, 15, ui::Appearance::Light));
        auto [tx, receiver] = base::channel<Msg>();
        rx.emplace(std::move(receiver));
        auto [settings_tx, settings_rx] = base::channel<settings::Stored>();
        auto [schedules_tx, schedules_rx] = base::channel<std::vector<schedule::Schedule>>();
        (void)settings_rx, (void)schedules_rx;
        RootInputs in {
            .settings_tx = std::move(settings_tx),
            .schedules_tx = std::move(schedules_tx),
            .tx = std::move(tx),
            .snapshot = std::make_shared<Shared<base::json::Value>>(),
            .elements = std::make_shared<Shared<std::vector<a11y::ElementInfo>>>(),
        };
        auto opened = h.app().open_window({}, [&](ui::Window& window, ui::App& cx) {
            root.emplace(
                cx.new_entity<Root>([&](RootCx& c) { return Root::build(std::move(in), window, c); }));
            view.emplace(cx.new_entity<PaneView>([&](ui::Context<PaneView>&) {
                return PaneView { *root, which };
            }));
            return ui::view(*view);
        });
        EXPECT_TRUE(opened.has_value());
    }
    // Reads only; writes go through with, as in the core's fixture (whose window draws the whole root).
    Root const& r() { return root->read(h.app()); }
    template<class F> void with(F&& fn)
    {
        root->update(h.app(), [&](Root& rr, RootCx& cx) { fn(rr, h.window(), cx); });
        h.run_until_parked();
    }
    void shot(std::string const& name)
    {
        h.draw();
        auto path = fs::path(TESTS_OUT_DIR) / ("changes-" + name + ".png");
        EXPECT_TRUE(h.write_png(path.string()).has_value()) << path;
    }
    bool shows(std::string_view text)
    {
        for (auto const& run : h.window().scene_text())
            if (run.text.find(text) != std::string::npos)
                return true;
        return false;
    }
};

std::string numbered(int n, std::string_view word)
{
    std::string out;
    for (int i = 1; i <= n; ++i)
        out += "    let " + std::string(word) + "_" + std::to_string(i) + " = compute(" + std::to_string(i)
            + ");\n";
    return out;
}

std::vector<diff::DiffFile> few_files()
{
    std::string before = "fn main() {\n    let a = 1;\n    let b = 2;\n    println!(\"{}\", a + b);\n}\n";
    std::string after = "fn main() {\n    let a = 1;\n    let b = 3;\n    let c = a * b;\n    "
                        "println!(\"{}\", a + b + c);\n}\n";
    return diff::files(
        { { "/p/src/main.rs", before, after, 0, 0 },
            { "/p/README.md", "# Demo\n", "# Demo\n\nA small demo of the changes pane.\n", 0, 0 },
            { "/p/src/old/legacy.rs", "pub fn old() {}\npub fn older() {}\n", "", 0, 0 } },
        "/p");
}

void session_with(Screen& s, std::vector<diff::DiffFile> files)
{
    s.with([&](Root& r, ui::Window& w, RootCx& cx) {
        model::Testing::active_session_id(r.model()) = "ses_1";
        r.model().set_diff("ses_1", std::move(files));
        r.show_pane(model::Pane::diff);
        r.changes.ensure_commit_message(r, w, cx);
        model::Testing::git(r.model()) = git::GitState { "feature/changes", true, 2,
            git::Commit { "0123456789abcdef0123456789abcdef01234567", "Earlier work" } };
        r.changes.count_git_requests(1, 1);
    });
}

TEST(ChangesScreens, AFewFiles)
{
    Screen s(Which::diff);
    session_with(s, few_files());
    s.shot("few-files");
    EXPECT_TRUE(s.shows("3 files"));
    EXPECT_TRUE(s.shows("src/old/legacy.rs"));
    EXPECT_TRUE(s.shows("@@ -1,5 +1,6 @@"));
    EXPECT_TRUE(s.shows("Push \u21912"));
    EXPECT_TRUE(s.shows("Uncommitted changes"));
    EXPECT_TRUE(s.shows("feature/changes"));
    // Of the changes pane the close button and the git box's three controls are listed, and none
    // takes a tab stop.
    std::vector<std::string> listed;
    for (auto const& e : s.r().a11y().published()->copy())
        listed.push_back(e.id + " " + e.role + " " + e.text);
    EXPECT_TRUE(s.r().a11y().tab_order().empty());
    EXPECT_EQ(listed,
        (std::vector<std::string> { "diff-pane-close button Close", "git-push button Push \u21912",
            "git-commit button Commit", "git-commit-message input Commit message" }));

    Screen dark(Which::diff, { 560, 820 }, true);
    session_with(dark, few_files());
    dark.shot("few-files-dark");
}

TEST(ChangesScreens, ManyFilesAndTheEmptyStates)
{
    std::vector<qvx_api::FileDiff> records;
    for (int i = 0; i < 40; ++i)
        records.push_back({ "/p/src/module_" + std::to_string(i) + "/file.rs", numbered(5 + i % 7, "x"),
            numbered(5 + i % 5, "y"), 0, 0 });
    Screen s(Which::diff);
    session_with(s, diff::files(std::move(records), "/p"));
    s.with([](Root& r, ui::Window&, RootCx&) {
        // Collapsed sections show their header only.
        for (int i = 1; i < 40; ++i)
            r.changes.toggle_collapsed(r, "src/module_" + std::to_string(i) + "/file.rs");
    });
    s.shot("many-files");
    EXPECT_TRUE(s.shows("40 files"));

    Screen empty(Which::diff);
    empty.with([](Root& r, ui::Window& w, RootCx& cx) {
        model::Testing::active_session_id(r.model()) = "ses_1";
        r.changes.ensure_commit_message(r, w, cx);
        r.changes.count_git_requests(1, 0);
    });
    empty.shot("loading");
    EXPECT_TRUE(empty.shows("Loading changes\u2026"));
    EXPECT_TRUE(empty.shows("Reading git status\u2026"));
    empty.with([](Root& r, ui::Window&, RootCx&) {
        r.model().set_diff("ses_1", {});
        r.changes.count_git_requests(1, 1);
    });
    empty.h.draw();
    EXPECT_TRUE(empty.shows("No changes yet"));
    EXPECT_TRUE(empty.shows("Not a git repository"));
}

TEST(ChangesScreens, CommentsAndADraft)
{
    Screen s(Which::diff);
    session_with(s, few_files());
    s.with([](Root& r, ui::Window& w, RootCx& cx) {
        (void)r.model().add_comment(
            { .path = "src/main.rs", .text = "Why 3 here? The old value was right.", .line = 3 });
        (void)r.model().add_comment(
            { .path = "src/main.rs", .text = "Keep the old line for now.", .line = 3, .removed = true });
        r.changes.open_review_draft(r, "src/main.rs", 4, false, w, cx);
        auto field = r.changes.review_draft()->editing.field;
        text_field::type_into_entity(field, "Name this product", cx.app());
    });
    s.shot("comments");
    EXPECT_TRUE(s.shows("2 comments \u00b7 Send review"));
    EXPECT_TRUE(s.shows("Comment \u00b7 line 3"));
    EXPECT_TRUE(s.shows("Add comment"));
    EXPECT_TRUE(s.shows("\u2715")) << "the close button stays beside the send button";
}

TEST(ChangesScreens, ClicksOpenADraftCollapseAFileAndJumpToIt)
{
    Screen s(Which::diff);
    session_with(s, few_files());
    s.h.draw();
    auto centre = [&](std::string const& path) {
        auto b = s.h.window().bounds_for_id(path);
        EXPECT_TRUE(b.has_value()) << path;
        return b ? ui::Point { b->left() + b->size.width / 2, b->top() + b->size.height / 2 } : ui::Point {};
    };
    // The add-comment button appears on the row under the pointer; its click opens the draft there.
    auto row = centre("diff-scroll/diff-section-0");
    s.h.mouse_move({ 100, row.y + 66 });
    s.h.run_until_parked();
    s.h.draw();
    ASSERT_TRUE(s.r().changes.hovered_row());
    EXPECT_EQ(*s.r().changes.hovered_row(), std::pair(std::size_t(0), std::size_t(2)));
    auto button = s.h.window().bounds_for_id("diff-scroll/diff-line-0-2/diff-comment-add-0-2");
    ASSERT_TRUE(button) << "row 2 (old and new line 2) is under the pointer";
    s.h.click({ button->left() + 8, button->top() + 8 });
    s.h.run_until_parked();
    ASSERT_TRUE(s.r().changes.review_draft());
    EXPECT_EQ(s.r().changes.review_draft()->path, "src/main.rs");
    EXPECT_EQ(s.r().changes.review_draft()->line, 2u);
    EXPECT_FALSE(s.r().changes.review_draft()->removed);

    s.h.draw();
    s.h.click(centre("diff-scroll/diff-section-1"));
    s.h.run_until_parked();
    EXPECT_TRUE(s.r().changes.collapsed(s.r(), "README.md"));
    s.h.draw();
    EXPECT_FALSE(s.shows("A small demo of the changes pane.")) << "a collapsed file shows its header only";

    // With many files, a file row scrolls its section to the top of the list.
    std::vector<qvx_api::FileDiff> records;
    for (int i = 0; i < 12; ++i)
        records.push_back({ "/p/f" + std::to_string(i) + ".rs", numbered(8, "x"), numbered(8, "y"), 0, 0 });
    Screen many(Which::diff);
    session_with(many, diff::files(std::move(records), "/p"));
    many.h.draw();
    auto file_row = many.h.window().bounds_for_id("diff-scroll/diff-files/diff-file-2");
    ASSERT_TRUE(file_row);
    many.h.click({ file_row->left() + 40, file_row->top() + 5 });
    many.h.run_until_parked();
    many.h.draw();
    auto section = many.h.window().bounds_for_id("diff-scroll/diff-section-2");
    auto list = many.r().changes.diff_list().state.viewport_bounds();
    ASSERT_TRUE(section);
    EXPECT_NEAR(section->top(), list.top(), 1.0f) << "the third file's section is at the top of the list";
}

std::vector<diff::DiffFile> big_diff(int lines)
{
    std::string before, after;
    for (int i = 1; i <= lines; ++i) {
        auto line = "    value_" + std::to_string(i) + " = transform(input_" + std::to_string(i) + ", "
            + std::to_string(i * 7) + ");\n";
        before += line;
        after += i % 10 == 0
            ? "    value_" + std::to_string(i) + " = transform_v2(input_" + std::to_string(i) + ");\n"
            : line;
    }
    return diff::files({ { "/p/src/generated.rs", before, after, 0, 0 } }, "/p");
}

// The p-th percentile of some frame times.
double percentile(std::vector<double> ms, int p)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() * p / 100];
}

struct ScrollRound {
    double large_p95 = 0, small_p95 = 0, large_median = 0, small_median = 0;
    // Rows each list built in its last frame.
    std::size_t large_rows = 0, small_rows = 0;
    double ratio() const { return large_p95 / std::max(small_p95, 0.01); }
};

// Scrolls both lists from their starts by turns, a frame of one then a frame of the other, so a
// loaded machine slows both alike, and returns both lists' frame times.
ScrollRound scroll_by_turns(Screen& large, Screen& small)
{
    large.with([](Root& r, ui::Window&, RootCx&) { r.changes.scroll_diff_to(135); });
    small.with([](Root& r, ui::Window&, RootCx&) { r.changes.scroll_diff_to(0); });
    large.h.draw();
    small.h.draw();
    double render_total = 0;
    large.view->update(
        large.h.app(), [&](PaneView& v, ui::Context<PaneView>&) { v.render_ms = &render_total; });
    std::vector<double> large_ms, small_ms;
    auto frame = [](Screen& s, std::vector<double>& ms) {
        s.h.scroll({ 300, 400 }, { 0, -40 });
        auto start = std::chrono::steady_clock::now();
        s.h.draw();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    for (int i = 0; i < 60; ++i) {
        frame(large, large_ms);
        frame(small, small_ms);
    }
    large.view->update(large.h.app(), [](PaneView& v, ui::Context<PaneView>&) { v.render_ms = nullptr; });
    std::printf(
        "rows built in the large list's last frame: %zu of %zu items; its render share %.2f ms per frame\n",
        large.r().changes.diff_list().state.rows_rendered_last_frame(),
        large.r().changes.diff_list().state.item_count(), render_total / 60);
    return { percentile(large_ms, 95), percentile(small_ms, 95), percentile(large_ms, 50),
        percentile(small_ms, 50), large.r().changes.diff_list().state.rows_rendered_last_frame(),
        small.r().changes.diff_list().state.rows_rendered_last_frame() };
}

TEST(ChangesScreens, ALargeDiffScrolledAndItsFrameTime)
{
    // The rows of 20,000 lines are computed on the worker that loads the changes; the UI thread only
    // stores the shared list.
    auto start = std::chrono::steady_clock::now();
    auto large = big_diff(20'000);
    auto computed
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Screen s(Which::diff);
    session_with(s, large);
    s.h.draw(); // the list's first frame starts at its top
    s.with([](Root& r, ui::Window&, RootCx&) { r.changes.scroll_diff_to(135); });
    s.shot("large-diff");
    s.with(
        [](Root& r, ui::Window&, RootCx&) { r.changes.scroll_diff_to(r.changes.diff_list().items.size()); });
    s.h.draw();
    EXPECT_TRUE(s.shows("more lines not shown")) << "the last item, once scrolled to the end";

    Screen small(Which::diff);
    session_with(small, big_diff(200));
    small.h.draw();
    // Only the rows in view are built: the large list's overdraw above and below makes that a third
    // more than the small one's, which starts at the top (108 and 82); building every row would make
    // it all 603. That count is what is checked. The frame times are printed with their ratio and not
    // judged, as a loaded machine can slow either list.
    auto times = scroll_by_turns(s, small);
    std::printf(
        "diff of 20,000 lines: computed in %.1f ms off the UI thread; scrolling frame p95 %.2f ms "
        "(median %.2f), 200 lines %.2f ms (median %.2f), ratio %.2f; rows built in a frame %zu and %zu\n",
        computed, times.large_p95, times.large_median, times.small_p95, times.small_median, times.ratio(),
        times.large_rows, times.small_rows);
    EXPECT_GT(times.small_rows, 0u);
    EXPECT_LE(times.large_rows, 2 * times.small_rows) << "rows built in a frame of the large list";
}

namespace {

    // The first message the file's load sends, applied as the pump does (3 s at most, or the tries
    // given).
    void apply_first_message(Screen& s, int tries = 300)
    {
        for (int i = 0; i < tries; ++i) {
            if (auto m = s.rx->try_recv()) {
                s.with([&](Root& r, ui::Window& w, RootCx& cx) { r.handle_msg(std::move(*m), w, cx); });
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

}

// Markdown files nested thousands deep once overflowed the UI thread's stack while previewed.
TEST(FileScreens, MarkdownNestedThousandsDeepDraws)
{
    std::string lists;
    for (int i = 0; i < 1000; ++i)
        lists += "- ";
    test_support::TempDir dir;
    dir.write("lists.md", "top\n\n" + lists + "x\n");
    dir.write("quotes.md", "top\n\n" + std::string(5000, '>') + " x\n");
    for (auto const* name : { "lists.md", "quotes.md" }) {
        SCOPED_TRACE(name);
        Screen md(Which::file);
        md.with([&](Root& r, ui::Window&, RootCx&) {
            model::Testing::active_project(r.model()) = dir.path().native();
            r.files.open_file(r, name, 1);
        });
        apply_first_message(md);
        md.h.draw();
        EXPECT_TRUE(md.shows("top"));
    }
}

namespace {

    long peak_rss_kib()
    {
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }

}

// A 400-page PDF once had every page drawn, decoded on the UI thread and held by each frame: 2.8 GB.
// At most 60 pages are shown, said above the first and below the last, and scrolling through all of
// them holds the rasters near the view only.
TEST(FileScreens, AFourHundredPagePdfScrollsWithinABound)
{
    if (std::system("command -v pdftoppm >/dev/null") != 0)
        GTEST_SKIP() << "no pdftoppm";
    test_support::TempDir dir;
    dir.write("long.pdf", test_support::marked_pdf(400));
    Screen s(Which::file);
    s.h.draw();
    auto before = peak_rss_kib();
    s.with([&](Root& r, ui::Window&, RootCx&) {
        model::Testing::active_project(r.model()) = dir.path().native();
        r.files.open_file(r, "long.pdf", 1);
    });
    apply_first_message(s, 6000);
    ASSERT_TRUE(s.r().files.pane().media);
    auto const* pages = std::get_if<std::vector<file_pane::ShownPage>>(&*s.r().files.pane().media);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->size(), 60u);

    std::size_t most = 0;
    s.h.draw();
    EXPECT_TRUE(s.shows("long.pdf has 400 pages; only the first 60 are shown"));
    for (int step = 0; step < 120; ++step) {
        s.h.scroll({ 280, 500 }, { 0, -300 });
        s.h.draw();
        most = std::max(most, ui::raster_cache_bytes().pictures);
    }
    EXPECT_TRUE(s.shows("Page 60 of 400")) << "scrolled to the end";
    EXPECT_TRUE(s.shows("long.pdf has 400 pages; only the first 60 are shown")) << "below the last page";
    // A page's raster is 935 x 1210 pixels at 110 dpi, 4.5 MB; about five are near the view at a time.
    EXPECT_LT(most, std::size_t(64) << 20) << "bytes of rasters held at the most";
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer freed blocks wait in its quarantine (256 MB) and every block has
    // its shadow, so the process's peak says nothing of what the pane holds; the rasters' bound stands.
    EXPECT_LT(peak_rss_kib() - before, 100 * 1024) << "KiB more at the peak";
#endif
}

TEST(FileScreens, CodeMarkdownAndAPicture)
{
    test_support::TempDir dir;
    dir.write("src/lib.rs",
        "// Adds two numbers.\npub fn add(a: i32, b: i32) -> i32 {\n    let sum = a + b;\n    sum\n}\n\n"
        "#[test]\nfn adds() {\n    assert_eq!(add(2, 3), 5);\n}\n");
    dir.write("README.md",
        "# Project\n\nA **small** project with `code` and a list:\n\n- one\n- two\n\n```rust\nfn main() "
        "{}\n```\n");

    Screen code(Which::file);
    code.with([&](Root& r, ui::Window&, RootCx&) {
        model::Testing::active_project(r.model()) = dir.path().native();
        r.files.open_file(r, "src/lib.rs", 3);
    });
    auto pump = [](Screen& s) { apply_first_message(s); };
    pump(code);
    code.shot("file-code");
    EXPECT_TRUE(code.shows("lib.rs:3"));
    EXPECT_TRUE(code.shows("let sum = a + b;"));

    Screen md(Which::file);
    md.with([&](Root& r, ui::Window&, RootCx&) {
        model::Testing::active_project(r.model()) = dir.path().native();
        r.files.open_file(r, "README.md", 1);
    });
    pump(md);
    md.shot("file-markdown");
    EXPECT_TRUE(md.shows("Project"));
    EXPECT_FALSE(md.shows("# Project")) << "the preview, not the source";

    // The picture is a frame of this test itself.
    auto picture = (dir.path() / "shot.png").string();
    ASSERT_TRUE(code.h.write_png(picture).has_value());
    Screen pic(Which::file);
    pic.with([&](Root& r, ui::Window&, RootCx&) {
        model::Testing::active_project(r.model()) = dir.path().native();
        r.files.open_file(r, "shot.png", 1);
    });
    pump(pic);
    pic.shot("file-picture");
    ASSERT_TRUE(pic.r().files.pane().media);
    auto const* pages = std::get_if<std::vector<file_pane::ShownPage>>(&*pic.r().files.pane().media);
    ASSERT_TRUE(pages);
    EXPECT_EQ((*pages)[0].width, 560u);
    EXPECT_EQ((*pages)[0].height, 820u);

    // A click on the page shows it in the lightbox, fitted, under its name and at its own size.
    pic.h.draw();
    std::optional<ui::Bounds> page;
    for (auto const& e : pic.h.window().elements())
        if (e.id.ends_with("file-page-0"))
            page = e.bounds;
    ASSERT_TRUE(page);
    pic.h.click({ page->left() + page->size.width / 2, page->top() + page->size.height / 2 });
    pic.h.run_until_parked();
    ASSERT_TRUE(pic.r().lightbox.shown());
    EXPECT_EQ(pic.r().lightbox.shown()->name, "shot.png");
    EXPECT_TRUE(pic.r().lightbox.shown()->size_known);
    EXPECT_EQ(pic.r().lightbox.shown()->natural_width, 560.f);
    EXPECT_EQ(pic.r().lightbox.shown()->natural_height, 820.f);
    EXPECT_EQ(pic.r().lightbox.shown()->zoom, 0.f);
    EXPECT_EQ(pic.r().lightbox.shown()->picture.image, (*pages)[0].picture)
        << "the frame drew the page's own bytes, not a copy";
}

}
