// The saver tests' child: a thousand lists sent to the saver, each once the one before is on disk,
// every schedule of round n prompting "round n"; "saved n" is printed after each write. The test
// kills it somewhere in between.

#include <app/schedules/file.hpp>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    // Its folder is made and filled where it says: a flag in its place (a loop giving every program
    // in the tests' folder --gtest_list_tests) is refused, not made a folder of the working one.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0')
        return 2;
    std::filesystem::path path = std::filesystem::path(argv[1]) / "schedules.json";
    std::mutex mutex;
    std::condition_variable written;
    unsigned saved = 0;
    auto [tx, rx] = base::channel<std::vector<schedule::Schedule>>();
    std::thread saver([&, rx = std::move(rx)]() mutable {
        schedule::run_saver(rx, { .path = path }, [&](auto const& list, auto const& p) {
            auto done = schedule::save(list, p);
            std::lock_guard lock(mutex);
            ++saved;
            std::printf("saved %u\n", saved);
            std::fflush(stdout);
            written.notify_all();
            return done;
        });
    });
    for (unsigned round = 1; round <= 1000; ++round) {
        std::vector<schedule::Schedule> list;
        for (unsigned i = 0; i < 200; ++i)
            list.push_back({ "sched-" + std::to_string(round) + "-" + std::to_string(i), "0 9 * * 1-5",
                "round " + std::to_string(round), "/home/jo/project", std::nullopt, "2026-12-18T09:00:00Z" });
        tx.send(std::move(list));
        std::unique_lock lock(mutex);
        written.wait(lock, [&] { return saved == round; });
    }
    {
        auto gone = std::move(tx);
    }
    saver.join();
    std::printf("done\n");
    return 0;
}
