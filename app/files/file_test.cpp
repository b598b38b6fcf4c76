// The file pane's reading rules on real files, its folder text, the path given to the opener,
// the asked line's scroll position, and the media kinds.

#include <app/files/file.hpp>
#include <app/media/media.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Checks how paths become file text, refusals, folder labels and scroll rows: the reading tests
// use real entries in a temporary directory, the others plain strings. A load takes the path to
// open and the name to show, and refusals are compared by the shown name, which several cases make
// different from the real one. The text and media loaders give back either a value or an error,
// and it is the error's text that is compared. The tests share no state, so they can run in any
// order.
TEST(FilePane, ReadingRules)
{
    test_support::TempDir dir;
    auto at = [&](std::string const& name) { return (dir.path() / name).native(); };
    // The limit is inclusive: 1,048,576 bytes (1024 * 1024) still load, and one byte more is
    // refused.
    dir.write("exact", std::string(1'048'576, 'a'));
    dir.write("over", std::string(1'048'577, 'a'));
    // Here the NUL is at index 8191, the last of the first 8192 bytes, so the file counts as
    // binary. The next file has it at index 8192, just past that window, and loads as text.
    std::string nul_last(8192, 'a');
    nul_last[8191] = '\0';
    dir.write("nul8191", nul_last);
    std::string nul_after(8193, 'a');
    nul_after[8192] = '\0';
    dir.write("nul8192", nul_after);
    dir.write("empty.rs", "");
    dir.write("bad.txt", "ok \xff end\n");
    std::filesystem::create_directories(dir.path() / "folder");

    EXPECT_TRUE(file_pane::load_file(at("exact"), "shown/exact").has_value());
    EXPECT_EQ(
        file_pane::load_file(at("over"), "shown/over").error().text(), "shown/over is too large to preview");
    EXPECT_EQ(file_pane::load_file(at("nul8191"), "n").error().text(), "n is a binary file");
    EXPECT_TRUE(file_pane::load_file(at("nul8192"), "n").has_value())
        << "a NUL past the first 8192 bytes is text";
    EXPECT_EQ(file_pane::load_file(at("folder"), "f").error().text(), "f is a folder");
    // Only the start is compared, since the reason for the failure follows the colon.
    EXPECT_TRUE(file_pane::load_file(at("missing"), "m").error().text().starts_with("Cannot open m: "));
    auto bad = file_pane::load_file(at("bad.txt"), "bad.txt");
    ASSERT_TRUE(bad);
    // The byte 0xff cannot occur in UTF-8. It comes back as the three bytes of U+FFFD, so the text
    // is two bytes longer than the file, and the load still succeeds.
    EXPECT_EQ(bad->text, "ok \xef\xbf\xbd end\n");
    auto empty = file_pane::load_file(at("empty.rs"), "empty.rs");
    ASSERT_TRUE(empty);
    // An empty file is a success, not an error; no line at all and one empty line are both
    // accepted.
    EXPECT_TRUE(empty->lines->size() <= 1);

    dir.write("code.rs", "fn main() {\n    let x = 1;\n}\n");
    auto code = file_pane::load_file(at("code.rs"), "code.rs");
    ASSERT_TRUE(code);
    // Guards the indexing below. It asks for at least three lines because the final newline may or
    // may not yield an empty fourth.
    ASSERT_GE(code->lines->size(), 3u);
    // An entry pairs a line's text, indentation kept and newline dropped, with its highlighting.
    EXPECT_EQ((*code->lines)[1].first, "    let x = 1;");
    EXPECT_FALSE((*code->lines)[0].second.empty()) << "highlighted by the extension";
}

// Only a regular file is read: a device, a FIFO or a socket (or a link to one) is refused at once,
// never read to its end or waited on; a link to a regular file shows that file.
TEST(FilePane, OpensRegularFilesOnly)
{
    test_support::TempDir dir;
    auto at = [&](std::string const& name) { return (dir.path() / name).native(); };
    namespace fs = std::filesystem;
    dir.write("real.md", "# Title\n");
    fs::create_symlink(at("real.md"), at("link.md"));
    // /dev/zero has no end, so a loader that read before checking the type would not finish. The
    // extensions lead to different loaders, which must both refuse.
    for (auto name : { "x.md", "x.png", "x.pdf", "x.txt" })
        fs::create_symlink("/dev/zero", at(name));
    // Nothing ever writes to these pipes, so a plain blocking open for reading would hang the
    // test.
    for (auto name : { "pipe.md", "pipe.png", "pipe.pdf" })
        ASSERT_EQ(::mkfifo(at(name).c_str(), 0600), 0);
    int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The address was zeroed above, so copying at most one byte less than the array leaves a
    // terminating NUL.
    std::strncpy(addr.sun_path, at("sock.md").c_str(), sizeof addr.sun_path - 1);
    // Binding is what creates the socket's entry in the directory; no listen call is needed for
    // that.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr const*>(&addr), sizeof addr), 0);
    // One byte over the largest picture shown; sparse, so nothing is written.
    dir.write("big.png", "");
    std::filesystem::resize_file(at("big.png"), media::largest_picture + 1);

    struct Case {
        std::string name;
        std::string text;
    };
    Case const cases[] = {
        { "x.md", "x.md is a device, not a file" },
        { "x.png", "x.png is a device, not a file" },
        { "x.pdf", "x.pdf is a device, not a file" },
        { "x.txt", "x.txt is a device, not a file" },
        { "pipe.md", "pipe.md is a named pipe, not a file" },
        { "pipe.png", "pipe.png is a named pipe, not a file" },
        { "pipe.pdf", "pipe.pdf is a named pipe, not a file" },
        { "sock.md", "sock.md is a socket, not a file" },
        { "big.png", "big.png is too large to preview" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension picks the loader: .png and .pdf names go to the media loader, .md and .txt
        // names to the text loader. Both must word their refusals alike.
        auto got = media::kind(c.name) ? media::load(at(c.name), c.name).error().text()
                                       : file_pane::load_file(at(c.name), c.name).error().text();
        EXPECT_EQ(got, c.text);
    }
    EXPECT_EQ(
        file_pane::load_file("/dev/zero", "/dev/zero").error().text(), "/dev/zero is a device, not a file");
    auto linked = file_pane::load_file(at("link.md"), "link.md");
    ASSERT_TRUE(linked) << linked.error().text();
    EXPECT_EQ(linked->text, "# Title\n");
    ::close(listening);
}

TEST(FilePane, FolderTextOpenTargetAndScroll)
{
    struct Case {
        std::string_view full;
        std::optional<std::string_view> home;
        std::string_view shown;
    };
    // "/home/alice" begins with the characters of "/home/al" but is another folder, so the home
    // prefix must end at a separator. A bare file name has an empty label, and a file in the root
    // keeps "/".
    Case const cases[] = {
        { "/home/al/notes/a.md", "/home/al", "~/notes" },
        { "/home/al/a.md", "/home/al", "~" },
        { "/home/alice/a.md", "/home/al", "/home/alice" },
        { "/home/al/a.md", std::nullopt, "/home/al" },
        { "a.md", "/home/al", "" },
        { "/a.md", "/home/al", "/" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(file_pane::folder_label(c.full, c.home), c.shown) << c.full;

    EXPECT_EQ(file_pane::open_target("/p/-rf"), "/p/-rf");
    // The "./" keeps a name that starts with a dash from being read as an option by the opener. An
    // absolute path starts with a slash and stays as it is.
    EXPECT_EQ(file_pane::open_target("-rf"), "./-rf");
    EXPECT_EQ(file_pane::open_target("docs/a.pdf"), "./docs/a.pdf");

    EXPECT_EQ(file_pane::first_row(40, 100), 35u) << "row 36 is the first visible";
    EXPECT_EQ(file_pane::first_row(0, 100), 0u);
    EXPECT_EQ(file_pane::first_row(3, 100), 0u);
    EXPECT_EQ(file_pane::first_row(90, 10), 9u);
    EXPECT_EQ(file_pane::first_row(5, 0), 0u);
}

TEST(FilePane, KindsAndPaths)
{
    EXPECT_TRUE(file_pane::is_markdown("README.md"));
    EXPECT_TRUE(file_pane::is_markdown("notes.MD"));
    EXPECT_TRUE(file_pane::is_markdown("a.mdx"));
    // Without a dot, "md" is a whole name and not an extension; "a." has a dot with nothing after
    // it.
    EXPECT_FALSE(file_pane::is_markdown("md"));
    EXPECT_FALSE(file_pane::is_markdown("a."));
    EXPECT_EQ(media::kind("x.JPG"), media::Kind::jpeg);
    EXPECT_EQ(media::kind("x.tif"), media::Kind::tiff);
    EXPECT_EQ(media::kind("doc.pdf"), media::Kind::pdf);
    EXPECT_FALSE(media::kind("x.rs"));

    test_support::EnvGuard env;
    env.set("HOME", "/home/al");
    EXPECT_EQ(media::resolve("/p", "~/a.txt"), "/home/al/a.txt");
    EXPECT_EQ(media::resolve("/p", "src/a.rs"), "/p/src/a.rs");
    EXPECT_EQ(media::resolve("/p", "/etc/hosts"), "/etc/hosts");
    env.set("HOME", std::nullopt);
    // With no home to put in its place, the path comes back unchanged and is not joined to the
    // folder.
    EXPECT_EQ(media::resolve("/p", "~/a.txt"), "~/a.txt");
}

}
