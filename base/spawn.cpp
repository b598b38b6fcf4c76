/*
 * Starts child programs and, if asked, collects what they print. A plain start goes through
 * posix_spawn, with the options turned into file actions and attributes; a child that must die
 * with its parent goes through fork and exec, where the same options are applied by hand. Both
 * ways give the child's id or an error number. The capturing call puts pipes in place of the
 * output options, starts the child, reads both pipes to their ends and only then waits for it.
 */
#include <base/spawn.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base {

namespace {

    // The strings as the array posix_spawn reads; valid while they are.
    std::vector<char*> null_terminated(std::vector<std::string> const& texts)
    {
        std::vector<char*> out;
        // One place more than there are strings, for the null pointer that ends the array.
        out.reserve(texts.size() + 1);
        for (auto const& text : texts)
            out.push_back(const_cast<char*>(text.c_str()));
        out.push_back(nullptr);
        return out;
    }

    // The actions run in the child in the order they are added. An inherited stream needs none,
    // since the child already has it.
    void direct(posix_spawn_file_actions_t& actions, int target, Output const& output)
    {
        switch (output.kind) {
        case Output::Kind::null:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
            break;
        case Output::Kind::inherited:
            break;
        case Output::Kind::descriptor:
            posix_spawn_file_actions_adddup2(&actions, output.fd, target);
            break;
        }
    }

    // Both pipes read to their ends together, so that neither fills while the other waits.
    void drain(int out_fd, int err_fd, std::string& out, std::string& err, std::size_t keep)
    {
        pollfd fds[2] = { { out_fd, POLLIN, 0 }, { err_fd, POLLIN, 0 } };
        std::string* sinks[2] = { &out, &err };
        int open = 2;
        char buffer[16384];
        // Counts the streams not yet at their end. A stream ends only when every process holding
        // its writing side has closed it, so a background process the child leaves behind can keep
        // this loop going.
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int i = 0; i < 2; ++i) {
                // A hang-up counts as readable, because the read that follows returns the last
                // bytes or the zero that marks the end. poll skips an entry whose descriptor is
                // negative, which is how a finished stream is retired below.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                // How much may still be stored, up to one byte past `keep`. With keep 10 and 8
                // bytes held, room is 11 - 8 = 3; at 11 bytes it is 0 and the rest is dropped.
                // `keep` must stay below SIZE_MAX, or the sum wraps to 0.
                auto room = keep + 1 - std::min(keep + 1, sinks[i]->size());
                sinks[i]->append(buffer, std::min(static_cast<std::size_t>(n), room));
            }
        }
    }

    // In the child between fork and exec: system calls only, on what the parent prepared. Any
    // step that fails ends the child with its error number written to `report`.
    [[noreturn]] void become(std::string const& program, char* const* args, char* const* envp,
        SpawnOptions const& options, pid_t parent, int report)
    {
        // errno is copied first, since the write may change it. _exit runs no exit handlers and
        // flushes no stdio buffers, which here are copies of the parent's.
        auto fail = [report] {
            int code = errno;
            (void)!::write(report, &code, sizeof code);
            ::_exit(127);
        };
        // The parent may have ended before the signal was asked for.
        if (::prctl(PR_SET_PDEATHSIG, options.death_signal) != 0 || ::getppid() != parent)
            fail();
        // A new session brings a new group with it, so own_session is enough alone. After setpgid
        // the child leads a group, and setsid refuses a group leader with EPERM.
        if ((options.own_group && ::setpgid(0, 0) != 0) || (options.own_session && ::setsid() < 0))
            fail();
        // A blocked or ignored signal stays so across exec, so both have to be undone here.
        if (options.reset_signals) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : { SIGTERM, SIGINT, SIGHUP, SIGPIPE })
                ::signal(s, SIG_DFL);
        }
        auto open_on = [&](int target, Output const& output, int flags) {
            int fd = output.kind == Output::Kind::descriptor ? output.fd : ::open("/dev/null", flags);
            if (output.kind == Output::Kind::inherited)
                return;
            if (fd < 0 || ::dup2(fd, target) < 0)
                fail();
        };
        open_on(STDIN_FILENO, Output::null(), O_RDONLY);
        // Output is set before error, so an `err` given as descriptor 1 follows the stream chosen
        // for `out`. The posix_spawn way keeps the same order.
        open_on(STDOUT_FILENO, options.out, O_WRONLY);
        open_on(STDERR_FILENO, options.err, O_WRONLY);
        // Marked rather than closed, so that the report still tells a failed exec.
        if (options.close_others)
            (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // The folder is changed before the exec, so a relative program path is taken from the new
        // folder.
        if (options.folder && ::chdir(options.folder->c_str()) != 0)
            fail();
        // The search uses the PATH of this process, not one given in `envp`.
        if (options.search_path)
            ::execvpe(program.c_str(), args, envp);
        else
            ::execve(program.c_str(), args, envp);
        // Reached only when the exec failed, since a successful one does not return.
        fail();
        ::_exit(127);
    }

    // Fork and exec, the exec's failure read back through a pipe closed by a successful exec.
    std::expected<pid_t, int> spawn_forked(
        std::string const& program, char* const* args, char* const* envp, SpawnOptions const& options)
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return std::unexpected(errno);
        // Taken before the fork, so that the child can compare it with its parent's id and notice
        // that the parent has gone.
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0)
            become(program, args, envp, options, parent, report[1]);
        // Saved before the close, which could overwrite errno. Our writing end must be closed
        // before the read below, or the read would never see the end of the pipe.
        int code = pid < 0 ? errno : 0;
        ::close(report[1]);
        if (pid > 0) {
            ssize_t n = 0;
            // Blocks until the child execs or fails. A successful exec closes the last writing end
            // and the read gives 0; for a missing program the child writes ENOENT and the read
            // gives the size of an int.
            while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) { }
            // A child that reported a failure is reaped here, as the caller never learns its id.
            if (n == sizeof code)
                (void)wait_for(pid);
            else
                code = 0;
        }
        ::close(report[0]);
        if (code != 0)
            return std::unexpected(code);
        return pid;
    }

}

std::expected<pid_t, int> spawn(
    std::string const& program, std::vector<std::string> const& argv, SpawnOptions const& options)
{
    if (argv.empty())
        return std::unexpected(EINVAL);
    if (options.die_with_parent) {
        // Built before the fork: in a process with several threads the child must not allocate, as
        // another thread may have held the heap's lock.
        auto args = null_terminated(argv);
        std::vector<char*> env;
        // An environment that is set but empty gives an array holding just the null pointer, so
        // the child starts with no variables rather than with ours.
        if (options.environment)
            env = null_terminated(*options.environment);
        return spawn_forked(program, args.data(), options.environment ? env.data() : environ, options);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    direct(actions, STDOUT_FILENO, options.out);
    direct(actions, STDERR_FILENO, options.err);
    if (options.folder)
        posix_spawn_file_actions_addchdir_np(&actions, options.folder->c_str());
    // Added after the redirections, so that a descriptor above 2 is copied onto its stream before
    // it is closed.
    if (options.close_others)
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An attribute takes effect only if its flag is set, so each option below adds its own.
    short flags = 0;
    if (options.own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 stands for the child's own id, which makes it the leader.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (options.own_session)
        flags |= POSIX_SPAWN_SETSID;
    if (options.reset_signals) {
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : { SIGTERM, SIGINT, SIGHUP, SIGPIPE })
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
    }
    posix_spawnattr_setflags(&attributes, flags);

    auto args = null_terminated(argv);
    std::vector<char*> env;
    if (options.environment)
        env = null_terminated(*options.environment);
    char* const* envp = options.environment ? env.data() : environ;
    pid_t pid = 0;
    // These calls return the error number instead of setting errno.
    int rc = options.search_path
        ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, args.data(), envp)
        : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::unexpected(rc);
    return pid;
}

std::expected<pid_t, int> spawn(std::vector<std::string> const& argv, SpawnOptions const& options)
{
    if (argv.empty())
        return std::unexpected(EINVAL);
    return spawn(argv[0], argv, options);
}

// Reaps the child, after which the system may give its id to another process, so the id must not
// be signalled or waited for again.
int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

std::expected<Finished, int> run_captured(
    std::string const& program, std::vector<std::string> const& argv, SpawnOptions options)
{
    // Close-on-exec keeps the pipe ends out of the started program; the copies made onto its
    // output streams do not carry the flag.
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        int code = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::unexpected(code);
    }
    options.out = Output::descriptor(out_pipe[1]);
    options.err = Output::descriptor(err_pipe[1]);
    auto pid = spawn(program, argv, options);
    // Our ends of the writing sides closed, so that the reads end with the child.
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Finished finished;
    // Called before the child is reaped, so the id still belongs to it even if it has already
    // ended.
    if (pid && options.started)
        options.started(*pid);
    if (pid)
        drain(out_pipe[0], err_pipe[0], finished.out, finished.err, options.keep);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (!pid)
        return std::unexpected(pid.error());
    // Waiting comes after draining: a child blocked on a full pipe would never end.
    finished.status = wait_for(*pid);
    return finished;
}

}
