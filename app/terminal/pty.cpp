#include <app/terminal/pty.hpp>

#include <base/channel.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace terminal {

std::atomic<std::uint64_t> NEXT_ID { 1 };

namespace {

    // The system's failure, its kind its error number's (a program not there is not_found).
    base::Error failure(int error)
    {
        return base::Error::from_errno({}, error);
    }

    void close_all(std::initializer_list<int> fds)
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }

    // This process's environment with the launch's names put in place of their own.
    std::vector<std::string> environment(std::vector<std::string> const& extra)
    {
        std::vector<std::string> out;
        auto name = [](std::string_view e) { return e.substr(0, e.find('=')); };
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            bool replaced = false;
            for (auto const& x : extra)
                replaced = replaced || name(x) == name(entry);
            if (!replaced)
                out.emplace_back(entry);
        }
        out.insert(out.end(), extra.begin(), extra.end());
        return out;
    }

    // A bare program name found on PATH before the fork, where the child may not allocate.
    std::string resolve(std::string const& program)
    {
        if (program.find('/') != std::string::npos)
            return program;
        char const* path = std::getenv("PATH");
        std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
        while (!dirs.empty()) {
            auto end = dirs.find(':');
            auto dir = dirs.substr(0, end);
            auto candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            if (end == std::string_view::npos)
                break;
            dirs.remove_prefix(end + 1);
        }
        return program;
    }

    // Between fork and exec: only calls that are safe there. A failure goes back through the pipe.
    [[noreturn]] void child(
        int slave, int report, char const* folder, char const* path, char* const* argv, char* const* envp)
    {
        struct sigaction dfl { };
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < 32; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = 0;
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0)
            error = errno;
        if (!error) {
            for (int fd = 0; fd < 3; ++fd)
                if (::dup2(slave, fd) < 0)
                    error = errno;
        }
        if (!error && slave > 2)
            ::close(slave);
        if (!error && ::chdir(folder) < 0)
            error = errno;
        if (!error) {
            ::execve(path, argv, envp);
            error = errno;
        }
        while (::write(report, &error, sizeof error) < 0 && errno == EINTR) { }
        ::_exit(127);
    }

    void name_thread(char const* name)
    {
        ::pthread_setname_np(::pthread_self(), name);
    }

    // After a read, what else is readable at once, up to the buffer's end: a read of the terminal gives
    // at most its line discipline's few kilobytes, and a flood of output posted read by read costs the
    // window a message, an allocation and a wake-up every few kilobytes.
    std::size_t read_on(int fd, std::vector<std::uint8_t>& buffer, std::size_t have)
    {
        while (have + 4096 <= buffer.size()) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN))
                break;
            auto more = ::read(fd, buffer.data() + have, buffer.size() - have);
            if (more <= 0)
                break;
            have += static_cast<std::size_t>(more);
        }
        return have;
    }

    // Posts what each read finds readable, while the output not yet applied stays within its budget,
    // then, once the terminal is closed on every side, reaps the child and posts the end.
    void read_loop(int fd, pid_t pid, Notifier notifier, std::uint64_t id, base::Budget output)
    {
        name_thread("terminal-read");
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            output.wait_for_room();
            auto got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            auto have = read_on(fd, buffer, static_cast<std::size_t>(got));
            (void)notifier.tx.send(Msg::TerminalOutput { notifier.key,
                Chunk(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(have)), id,
                output.take(have) });
        }
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        (void)notifier.tx.send(Msg::TerminalOutput { notifier.key, std::nullopt, id });
        ::close(fd);
    }

    void write_loop(int fd, base::Receiver<Chunk> queue)
    {
        name_thread("terminal-write");
        while (auto chunk = queue.recv()) {
            std::size_t done = 0;
            while (done < chunk->size()) {
                auto put = ::write(fd, chunk->data() + done, chunk->size() - done);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    break;
                done += static_cast<std::size_t>(put);
            }
            if (done < chunk->size())
                break;
        }
        ::close(fd);
    }

}

namespace {

    // What the child reads, made before the fork: the program's path, its arguments and its
    // environment as the C arrays execve takes, which point into it (so it stays where it is made).
    struct Exec {
        explicit Exec(Launch const& launch)
            : path(resolve(launch.argv.front()))
            , env(environment(launch.env))
        {
            for (auto const& a : launch.argv)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            for (auto const& v : env)
                envp.push_back(const_cast<char*>(v.c_str()));
            envp.push_back(nullptr);
        }
        Exec(Exec const&) = delete;
        Exec& operator=(Exec const&) = delete;

        std::string path;
        std::vector<std::string> env;
        std::vector<char*> argv, envp;
    };

    // The error the child reported before its exec, read from the report pipe; none once the
    // exec closed the pipe.
    std::optional<int> exec_error(int report)
    {
        int child_error = 0;
        ssize_t got = 0;
        do
            got = ::read(report, &child_error, sizeof child_error);
        while (got < 0 && errno == EINTR);
        ::close(report);
        if (got == static_cast<ssize_t>(sizeof child_error))
            return child_error;
        return std::nullopt;
    }

    // Ends a child whose threads could not be had; the reader, when it runs, reaps it.
    std::unexpected<base::Error> abandon(pid_t pid, int master, int e, bool reaped_by_reader)
    {
        ::kill(-pid, SIGHUP);
        ::kill(pid, SIGKILL);
        if (!reaped_by_reader)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        ::close(master);
        return std::unexpected(failure(e));
    }

}

base::Expected<std::unique_ptr<Pty>> Pty::spawn(
    Launch const& launch, std::uint16_t rows, std::uint16_t cols, Notifier notifier)
{
    if (launch.argv.empty())
        return std::unexpected(failure(EINVAL));
    winsize size { rows, cols, 0, 0 };
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return std::unexpected(failure(errno));
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    Exec exec(launch);

    int report[2] = { -1, -1 };
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int e = errno;
        close_all({ master, slave });
        return std::unexpected(failure(e));
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        close_all({ master, slave, report[0], report[1] });
        return std::unexpected(failure(e));
    }
    if (pid == 0)
        child(slave, report[1], launch.folder.c_str(), exec.path.c_str(), exec.argv.data(), exec.envp.data());
    close_all({ slave, report[1] });
    if (auto child_error = exec_error(report[0])) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        ::close(master);
        return std::unexpected(failure(*child_error));
    }

    auto id = NEXT_ID.fetch_add(1);
    int rd = ::fcntl(master, F_DUPFD_CLOEXEC, 3);
    int wr = rd < 0 ? -1 : ::fcntl(master, F_DUPFD_CLOEXEC, 3);
    if (rd < 0 || wr < 0) {
        int e = errno;
        close_all({ rd });
        return abandon(pid, master, e, false);
    }
    auto [tx, rx] = base::channel<Chunk>();
    base::Budget output(output_in_flight);
    try {
        std::thread(read_loop, rd, pid, std::move(notifier), id, output).detach();
    } catch (std::system_error const& e) {
        close_all({ rd, wr });
        return abandon(pid, master, e.code().value(), false);
    }
    try {
        std::thread(write_loop, wr, std::move(rx)).detach();
    } catch (std::system_error const& e) {
        ::close(wr);
        return abandon(pid, master, e.code().value(), true);
    }
    return std::unique_ptr<Pty>(new Pty(std::move(tx), std::move(output), id, master, pid));
}

Pty::Pty(base::Sender<Chunk> queue, base::Budget output, std::uint64_t id, int master, pid_t pid)
    : m_queue(std::move(queue))
    , m_output(std::move(output))
    , m_id(id)
    , m_master(master)
    , m_pid(pid)
{
}

Pty::~Pty()
{
    ::kill(-m_pid, SIGHUP);
    ::close(m_master);
    // Nothing more of this shell is applied: its reader reads on to the end without waiting.
    m_output.close();
}

void Pty::write(std::string_view bytes)
{
    (void)m_queue.send(Chunk(bytes.begin(), bytes.end()));
}

void Pty::set_size(std::uint16_t rows, std::uint16_t cols)
{
    winsize size { rows, cols, 0, 0 };
    ::ioctl(m_master, TIOCSWINSZ, &size);
}

}
