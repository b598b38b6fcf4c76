#include <app/settings/file.hpp>
#include <app/settings/saver.hpp>

#include <base/channel.hpp>

#include <tests/support/child.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
        return [this](Stored const& s, fs::path const&) -> base::Expected<void> {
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
        settings::run_settings_saver(rx, { .path = fs::path("/unused/settings.json") }, writes.fn());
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

// Runs the saver over the snapshots, each sent only once the one before was written (when
// `each_written`), so that none is coalesced away; returns what it showed in the window.
std::vector<std::string> saved_through(
    settings::SaverTarget target, std::vector<Stored> const& snapshots, bool each_written = true)
{
    std::mutex mutex;
    std::vector<std::string> shown;
    target.tell = [&](base::Error error) {
        std::lock_guard lock(mutex);
        shown.push_back(error.text());
    };
    auto [tx, rx] = base::channel<Stored>();
    auto [taken_tx, taken_rx] = base::channel<int>();
    std::thread saver([&, rx = std::move(rx), taken_tx = std::move(taken_tx)]() mutable {
        settings::run_settings_saver(rx, std::move(target), [&](Stored const& s, fs::path const& path) {
            auto saved = settings::save(s, path);
            taken_tx.send(0);
            return saved;
        });
    });
    for (auto const& s : snapshots) {
        tx.send(s);
        if (each_written)
            (void)taken_rx.recv_for(std::chrono::seconds(10));
    }
    {
        auto last = std::move(tx);
    }
    saver.join();
    return shown;
}

// Runs the check as a user who cannot read a file of mode 0 (root reads anything), in a child
// when the test runs as root; the folder is handed to that user first.
void as_plain_user(fs::path const& folder, std::function<void()> const& check)
{
    if (::geteuid() != 0)
        return check();
    std::error_code ec;
    for (auto const& entry : fs::recursive_directory_iterator(folder, ec))
        (void)::lchown(entry.path().c_str(), 65534, 65534);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        check();
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a check failed, 2: setuid";
}

// A file that is there but cannot be read is never replaced by a record that never saw it.
TEST(SettingsSaver, NeverWritesOverAFileItCouldNotRead)
{
    TempDir dir;
    auto path = dir.path() / "settings.json";
    std::string const kept = R"({"pinned":["keep"],"fontSize":18})";
    test_support::write_file(path, kept);
    as_plain_user(dir.path(), [&] {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        auto loaded = settings::load_from(dir.path());
        ASSERT_TRUE(loaded.unreadable);
        EXPECT_EQ(loaded.unreadable->text(), std::strerror(EACCES));
        EXPECT_EQ(loaded.unreadable->kind(), base::ErrorKind::io);
        auto shown = saved_through(
            { .path = loaded.path, .damaged_text = loaded.damaged_text, .unreadable = loaded.unreadable },
            { numbered(1), numbered(2) }, false);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0],
            "Could not read the settings in " + path.string() + " (" + std::strerror(EACCES)
                + "); changes are not saved, and the file is left as it is");
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(read_file(path), kept);
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    });
}

// A folder where the file should be fails every save; the window is told once, with that path.
TEST(SettingsSaver, ShowsAFailedSaveOnceWithThePathItFailedOn)
{
    TempDir dir;
    auto path = dir.path() / "settings.json";
    fs::create_directory(path);
    auto loaded = settings::load_from(dir.path());
    EXPECT_FALSE(loaded.unreadable) << "a folder holds no settings to keep";
    testing::internal::CaptureStderr();
    auto shown = saved_through({ .path = loaded.path }, { numbered(1), numbered(2), numbered(3) });
    auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown,
        (std::vector<std::string> { "Could not save the settings: " + path.string() + " is a folder" }));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    EXPECT_NE(said.find("settings: cannot save " + path.string() + ": "), std::string::npos) << said;

    // Through a link, the path told is the link's target.
    TempDir other;
    auto target = other.path() / "real.json";
    fs::remove(path);
    fs::create_symlink(target, path);
    fs::create_directory(target.string() + ".tmp");
    shown = saved_through({ .path = path }, { numbered(1), numbered(2) });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("Could not save the settings to " + target.string() + ": ")) << shown[0];
}

// A read-only window (its folder could not be locked) writes nothing and tells each change it
// does not save.
TEST(SettingsSaver, AReadOnlyWindowTellsEachChangeItDoesNotSave)
{
    TempDir dir;
    auto path = dir.path() / "settings.json";
    auto [tx, rx] = base::channel<Stored>();
    auto [seen_tx, seen_rx] = base::channel<std::string>();
    std::size_t writes = 0;
    std::thread saver([&, rx = std::move(rx), seen = seen_tx]() mutable {
        settings::SaverTarget target { .path = path, .read_only = "the lock: Is a directory" };
        target.tell = [&](base::Error e) { seen.send(e.text()); };
        settings::run_settings_saver(rx, std::move(target), [&](Stored const&, fs::path const&) {
            ++writes;
            return base::Expected<void> {};
        });
    });
    for (int i = 1; i <= 3; ++i) {
        tx.send(numbered(i));
        EXPECT_EQ(seen_rx.recv_for(std::chrono::seconds(10)),
            std::optional<std::string>("Read-only: the settings are not saved (the lock: Is a directory)"));
    }
    {
        auto gone = std::move(tx);
    }
    saver.join();
    EXPECT_EQ(writes, 0u);
    EXPECT_FALSE(fs::exists(path));
}

}
