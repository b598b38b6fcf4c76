/*
 * Runs outside programs on behalf of loads and lets another thread end them. A load is entered in
 * a table under a number by begin_load and stays there until finish_load; run_for_load starts a
 * program, notes its process group in that entry, collects its output and reaps it. end_loads
 * marks entries and kills the groups noted there, so the running side learns of it from the closed
 * pipes and the mark. One mutex guards the table, and it is not held while a program runs.
 */
#include <app/media/renders.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace media {

namespace {

    struct Load {
        std::string key;
        // 0 while no program of the load runs.
        pid_t group = 0;
        // Stays set once set, so a program started later for the same load is killed as soon as it
        // is entered.
        bool ended = false;
    };
    // Never freed: the signals' thread may end the loads while the program ends.
    struct Loads {
        std::mutex mutex;
        std::map<std::uint64_t, Load> running;
        // Counting from 1 keeps 0 free to mean no load: enter and leave find no entry for it.
        std::uint64_t next = 1;
    };
    Loads& loads()
    {
        static auto* l = new Loads;
        return *l;
    }

    void end(Load& load)
    {
        load.ended = true;
        // The check matters: kill with 0 would signal this process's own group.
        if (load.group > 0)
            ::kill(-load.group, SIGKILL);
    }

    // Enters the running program's group for the load; kills it at once when the load was ended
    // before it ran.
    void enter(std::uint64_t id, pid_t group)
    {
        auto& l = loads();
        std::lock_guard lock(l.mutex);
        if (auto it = l.running.find(id); it != l.running.end()) {
            it->second.group = group;
            if (it->second.ended)
                ::kill(-group, SIGKILL);
        }
    }

    // Takes the group out again, the program gone; whether the load was ended meanwhile.
    bool leave(std::uint64_t id)
    {
        auto& l = loads();
        std::lock_guard lock(l.mutex);
        auto it = l.running.find(id);
        if (it == l.running.end())
            return false;
        it->second.group = 0;
        return it->second.ended;
    }

    // Reads both pipes to their ends, keeping the first `keep` bytes of each; past the deadline the
    // group is killed, which closes them. Whether it came to that.
    bool read_until(int const (&fds)[2], std::string* (&sinks)[2], std::size_t const (&keep)[2], pid_t group,
        std::chrono::steady_clock::time_point deadline)
    {
        pollfd polled[2] = { { fds[0], POLLIN, 0 }, { fds[1], POLLIN, 0 } };
        bool late = false;
        char buffer[16384];
        while (polled[0].fd >= 0 || polled[1].fd >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A deadline 90 s away is waited for in turns of at most 60 s. Once the group is
            // killed there is no limit, as the pipes' ends are what is awaited.
            int wait = late ? -1 : int(std::clamp<std::int64_t>(left.count(), 0, 60'000));
            int n = ::poll(polled, 2, wait);
            if (n < 0 && errno == EINTR)
                continue;
            // The clock is asked again because poll also returns 0 after a capped turn, or when
            // less than a millisecond was left and was rounded down to 0.
            if (n == 0 && !late && std::chrono::steady_clock::now() >= deadline) {
                late = true;
                ::kill(-group, SIGKILL);
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto got = ::read(polled[i].fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    // poll skips negative descriptors, so the finished pipe drops out and the loop
                    // ends when both have. The descriptor itself is closed by run_for_load.
                    polled[i].fd = -1;
                    continue;
                }
                // With 65536 to keep and 60000 held, 5536 more bytes fit. What exceeds the room is
                // still read and dropped, or the program would block on a full pipe.
                auto room = keep[i] - std::min(keep[i], sinks[i]->size());
                sinks[i]->append(buffer, std::min(std::size_t(got), room));
            }
        }
        return late;
    }

    // The program started with its descriptors, signals as a program starts with them, and a group
    // of its own; its id, or the error number.
    std::expected<pid_t, int> start(std::vector<std::string> const& argv, int fd, int out, int err)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 3);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (out >= 0)
            posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Group 0 makes the child leader of a new group whose id is its own pid, which is why the
        // pid serves as the group in enter and kill.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // Ignored signals and the blocked mask would otherwise pass on to the program, which might
        // then not react to them.
        for (int s : { SIGTERM, SIGINT, SIGHUP, SIGPIPE })
            sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> args;
        for (auto const& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn does not search PATH, so argv[0] is used as a path. It returns the error
        // number itself rather than setting errno.
        int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return std::unexpected(rc);
        return pid;
    }

}

std::uint64_t begin_load(std::string key)
{
    auto& l = loads();
    std::lock_guard lock(l.mutex);
    auto id = l.next++;
    l.running[id] = Load { std::move(key) };
    return id;
}

void finish_load(std::uint64_t load)
{
    auto& l = loads();
    std::lock_guard lock(l.mutex);
    l.running.erase(load);
}

bool loading(std::string const& key)
{
    auto& l = loads();
    std::lock_guard lock(l.mutex);
    // An ended load no longer counts even while its entry remains, so the same key can be loaded
    // anew.
    return std::any_of(l.running.begin(), l.running.end(),
        [&](auto const& entry) { return entry.second.key == key && !entry.second.ended; });
}

void end_loads(std::optional<std::string> const& keep)
{
    auto& l = loads();
    std::lock_guard lock(l.mutex);
    for (auto& [id, load] : l.running)
        if (!keep || load.key != *keep)
            end(load);
}

std::expected<Ran, int> run_for_load(std::uint64_t load, std::vector<std::string> const& argv, int fd,
    std::chrono::steady_clock::time_point deadline, bool want_out)
{
    int out[2] = { -1, -1 }, err[2] = { -1, -1 };
    if (::pipe2(err, O_CLOEXEC) != 0 || (want_out && ::pipe2(out, O_CLOEXEC) != 0)) {
        // Saved before the closes, which may change errno.
        int e = errno;
        for (int f : { out[0], out[1], err[0], err[1] })
            if (f >= 0)
                ::close(f);
        return std::unexpected(e);
    }
    auto pid = start(argv, fd, out[1], err[1]);
    // The program has its own copies by now. If these write ends stayed open here, the reads would
    // never come to an end of file.
    for (int f : { out[1], err[1] })
        if (f >= 0)
            ::close(f);
    if (!pid) {
        for (int f : { out[0], err[0] })
            if (f >= 0)
                ::close(f);
        return std::unexpected(pid.error());
    }
    enter(load, *pid);
    Ran ran;
    int const fds[2] = { out[0], err[0] };
    std::string* sinks[2] = { &ran.out, &ran.err };
    std::size_t const keep[2] = { std::size_t(1) << 20, std::size_t(1) << 16 };
    bool late = read_until(fds, sinks, keep, *pid, deadline);
    for (int f : fds)
        if (f >= 0)
            ::close(f);
    // The group leaves the table before waitpid frees the pid; otherwise end_loads could kill a
    // group that had since been given the same number.
    bool ended = leave(load);
    while (::waitpid(*pid, &ran.status, 0) < 0 && errno == EINTR) { }
    // Being ended outranks being late when both happened.
    ran.end = ended ? Ran::End::ended : late ? Ran::End::late : Ran::End::finished;
    return ran;
}

}
