#include <app/settings/file.hpp>
#include <app/settings/saver.hpp>

#include <base/channel.hpp>

#include <tests/support/child.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using settings::Stored;

using test_support::TempDir;

Stored numbered(int n)
{
    Stored s;
    s.pinned = { std::to_string(n) };
    return s;
}

// Records every write; the first one waits until the test lets it go.
struct Writes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> written;
    bool first_started = false;
    bool release = false;

    settings::SaveFn fn()
    {
        return [this](Stored const& s, fs::path const&) -> std::expected<void, std::string> {
            std::unique_lock lock(mutex);
            first_started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            written.push_back(s.pinned.front());
            return {};
        };
    }
};

TEST(SettingsSaver, WritesOnlyTheNewestOfWhatWaited)
{
    auto [tx, rx] = base::channel<Stored>();
    Writes writes;
    std::thread saver([&, rx = std::move(rx)]() mutable {
        settings::run_settings_saver(rx, { fs::path("/unused/settings.json"), std::nullopt }, writes.fn());
    });
    tx.send(numbered(0));
    {
        std::unique_lock lock(writes.mutex);
        writes.changed.wait(lock, [&] { return writes.first_started; });
    }
    for (int i = 1; i <= 10; ++i)
        tx.send(numbered(i));
    {
        std::lock_guard lock(writes.mutex);
        writes.release = true;
        writes.changed.notify_all();
    }
    {
        auto last = std::move(tx); // the saver ends once the channel is drained
    }
    saver.join();
    EXPECT_EQ(writes.written, (std::vector<std::string> { "0", "10" }));
}

TEST(SettingsSaver, DropsEverythingWithoutAFolderAndEndsWithItsChannel)
{
    auto [tx, rx] = base::channel<Stored>();
    Writes writes;
    writes.release = true;
    for (int i = 0; i < 3; ++i)
        tx.send(numbered(i));
    {
        auto last = std::move(tx);
    }
    settings::run_settings_saver(rx, {}, writes.fn());
    EXPECT_TRUE(writes.written.empty());
}

using test_support::read_file;

// A save killed in the middle of its write leaves the old file whole. The temporary file
// is a FIFO here, so the child's write is held at a known point until it is killed.
TEST(SettingsSaver, AWriteKilledHalfwayLeavesTheOldFileWhole)
{
    TempDir dir;
    auto path = dir.path() / "settings.json";
    auto tmp = path.string() + ".tmp";
    Stored old;
    old.pinned = { "the-old-one" };
    ASSERT_TRUE(settings::save(old, path).has_value());
    auto old_text = read_file(path);

    for (std::size_t taken : { std::size_t(1), std::size_t(65536), std::size_t(1) << 20 }) {
        SCOPED_TRACE(taken);
        fs::remove(tmp);
        ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
        test_support::Child child(SETTINGS_SAVE_CHILD, { dir.path().string() });
        ASSERT_GT(child.pid(), 0);
        // Read and write, so that opening never waits and a child that dies early shows as a time-out.
        int fifo = ::open(tmp.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        // The child is inside its write once its first bytes arrive; take some, then kill it.
        std::vector<char> buffer(taken);
        std::size_t got = 0;
        while (got < taken) {
            pollfd ready { fifo, POLLIN, 0 };
            ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "the child never wrote";
            ssize_t n = ::read(fifo, buffer.data() + got, taken - got);
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(buffer.front(), '{');
        ::kill(child.pid(), SIGKILL);
        ::close(fifo);
        ASSERT_EQ(child.wait(), -1) << "the save ended before it was killed";
        EXPECT_EQ(read_file(path), old_text);
        EXPECT_EQ(settings::read_stored(read_file(path)).stored, old);
    }
}

}
