// "schedules.json": its text, reading it leniently and refusing what is not a list of schedules,
// a damaged file kept aside, the saver's newest-only writes and its failures, and a thousand
// saves killed in the middle leaving the file whole.

#include <app/schedules/file.hpp>
#include <app/schedules/list.hpp>

#include <tests/support/child.hpp>
#include <tests/support/full_disk.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using schedule::Schedule;
using schedule::Seconds;
using schedule::Zone;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

Seconds const now = Zone::utc().timestamp(2026, 12, 16, 12, 0, 0);

std::vector<Schedule> const two = {
    { "sched-1", "0 9 * * 1-5", "Run the \"tests\"\nand report", "/home/jo/p", std::nullopt,
        "2026-12-17T09:00:00Z" },
    { "sched-2", "2026-12-10T17:30", "Review", "", "2026-12-10T17:30:00Z", std::nullopt },
};

TEST(SchedulesFile, WrittenIndentedOneKeyALine)
{
    EXPECT_EQ(schedule::write_schedules({}), "[]");
    EXPECT_EQ(schedule::write_schedules(two), R"([
  {
    "id": "sched-1",
    "at": "0 9 * * 1-5",
    "prompt": "Run the \"tests\"\nand report",
    "project": "/home/jo/p",
    "lastRun": null,
    "nextRun": "2026-12-17T09:00:00Z"
  },
  {
    "id": "sched-2",
    "at": "2026-12-10T17:30",
    "prompt": "Review",
    "project": "",
    "lastRun": "2026-12-10T17:30:00Z",
    "nextRun": null
  }
])");
    auto back = schedule::read_schedules(schedule::write_schedules(two));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, two);
}

TEST(SchedulesFile, ReadLenientlyWhereItMayBe)
{
    struct Case {
        std::string text;
        std::vector<Schedule> list;
    };
    Case const cases[] = {
        { " [] \n", {} },
        // No project, no times, a key of another version.
        { R"([{"id":"a","at":"2026-12-20T10:00","prompt":"p","colour":"red"}])",
            { { "a", "2026-12-20T10:00", "p", "", std::nullopt, std::nullopt } } },
        // Times in another zone or without one read as UTC, written back in the one form.
        { R"([{"id":"a","at":"x","prompt":"p","project":"/q","lastRun":"2026-12-10T18:30+01:00","nextRun":"2026-12-20T10:00"}])",
            { { "a", "x", "p", "/q", "2026-12-10T17:30:00Z", "2026-12-20T10:00:00Z" } } },
        // A next run that does not read is none, a repeat's too: reading finds no runs (the
        // root finds the lost ones off the UI thread).
        { R"([{"id":"a","at":"2026-12-20T10:00","prompt":"p","nextRun":"soon"},
              {"id":"b","at":"0 9 * * *","prompt":"p","nextRun":"soon"},
              {"id":"c","at":"0 9 * * *","prompt":"p","nextRun":null}])",
            { { "a", "2026-12-20T10:00", "p", "", std::nullopt, std::nullopt },
                { "b", "0 9 * * *", "p", "", std::nullopt, std::nullopt },
                { "c", "0 9 * * *", "p", "", std::nullopt, std::nullopt } } },
        // The positional form.
        { R"([["a","0 9 * * *","p","/q",null,"2026-12-17T09:00:00Z"],["b","x","p"]])",
            { { "a", "0 9 * * *", "p", "/q", std::nullopt, "2026-12-17T09:00:00Z" },
                { "b", "x", "p", "", std::nullopt, std::nullopt } } },
    };
    for (auto const& c : cases) {
        auto list = schedule::read_schedules(c.text);
        ASSERT_TRUE(list.has_value()) << c.text << ": " << list.error().text();
        EXPECT_EQ(*list, c.list) << c.text;
    }
    // The repeats' lost runs, found after reading, are their next times.
    auto lost = schedule::read_schedules(cases[3].text);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(schedule::find_lost_runs(*lost, now, Zone::utc()),
        (std::vector<schedule::FoundRun> {
            { "b", "0 9 * * *", "2026-12-17T09:00:00Z" }, { "c", "0 9 * * *", "2026-12-17T09:00:00Z" } }));
}

TEST(SchedulesFile, RefusedWholeWhenNotAListOfSchedules)
{
    char const* texts[] = {
        "",
        "{}",
        "[] x",
        "[{\"id\":\"a\",\"at\":\"x\"}]",
        "[{\"id\":\"a\",\"at\":\"x\",\"prompt\":\"p\",\"id\":\"b\"}]",
        "[{\"id\":1,\"at\":\"x\",\"prompt\":\"p\"}]",
        "[{\"id\":\"a\",\"at\":\"x\",\"prompt\":\"p\",\"nextRun\":5}]",
        "[[\"a\",\"x\"]]",
        "[{\"id\":\"a\",\"at\":\"x\",\"prompt\":\"p\"}",
    };
    for (auto const* t : texts)
        EXPECT_FALSE(schedule::read_schedules(t).has_value()) << t;
}

TEST(SchedulesFile, LoadedAtStartADamagedOneKeptAside)
{
    TempDir dir;
    auto path = dir.path() / "schedules.json";
    // Missing: empty, and saved there.
    auto missing = schedule::load(path);
    EXPECT_TRUE(missing.list.empty());
    EXPECT_EQ(missing.save_to, path);

    write_file(path, schedule::write_schedules(two));
    auto loaded = schedule::load(path);
    EXPECT_EQ(loaded.list, two);
    EXPECT_EQ(loaded.save_to, path);

    // Damaged: kept as schedules.json.bad, one line told, the list empty and saved over it.
    write_file(path, "[{\"id\":\"a\",\"at\":");
    testing::internal::CaptureStderr();
    auto damaged = schedule::load(path);
    auto told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(damaged.list.empty());
    EXPECT_EQ(damaged.save_to, path);
    EXPECT_EQ(read_file(dir.path() / "schedules.json.bad"), "[{\"id\":\"a\",\"at\":");
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find("schedules.json.bad"), std::string::npos) << told;

    // A folder in its place can be neither read nor kept aside: it is left alone and not saved to.
    fs::remove(path);
    fs::create_directory(path);
    testing::internal::CaptureStderr();
    auto folder = schedule::load(path);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(folder.list.empty());
    EXPECT_EQ(folder.save_to, std::nullopt);
}

// Runs the saver over the lists, each sent once the one before was written unless `burst`;
// returns every text it wrote.
std::vector<std::string> saved(
    std::optional<fs::path> path, std::vector<std::vector<Schedule>> const& lists, bool burst = false)
{
    std::mutex mutex;
    std::vector<std::string> texts;
    auto [tx, rx] = base::channel<std::vector<Schedule>>();
    auto [done_tx, done_rx] = base::channel<int>();
    std::thread saver([&, rx = std::move(rx), done_tx = std::move(done_tx)]() mutable {
        schedule::run_saver(rx, { .path = path }, [&](auto const& list, auto const& p) {
            auto result = schedule::save(list, p);
            {
                std::lock_guard lock(mutex);
                texts.push_back(schedule::write_schedules(list));
            }
            done_tx.send(0);
            return result;
        });
    });
    for (auto const& l : lists) {
        tx.send(l);
        if (!burst && path)
            (void)done_rx.recv();
    }
    {
        auto gone = std::move(tx);
    }
    saver.join();
    return texts;
}

TEST(SchedulesSaver, WritesEachListTheNewestOfABurstAndMakesItsFolder)
{
    TempDir dir;
    auto path = dir.path() / "deeper" / "velquin-desktop" / "schedules.json";
    auto texts = saved(path, { two, {}, { two[1] } });
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(read_file(path), schedule::write_schedules({ two[1] }));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

    // Sent before the saver takes any: the last is written, and never one after it.
    std::vector<std::vector<Schedule>> burst;
    for (std::size_t i = 0; i < 50; ++i)
        burst.push_back(std::vector<Schedule>(i % 2 ? 1 : 2, two[0]));
    burst.push_back(two);
    auto some = saved(path, burst, true);
    ASSERT_FALSE(some.empty());
    EXPECT_LE(some.size(), burst.size());
    EXPECT_EQ(some.back(), schedule::write_schedules(two));
    EXPECT_EQ(read_file(path), schedule::write_schedules(two));

    // Without a path nothing is written.
    EXPECT_TRUE(saved(std::nullopt, { two }).empty());
}

TEST(SchedulesSaver, AFolderThatCannotBeMadeIsToldEachTimeAndTheSaverGoesOn)
{
    TempDir dir;
    write_file(dir.path() / "file", "x");
    auto path = dir.path() / "file" / "schedules.json";
    testing::internal::CaptureStderr();
    auto texts = saved(path, { two, two, {} });
    auto told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(texts.size(), 3u);
    std::string line = "schedules: cannot save " + path.string() + ": ";
    std::size_t lines = 0;
    for (std::size_t at = told.find(line); at != std::string::npos; at = told.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << told;
}

// A file where the configuration folder should be: nothing there to keep, so nothing is told at
// start, and every save after it fails with its own line while the saver goes on.
TEST(SchedulesFile, APathThatCannotExistIsSavedToAndEachFailureTold)
{
    TempDir dir;
    write_file(dir.path() / "velquin-desktop", "x");
    auto path = dir.path() / "velquin-desktop" / "schedules.json";
    testing::internal::CaptureStderr();
    auto loaded = schedule::load(path);
    auto told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded.list.empty());
    EXPECT_EQ(told, "");
    ASSERT_EQ(loaded.save_to, path);

    testing::internal::CaptureStderr();
    auto texts = saved(loaded.save_to, { two, two, {} });
    told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(texts.size(), 3u);
    auto line = "schedules: cannot save " + path.string() + ": Not a directory\n";
    EXPECT_EQ(told, line + line + line);
    EXPECT_EQ(read_file(dir.path() / "velquin-desktop"), "x");
}

// A write killed halfway leaves the old file whole: the temporary file is a FIFO here, so the
// child is held inside its write until it is killed.
TEST(SchedulesSaver, AWriteKilledHalfwayLeavesTheOldFile)
{
    TempDir dir;
    auto path = dir.path() / "schedules.json";
    auto tmp = path.string() + ".tmp";
    ASSERT_TRUE(schedule::save(two, path).has_value());
    auto old_text = read_file(path);
    ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
    // The FIFO holds one page, far less than the list, so the child cannot finish its write
    // (and go on to a real file) before it is killed.
    int fifo = ::open(tmp.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_GT(::fcntl(fifo, F_SETPIPE_SZ, 4096), 0);
    test_support::Child child(SCHEDULES_SAVE_CHILD, { dir.path().string() });
    ASSERT_GT(child.pid(), 0);
    std::vector<char> buffer(4096);
    pollfd ready { fifo, POLLIN, 0 };
    ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "the child never wrote";
    ASSERT_GT(::read(fifo, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(buffer.front(), '[');
    ::kill(child.pid(), SIGKILL);
    ::close(fifo);
    EXPECT_EQ(child.wait(), -1) << "the save ended before it was killed";
    EXPECT_EQ(read_file(path), old_text);
}

// Killed at some point of a thousand saves, the file holds one whole list: the old one or one
// round's, never an empty or cut one.
TEST(SchedulesSaver, AThousandSavesKilledAnywhereLeaveAWholeFile)
{
    for (int after : { 3, 500 }) {
        SCOPED_TRACE(after);
        TempDir dir;
        auto path = dir.path() / "schedules.json";
        ASSERT_TRUE(schedule::save(two, path).has_value());
        test_support::Child child(SCHEDULES_SAVE_CHILD, { dir.path().string() });
        ASSERT_GT(child.pid(), 0);
        std::string line;
        for (int i = 0; i < after; ++i)
            line = child.line();
        ASSERT_EQ(line, "saved " + std::to_string(after));
        ::kill(child.pid(), SIGKILL);
        EXPECT_EQ(child.wait(), -1);
        auto list = schedule::read_schedules(read_file(path));
        ASSERT_TRUE(list.has_value()) << list.error().text();
        if (*list == two)
            continue;
        ASSERT_EQ(list->size(), 200u);
        auto round = list->front().prompt;
        EXPECT_GE(std::stoi(round.substr(6)), after);
        for (auto const& s : *list)
            ASSERT_EQ(s.prompt, round);
    }
}

TEST(SchedulesFile, ASavedFileIsTheSameBytesWhenLoadedAndSavedAgain)
{
    // As the writer before the shared pretty writer wrote it.
    std::string const before = R"([
  {
    "id": "sched-1",
    "at": "0 9 * * 1-5",
    "prompt": "Run the \"tests\"\nand report \u001f\\ é",
    "project": "/home/jo/p",
    "lastRun": null,
    "nextRun": "2026-12-17T09:00:00Z"
  },
  {
    "id": "sched-2",
    "at": "2026-12-10T17:30",
    "prompt": "",
    "project": "",
    "lastRun": "2026-12-10T17:30:00Z",
    "nextRun": null
  }
])";
    for (std::string const& text : { before, std::string("[]") }) {
        TempDir dir;
        auto path = dir.path() / "schedules.json";
        write_file(path, text);
        auto loaded = schedule::load(path);
        ASSERT_EQ(loaded.save_to, path);
        ASSERT_TRUE(schedule::save(loaded.list, path).has_value());
        EXPECT_EQ(read_file(path), text);
    }
}

}

// A linked schedules.json is saved through its link, as the settings file is: the link stays and
// its target (in another folder, or not made yet) holds the list; a folder at its end is refused.
TEST(SchedulesFile, SavedThroughLinksToTheirTarget)
{
    TempDir dir;
    TempDir elsewhere;
    auto real = elsewhere.path() / "dotfiles" / "schedules.json";
    write_file(real, "[]");
    fs::create_directories(elsewhere.path() / "a-folder");
    struct Case {
        std::string name;
        fs::path link_to;
        fs::path target;
    };
    Case const cases[] = {
        { "absolute", real, real },
        { "relative", fs::relative(real, dir.path()), real },
        { "chain", dir.path() / "absolute.json", real },
        { "dangling", elsewhere.path() / "dotfiles" / "new.json",
            elsewhere.path() / "dotfiles" / "new.json" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.path() / (c.name + ".json");
        fs::create_symlink(c.link_to, path);
        auto list = std::vector<Schedule> { two[0] };
        list[0].prompt = c.name;
        ASSERT_TRUE(schedule::save(list, path).has_value());
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), c.link_to);
        EXPECT_EQ(schedule::load(path).list, list);
        EXPECT_EQ(read_file(c.target), schedule::write_schedules(list));
    }
    auto to_folder = dir.path() / "folder.json";
    fs::create_symlink(elsewhere.path() / "a-folder", to_folder);
    auto refused = schedule::save(two, to_folder);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), (elsewhere.path() / "a-folder").string() + " is a folder");
}

// The same damaged file found at three starts, with nothing saved over it between them, is kept
// once; each start still says where its copy is.
TEST(SchedulesFile, ADamagedFileFoundAtEachStartIsKeptOnce)
{
    TempDir dir;
    auto path = dir.path() / "schedules.json";
    write_file(path, "[{\"id\":\"a\",\"at\":");
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        testing::internal::CaptureStderr();
        auto damaged = schedule::load(path);
        auto told = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(damaged.list.empty());
        EXPECT_EQ(damaged.save_to, path);
        EXPECT_NE(told.find("kept as " + (dir.path() / "schedules.json.bad").string()), std::string::npos)
            << told;
    }
    std::vector<std::string> names;
    for (auto const& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "schedules.json", "schedules.json.bad" }));
}

// The file and its folder are the user's alone: a new folder is made so, and a folder and file
// an older save left open to others are closed to them by the next save.
TEST(SchedulesFile, SavedForTheUserAlone)
{
    TempDir dir;
    auto mode = [](fs::path const& p) {
        struct stat st { };
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffu;
    };
    auto folder = dir.path() / "config" / "velquin-desktop";
    auto path = folder / "schedules.json";
    ASSERT_TRUE(schedule::save(two, path).has_value());
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(path), 0600u);
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(schedule::save({}, path).has_value());
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(read_file(path), "[]");
    // A damaged one's copy too.
    write_file(path, "not a list");
    testing::internal::CaptureStderr();
    (void)schedule::load(path);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(mode(folder / "schedules.json.bad"), 0600u);
}

// Runs the saver over a target of its own, one list at a time: each is sent once the one before
// was written or told, and `between` runs before the list of its index is sent. What it told.
std::vector<std::string> told_by(schedule::SaverTarget target,
    std::vector<std::vector<Schedule>> const& lists, std::function<void(std::size_t)> const& between = {})
{
    std::mutex mutex;
    std::vector<std::string> told;
    auto [tx, rx] = base::channel<std::vector<Schedule>>();
    auto [done_tx, done_rx] = base::channel<int>();
    target.tell = [&](base::Error e) {
        std::lock_guard lock(mutex);
        told.push_back(e.text());
    };
    std::thread saver([&, rx = std::move(rx), target = std::move(target), done = done_tx]() mutable {
        schedule::run_saver(rx, std::move(target), [&](auto const& list, auto const& p) {
            auto result = schedule::save(list, p);
            done.send(0);
            return result;
        });
    });
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (between)
            between(i);
        tx.send(lists[i]);
        (void)done_rx.recv_for(std::chrono::seconds(10));
    }
    {
        auto gone = std::move(tx);
    }
    saver.join();
    return told;
}

// The configuration folder on a full disk: a save that fails is told in the window, once until a
// save works again, beside the line on standard error each time; once there is room the newest
// list is saved.
TEST(SchedulesSaver, AFullDiskIsToldInTheWindowOnceUntilASaveWorksAgain)
{
    TempDir dir;
    auto folder = dir.path() / "velquin-desktop";
    test_support::FullDisk disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    auto path = folder / "schedules.json";
    testing::internal::CaptureStderr();
    auto told = told_by({ .path = path }, { two, { two[0] }, two, { two[1] } }, [&](std::size_t i) {
        if (i == 0 || i == 3) {
            ASSERT_TRUE(disk.fill());
        }
        if (i == 2)
            disk.make_room();
    });
    auto lines = testing::internal::GetCapturedStderr();
    std::string const failed = "Could not save the schedules to " + path.string() + ": write " + path.string()
        + ".tmp: No space left on device";
    EXPECT_EQ(told, (std::vector<std::string> { failed, failed }));
    std::string const line = "schedules: cannot save " + path.string() + ": write " + path.string()
        + ".tmp: No space left on device\n";
    EXPECT_EQ(lines, line + line + line);
    EXPECT_EQ(read_file(path), schedule::write_schedules(two)) << "the list saved while there was room";
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

// A read-only window (its folder could not be locked) writes nothing, and tells each list it does
// not save.
TEST(SchedulesSaver, AReadOnlyWindowTellsEachListItDoesNotSave)
{
    TempDir dir;
    auto path = dir.path() / "schedules.json";
    std::size_t writes = 0;
    auto [tx, rx] = base::channel<std::vector<Schedule>>();
    std::vector<std::string> told;
    auto [seen_tx, seen_rx] = base::channel<int>();
    std::thread saver([&, rx = std::move(rx), seen = seen_tx]() mutable {
        schedule::SaverTarget target { path, "the lock: Is a directory", [&](base::Error e) {
                                          told.push_back(e.text());
                                          seen.send(0);
                                      } };
        schedule::run_saver(rx, std::move(target), [&](auto const&, auto const&) {
            ++writes;
            return base::Expected<void> {};
        });
    });
    for (int i = 0; i < 3; ++i) {
        tx.send(two);
        ASSERT_TRUE(seen_rx.recv_for(std::chrono::seconds(10)).has_value());
    }
    {
        auto gone = std::move(tx);
    }
    saver.join();
    EXPECT_EQ(writes, 0u);
    EXPECT_EQ(told,
        std::vector<std::string>(3, "Read-only: the schedules are not saved (the lock: Is a directory)"));
    EXPECT_FALSE(fs::exists(path));
}

// A file damaged again after an earlier one was kept aside keeps its own copy beside it.
TEST(SchedulesFile, EachDamagedFileIsKeptBesideTheOnesBefore)
{
    TempDir dir;
    auto path = dir.path() / "schedules.json";
    for (auto text : { "[{\"id\":", "not a list", "[1, 2" }) {
        write_file(path, text);
        testing::internal::CaptureStderr();
        auto damaged = schedule::load(path);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_TRUE(damaged.list.empty());
        ASSERT_TRUE(schedule::save({}, path).has_value());
    }
    EXPECT_EQ(read_file(dir.path() / "schedules.json.bad"), "[{\"id\":");
    EXPECT_EQ(read_file(dir.path() / "schedules.json.bad.2"), "not a list");
    EXPECT_EQ(read_file(dir.path() / "schedules.json.bad.3"), "[1, 2");
}
