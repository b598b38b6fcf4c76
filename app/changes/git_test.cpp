// git against real repositories in a temporary folder: the status of a fresh, a detached and a
// non-repository folder, commit (with the identity retry), push to a bare repository beside it,
// refused pushes with git's own text, the removal of a worktree, and how git is found and started.

#include <app/changes/git.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/temp_dir.hpp>

#include <base/text.hpp>

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A test's own git setup: no system or user configuration, a fixed identity unless told otherwise.
struct Repos {
    // The order of these members matters: work and remote are built from dir, so dir must come
    // first. On destruction env goes before dir.
    test_support::TempDir dir;
    test_support::EnvGuard env;
    std::string work = (dir.path() / "work").native();
    std::string remote = (dir.path() / "remote.git").native();

    explicit Repos(bool identity = true)
    {
        env.set("GIT_CONFIG_NOSYSTEM", "1");
        // A file is written even without an identity. Pointing git at this empty file keeps it
        // from reading the user's own configuration.
        env.set("GIT_CONFIG_GLOBAL",
            dir.write("gitconfig", identity ? "[user]\n\tname = T\n\temail = t@t\n" : "").native());
        // The name and email variables would override the configured identity, and GIT_DIR or
        // GIT_WORK_TREE would send git to another repository than the test's folder.
        for (auto name : { "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL",
                 "EMAIL", "GIT_DIR", "GIT_WORK_TREE" })
            env.set(name, std::nullopt);
        fs::create_directories(work);
        // The branch is named here because the tests expect "main", whatever default git is
        // configured with.
        must(work, { "init", "-q", "-b", "main" });
    }

    // A separate void function because ASSERT_ macros return from the function they stand in,
    // which also rules them out in the constructor. A failure therefore ends must, not the test
    // that called it.
    static void must(std::string const& folder, std::vector<std::string> args)
    {
        auto done = git::git(folder, args);
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }
    void write(std::string const& name, std::string const& text)
    {
        test_support::write_file(fs::path(work) / name, text);
    }
    void bare_remote()
    {
        // git is run inside this folder, so the folder has to exist before init. Adding the remote
        // sets no upstream; the first push has to do that.
        fs::create_directories(remote);
        must(remote, { "init", "-q", "--bare", "-b", "main" });
        must(work, { "remote", "add", "origin", remote });
    }
};

// One repository is taken through its states in order: no commits, a commit without a remote, a
// first push, then a commit counted against the upstream. Each step relies on the one before.
TEST(Git, StatusOfAFreshRepositoryThenCommitThenPushToABareRemote)
{
    Repos r;
    auto fresh = git::read_status(r.work);
    ASSERT_TRUE(fresh) << "a repository without commits still has a status";
    EXPECT_EQ(fresh->branch, "main") << "taken from symbolic-ref";
    EXPECT_FALSE(fresh->dirty);
    EXPECT_EQ(fresh->ahead, 0u);
    EXPECT_FALSE(fresh->last_commit);

    r.write("a.txt", "one\n");
    EXPECT_TRUE(git::read_status(r.work)->dirty) << "an untracked file is uncommitted";

    // run reads the status after the command, so done.state already describes the new commit. The
    // 7 is an arbitrary request number that must come back unchanged.
    auto done = git::run(r.work, { git::Kind::commit, "First commit" }, 7, std::nullopt);
    // The streamed text is evaluated only when the expectation fails, which is just when error
    // holds a value.
    EXPECT_FALSE(done.error) << done.error->text();
    EXPECT_EQ(done.request, 7u);
    ASSERT_TRUE(done.state);
    EXPECT_FALSE(done.state->dirty);
    ASSERT_TRUE(done.state->last_commit);
    EXPECT_EQ(done.state->last_commit->message, "First commit");
    EXPECT_EQ(done.state->last_commit->sha.size(), 40u);
    EXPECT_EQ(done.state->ahead, 1u) << "no remote: every commit is unpushed";

    r.bare_remote();
    auto pushed = git::run(r.work, { git::Kind::push, {} }, 8, std::nullopt);
    EXPECT_FALSE(pushed.error) << pushed.error->text();
    ASSERT_TRUE(pushed.state);
    EXPECT_EQ(pushed.state->ahead, 0u);
    auto remote_head = git::git(r.remote, { "rev-parse", "main" });
    ASSERT_TRUE(remote_head);
    // rev-parse ends its output with a newline, so it is trimmed before being compared with the
    // bare id.
    EXPECT_EQ(std::string(base::text::trim(*remote_head)), pushed.state->last_commit->sha)
        << "the first push sets the upstream";

    r.write("b.txt", "two\n");
    git::run(r.work, { git::Kind::commit, "Second" }, 9, std::nullopt);
    // Two commits exist now, but the first is on the remote, so the count is 1 and not 2.
    EXPECT_EQ(git::read_status(r.work)->ahead, 1u) << "counted against the upstream";
    auto again = git::run(r.work, { git::Kind::push, {} }, 10, std::nullopt);
    EXPECT_FALSE(again.error) << again.error->text();
    EXPECT_EQ(again.state->ahead, 0u);
}

TEST(Git, RefusedPushesComeBackWithGitsText)
{
    Repos r;
    r.write("a.txt", "one\n");
    git::run(r.work, { git::Kind::commit, "one" }, 1, std::nullopt);
    r.bare_remote();
    // This push has to succeed before the hook is installed, so that the later refusal can come
    // only from the hook.
    ASSERT_FALSE(git::run(r.work, { git::Kind::push, {} }, 2, std::nullopt).error);

    // The remote refuses every update with a message of its own.
    auto hook = fs::path(r.remote) / "hooks" / "pre-receive";
    test_support::write_file(hook, "#!/bin/sh\necho 'pushes are closed today' >&2\nexit 1\n");
    // git skips a hook that is not executable, and the push would then go through.
    fs::permissions(hook, fs::perms::owner_all);
    r.write("a.txt", "two\n");
    git::run(r.work, { git::Kind::commit, "two" }, 3, std::nullopt);
    auto refused = git::run(r.work, { git::Kind::push, {} }, 4, std::nullopt);
    ASSERT_TRUE(refused.error);
    // The whole text holds git's own verdict, while the short form below picks the hook's line,
    // which git relays with "remote: " in front.
    EXPECT_NE(refused.error->text().find("pre-receive hook declined"), std::string::npos)
        << refused.error->text();
    EXPECT_EQ(refused.error->kind(), base::ErrorKind::refused);
    EXPECT_EQ(git::short_error(refused.error->text()), "remote: pushes are closed today");
    ASSERT_TRUE(refused.state) << "the status is read after a failed push too";
    EXPECT_EQ(refused.state->ahead, 1u);

    // Detached and without an upstream: refused before git is asked.
    {
        auto head = git::git(r.work, { "rev-parse", "HEAD" });
        Repos::must(r.work, { "checkout", "-q", "--detach", std::string(base::text::trim(*head)) });
        Repos::must(r.work, { "branch", "--unset-upstream", "main" });
        auto detached = git::run(r.work, { git::Kind::push, {} }, 5, std::nullopt);
        ASSERT_TRUE(detached.error);
        EXPECT_EQ(detached.error->text(), "cannot push a detached HEAD: check out a branch first");
        ASSERT_TRUE(detached.state);
        // This is the branch name that Changes::push_enabled compares with to disable the Push
        // button.
        EXPECT_EQ(detached.state->branch, "HEAD");
    }
}

TEST(Git, CommitWithoutAnIdentityIsRetriedWithTheUsersName)
{
    Repos r(false);
    r.env.set("USER", "alice");
    // useConfigOnly forbids git to guess an identity from the account and host name. The first
    // attempt then fails on every machine, and the retry is really exercised.
    Repos::must(r.work, { "config", "user.useConfigOnly", "true" });
    r.write("a.txt", "one\n");
    auto done = git::run(r.work, { git::Kind::commit, "by alice" }, 1, std::nullopt);
    EXPECT_FALSE(done.error) << done.error->text();
    auto author = git::git(r.work, { "log", "-1", "--format=%an <%ae>" });
    ASSERT_TRUE(author);
    auto who = git::fallback_identity();
    EXPECT_EQ(who.name, "alice");
    // The host part of the address depends on the machine, so the expected value is built from
    // fallback_identity, and only its "alice@" start is checked literally.
    EXPECT_EQ(std::string(base::text::trim(*author)), "alice <" + who.email + ">");
    EXPECT_TRUE(who.email.starts_with("alice@"));

    r.env.set("USER", "  ");
    EXPECT_EQ(git::fallback_identity().name, "user") << "a blank name is not used";
}

TEST(Git, FailuresAndTheirShortForm)
{
    test_support::TempDir dir;
    EXPECT_FALSE(git::read_status(dir.path().native())) << "not a repository";
    auto failed = git::git(dir.path().native(), { "status" });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().text().starts_with("fatal: not a git repository")) << failed.error().text();
    // The kind separates two failures: refused when git ran and exited with an error, not_found
    // when it could not be started in a missing folder.
    EXPECT_EQ(failed.error().kind(), base::ErrorKind::refused) << "git ran and said no";
    auto unstarted = git::git((dir.path() / "missing").native(), { "status" });
    ASSERT_FALSE(unstarted);
    // "cannot run git:" is 15 characters long; the system's reason that follows is not compared.
    EXPECT_EQ(unstarted.error().text().substr(0, 15), "cannot run git:");
    EXPECT_EQ(unstarted.error().kind(), base::ErrorKind::not_found) << "its folder is not there";

    struct Case {
        std::string_view text, shown;
    };
    // The first line that is not blank is shown, without a leading "fatal: " or "error: " and
    // without a carriage return. The prefix is matched by case, so "Fatal: kept" stays whole, and
    // a text of only blanks comes back unchanged instead of empty.
    Case const cases[] = {
        { "\n  \nfatal: the message\nmore", "the message" },
        { "error: one\r\ntwo", "one" },
        { "Fatal: kept", "Fatal: kept" },
        { "   ", "   " },
        { "plain", "plain" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(git::short_error(c.text), c.shown) << c.text;
}

TEST(Git, AFileNamedGitInTheFolderNeverRuns)
{
    Repos r;
    auto planted = fs::path(r.work) / "git";
    test_support::write_file(planted, "#!/bin/sh\necho planted\n");
    // The planted file must be executable, or a search of PATH would pass over it and the test
    // would prove nothing.
    fs::permissions(planted, fs::perms::owner_all);
    // The empty entry before the first colon stands for the current directory, so a plain search
    // from within the work folder would find the planted file first. It would print "planted"
    // instead of git's version.
    r.env.set("PATH", ":/usr/bin:/bin");
    auto ran = git::git(r.work, { "--version" });
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_TRUE(ran->starts_with("git version")) << *ran;
}

// From a process with a terminal of its own: what git starts cannot open it, so no prompt waits.
TEST(Git, RunsWithoutAControllingTerminal)
{
    // The repository is made before the fork so that both processes see it. The child leaves by
    // _exit on every path, so its copy of r is never destroyed and no exit handlers run there.
    Repos r;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // setsid starts a session that has no controlling terminal yet. It succeeds because a freshly
    // forked child does not lead a process group.
    if (child == 0) {
        ::setsid();
        // O_NOCTTY keeps the master side from becoming the controlling terminal. The other side is
        // opened without it below, and opening /dev/tty then confirms that the child really has a
        // terminal to hide from git.
        int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            ::_exit(3);
        // The session's first terminal opened becomes its controlling one.
        if (::open(::ptsname(master), O_RDWR) < 0 || ::open("/dev/tty", O_RDWR) < 0)
            ::_exit(3);
        // An alias starting with "!" is run by a shell, which here tries to open /dev/tty and
        // prints "tty" or "none". The redirection of its error output hides the shell's complaint
        // when that fails.
        auto ran = git::git(
            r.work, { "-c", "alias.tty=!{ true </dev/tty; } 2>/dev/null && echo tty || echo none", "tty" });
        ::_exit(!ran ? 2 : *ran == "none\n" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child killed by a signal must
    // fail here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: git's child opened the terminal; 2: git failed; 3: no pty";
}

TEST(Git, WorktreeRemovalRemovesTheFolderAndAMergedBranch)
{
    Repos r;
    r.write("a.txt", "one\n");
    git::run(r.work, { git::Kind::commit, "one" }, 1, std::nullopt);
    // The worktree lies beside the work folder, not inside it, so it does not show up there as an
    // untracked file.
    auto tree = (r.dir.path() / "tree").native();
    Repos::must(r.work, { "worktree", "add", "-q", "-b", "side", tree });
    test_support::write_file(fs::path(tree) / "scratch.txt", "unsaved\n");
    // An error is what comes back, so false means success. The branch "side" starts at the current
    // commit and gains none, so it counts as merged.
    EXPECT_FALSE(remove_worktree_dir({ r.work, tree, "side" })) << "uncommitted files do not stop it";
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(git::git(r.work, { "rev-parse", "-q", "--verify", "side" })) << "the merged branch is gone";

    auto other = (r.dir.path() / "other").native();
    // Here "ahead" is just a branch name. The commit made on it below exists on no other branch,
    // so deleting the branch would lose it.
    Repos::must(r.work, { "worktree", "add", "-q", "-b", "ahead", other });
    test_support::write_file(fs::path(other) / "new.txt", "x\n");
    Repos::must(other, { "add", "-A" });
    Repos::must(other, { "commit", "-q", "-m", "unmerged" });
    EXPECT_FALSE(remove_worktree_dir({ r.work, other, "ahead" }))
        << "an unmerged branch stays, and that is no failure";
    EXPECT_TRUE(git::git(r.work, { "rev-parse", "-q", "--verify", "ahead" }));

    // This folder was never added as a worktree, and the branch name is empty; the removal has to
    // report an error with a text.
    auto error = remove_worktree_dir({ r.work, (r.dir.path() / "never").native(), "" });
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->text().empty());
}

}
