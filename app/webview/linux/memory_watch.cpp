#include <app/webview/linux/memory_watch.hpp>
#include <app/webview/linux/processes.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace webview::linux_ {

namespace {

    std::atomic<int> g_kills { 0 };

    // A small /proc file's text, empty when it cannot be read (the process ended).
    std::string read_small(std::string const& path)
    {
        char buffer[1024];
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        auto n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }

    // The process's resident pages that no file backs, in bytes (statm's resident less shared).
    std::uint64_t own_memory(pid_t pid)
    {
        auto statm = read_small("/proc/" + std::to_string(pid) + "/statm");
        std::uint64_t size = 0, resident = 0, shared = 0;
        auto const* at = statm.c_str();
        auto const* end = at + statm.size();
        for (auto* field : { &size, &resident, &shared }) {
            auto [next, ec] = std::from_chars(at, end, *field);
            if (ec != std::errc {})
                return 0;
            at = next + (next < end ? 1 : 0);
        }
        return (resident > shared ? resident - shared : 0) * std::uint64_t(::sysconf(_SC_PAGESIZE));
    }

    [[noreturn]] void watch(std::uint64_t limit)
    {
        using namespace std::chrono_literals;
        std::vector<pid_t> pages;
        std::vector<EngineProcess> recorded;
        for (unsigned round = 0;; ++round) {
            // The processes looked for every half second, their memory read every 50 ms: a page
            // allocating as fast as it can passes its limit by a few tens of MB at most. The
            // engine's processes are recorded as they change, for a start after this window was
            // killed outright.
            if (round % 10 == 0) {
                auto found = engine_processes();
                if (found != recorded)
                    record_engine_processes(recorded = found);
                pages.clear();
                for (auto const& p : found)
                    if (is_page(p))
                        pages.push_back(p.pid);
            }
            for (auto it = pages.begin(); it != pages.end();) {
                if (own_memory(*it) > limit) {
                    g_kills.fetch_add(1);
                    ::kill(*it, SIGKILL);
                    it = pages.erase(it);
                } else
                    ++it;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

}

void watch_page_memory(std::uint32_t limit_mb)
{
    static std::once_flag once;
    std::call_once(once, [limit_mb] {
        try {
            std::thread(watch, std::uint64_t(limit_mb) << 20).detach();
        } catch (...) {
            std::fputs("the page memory watch could not start a thread\n", stderr);
        }
    });
}

bool take_memory_kill()
{
    int kills = g_kills.load();
    while (kills > 0)
        if (g_kills.compare_exchange_weak(kills, kills - 1))
            return true;
    return false;
}

}
