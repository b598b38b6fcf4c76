/*
 * Runs git as a child process and turns its output and exit status into values: output text,
 * errors, or the state of a folder. Requests enter through run, which carries out a commit or
 * push, if one was asked for, and then reads the status again. Those steps go through git(), which
 * switches git's terminal prompt off and makes a failed run an error holding git's own text.
 * Removing a worktree uses the lower layer, run_git, directly and keeps the inherited prompt
 * setting. No state is kept between calls, and each one waits for git to finish.
 */
#include <app/changes/git.hpp>

#include <base/program.hpp>
#include <base/spawn.hpp>
#include <base/text.hpp>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

extern char** environ;

namespace git {

namespace {

    // There are three outcomes: spawn_error set means git never ran and the texts are empty;
    // otherwise ok tells a zero exit from a failed run. Callers look at spawn_error first, since
    // ok is false in both bad cases.
    struct Ran {
        int spawn_error = 0; // errno of a program that did not start
        bool ok = false;
        std::string out;
        std::string err;
    };

    enum class Prompt : std::uint8_t { inherited, off };

    // This process's environment, with git's terminal prompt turned off where asked.
    std::vector<std::string> environment(Prompt prompt)
    {
        std::vector<std::string> out;
        // An inherited GIT_TERMINAL_PROMPT is left out before the new one is added, so the child
        // never sees two entries with that name.
        for (char** e = environ; e && *e; ++e)
            if (prompt == Prompt::inherited || !std::string_view(*e).starts_with("GIT_TERMINAL_PROMPT="))
                out.emplace_back(*e);
        if (prompt == Prompt::off)
            out.emplace_back("GIT_TERMINAL_PROMPT=0");
        return out;
    }

    // git from an argument vector: never a shell, descriptors close-on-exec, standard input empty.
    // It runs in a session of its own, without a controlling terminal, so that nothing it starts
    // (ssh asking for a passphrase) can wait on the terminal the application was started from.
    Ran run_git(std::string const* folder, std::vector<std::string> args, Prompt prompt)
    {
        Ran ran;
        // Looked up here, not by the child: its relative PATH entries would name the folder it
        // starts in, and a file called git there.
        auto program = base::on_path("git");
        if (!program) {
            ran.spawn_error = ENOENT;
            return ran;
        }
        // The program receives its own name as argument zero; the caller's arguments start after
        // it.
        args.insert(args.begin(), "git");
        base::SpawnOptions options { .own_session = true, .environment = environment(prompt) };
        if (folder)
            options.folder = *folder;
        auto finished = base::run_captured(program->string(), args, std::move(options));
        if (!finished) {
            ran.spawn_error = finished.error();
            return ran;
        }
        int status = finished->status;
        ran.out = std::move(finished->out);
        ran.err = std::move(finished->err);
        // A git ended by a signal has no exit code, so it counts as failed too.
        ran.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return ran;
    }

    std::string trimmed(base::Expected<std::string> const& r)
    {
        // A failed call becomes empty text. The callers below build on that: an empty count, for
        // example, ends up as 0.
        return r ? std::string(base::text::trim(*r)) : std::string();
    }

    // An unsigned decimal count with an optional leading "+"; none for anything else.
    std::optional<std::uint64_t> count(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty())
            return std::nullopt;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Digits must reach the end of the text, so "12a" gives none, and so does a number too
        // large for 64 bits. "+5" gives 5, a lone "+" none.
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    std::optional<std::string> env(char const* name)
    {
        if (char const* v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    }

    bool asks_for_identity(std::string_view error)
    {
        return error.find("Please tell me who you are") != std::string_view::npos
            || error.find("unable to auto-detect email address") != std::string_view::npos
            || error.find("empty ident name") != std::string_view::npos;
    }

    std::optional<base::Error> commit(std::string const& folder, std::string const& message)
    {
        // Stages everything in the folder, new and deleted files included, not just what was
        // staged before.
        if (auto added = git(folder, { "add", "-A" }); !added)
            return added.error();
        auto made = git(folder, { "commit", "-m", message });
        if (made)
            return std::nullopt;
        // git's own words: it has no code for a missing identity.
        if (!made.error().is(base::ErrorKind::refused) || !asks_for_identity(made.error().cause()))
            return made.error();
        // The files are staged by now, so only the commit is repeated. The "-c" settings hold for
        // this one run and leave git's configuration as it was. Other refusals, such as having
        // nothing to commit, were returned above without a second try.
        auto who = fallback_identity();
        auto again = git(folder,
            { "-c", "user.name=" + who.name, "-c", "user.email=" + who.email, "commit", "-m", message });
        if (again)
            return std::nullopt;
        return again.error();
    }

    std::optional<base::Error> push(std::string const& folder)
    {
        // "@{u}" resolves only when the branch has an upstream; then a plain push knows its
        // target.
        if (git(folder, { "rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}" })) {
            auto pushed = git(folder, { "push" });
            return pushed ? std::nullopt : std::optional(pushed.error());
        }
        auto head = git(folder, { "rev-parse", "--abbrev-ref", "HEAD" });
        if (!head)
            return head.error();
        auto branch = trimmed(head);
        // git answers with the word "HEAD" itself when no branch is checked out, and there would
        // be no branch name to push.
        if (branch == "HEAD")
            return base::Error(
                base::ErrorKind::other, "cannot push a detached HEAD", "check out a branch first");
        // "-u" records origin's branch as the upstream, so the next push takes the short way
        // above.
        auto pushed = git(folder, { "push", "-u", "origin", branch });
        return pushed ? std::nullopt : std::optional(pushed.error());
    }

}

base::Expected<std::string> git(std::string const& folder, std::vector<std::string> args)
{
    // The arguments are copied, not moved, because the last error message still names the first
    // one.
    auto ran = run_git(&folder, args, Prompt::off);
    if (ran.spawn_error)
        return std::unexpected(base::Error::from_errno("cannot run git", ran.spawn_error));
    if (ran.ok)
        return base::text::lossy_utf8(ran.out);
    // Standard error comes first, but git reports some refusals, such as a commit with nothing to
    // commit, on standard output. The first text that isn't blank becomes the error's cause, which
    // commit searches for a missing identity.
    for (auto const* text : { &ran.err, &ran.out }) {
        auto shown = std::string(base::text::trim(base::text::lossy_utf8(*text)));
        if (!shown.empty())
            return std::unexpected(base::Error(base::ErrorKind::refused, {}, std::move(shown)));
    }
    return std::unexpected(base::Error(
        base::ErrorKind::refused, {}, "git " + (args.empty() ? std::string() : args[0]) + " failed"));
}

std::string short_error(std::string_view text)
{
    // Stands when every line is blank, so such text comes back as it was.
    std::string_view line = text;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find('\n', start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.ends_with('\r'))
            piece.remove_suffix(1);
        if (!base::text::trim(piece).empty()) {
            line = base::text::trim(piece);
            break;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // At most one lead is removed: "fatal: error: x" becomes "error: x".
    for (std::string_view lead : { "fatal: ", "error: " })
        if (line.starts_with(lead)) {
            line.remove_prefix(lead.size());
            break;
        }
    return std::string(line);
}

Identity fallback_identity()
{
    std::string name;
    if (auto user = env("USER"))
        name = *user;
    else if (auto username = env("USERNAME"))
        name = *username;
    // A USER that is set but blank also ends here, as USERNAME is read only when USER isn't set at
    // all.
    if (base::text::trim(name).empty())
        name = "user";
    std::string host;
    if (std::ifstream file("/etc/hostname"); file) {
        std::stringstream s;
        s << file.rdbuf();
        host = std::string(base::text::trim(s.str()));
    } else if (auto computer = env("COMPUTERNAME")) {
        host = std::string(base::text::trim(*computer));
    }
    if (host.empty())
        host = "localhost";
    return { name, name + "@" + host };
}

std::optional<GitState> read_status(std::string const& folder)
{
    GitState state;
    auto head = git(folder, { "rev-parse", "--abbrev-ref", "HEAD" });
    // In a repository without commits HEAD can't be resolved, but it still names a branch, which
    // symbolic-ref reads. If both fail, the folder is taken to be no repository.
    if (!head)
        head = git(folder, { "symbolic-ref", "--short", "HEAD" });
    if (!head)
        return std::nullopt;
    state.branch = trimmed(head);
    auto status = git(folder, { "status", "--porcelain" });
    if (!status)
        return std::nullopt;
    // The porcelain form prints a line for each changed or untracked path and nothing for a clean
    // tree.
    state.dirty = !trimmed(status).empty();
    auto ahead = git(folder, { "rev-list", "--count", "@{u}..HEAD" });
    // Without an upstream, the commits that no remote branch contains are counted instead. If that
    // fails as well, the count is 0.
    if (!ahead)
        ahead = git(folder, { "rev-list", "--count", "HEAD", "--not", "--remotes" });
    state.ahead = count(trimmed(ahead)).value_or(0);
    // A NUL separates hash and subject, since neither can contain one. In a repository without
    // commits the log fails, and the last commit stays unset while the rest of the state is still
    // returned.
    if (auto log = git(folder, { "log", "-1", "--format=%H%x00%s" })) {
        std::string_view text = *log;
        while (text.ends_with('\n'))
            text.remove_suffix(1);
        auto nul = text.find('\0');
        if (nul != std::string_view::npos && nul > 0)
            state.last_commit
                = Commit { std::string(text.substr(0, nul)), std::string(text.substr(nul + 1)) };
    }
    return state;
}

Done run(std::string folder, GitOp op, std::uint64_t request, std::optional<Reply> reply)
{
    // The parameters are moved into the result here, so everything after this reads them from
    // there.
    Done done { std::move(reply), std::move(folder), std::move(op), request, std::nullopt, std::nullopt };
    if (done.op.kind == Kind::commit)
        done.error = commit(done.folder, done.op.message);
    else if (done.op.kind == Kind::push)
        done.error = push(done.folder);
    // Read after a failure too, because a failed operation may have changed the folder: a refused
    // commit, for one, leaves its files staged.
    done.state = read_status(done.folder);
    return done;
}

}

std::optional<base::Error> remove_worktree_dir(settings::SavedWorktree const& w)
{
    // The worktree goes first because git won't delete a branch that is still checked out in one.
    // "--force" removes it even with uncommitted changes, and "--" keeps a directory name with a
    // leading dash from being read as an option.
    auto ran = git::run_git(nullptr, { "-C", w.project, "worktree", "remove", "--force", "--", w.directory },
        git::Prompt::inherited);
    if (ran.spawn_error)
        return base::Error::from_errno({}, ran.spawn_error);
    if (!ran.ok)
        return base::Error(
            base::ErrorKind::other, {}, std::string(base::text::trim(base::text::lossy_utf8(ran.err))));
    // A branch that is not merged stays; the worktree is gone either way.
    if (!w.branch.empty())
        (void)git::run_git(
            nullptr, { "-C", w.project, "branch", "-d", "--", w.branch }, git::Prompt::inherited);
    return std::nullopt;
}
