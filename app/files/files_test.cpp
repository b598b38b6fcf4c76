// The file pane through the root, as the window runs it: the open file's loads applied and the
// others dropped, the markdown preview parsed again after every load, and Copy path and Open in
// its app acting on the file it opened.

#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>

#include <tests/support/temp_dir.hpp>

#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using core_testing::RootFixture;

bool await_file(RootFixture& f)
{
    for (int i = 0; i < 500; ++i) {
        if (auto m = f.rx->try_recv()) {
            auto name = label(*m);
            f.handle(std::move(*m));
            if (name == "FileLoaded" || name == "FileMedia")
                return true;
            continue;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(FilePane, LoadsTheOpenFileAndDropsOthers)
{
    test_support::TempDir dir;
    dir.write("a.rs", "fn a() {}\n");
    dir.write("b.md", "# Title\n\nText.\n");
    RootFixture f({}, dir.path().native());
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = dir.path().native(); });
    f.with([](Root& r, ui::Window&, RootCx&) {
        r.files.open_file(r, "a.rs", 1);
        r.files.open_file(r, "b.md", 1);
    });
    EXPECT_TRUE(await_file(f));
    EXPECT_TRUE(await_file(f));
    ASSERT_TRUE(f.r().model().file());
    EXPECT_EQ(f.r().model().file()->path, "b.md");
    EXPECT_EQ(f.r().model().file()->text, "# Title\n\nText.\n") << "a's result was dropped";
    EXPECT_TRUE(f.r().files.preview());
    EXPECT_EQ(f.r().model().panes().right, model::Pane::file);

    // A same-length edit is parsed again: the cache follows the loads, not the length.
    auto loads = f.r().files.pane().loads;
    dir.write("b.md", "# Other\n\nText.\n");
    f.with([](Root& r, ui::Window&, RootCx&) { r.files.open_file(r, "b.md", 1); });
    EXPECT_TRUE(await_file(f));
    EXPECT_EQ(f.r().files.pane().loads, loads + 1);
    f.h.draw();
    ASSERT_TRUE(f.r().files.pane().preview);
    EXPECT_EQ(f.r().files.pane().preview->load, loads + 1);

    f.with([](Root& r, ui::Window&, RootCx&) { r.files.open_file(r, "README.md", 40); });
    EXPECT_FALSE(f.r().files.preview()) << "a line beyond the first opens the source";
}

// A load that fails travels to the pane as the error it was, its kind kept; the pane tells it in
// the same words.
TEST(FilePane, AFailedLoadKeepsItsKindUpToThePaneThatTellsIt)
{
    test_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "sub");
    RootFixture f({}, dir.path().native());
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = dir.path().native(); });
    struct Case {
        char const* path;
        base::ErrorKind kind;
        char const* text;
    };
    Case const cases[] = {
        { "gone.rs", base::ErrorKind::not_found, "Cannot open gone.rs: No such file or directory" },
        { "sub", base::ErrorKind::other, "sub is a folder" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        f.with([&](Root& r, ui::Window&, RootCx&) { r.files.open_file(r, c.path, 1); });
        std::optional<Msg> loaded;
        for (int i = 0; i < 500 && !loaded; ++i)
            if (!(loaded = f.rx->try_recv()))
                std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(loaded);
        auto* m = std::get_if<Msg::FileLoaded>(&loaded->kind);
        ASSERT_NE(m, nullptr) << label(*loaded);
        ASSERT_FALSE(m->result);
        EXPECT_EQ(m->result.error().kind(), c.kind);
        f.handle(std::move(*loaded));
        auto const& lines = f.r().files.pane().lines;
        ASSERT_TRUE(lines && !*lines);
        EXPECT_EQ(lines->error().text(), c.text);
        EXPECT_EQ(lines->error().kind(), c.kind);
    }
}

// The pane's path is the one it opened with: after a change of folder, Copy path and Open in its
// app still act on that file.
TEST(FilePane, CopyAndOpenKeepTheFileItOpened)
{
    test_support::TempDir one, two;
    one.write("a.rs", "fn a() {}\n");
    RootFixture f({}, one.path().native());
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = one.path().native(); });
    f.with([](Root& r, ui::Window&, RootCx&) { r.files.open_file(r, "a.rs", 1); });
    EXPECT_TRUE(await_file(f));
    f.set([&](Root& r) { model::Testing::active_project(r.model()) = two.path().native(); });
    f.h.draw();
    auto press = [&](std::string const& id) {
        for (auto const& e : f.h.window().elements())
            if (e.id == id || e.id.ends_with("/" + id)) {
                f.h.click({ e.bounds.origin.x + e.bounds.size.width / 2,
                    e.bounds.origin.y + e.bounds.size.height / 2 });
                f.h.run_until_parked();
                f.h.draw();
                return true;
            }
        return false;
    };
    auto full = (one.path() / "a.rs").native();
    ASSERT_TRUE(press("file-copy-path"));
    EXPECT_EQ(f.h.platform().m_clipboard.text, full);
    ASSERT_TRUE(press("file-pane-open"));
    ASSERT_EQ(f.h.platform().m_opened.size(), 1u);
    EXPECT_EQ(f.h.platform().m_opened[0], full);
}

}
