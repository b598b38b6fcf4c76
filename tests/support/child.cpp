/*
 * Starts a program with posix_spawn and keeps its pid and the test's ends of two pipes, one into
 * its standard input and one from its standard output. The usual order is the one run_to_end()
 * takes: write, close the input, read the output, wait. A field of -1 means there is nothing left
 * to signal, reap or close.
 */
#include <tests/support/child.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace test_support {

Child::Child(std::filesystem::path const& program, std::vector<std::string> const& args, Errors errors)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies at 0 and 1 lose the close-on-exec flag and the pipe ends keep it, so the child
    // does not hold its own input's write end open and miss the end of input.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errors == Errors::discarded)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string name = program.native();
    std::vector<std::string> owned = args;
    std::vector<char*> argv { name.data() };
    for (auto& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int const failed = ::posix_spawn(&m_pid, name.c_str(), &actions, nullptr, argv.data(), environ);
    // The child has its copies by now. With out[1] still open here, rest() would never see the end
    // of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
        ADD_FAILURE() << "cannot start " << name << ": " << std::strerror(failed);
        m_pid = -1;
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    m_in = in[1];
    m_out = out[0];
}

Child::Child(Child&& o) noexcept
    : m_pid(std::exchange(o.m_pid, -1))
    , m_in(std::exchange(o.m_in, -1))
    , m_out(std::exchange(o.m_out, -1))
{
}

Child::~Child()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    if (m_out >= 0)
        ::close(m_out);
}

void Child::write(std::string_view bytes)
{
    // A child that ends without reading all of its input is no failure of the test:
    // the broken pipe's signal is held back on this thread and taken away.
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    bool broken = false;
    while (!bytes.empty() && m_in >= 0) {
        ssize_t n = ::write(m_in, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = errno == EPIPE;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // The pending signal must be taken before the old mask returns, or it would be delivered then.
    // The zero timeout keeps this from blocking when none is pending, as when SIGPIPE is ignored.
    if (broken) {
        timespec const now {};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Child::close_input()
{
    if (m_in >= 0)
        ::close(std::exchange(m_in, -1));
}

// Reads byte by byte so that nothing past the newline is consumed: of "a\nbc" this gives "a" and
// leaves "bc" for rest().
std::string Child::line()
{
    std::string s;
    char c;
    while (m_out >= 0 && ::read(m_out, &c, 1) == 1 && c != '\n')
        s += c;
    return s;
}

std::string Child::rest()
{
    std::string s;
    char buf[4096];
    for (ssize_t n; m_out >= 0 && (n = ::read(m_out, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

// Output is not drained here, so a child with much to print needs rest() first, or it blocks on a
// full pipe and never ends. A second call gives -1.
int Child::wait()
{
    close_input();
    if (m_pid <= 0)
        return -1;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Finished run_to_end(std::filesystem::path const& program, std::vector<std::string> const& args,
    std::string_view input, Child::Errors errors)
{
    Child child(program, args, errors);
    child.write(input);
    child.close_input();
    Finished f;
    f.out = child.rest();
    f.code = child.wait();
    return f;
}

}
