#include <app/update/install.hpp>
#include <app/update/testing.hpp>

#include <tests/support/child.hpp>
#include <tests/support/desktop.hpp>
#include <tests/support/env_guard.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace install = update::install;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

void make_executable(fs::path const& path, std::string_view script)
{
    write_file(path, script);
    ::chmod(path.c_str(), 0755);
}

// Every file below a folder with its bytes, for telling a whole folder from a broken one.
std::map<std::string, std::string> listing(fs::path const& folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    // A missing or unreadable folder sets `ec` and yields an empty or shortened map instead of
    // throwing, so two missing folders compare equal. Anything that is not a regular file is
    // recorded as "/", which makes an empty folder count in the comparison too.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out[fs::relative(it->path(), folder).string()] = it->is_regular_file() ? read_file(it->path()) : "/";
    return out;
}

// A made-up application folder: its executable and the "cli" folder beside it.
fs::path fake_app(fs::path const& folder, std::string_view marker_text, fs::path const& marker)
{
    // Running this executable overwrites the marker with `marker_text`: after a relaunch, "new" in
    // the marker means the swapped-in version ran. The path stands in single quotes, so it must
    // not contain one itself.
    make_executable(folder / "velquin-desktop",
        "#!/bin/sh\necho " + std::string(marker_text) + " > '" + marker.string() + "'\n");
    // The "cli" entry is what makes a folder count as a copy of this app; without it detection and
    // staging both refuse.
    write_file(folder / "cli" / "engine", "engine");
    return folder;
}

// The process must be a child of this one that nobody has reaped yet. A signal arriving during the
// wait only restarts it; on any other failure the status stays 0, which reads as a clean exit.
int wait_status(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

}

TEST(UpdateInstall, DetectsHowThisCopyWasInstalled)
{
    TempDir tmp;
    install::Places places { tmp.path() / "opt" / "velquin", tmp.path() / "dpkg" / "velquin-desktop.list" };
    auto packaged_exe = write_file(places.packaged_dir / "velquin-desktop", "x");
    auto folder_exe = write_file(tmp.path() / "apps" / "velquin" / "velquin-desktop", "x");
    // Here "cli" is an empty file and not a folder, yet the copy is still expected to be a folder
    // copy: its presence beside the executable is enough.
    write_file(tmp.path() / "apps" / "velquin" / "cli", "");
    auto bare_exe = write_file(tmp.path() / "bin" / "velquin-desktop", "x");
    // Detection reports resolved paths, so the expected ones are resolved as well; otherwise a
    // link in the temporary folder's path would make them differ.
    auto canonical = [](fs::path const& p) { return fs::canonical(p); };

    using I = install::Install;
    // Without the package manager's list, /opt/velquin with a "cli" beside is a folder copy.
    write_file(places.packaged_dir / "cli" / "engine", "");
    EXPECT_EQ(I::detect_at(packaged_exe, places),
        I(install::Folder { canonical(places.packaged_dir), canonical(packaged_exe) }));
    // The list is created only now, since the check above needs it absent. An empty one is enough:
    // its existence turns the same executable from a folder copy into a packaged one.
    write_file(places.package_list, "");
    EXPECT_EQ(I::detect_at(packaged_exe, places), I(install::Packaged { canonical(packaged_exe) }));
    // The package list now exists, but this executable lies outside the packaged folder, so it
    // remains a folder copy.
    EXPECT_EQ(I::detect_at(folder_exe, places),
        I(install::Folder { canonical(folder_exe.parent_path()), canonical(folder_exe) }));
    EXPECT_EQ(I::detect_at(bare_exe, places),
        I(install::NotUpdatable { "This build isn't a packaged copy, so it can't update itself." }));
    // When the system could not report the path, its own message is carried into the reason; a
    // path that was reported but does not exist, as in the next check, gives the sentence without
    // a detail.
    EXPECT_EQ(
        I::detect_at(std::unexpected(base::Error(base::ErrorKind::not_found, {}, "no such process")), places),
        I(install::NotUpdatable { "Cannot tell where this app is: no such process" }));
    EXPECT_EQ(I::detect_at(fs::path("velquin-desktop-nowhere"), places),
        I(install::NotUpdatable { "Cannot tell where this app is" }));
    // The test program itself lies neither in a packaged folder nor beside a "cli", so the real
    // detection must turn it down.
    EXPECT_TRUE(std::holds_alternative<install::NotUpdatable>(I::detect()));
}

TEST(UpdateInstall, NamesTheCacheAndTheLocalFiles)
{
    struct Case {
        std::string_view name, local;
    };
    // Characters are filtered, not split at slashes: "../../x.deb" loses its slashes to become
    // "....x.deb", then its leading dots, leaving "x.deb", while "a b/c\d.deb" closes up to
    // "abcd.deb". The accented letters are bytes outside ASCII, so nothing remains of them and the
    // fallback name is used.
    Case const cases[] = {
        { "velquin-0.2.0-x64.tar.gz", "velquin-0.2.0-x64.tar.gz" },
        { "../../x.deb", "x.deb" },
        { "a b/c\\d.deb", "abcd.deb" },
        { "...", "update.bin" },
        { "\xc3\xa9\xc3\xa8", "update.bin" },
        { "", "update.bin" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(install::file_name(c.name), c.local);
    }

    test_support::EnvGuard env;
    env.set("XDG_CACHE_HOME", "/c");
    env.set("HOME", "/h");
    EXPECT_EQ(install::cache_dir(), fs::path("/c/velquin-desktop/updates"));
    // An empty variable counts as unset, so the path falls back to the home folder.
    env.set("XDG_CACHE_HOME", "");
    EXPECT_EQ(install::cache_dir(), fs::path("/h/.cache/velquin-desktop/updates"));
    // XDG_CACHE_HOME is still empty from the step above, so now neither variable gives a place and
    // there is no cache at all.
    env.set("HOME", std::nullopt);
    EXPECT_EQ(install::cache_dir(), std::nullopt);

    // The three folders share the application folder's parent, which lets the swap work by
    // renaming within one directory. The leading dot and the suffix keep them apart from the
    // application's own name.
    auto s = install::siblings("/apps/velquin");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->staging, fs::path("/apps/.velquin.update"));
    EXPECT_EQ(s->old, fs::path("/apps/.velquin.old"));
    EXPECT_EQ(s->unpack, fs::path("/apps/.velquin.unpack"));
    // Siblings need both a parent and a real last name: the root has no name, a bare relative name
    // has no parent, and ".." names no folder of its own.
    EXPECT_FALSE(install::siblings("/").has_value());
    EXPECT_FALSE(install::siblings("velquin").has_value());
    EXPECT_FALSE(install::siblings("/apps/..").has_value());
}

TEST(UpdateInstall, RunsProgramsAndRemovesPaths)
{
    TempDir tmp;
    auto out = install::run("sh", { "-c", "printf 'hi'; echo ignored >&2" });
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "hi");
    // Standard error becomes the detail after the colon, with its surrounding blanks trimmed. When
    // the program wrote nothing there, as in the next check, the colon goes too.
    EXPECT_EQ(install::run("sh", { "-c", "echo '  broken archive ' >&2; exit 2" }).error().text(),
        "sh failed (exit status: 2): broken archive");
    EXPECT_EQ(install::run("sh", { "-c", "exit 3" }).error().text(), "sh failed (exit status: 3)");
    // `$$` is the shell's own process id, so the shell dies by the signal instead of exiting with
    // a status.
    EXPECT_EQ(install::run("sh", { "-c", "kill -9 $$" }).error().text(), "sh failed (signal: 9 (SIGKILL))");
    EXPECT_TRUE(install::run("no-such-program-qvx", {})
                    .error()
                    .text()
                    .starts_with("Cannot run no-such-program-qvx: "));

    EXPECT_TRUE(install::remove_all(tmp.path() / "missing").has_value());
    write_file(tmp.path() / "kept" / "file", "x");
    fs::create_directory_symlink(tmp.path() / "kept", tmp.path() / "link");
    EXPECT_TRUE(install::remove_all(tmp.path() / "link").has_value());
    // `symlink_status` looks at the link itself; a plain `exists` would follow it and answer for
    // the folder behind it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "link")));
    EXPECT_EQ(read_file(tmp.path() / "kept" / "file"), "x");
    EXPECT_TRUE(install::remove_all(tmp.path() / "kept").has_value());
    EXPECT_FALSE(fs::exists(tmp.path() / "kept"));
}

TEST(UpdateInstall, InstallsADebThroughThePrivilegeToolOrHandsItOn)
{
    TempDir tmp;
    auto record = tmp.path() / "args";
    auto opened = tmp.path() / "opened";
    auto package = write_file(tmp.path() / "v.deb", "deb");
    // The desktop's opener, found through PATH.
    make_executable(tmp.path() / "bin" / "xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened.string() + "'\n");
    test_support::EnvGuard env;
    env.set("PATH", (tmp.path() / "bin").string() + ":/usr/bin:/bin");

    // Builds a privilege tool that writes each argument on a line of its own and exits with
    // `code`, so the test sees the exact command without needing privileges. Each call overwrites
    // the previous script.
    auto tools_exiting = [&](int code) {
        make_executable(tmp.path() / "pkexec",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\nexit " + std::to_string(code)
                + "\n");
        install::DebTools tools;
        // The first path does not exist, so these cases also show that the list is searched until
        // a tool is found.
        tools.privilege = { tmp.path() / "missing-pkexec", tmp.path() / "pkexec" };
        return tools;
    };
    auto exe = fs::path("/opt/velquin/velquin-desktop");

    auto ok = install::linux_::install_deb(exe, package, tools_exiting(0));
    ASSERT_TRUE(ok.has_value()) << ok.error().text();
    EXPECT_EQ(*ok, install::Prepared(install::Relaunch { exe }));
    // The variable travels as an argument to env because pkexec starts its program with a minimal
    // environment, where one set by the caller would be lost.
    EXPECT_EQ(read_file(record),
        "/usr/bin/env\nDEBIAN_FRONTEND=noninteractive\n/usr/bin/apt-get\ninstall\n-y\n" + package.string()
            + "\n");

    struct Case {
        int code;
        std::string error;
        bool opens;
    };
    // The exit code decides the outcome: 126 is taken as the user declining, 127 as the tool being
    // unable to do the job, which hands the package to the desktop's opener, and another code such
    // as 1 as a failed installation. Handing on is still an error for the caller, since nothing
    // has been installed yet.
    Case const cases[] = {
        { 126, "Updating was cancelled", false },
        { 1, "Installing the update failed (exit status: 1); the package is in " + package.string(), false },
        { 127, "The update was opened in your software installer; install it there", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        // Clears the opener's record, so a file found later can only come from this case.
        fs::remove(opened);
        auto got = install::linux_::install_deb(exe, package, tools_exiting(c.code));
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().text(), c.error);
        if (c.opens) {
            // The opener is not waited for; it is done once its file is there.
            for (int i = 0; i < 1000 && read_file(opened).empty(); ++i)
                ::usleep(10'000);
            EXPECT_EQ(read_file(opened), package.string() + "\n");
        }
    }

    // With neither a privilege tool nor an opener, the last resort is to tell the user where the
    // package lies.
    install::DebTools none;
    none.privilege = { tmp.path() / "missing-pkexec" };
    none.opener = "no-such-opener-qvx";
    EXPECT_EQ(install::linux_::install_deb(exe, package, none).error().text(),
        "Install the update by hand: " + package.string());
}

TEST(UpdateInstall, StagesAnArchiveOfThisAppBesideIt)
{
    TempDir tmp;
    auto marker = tmp.path() / "marker";
    auto app = fake_app(tmp.path() / "apps" / "velquin", "old", marker);
    auto exe = app / "velquin-desktop";
    // Packs what `src` contains and not `src` itself, so whatever `fill` creates there becomes the
    // top level of the archive.
    auto pack = [&](std::string const& name, auto&& fill) {
        auto src = tmp.path() / ("src-" + name);
        fill(src);
        auto archive = tmp.path() / (name + ".tar.gz");
        EXPECT_TRUE(install::run("tar", { "-czf", archive.string(), "-C", src.string(), "." }).has_value());
        return archive;
    };
    // The top folder is called "velquin-0.2.0" while the application's is "velquin": staging must
    // accept the archive whatever the folder inside it is called.
    auto good = pack("good", [&](fs::path const& src) { fake_app(src / "velquin-0.2.0", "new", marker); });
    auto files_only = pack("files", [&](fs::path const& src) { write_file(src / "velquin-desktop", "x"); });
    auto no_cli
        = pack("nocli", [&](fs::path const& src) { write_file(src / "velquin" / "velquin-desktop", "x"); });
    auto broken = write_file(tmp.path() / "broken.tar.gz", "not gzip");
    auto places = *install::siblings(app);

    // A staging folder left by an earlier attempt is replaced.
    write_file(places.staging / "stale", "x");
    auto staged = install::linux_::prepare_folder(app, exe, good);
    ASSERT_TRUE(staged.has_value()) << staged.error().text();
    EXPECT_EQ(
        *staged, install::Prepared(install::Swap { app, places.staging, places.old, { exe.string() } }));
    // Staging must hold the contents of the archive's top folder directly, without that folder
    // around them, since it is going to take the application's place as it is. Equal listings also
    // prove that the stale file is gone.
    EXPECT_EQ(listing(places.staging), listing(tmp.path() / "src-good" / "velquin-0.2.0"));
    EXPECT_FALSE(fs::exists(places.unpack));

    struct Case {
        fs::path archive;
        std::string error; // a prefix
    };
    // The first two unpack well but fail the look inside: one has only a file at the top, the
    // other an executable without "cli". The third fails in tar, whose own words follow the
    // status, hence the comparison by prefix.
    Case const cases[] = {
        { files_only, "The update holds no folder" },
        { no_cli, "The update is not this app" },
        { broken, "tar failed (exit status: 2): " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.archive.string());
        auto got = install::linux_::prepare_folder(app, exe, c.archive);
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().text().starts_with(c.error)) << got.error().text();
        EXPECT_FALSE(fs::exists(places.unpack));
        // The first case starts with the good staging folder still in place, so this also shows
        // that a failed attempt leaves no earlier staging behind to be swapped in.
        EXPECT_FALSE(fs::exists(places.staging));
    }
    EXPECT_EQ(
        install::linux_::prepare_folder("/", exe, good).error().text(), "Cannot tell where this app is");
}

// The installer killed at every step of the swap: the application folder is the old one or the
// new one, whole, and the next start clears what is left beside it.
TEST(UpdateInstall, ASwapKilledAtAnyStepLeavesOneWholeVersion)
{
    for (int step = 0; step <= 3; ++step) {
        SCOPED_TRACE(step);
        TempDir tmp;
        auto marker = tmp.path() / "marker";
        auto app = fake_app(tmp.path() / "apps" / "velquin", "old", marker);
        auto places = *install::siblings(app);
        fake_app(places.staging, "new", marker);
        // A non-empty folder cannot be replaced by a rename, so a leftover at the old path would
        // block the move aside unless the swap deals with it.
        write_file(places.old / "leftover", "from an earlier update");
        auto old_files = listing(app);
        auto new_files = listing(places.staging);
        // Were the two versions alike, the comparisons below would pass whichever one was in
        // place.
        ASSERT_NE(old_files, new_files);
        install::Swap swap { app, places.staging, places.old, { (app / "velquin-desktop").string() } };

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)install::finish(swap, ::getpid(), [step](int at) {
                // SIGKILL cannot be caught, so no destructor or error path tidies up: the disk
                // stays exactly as it was when this step was announced.
                if (at == step)
                    ::raise(SIGKILL);
            });
            ::_exit(0);
        }
        int status = wait_status(child);
        // Proves that the step was really reached; a swap that had failed early would have ended
        // the child with a normal exit instead.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The changeover lies between steps 1 and 2: a kill at 0 or 1 must leave the old files,
        // one at 2 or 3 the new ones.
        EXPECT_EQ(listing(app), step < 2 ? old_files : new_files);

        install::clean_up(install::Folder { app, app / "velquin-desktop" }, "0.1.3");
        EXPECT_FALSE(fs::exists(places.staging));
        EXPECT_FALSE(fs::exists(places.old));
        EXPECT_EQ(listing(app), step < 2 ? old_files : new_files);
    }
}

TEST(UpdateInstall, FinishingSwapsAndTheHelperStartsTheNewVersionOnceTheAppEnds)
{
    TempDir tmp;
    auto marker = tmp.path() / "marker";
    auto app = fake_app(tmp.path() / "apps" / "velquin", "old", marker);
    auto places = *install::siblings(app);
    install::Swap swap { app, places.staging, places.old, { (app / "velquin-desktop").string() } };

    // Nothing has been staged yet. The swap must notice that before it touches the application
    // folder, or the user would be left without either version.
    EXPECT_EQ(install::finish(swap, ::getpid()).error().text(),
        "The new version is missing (" + places.staging.string() + ")");
    EXPECT_EQ(read_file(app / "velquin-desktop").find("old") != std::string::npos, true);

    fake_app(places.staging, "new", marker);
    // A sleeping process plays the running application, so the test decides when it ends.
    auto running = std::make_unique<test_support::Child>("/bin/sleep", std::vector<std::string> { "300" });
    auto helper = install::finish(swap, running->pid());
    ASSERT_TRUE(helper.has_value()) << helper.error().text();
    ASSERT_GT(*helper, 0);
    // Leading a group of its own, the helper is not hit by a signal sent to the group of the
    // application it has to outlive.
    EXPECT_EQ(::getpgid(*helper), *helper);
    // The helper waits while the application runs.
    ::usleep(300'000);
    EXPECT_EQ(read_file(marker), "");
    running.reset(); // the application ends (killed and reaped)
    // The helper is a direct child of the process that called `finish`, which is why its id can be
    // waited for here.
    int status = wait_status(*helper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(marker), "new\n");
    EXPECT_FALSE(fs::exists(places.old));
    EXPECT_FALSE(fs::exists(places.staging));
}

// A folder that cannot be moved aside is named in the refusal and nothing moves; once it can be,
// the same swap goes through.
TEST(UpdateInstall, AnAppFolderThatCannotMoveAsideIsNamedAndNothingMoves)
{
    TempDir tmp;
    auto marker = tmp.path() / "marker";
    auto parent = tmp.path() / "apps";
    auto app = fake_app(parent / "velquin", "old", marker);
    auto places = *install::siblings(app);
    fake_app(places.staging, "new", marker);
    auto old_files = listing(app);
    auto new_files = listing(places.staging);
    install::Swap swap { app, places.staging, places.old, { "/bin/true" } };

    // Renaming a folder needs write permission on its parent, not on the folder itself, so the
    // parent is what gets locked.
    ASSERT_EQ(::chmod(parent.c_str(), 0555), 0);
    {
        // Mode bits do not hold root back, so the refusal is provoked under this guard; its block
        // ends before the mode is restored.
        update_testing::PermissionsChecked as_user;
        auto refused = install::finish(swap, ::getpid());
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text(),
            "Cannot move " + app.string() + " aside: Permission denied (os error 13)");
    }
    ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
    EXPECT_EQ(listing(app), old_files);
    EXPECT_EQ(listing(places.staging), new_files);

    // The helper is told to wait for the test process itself, which outlives it here, so it would
    // keep waiting. It is therefore killed by the negative id, which reaches its whole group, and
    // then reaped.
    auto helper = install::finish(swap, ::getpid());
    ASSERT_TRUE(helper.has_value()) << helper.error().text();
    EXPECT_EQ(listing(app), new_files);
    ::kill(-*helper, SIGKILL);
    (void)wait_status(*helper);
}

// An application that does not end: the helper gives up and says so, leaves the old folder, and
// never starts a second copy beside it.
TEST(UpdateInstall, TheHelperGivesUpOnAnAppThatDoesNotEndAndStartsNothing)
{
    TempDir tmp;
    auto marker = tmp.path() / "marker";
    auto app = fake_app(tmp.path() / "apps" / "velquin", "new", marker);
    auto old = tmp.path() / "apps" / ".velquin.old";
    write_file(old / "velquin-desktop", "the running version");
    test_support::Child running("/bin/sleep", std::vector<std::string> { "300" });

    // Capturing must begin before the helper starts, because the helper inherits standard error as
    // it is at that moment.
    testing::internal::CaptureStderr();
    // Five checks 0.2 s apart make it give up after about one second instead of the default 300.
    auto helper = install::relaunch_after(running.pid(), old, { (app / "velquin-desktop").string() }, 5);
    ASSERT_TRUE(helper.has_value()) << helper.error().text();
    int status = wait_status(*helper);
    auto told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(told,
        "update: process " + std::to_string(running.pid())
            + " has not ended; the new version starts at the next launch\n");
    EXPECT_EQ(read_file(marker), "") << "a second copy started";
    EXPECT_TRUE(fs::exists(old / "velquin-desktop"));
    // Signal 0 delivers nothing and only asks whether the process exists: giving up must not end
    // the application.
    EXPECT_EQ(::kill(running.pid(), 0), 0);
}

TEST(UpdateInstall, CleansOldDownloadsAtStart)
{
    TempDir tmp;
    test_support::EnvGuard env;
    env.set("XDG_CACHE_HOME", tmp.path().string());
    auto cache = *install::cache_dir();
    for (auto name : { "0.1.2", "0.1.3", "v0.1.1", "0.1.4", "0.1.3.1", "notes" })
        write_file(cache / name / "file", "x");
    // Even a copy that cannot update itself has its old downloads cleared; only the folders beside
    // the application depend on the kind of install.
    install::clean_up(install::NotUpdatable { "n" }, "0.1.3");
    std::vector<std::string> left;
    for (auto const& e : fs::directory_iterator(cache))
        left.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "0.1.3.1", "0.1.4", "notes" }));
}

// An update killed while tar unpacks it: tar, in a group of its own, dies with it, and the next
// start's clean-up removes what it had unpacked. The archive reaches tar through a pipe the test
// holds open with half of it written, so tar is still at work when the kill comes.
TEST(UpdateInstall, AnUnpackingKilledWithTheAppEndsAndTheNextStartClearsIt)
{
    TempDir tmp;
    auto marker = tmp.path() / "marker";
    auto app = fake_app(tmp.path() / "apps" / "velquin", "old", marker);
    auto exe = app / "velquin-desktop";
    auto before = listing(app);
    auto places = *install::siblings(app);
    auto src = tmp.path() / "src";
    fake_app(src / "velquin-0.2.0", "new", marker);
    std::string noise;
    // Takes the top byte of a simple generator's state until there is 1 MiB: from 1 the state
    // becomes 1103527590, whose top byte is 65. Such bytes hardly compress, so the archive stays
    // about as large, and the data is the same on every run.
    for (std::uint32_t x = 1; noise.size() < (1u << 20);)
        noise.push_back(char((x = x * 1103515245u + 12345u) >> 24));
    write_file(src / "velquin-0.2.0" / "cli" / "engine-data", noise);
    auto archive = tmp.path() / "good.tar.gz";
    ASSERT_TRUE(install::run("tar", { "-czf", archive.string(), "-C", src.string(), "." }).has_value());
    auto bytes = read_file(archive);
    auto fifo = tmp.path() / "update.tar.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)install::linux_::prepare_folder(app, exe, fifo);
        ::_exit(0);
    }
    // Opening blocks until tar opens the other end.
    int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // Half the archive is far more than a pipe holds by default, so this write returns only after
    // tar has read a good part of it. With the writing end still open, tar then waits for the
    // rest.
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size() / 2), ssize_t(bytes.size() / 2));
    std::optional<test_support::ProcStat> tar;
    ASSERT_TRUE(test_support::until([&] {
        // Looks for a direct child of the killed-to-be process named tar, since other tar
        // processes may be running on the machine.
        for (auto const& p : test_support::processes())
            if (p.ppid == child
                && test_support::proc_file("/proc/" + std::to_string(p.pid) + "/comm") == "tar\n")
                tar = p;
        return tar.has_value();
    }));
    EXPECT_EQ(tar->pgrp, tar->pid) << "tar leads a group of its own";

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    (void)wait_status(child);
    // The pipe stays open until this wait is over; closing it sooner would end tar through a
    // cut-off archive and prove nothing. A zombie counts as ended, because its new parent may not
    // have reaped it yet.
    bool ended = test_support::until([&] {
        auto now = test_support::proc_stat(tar->pid);
        return !now || now->state == 'Z';
    });
    ::close(writer);
    // Keeps a surviving tar from running on after the test has failed.
    if (!ended)
        ::kill(tar->pid, SIGKILL);
    EXPECT_TRUE(ended) << "tar outlived the app that started it";
    EXPECT_TRUE(fs::exists(places.unpack)) << "the kill left the unpacking folder";

    install::clean_up(install::Folder { app, exe }, "0.1.3");
    EXPECT_FALSE(fs::exists(places.unpack));
    EXPECT_FALSE(fs::exists(places.staging));
    EXPECT_EQ(listing(app), before);
}
