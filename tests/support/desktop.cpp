/*
 * Runs the desktop program in a private folder with an environment built for the test, then talks
 * to it over a socket, one JSON line out and one back. The constructor prepares the folder and
 * environment, forks, and waits for the socket if automation is on. The readers of the snapshot
 * and the window go through ask() and turn a failed request into null, an empty text or false, so
 * they can be polled with until(). The exit status is collected once, in exited(), and the
 * destructor relies on it to know whether the process still has to be killed.
 */
#include <tests/support/desktop.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;
using base::json::Value;
using namespace std::chrono_literals;

bool until(std::function<bool()> const& done, std::chrono::milliseconds limit)
{
    // The last check after the loop covers the final sleep: with a limit of 120 ms, done runs at
    // about 0, 50, 100 and 150 ms.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

bool become(std::pair<uid_t, gid_t> user)
{
    // The user comes last, since giving up root first would take away the right to change the
    // groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.second) == 0 && ::setuid(user.first) == 0;
}

Desktop::Desktop(DesktopOptions options)
    : m_config(options.config.value_or(dir.path() / "config"))
{
    fs::create_directories(dir.path() / "project");
    fs::create_directories(dir.path() / "home");
    std::ofstream(dir.path() / "project" / "README.md") << "the project\n";
    std::string const socket = (dir.path() / "automation.sock").native();
    std::vector<std::string> env_text;
    // An entry the options give (PATH, say) stands in place of the inherited one. The test run's
    // markers stay, so that scripts/check-leftovers finds what the program leaves running.
    auto replaced = [&](std::string_view v) {
        if (v.starts_with("QVX_TEST_RUN=") || v.starts_with("QVX_TEST_BINARY="))
            return false;
        for (std::string_view name : { "QVX_", "VELQUIN_", "HOME=", "XDG_CONFIG_HOME=", "WAYLAND_DISPLAY=" })
            if (v.starts_with(name))
                return true;
        // Comparing up to and including the '=' keeps PATH from also matching PATHS. Each entry
        // needs its '=': without one the prefix is empty and matches every variable.
        return std::any_of(options.env.begin(), options.env.end(),
            [&](std::string const& e) { return v.starts_with(e.substr(0, e.find('=') + 1)); });
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e))
            env_text.emplace_back(*e);
    // Adds a default only where the options do not name the same variable, so no name gets both
    // values.
    auto set = [&](std::string entry) {
        auto name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(
                options.env.begin(), options.env.end(), [&](auto const& e) { return e.starts_with(name); }))
            env_text.push_back(std::move(entry));
    };
    for (auto const& e : options.env)
        env_text.push_back(e);
    set("QVX_CLI_BIN=" + fs::absolute("tools/engine-double/engine-double").native());
    if (options.automation)
        set("QVX_DESKTOP_AUTOMATION=" + socket);
    if (options.intro)
        set("QVX_DESKTOP_INTRO=" + *options.intro);
    set("HOME=" + (dir.path() / "home").native());
    set("XDG_CONFIG_HOME=" + m_config.native());
    // These point into the strings of env_text, so nothing may be added to it from here on.
    // Building them before the fork also spares the child from allocating memory.
    std::vector<char*> envp;
    for (auto& s : env_text)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string log = (dir.path() / "stderr.txt").native();
    std::string project = (dir.path() / "project").native();
    char* argv[] = { options.program.data(), nullptr };
    if (options.user) {
        auto [uid, gid] = *options.user;
        for (auto const& e : fs::recursive_directory_iterator(dir.path()))
            VERIFY(::lchown(e.path().c_str(), uid, gid) == 0, "cannot give the test's folder to its user");
        // The iterator above does not visit the folder itself. A configuration folder outside it
        // keeps its owner.
        VERIFY(::chown(dir.path().c_str(), uid, gid) == 0, "cannot give the test's folder to its user");
    }
    pid = ::fork();
    if (pid == 0) {
        // Opened before the change of user. Both streams share one open file and so one offset,
        // which keeps them from overwriting each other.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::dup2(fd, 1);
        }
        // Exit code 126 tells of a failed preparation and 127 of a failed exec. _exit leaves out
        // the exit handlers and stdio buffers copied from the test process.
        if (options.user && !become(*options.user))
            ::_exit(126);
        if (::chdir(project.c_str()) != 0)
            ::_exit(126);
        ::execve(options.program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    // Checking exited() too ends the wait early when the program dies at its start, instead of
    // after until()'s 30 seconds.
    if (options.automation
        && until([&] { return (fs::exists(socket) && m_socket.connect(socket)) || exited(); }))
        sock = m_socket.fd();
}

Desktop::~Desktop()
{
    // Once exited() has reaped the process its pid may belong to another one, so it must not be
    // signalled.
    if (pid > 0 && !m_status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

std::string Desktop::log() const
{
    return read_file(dir.path() / "stderr.txt");
}

std::string Desktop::stacks() const
{
    if (pid <= 0)
        return "no program";
    std::string command = "gdb -p " + std::to_string(pid)
        + " -batch -nx -ex 'thread apply all bt 30' 2>&1 | grep -E '^(Thread|#)'";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out.empty() ? "no stacks (is gdb installed?)" : out;
}

// Replies are matched to requests by order alone. A failed send, no reply line in time and a reply
// that is not JSON all give null.
Value Desktop::ask(std::string const& line)
{
    if (!m_socket.connected() || !m_socket.send(line + "\n"))
        return nullptr;
    auto reply_line = m_socket.line();
    if (!reply_line)
        return nullptr;
    auto reply = base::json::parse(*reply_line);
    return reply ? *reply : Value(nullptr);
}

Value Desktop::ask(std::string const& line, std::chrono::milliseconds wait)
{
    m_socket.set_wait(wait);
    auto reply = ask(line);
    // Back to the limit that LineSocket::connect() sets; the two values have to agree.
    m_socket.set_wait(std::chrono::seconds(10));
    return reply;
}

// Both texts are pasted in unescaped, so args must already be JSON: "open" with {"id":1} sends
// {"cmd":"action","name":"open","args":{"id":1}}.
Value Desktop::action(std::string const& name, std::string const& args)
{
    return ask(R"({"cmd":"action","name":")" + name + R"(","args":)" + args + "}");
}

Value Desktop::state()
{
    auto reply = ask(R"({"cmd":"state"})");
    auto const* s = reply.is_object() ? reply.as_object().if_contains("state") : nullptr;
    return s ? *s : Value(nullptr);
}

Value Desktop::elements()
{
    auto reply = ask(R"({"cmd":"elements"})");
    auto const* e = reply.is_object() ? reply.as_object().if_contains("elements") : nullptr;
    return e ? *e : Value(nullptr);
}

namespace {

    Value pointed(Value const& v, std::string_view pointer)
    {
        // With the error code, a pointer that is malformed or leads nowhere gives null instead of
        // throwing.
        boost::system::error_code ec;
        auto const* found = v.find_pointer(pointer, ec);
        return found ? *found : Value(nullptr);
    }

    std::string text_of(Value const& v)
    {
        return v.is_string() ? std::string(v.get_string()) : std::string();
    }

}

// Each call asks for a new snapshot, so two calls may see different states.
Value Desktop::at(std::string_view pointer)
{
    return pointed(state(), pointer);
}

std::string Desktop::text_at(std::string_view pointer)
{
    return text_of(at(pointer));
}

Value Desktop::window_at(std::string_view pointer)
{
    auto reply = ask(R"({"cmd":"window"})");
    auto const* w = reply.is_object() ? reply.as_object().if_contains("window") : nullptr;
    return w ? pointed(*w, pointer) : Value(nullptr);
}

std::string Desktop::window_text(std::string_view pointer)
{
    return text_of(window_at(pointer));
}

std::string Desktop::transcript_text()
{
    std::string all;
    auto t = at("/transcript");
    if (!t.is_array())
        return all;
    for (auto const& m : t.as_array())
        if (auto const* parts = m.as_object().if_contains("parts"); parts && parts->is_array())
            for (auto const& p : parts->as_array())
                if (auto const* text = p.as_object().if_contains("text"); text && text->is_string())
                    all += std::string(text->get_string()) + "\n";
    return all;
}

// Without a session list the answer is false, so polling does not succeed too early. An empty
// list, or a row without "running", counts as idle.
bool Desktop::no_turn_running()
{
    auto rows = at("/sessions");
    if (!rows.is_array())
        return false;
    for (auto const& r : rows.as_array())
        if (auto const* running = r.as_object().if_contains("running");
            running && *running == base::json::Value(true))
            return false;
    return true;
}

bool Desktop::exited()
{
    if (m_status)
        return true;
    int s = 0;
    // This reaps the process, which can be done only once, so the status is kept for later calls.
    if (::waitpid(pid, &s, WNOHANG) == pid)
        m_status = s;
    return m_status.has_value();
}

std::optional<int> Desktop::exit_code(std::chrono::milliseconds limit)
{
    if (!until([&] { return exited(); }, limit))
        return std::nullopt;
    // A signal gives 128 plus its number, as in a shell: SIGKILL, 9, becomes 137.
    return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : 128 + WTERMSIG(*m_status);
}

}
