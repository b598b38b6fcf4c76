/*
 * Spawns the engine as a child process, learns its URL from its standard output, and ends it
 * together with its process group. Server::start finds the executable, settles token and
 * environment, spawns on two pipes and starts two detached reader threads. The stdout reader sends
 * one Announcement through Signal into a channel, where the coroutine waits for it against a
 * timer. The readers share Output with the Server, so they may outlive it. The child is reaped in
 * exit_status or in stop_now, and both signal the group before they reap, while its id is still
 * held.
 */
#include <sdk/client.hpp>
#include <sdk/engine.hpp>
#include <sdk/server.hpp>
#include <sdk/use_tuple.hpp>

#include <base/file.hpp>
#include <base/program.hpp>
#include <base/spawn.hpp>
#include <base/text.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velquin::server {

namespace {

    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    Error server_error(ServerError::Variant v)
    {
        return Error { Error::Server { ServerError { std::move(v) } } };
    }

    using base::executable_file;

    // What the stdout reader tells the waiting start: a URL, a raw listening line, or
    // that the output closed first.
    struct Announcement {
        enum class Kind { url, raw_line, closed } kind = Kind::closed;
        std::string text;
    };
    using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, Announcement)>;

    // The one-shot link from the reader thread to the start; the start unhooks the
    // channel when it finishes, after which a late send is dropped.
    struct Signal {
        // Held by send through the whole try_send, so once unhook has returned no thread is still
        // using the channel.
        std::mutex mutex;
        Channel* channel = nullptr;
        bool sent = false;

        void send(Announcement a)
        {
            std::lock_guard lock(mutex);
            if (sent)
                return;
            // Set even when no channel is hooked, so the first send uses up the signal. A later
            // "closed" after a URL is dropped here.
            sent = true;
            if (channel)
                channel->try_send(boost::system::error_code {}, std::move(a));
        }
        void unhook()
        {
            std::lock_guard lock(mutex);
            channel = nullptr;
        }
    };

    // Reads lines until the end of the stream or a read error; a line that is not UTF-8
    // is repaired, never a reason to stop (a closed pipe would kill the engine's next write).
    template<class OnLine> void read_lines(int fd, OnLine&& on_line)
    {
        char buf[8192];
        // Lives across reads, because a line may arrive in pieces: "ab" and then "c\n" give the
        // one line "abc".
        std::string line;
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::string_view chunk(buf, static_cast<std::size_t>(n));
            while (!chunk.empty()) {
                auto nl = chunk.find('\n');
                if (nl == std::string_view::npos) {
                    line.append(chunk);
                    break;
                }
                line.append(chunk.substr(0, nl));
                chunk.remove_prefix(nl + 1);
                // Tested on the gathered line and not on the chunk, so "\r\n" is handled even when
                // the two bytes come in different reads.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                on_line(base::text::lossy_utf8(line));
                line.clear();
            }
        }
        // Output may end without a newline; the last piece is still handed on as a line. The
        // descriptor is then closed here, so the reader thread owns it.
        if (!line.empty())
            on_line(base::text::lossy_utf8(line));
        ::close(fd);
    }

    void watch_stdout(int fd, std::shared_ptr<Output> output, std::shared_ptr<Signal> signal)
    {
        pthread_setname_np(pthread_self(), "engine-stdout");
        bool announced = false;
        // Reading goes on after the announcement, for as long as the engine writes. Without that
        // the pipe would fill and block the engine.
        read_lines(fd, [&](std::string line) {
            if (!announced && line.starts_with("velquin server listening")) {
                announced = true;
                // A listening line without a usable URL is sent as raw text, which makes the start
                // fail with an Address error instead of waiting for the time-out.
                auto url = listening_url(line);
                signal->send(url ? Announcement { Announcement::Kind::url, *url }
                                 : Announcement { Announcement::Kind::raw_line, line });
            }
            // Comes after the send, since it moves the line away.
            output->push(std::move(line));
        });
        // Reached when the stream has ended. It has an effect only if no listening line was seen,
        // because Signal passes on its first message alone.
        signal->send({ Announcement::Kind::closed, {} });
    }

    void drain(int fd, std::shared_ptr<Output> output)
    {
        pthread_setname_np(pthread_self(), "engine-stderr");
        read_lines(fd, [&](std::string line) { output->push(std::move(line)); });
    }

    // Starts from a copy of this process's environment, applies the caller's changes in order,
    // then sets the configuration and token. Those two come last, so the caller's list cannot
    // override them.
    std::vector<std::string> child_environment(
        ServerOptions const& options, std::string const& config, std::string const& token)
    {
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e)
            env.emplace_back(*e);
        auto set = [&](std::string const& name, std::optional<std::string> const& value) {
            // Removes earlier entries of the name first, so that no duplicate remains. The check
            // for '=' keeps longer names: setting "PATH" removes "PATH=/bin" but leaves
            // "PATHEXT=x". The size test keeps the index in range.
            std::erase_if(env, [&](std::string const& entry) {
                return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
            });
            if (value)
                env.push_back(name + "=" + *value);
        };
        for (auto const& [name, value] : options.environment)
            set(name, value);
        set("VELQUIN_CONFIG_CONTENT", config);
        set("VELQUIN_SERVER_TOKEN", token);
        return env;
    }

    // Holds plain descriptors and has no destructor, so whoever opens it must close both ends.
    // Here the writing ends are closed after the spawn and the reading ends by read_lines.
    struct Pipe {
        int read = -1, write = -1;
        bool open()
        {
            int fds[2];
            // Close-on-exec keeps the ends out of other programs this process starts; a stray copy
            // of a writing end would hold back the end of the stream.
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return false;
            read = fds[0];
            write = fds[1];
            return true;
        }
        void close_both()
        {
            if (read >= 0)
                ::close(read);
            if (write >= 0)
                ::close(write);
            // Makes a second call harmless: -1 is skipped, where an old number might by then
            // belong to another file.
            read = write = -1;
        }
    };

    // The engine leads a group of its own, so that one signal reaches what it starts, and is killed
    // when this process is (the kernel's parent-death signal): a window killed outright leaves no
    // engine behind, whether or not the engine watches its parent.
    std::expected<pid_t, int> spawn(fs::path const& bin, std::vector<std::string> const& args,
        std::vector<std::string> const& env, std::optional<fs::path> const& cwd, int out, int err)
    {
        // By convention the first argument is the program itself; the caller's arguments follow
        // it.
        std::vector<std::string> argv { bin.native() };
        argv.insert(argv.end(), args.begin(), args.end());
        base::SpawnOptions options { .out = base::Output::descriptor(out),
            .err = base::Output::descriptor(err),
            .own_group = true,
            .die_with_parent = true,
            // An engine may end the tools it runs before it goes.
            .death_signal = SIGTERM,
            .close_others = true,
            .reset_signals = true,
            .environment = env };
        if (cwd)
            options.folder = cwd->native();
        return base::spawn(bin.native(), argv, options);
    }

}

// Both reader threads call this, so their lines are interleaved in the order they take the lock.
void Output::push(std::string line)
{
    std::lock_guard lock(m_mutex);
    if (m_lines.size() < capacity) {
        m_lines.push_back(std::move(line));
        return;
    }
    m_lines[m_oldest] = std::move(line);
    m_oldest = (m_oldest + 1) % capacity;
}

std::string Output::joined() const
{
    std::lock_guard lock(m_mutex);
    std::string out;
    for (std::size_t k = 0; k < m_lines.size(); ++k) {
        if (k)
            out += '\n';
        // Starts at the oldest line and wraps. With m_oldest at 1 and 200 lines, k = 0 reads slot
        // 1 and k = 199 reads slot 0, the newest. Until the ring is full m_oldest is 0, so this is
        // plain order. With no lines the loop does not run, so there is no division by zero.
        out += m_lines[(m_oldest + k) % m_lines.size()];
    }
    return out;
}

std::optional<std::string> listening_url(std::string_view line)
{
    // Words at runs of white space; Unicode spaces beyond ASCII are rare enough in
    // an announcement that the ASCII set stands for them.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    auto space
        = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < line.size()) {
        while (i < line.size() && space(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !space(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k] != "on")
            continue;
        if (k + 1 < words.size()
            && (words[k + 1].starts_with("http://") || words[k + 1].starts_with("https://")))
            return std::string(words[k + 1]);
        return std::nullopt;
    }
    return std::nullopt;
}

base::Expected<std::string> random_token()
{
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so it is called
    // until all 32 are filled.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::unexpected(base::Error::from_errno({}, errno));
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xAF becomes "af", and 32 bytes become 64 digits.
        token += hex[b >> 4];
        token += hex[b & 0xF];
    }
    return token;
}

// The places looked in are gathered in `searched` and go into the NotFound error, the only error
// given here; find_engine relies on that.
std::expected<fs::path, ServerError> find_cli(std::optional<fs::path> const& explicit_path)
{
    std::vector<fs::path> searched;
    if (explicit_path) {
        auto const& p = *explicit_path;
        // Bare means a single component without a leading slash. "engine" is looked up on PATH,
        // while "./engine" has two components and is returned as it stands, without a check that
        // it exists.
        bool bare = std::distance(p.begin(), p.end()) < 2 && !p.native().starts_with('/');
        if (!bare)
            return p;
        if (auto found = on_path(p.native(), searched))
            return *found;
        return std::unexpected(ServerError { ServerError::NotFound { std::move(searched) } });
    }
    if (auto found = on_path("velquin", searched))
        return *found;
    if (auto home = base::home_folder()) {
        fs::path candidate = *home / ".velquin" / "bin" / "velquin";
        if (executable_file(candidate))
            return candidate;
        searched.push_back(candidate);
    }
    return std::unexpected(ServerError { ServerError::NotFound { std::move(searched) } });
}

std::expected<fs::path, ServerError> find_engine(std::optional<fs::path> const& cli)
{
    // An explicit choice is final: when it is not found, the error is returned and no installed
    // engine is tried instead.
    if (cli)
        return find_cli(cli);
    auto installed = engine::install();
    if (installed)
        return *installed;
    auto found = find_cli(std::nullopt);
    if (found)
        return *found;
    std::string looked;
    // The std::get would throw for another kind of error, so find_cli must keep failing with
    // NotFound alone.
    for (auto const& p : std::get<ServerError::NotFound>(found.error().value).searched)
        looked += (looked.empty() ? "" : ", ") + base::text::lossy_utf8(p.native());
    // Tells both failures, that of the installed engine and that of the command-line tool, since
    // either one would have been enough.
    return std::unexpected(ServerError { ServerError::Engine {
        installed.error().text() + "; and there is no velquin CLI (looked in: " + looked + ")" } });
}

std::string describe_wait_status(int status)
{
    if (WIFEXITED(status))
        return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        // Gives the name without its "SIG", such as "KILL", or null for a number it does not know;
        // then the number stands alone.
        char const* name = sigabbrev_np(WTERMSIG(status));
        return "signal: " + std::to_string(WTERMSIG(status))
            + (name ? " (SIG" + std::string(name) + ")" : "");
    }
    return "wait status " + std::to_string(status);
}

std::optional<int> wait_ended(pid_t pid)
{
    siginfo_t info {};
    // WNOWAIT leaves the child a zombie, so that its owner can still reap it and read the status.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            return std::nullopt;
    // Rebuilds the status in the form waitpid gives, so describe_wait_status can read it. Exit
    // code 1 becomes 1 << 8 = 256; signal 11 with a core dump becomes 11 | 0x80 = 139.
    if (info.si_code == CLD_EXITED)
        return (info.si_status & 0xff) << 8;
    return (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
}

// Leaves the base URL empty; start fills it in once the engine has announced a loopback address.
Server::Server(std::string token, fs::path bin, std::shared_ptr<Output> output, Process process)
    : m_token(std::move(token))
    , m_bin(std::move(bin))
    , m_output(std::move(output))
    , m_process(process)
{
}

// The process is exchanged and not just moved, because a moved-from optional still holds its
// value. The emptied source then has no child to stop in its destructor.
Server::Server(Server&& other) noexcept
    : m_base_url(std::move(other.m_base_url))
    , m_token(std::move(other.m_token))
    , m_bin(std::move(other.m_bin))
    , m_output(std::move(other.m_output))
    , m_process(std::exchange(other.m_process, std::nullopt))
{
}

Server& Server::operator=(Server&& other) noexcept
{
    if (this != &other) {
        // The child held so far is ended before its record is overwritten, or nobody would stop
        // and reap it. This can block for the three seconds of grace.
        stop_now(std::chrono::seconds(3));
        m_base_url = std::move(other.m_base_url);
        m_token = std::move(other.m_token);
        m_bin = std::move(other.m_bin);
        m_output = std::move(other.m_output);
        m_process = std::exchange(other.m_process, std::nullopt);
    }
    return *this;
}

Server::~Server()
{
    stop_now(std::chrono::seconds(3));
}

std::optional<pid_t> Server::pid() const
{
    if (!m_process)
        return std::nullopt;
    return m_process->pid;
}

// Ends the child and its group, blocking the calling thread. A grace of zero skips SIGTERM and
// goes straight to SIGKILL.
void Server::stop_now(std::chrono::nanoseconds grace)
{
    // Taken out first, so a second call, the destructor's included, finds nothing to do and pid()
    // gives none. A child already reaped by exit_status is left alone, as its id may be in use
    // again.
    auto process = std::exchange(m_process, std::nullopt);
    if (!process || process->status)
        return;
    // Looks without reaping: while the leader is an unreaped zombie its id cannot be
    // reused, so signalling its group cannot reach a stranger.
    auto ended = [&] {
        // Zeroed because with WNOHANG the call also succeeds while the child still runs; si_pid
        // left at 0 tells that case apart.
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return true; // the check failed
        if (info.si_pid == 0)
            return false;
        // The engine is gone, but what it started may still hold its pipes: end them too.
        ::kill(-process->pid, SIGKILL);
        int status = 0;
        ::waitpid(process->pid, &status, 0);
        process->status = status;
        return true;
    };
    if (ended())
        return;
    // The grace is the leader's: as soon as it has ended, ended() kills what is left of the group,
    // even if time remains.
    if (grace > std::chrono::nanoseconds::zero()) {
        ::kill(-process->pid, SIGTERM);
        auto deadline = Clock::now() + grace;
        while (Clock::now() < deadline) {
            if (ended())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::kill(-process->pid, SIGKILL);
    ::kill(process->pid, SIGKILL);
    // Reaps the killed leader so that no zombie stays behind; a wait interrupted by a signal is
    // taken up again.
    int status = 0;
    while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) { }
}

namespace {

    // The token every request carries (the one given, else a new random one), once the config is known
    // to be one.
    std::expected<std::string, Error> token_for(ServerOptions const& options, fs::path const& bin)
    {
        // The config holds text when it could not be turned into JSON. Refusing it here, before
        // anything is spawned, is what lets start take the JSON value out without a check.
        if (auto const* failure = std::get_if<std::string>(&options.config))
            return std::unexpected(server_error(ServerError::Spawn {
                bin, { std::make_error_code(std::errc::invalid_argument), "config: " + *failure } }));
        if (options.token)
            return *options.token;
        if (auto made = random_token())
            return *made;
        else
            return std::unexpected(server_error(ServerError::Spawn { bin,
                { std::make_error_code(std::errc::io_error),
                    "cannot make a token: " + made.error().text() } }));
    }

    std::vector<std::string> serve_args(ServerOptions const& options, base::json::Value const& config)
    {
        std::vector<std::string> args
            = { "serve", "--hostname=" + options.hostname, "--port=" + std::to_string(options.port) };
        if (config.is_object())
            if (auto const* level = config.get_object().if_contains("logLevel"); level && level->is_string())
                args.push_back("--log-level=" + std::string(level->get_string()));
        return args;
    }

    // The engine spawned with its output and its errors on pipes of their own, whose reading ends stay
    // open (all four closed when it cannot start).
    std::expected<pid_t, Error> spawn_piped(fs::path const& bin, std::vector<std::string> const& args,
        std::vector<std::string> const& env, std::optional<fs::path> const& cwd, Pipe& out, Pipe& err)
    {
        if (!out.open() || !err.open()) {
            // Kept before the closes, which may overwrite errno. If the second pipe failed,
            // close_both also frees the first.
            int e = errno;
            out.close_both();
            err.close_both();
            return std::unexpected(
                server_error(ServerError::Spawn { bin, { std::error_code(e, std::system_category()), "" } }));
        }
        // The child has its own copies of the writing ends, so those here are closed whether or
        // not the spawn worked. While one stayed open, the readers would never see the end of the
        // stream.
        auto pid = spawn(bin, args, env, cwd, out.write, err.write);
        ::close(out.write);
        ::close(err.write);
        if (!pid) {
            ::close(out.read);
            ::close(err.read);
            return std::unexpected(server_error(
                ServerError::Spawn { bin, { std::error_code(pid.error(), std::system_category()), "" } }));
        }
        return *pid;
    }

    // The channel the output's watcher announces on, unhooked when the start ends.
    struct Unhook {
        std::shared_ptr<Signal> s;
        ~Unhook() { s->unhook(); }
    };

    // The engine's output read on threads of their own: the first announcement to the channel.
    void watch_output(int out, int err, std::shared_ptr<Output> const& output,
        std::shared_ptr<Signal> const& signal, Channel& channel)
    {
        {
            // The channel is hooked before the threads start. A send without it would use up the
            // signal, and the announcement would be lost.
            std::lock_guard lock(signal->mutex);
            signal->channel = &channel;
        }
        std::thread(watch_stdout, out, output, signal).detach();
        std::thread(drain, err, output).detach();
    }

    // How the engine ended, waited for until the deadline (a grandchild may hold the pipe while the
    // child lives).
    asio::awaitable<std::string> exit_status(Process& process, Clock::time_point deadline)
    {
        auto executor = co_await asio::this_coro::executor;
        for (;;) {
            siginfo_t info {};
            if (::waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
                co_return std::strerror(errno);
            // The group is killed while the unreaped leader still holds its id; only then is the
            // leader reaped.
            if (info.si_pid != 0) {
                int st = 0;
                ::kill(-process.pid, SIGKILL);
                ::waitpid(process.pid, &st, 0);
                // Recorded so that a later stop_now returns at once instead of signalling an id
                // that is free again.
                process.status = st;
                co_return describe_wait_status(st);
            }
            if (Clock::now() >= deadline)
                co_return "still running when the start timed out";
            // Waiting on a timer lets other work on the executor run between checks.
            asio::steady_timer tick(executor, std::chrono::milliseconds(10));
            co_await tick.async_wait(use_tuple);
        }
    }

} // namespace

asio::awaitable<std::expected<Server, Error>> Server::start(ServerOptions options)
{
    using namespace asio::experimental::awaitable_operators;
    auto located = find_engine(options.cli);
    if (!located)
        co_return std::unexpected(Error { Error::Server { std::move(located).error() } });
    fs::path bin = *located;
    // Settled before the spawn, as the child receives it through its environment.
    auto token = token_for(options, bin);
    if (!token)
        co_return std::unexpected(std::move(token).error());
    auto const& config = std::get<base::json::Value>(options.config);
    auto env = child_environment(options, base::json::write(config), *token);
    Pipe out, err;
    auto pid = spawn_piped(bin, serve_args(options, config), env, options.cwd, out, err);
    if (!pid)
        co_return std::unexpected(std::move(pid).error());

    // Shared with the detached readers, which may still be pushing lines after this coroutine or
    // the Server is gone.
    auto output = std::make_shared<Output>();
    auto signal = std::make_shared<Signal>();
    auto executor = co_await asio::this_coro::executor;
    // Has room for one message, so an announcement sent before the receive below begins is kept.
    // One is enough, since Signal sends once.
    Channel channel(executor, 1);
    // Declared after the channel and so destroyed before it: the reader is cut off while the
    // channel still exists.
    Unhook unhook { signal };
    watch_output(out.read, err.read, output, signal, channel);

    // From here the child has an owner: if the coroutine is left early, the destructor stops it.
    Server server(*token, bin, output, Process { *pid, std::nullopt });
    auto const deadline = Clock::now() + options.timeout;
    asio::steady_timer timer(executor, deadline);
    // The first to complete wins and the other is cancelled. Index 0 is the channel, with its
    // error code and announcement; index 1 is the timer.
    auto outcome = co_await (channel.async_receive(use_tuple) || timer.async_wait(use_tuple));
    // The time-out ended the wait, or the channel failed: no announcement came in time.
    if (outcome.index() == 1 || std::get<0>(std::get<0>(outcome))) {
        server.stop_now(std::chrono::nanoseconds::zero());
        co_return std::unexpected(
            server_error(ServerError::Timeout { bin, options.timeout, output->joined() }));
    }
    auto announcement = std::get<1>(std::get<0>(std::move(outcome)));
    switch (announcement.kind) {
    case Announcement::Kind::url:
        // The token goes with every request: to this machine only.
        if (!client::is_loopback(announcement.text)) {
            server.stop_now(std::chrono::nanoseconds::zero());
            co_return std::unexpected(
                server_error(ServerError::NotLoopback { std::move(announcement.text) }));
        }
        server.m_base_url = std::move(announcement.text);
        // The result takes over the process by move, so the local Server's destructor leaves the
        // running engine alone.
        co_return server;
    case Announcement::Kind::raw_line:
        server.stop_now(std::chrono::nanoseconds::zero());
        co_return std::unexpected(server_error(ServerError::Address { std::move(announcement.text) }));
    case Announcement::Kind::closed:
        break;
    }
    // The output closed before any announcement: wait for the child, but no longer
    // than the start's time-out (a grandchild may hold the pipe while the child lives).
    std::string status = co_await exit_status(*server.m_process, deadline);
    // Does nothing when exit_status has reaped the child; kills the group when the child was still
    // running at the deadline.
    server.stop_now(std::chrono::nanoseconds::zero());
    // The stderr reader runs on its own and may lag behind; the pause gives it time to add the
    // engine's last lines before the output is joined into the error.
    asio::steady_timer pause(executor, std::chrono::milliseconds(50));
    co_await pause.async_wait(use_tuple);
    co_return std::unexpected(server_error(ServerError::Exited { bin, std::move(status), output->joined() }));
}

}
