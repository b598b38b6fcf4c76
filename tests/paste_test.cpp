// A picture pasted into velquin-desktop under Xvfb: a PNG put on the clipboard by xclip and pasted
// with Ctrl+V into the composer becomes a chip and reaches the engine double as a file part; the
// file it was saved as is private to its owner, and its run's folder goes with a SIGTERM. A PDF of
// huge pages opened in the file pane is drawn by one bounded pdftoppm, which goes with a SIGTERM.

#include <tests/support/proc.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::Desktop;
using test_support::until;

struct PasteTest : test_support::XvfbTest { };

// xclip holding the clipboard in the foreground until it is ended here.
struct Clipboard {
    pid_t pid = -1;
    Clipboard(fs::path const& file, std::string const& type)
    {
        char const* argv[] = { "xclip", "-quiet", "-selection", "clipboard", "-t", type.c_str(), "-i",
            file.c_str(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid, "xclip", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Clipboard()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A 1 x 1 PNG.
std::string const dot_png(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0"
    "\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// The dot put on the clipboard and pasted into the composer; false when no chip came of it.
bool paste_dot(Desktop& app)
{
    auto picture = app.dir.path() / "dot.png";
    std::ofstream(picture, std::ios::binary) << dot_png;
    Clipboard clip(picture, "image/png");
    if (clip.pid <= 0 || base::json::write(app.action("focus_composer")) != R"({"ok":true})")
        return false;
    // The composer takes the focus at its next frame: a paste before that goes elsewhere.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!test_support::press_keys(app, "ctrl+v"))
            return false;
        if (until([&] { return !app.text_at("/composer/attachments/0/path").empty(); },
                std::chrono::seconds(2)))
            return true;
    }
    return false;
}

}

TEST_F(PasteTest, APngOnTheClipboardBecomesAChipAndAFilePart)
{
    UI_X11_REQUIRE(ui::testing::missing_programs({ "xclip" }));
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_TRUE(paste_dot(app)) << app.log();
    ASSERT_TRUE(until([&] { return test_support::listed(app, "attachment-0"); }));
    EXPECT_EQ(app.text_at("/composer/text"), "");
    fs::path saved = app.text_at("/composer/attachments/0/path");
    EXPECT_TRUE(saved.filename().native().starts_with("Pasted image ")) << saved;
    EXPECT_EQ(saved.extension(), ".png");
    struct stat st { };
    ASSERT_EQ(::lstat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(saved.parent_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(base::json::write(app.action("set_composer", R"({"text":"What is this?"})")), R"({"ok":true})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})") << app.log();
    // A loaded machine has shown the part's type a frame before its name: the whole part is waited
    // for, not read once after its type shows.
    EXPECT_TRUE(until([&] {
        return app.text_at("/transcript/0/parts/1/type") == "file"
            && app.text_at("/transcript/0/parts/1/filename") == saved.filename().native()
            && app.text_at("/transcript/0/parts/1/mime") == "image/png";
    })) << base::json::write(app.at("/transcript"));
}

// A run ended by SIGTERM skips the exit's destructors; its private temporary folder goes all the same.
TEST_F(PasteTest, ATerminationSignalRemovesTheRunsTemporaryFolder)
{
    UI_X11_REQUIRE(ui::testing::missing_programs({ "xclip" }));
    test_support::TempDir tmp;
    Desktop app(test_support::DesktopOptions {
        VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, { "TMPDIR=" + tmp.path().native() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_TRUE(paste_dot(app)) << app.log();
    fs::path saved = app.text_at("/composer/attachments/0/path");
    fs::path run = saved.parent_path().parent_path();
    ASSERT_EQ(run.parent_path(), tmp.path()) << saved;
    ASSERT_TRUE(fs::exists(saved));

    ::kill(app.pid, SIGTERM);
    EXPECT_EQ(app.exit_code(), 143) << app.log();
    EXPECT_FALSE(fs::exists(run)) << run;
}

namespace {

// A PDF of `pages` empty pages of 200 by 200 inches, which pdftoppm drew at 110 dpi in 1.9 GB each.
std::string huge_pdf(int pages)
{
    std::string kids, objects;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        objects += std::to_string(3 + i)
            + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] >> endobj\n";
    }
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids ["
        + kids + "] /Count " + std::to_string(pages) + " >> endobj\n" + objects
        + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

// The program's children named pdftoppm, with what each holds (KiB).
std::map<pid_t, long> renderers_of(pid_t parent)
{
    std::map<pid_t, long> out;
    for (auto const& p : test_support::processes()) {
        auto dir = "/proc/" + std::to_string(p.pid);
        if (p.ppid != parent || p.state == 'Z'
            || test_support::first_line(test_support::proc_file(dir + "/comm")) != "pdftoppm")
            continue;
        auto status = test_support::proc_file(dir + "/status");
        auto at = status.find("VmRSS:");
        out[p.pid] = at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
    }
    return out;
}

}

TEST_F(PasteTest, AHugePagedPdfIsDrawnByOneBoundedRendererThatGoesWithASigterm)
{
    UI_X11_REQUIRE(ui::testing::missing_programs({ "pdftoppm", "pdfinfo" }));
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    auto pdf = app.dir.path() / "huge.pdf";
    std::ofstream(pdf) << huge_pdf(20);
    auto open = base::json::write(base::json::Value(base::json::Object { { "path", pdf.native() } }));
    EXPECT_EQ(base::json::write(app.action("open_file", open)), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return !renderers_of(app.pid).empty(); })) << app.log();
    std::set<pid_t> seen;
    std::size_t most = 0;
    long most_kib = 0;
    auto watch = [&] {
        auto now = renderers_of(app.pid);
        most = std::max(most, now.size());
        for (auto [pid, kib] : now)
            seen.insert(pid), most_kib = std::max(most_kib, kib);
    };
    EXPECT_EQ(base::json::write(app.action("open_file", open)), R"({"ok":true})");
    for (int i = 0; i < 50; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        watch();
    EXPECT_EQ(most, 1u) << "one renderer for the file";
    EXPECT_LT(most_kib, 512 * 1024) << "KiB a renderer held";
    ASSERT_FALSE(renderers_of(app.pid).empty()) << "still drawing";

    ::kill(app.pid, SIGTERM);
    EXPECT_EQ(app.exit_code(), 143) << app.log();
    // Ended with the window, not when it next fails to write into the folder the window removed.
    EXPECT_TRUE(until(
        [&] {
            return std::none_of(seen.begin(), seen.end(), [](pid_t pid) {
                auto stat = test_support::proc_stat(pid);
                return stat && stat->state != 'Z';
            });
        },
        std::chrono::seconds(2)))
        << "a renderer outlived the window";
}
