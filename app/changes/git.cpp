#include <app/changes/git.hpp>

#include <base/program.hpp>
#include <base/text.hpp>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace git {

namespace {

    struct Ran {
        int spawn_error = 0; // errno of a program that did not start
        bool ok = false;
        std::string out;
        std::string err;
    };

    enum class Prompt : std::uint8_t { inherited, off };

    // Reads both pipes to their ends without letting either fill up.
    void drain(int out_fd, int err_fd, std::string& out, std::string& err)
    {
        pollfd fds[2] = { { out_fd, POLLIN, 0 }, { err_fd, POLLIN, 0 } };
        std::string* sinks[2] = { &out, &err };
        int open = 2;
        char buf[16384];
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto n = ::read(fds[i].fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            }
        }
    }

    // This process's environment, with git's terminal prompt turned off where asked.
    std::vector<std::string> environment(Prompt prompt)
    {
        std::vector<std::string> out;
        for (char** e = environ; e && *e; ++e)
            if (prompt == Prompt::inherited || !std::string_view(*e).starts_with("GIT_TERMINAL_PROMPT="))
                out.emplace_back(*e);
        if (prompt == Prompt::off)
            out.emplace_back("GIT_TERMINAL_PROMPT=0");
        return out;
    }

    // The strings as the array posix_spawn reads; valid while they are.
    std::vector<char*> null_terminated(std::vector<std::string>& texts)
    {
        std::vector<char*> out;
        for (auto& text : texts)
            out.push_back(text.data());
        out.push_back(nullptr);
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
        int out_pipe[2], err_pipe[2];
        if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
            ran.spawn_error = errno;
            return ran;
        }
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
            ran.spawn_error = errno;
            ::close(out_pipe[0]);
            ::close(out_pipe[1]);
            return ran;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
        if (folder)
            posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());

        auto env_text = environment(prompt);
        auto envp = null_terminated(env_text);
        args.insert(args.begin(), "git");
        auto argv = null_terminated(args);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        if (rc == 0)
            drain(out_pipe[0], err_pipe[0], ran.out, ran.err);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        if (rc != 0) {
            ran.spawn_error = rc;
            return ran;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        ran.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return ran;
    }

    std::string trimmed(std::expected<std::string, std::string> const& r)
    {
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

    std::optional<std::string> commit(std::string const& folder, std::string const& message)
    {
        if (auto added = git(folder, { "add", "-A" }); !added)
            return added.error();
        auto made = git(folder, { "commit", "-m", message });
        if (made)
            return std::nullopt;
        if (!asks_for_identity(made.error()))
            return made.error();
        auto who = fallback_identity();
        auto again = git(folder,
            { "-c", "user.name=" + who.name, "-c", "user.email=" + who.email, "commit", "-m", message });
        if (again)
            return std::nullopt;
        return again.error();
    }

    std::optional<std::string> push(std::string const& folder)
    {
        if (git(folder, { "rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}" })) {
            auto pushed = git(folder, { "push" });
            return pushed ? std::nullopt : std::optional(pushed.error());
        }
        auto head = git(folder, { "rev-parse", "--abbrev-ref", "HEAD" });
        if (!head)
            return head.error();
        auto branch = trimmed(head);
        if (branch == "HEAD")
            return std::string("cannot push a detached HEAD: check out a branch first");
        auto pushed = git(folder, { "push", "-u", "origin", branch });
        return pushed ? std::nullopt : std::optional(pushed.error());
    }

}

std::expected<std::string, std::string> git(std::string const& folder, std::vector<std::string> args)
{
    auto ran = run_git(&folder, args, Prompt::off);
    if (ran.spawn_error)
        return std::unexpected("cannot run git: " + std::string(std::strerror(ran.spawn_error)));
    if (ran.ok)
        return base::text::lossy_utf8(ran.out);
    for (auto const* text : { &ran.err, &ran.out }) {
        auto shown = std::string(base::text::trim(base::text::lossy_utf8(*text)));
        if (!shown.empty())
            return std::unexpected(shown);
    }
    return std::unexpected("git " + (args.empty() ? std::string() : args[0]) + " failed");
}

std::string short_error(std::string_view text)
{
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
    if (!head)
        head = git(folder, { "symbolic-ref", "--short", "HEAD" });
    if (!head)
        return std::nullopt;
    state.branch = trimmed(head);
    auto status = git(folder, { "status", "--porcelain" });
    if (!status)
        return std::nullopt;
    state.dirty = !trimmed(status).empty();
    auto ahead = git(folder, { "rev-list", "--count", "@{u}..HEAD" });
    if (!ahead)
        ahead = git(folder, { "rev-list", "--count", "HEAD", "--not", "--remotes" });
    state.ahead = count(trimmed(ahead)).value_or(0);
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
    Done done { std::move(reply), std::move(folder), std::move(op), request, std::nullopt, std::nullopt };
    if (done.op.kind == Kind::commit)
        done.error = commit(done.folder, done.op.message);
    else if (done.op.kind == Kind::push)
        done.error = push(done.folder);
    done.state = read_status(done.folder);
    return done;
}

}

std::optional<std::string> remove_worktree_dir(settings::SavedWorktree const& w)
{
    auto ran = git::run_git(nullptr, { "-C", w.project, "worktree", "remove", "--force", "--", w.directory },
        git::Prompt::inherited);
    if (ran.spawn_error)
        return std::string(std::strerror(ran.spawn_error));
    if (!ran.ok)
        return std::string(base::text::trim(base::text::lossy_utf8(ran.err)));
    // A branch that is not merged stays; the worktree is gone either way.
    if (!w.branch.empty())
        (void)git::run_git(
            nullptr, { "-C", w.project, "branch", "-d", "--", w.branch }, git::Prompt::inherited);
    return std::nullopt;
}
