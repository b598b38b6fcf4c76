#include <base/file.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The cap holds for what is read: /proc's files claim no size at all.
TEST(File, ReadsARegularFileUpToItsCapWhateverItsSizeSays)
{
    auto whole = base::read_regular("/proc/self/status");
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(whole->starts_with("Name:")) << *whole;
    struct Case {
        std::size_t most;
        bool read;
    };
    Case const cases[] = { { 16, false }, { whole->size() / 2, false }, { whole->size() + 4096, true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.most);
        auto got = base::read_regular("/proc/self/status", c.most);
        EXPECT_EQ(got.has_value(), c.read);
        if (!got) {
            EXPECT_EQ(got.error().kind, base::ReadFailure::Kind::too_large);
        }
    }
    auto zero = base::read_regular("/dev/zero", 16);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().kind, base::ReadFailure::Kind::not_regular);
}

// The cap holds to the byte, across blocks of the reader.
TEST(File, ReadsARegularFileOfExactlyItsCap)
{
    auto path = std::filesystem::temp_directory_path() / ("base-file-cap-" + std::to_string(::getpid()));
    std::string text(40000, 'x');
    text[39999] = 'z';
    ASSERT_TRUE(base::replace_file(path, text).has_value());
    struct Case {
        std::size_t most;
        bool read;
    };
    for (auto c :
        { Case { text.size() - 1, false }, Case { text.size(), true }, Case { text.size() + 1, true } }) {
        SCOPED_TRACE(c.most);
        auto got = base::read_regular(path, c.most);
        ASSERT_EQ(got.has_value(), c.read);
        if (got) {
            EXPECT_EQ(*got, text);
        }
    }
    EXPECT_EQ(base::read_file(path), text);
    std::filesystem::remove(path);
}

TEST(File, HandsEachBlockOnUntilToldToStop)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "first", 5), 5);
    ASSERT_EQ(::write(fds[1], "-second", 7), 7);
    ::close(fds[1]);
    std::string all;
    EXPECT_TRUE(base::read_blocks(fds[0], [&](std::string_view block) {
        all.append(block);
        return true;
    }));
    EXPECT_EQ(all, "first-second");
    ::close(fds[0]);

    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "one", 3), 3);
    int blocks = 0;
    // Told to stop, it reads no further: with the writing end open, a further read would wait.
    EXPECT_TRUE(base::read_blocks(fds[0], [&](std::string_view) { return ++blocks < 1; }));
    EXPECT_EQ(blocks, 1);
    ::close(fds[0]);
    ::close(fds[1]);

    int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    auto failed = base::read_blocks(folder, [](std::string_view) { return true; });
    ::close(folder);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), EISDIR);
}

}

// Each copy kept under a name of its own: the ones kept before, and whatever else holds a name
// (a folder here), stay as they were; nothing is left half written beside them.
TEST(File, KeepsEachBadCopyUnderANameOfItsOwn)
{
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("qvx-keep-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "settings.json.bad.3");
    auto path = dir / "settings.json";
    std::vector<std::string> names;
    for (auto text : { "first", "second", "third" }) {
        auto kept = base::keep_bad_copy(path, text);
        ASSERT_TRUE(kept.has_value()) << kept.error().text();
        names.push_back(kept->filename().string());
    }
    EXPECT_EQ(names,
        (std::vector<std::string> { "settings.json.bad", "settings.json.bad.2", "settings.json.bad.4" }));
    EXPECT_EQ(base::read_file(dir / "settings.json.bad"), "first");
    EXPECT_EQ(base::read_file(dir / "settings.json.bad.2"), "second");
    EXPECT_EQ(base::read_file(dir / "settings.json.bad.4"), "third");
    EXPECT_TRUE(fs::is_directory(dir / "settings.json.bad.3"));
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 4u) << "no temporary file left";

    auto refused = base::keep_bad_copy(dir / "missing" / "settings.json", "x");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().step().starts_with("create ")) << refused.error().text();
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::not_found);
    fs::remove_all(dir);
}

namespace {

// The same damaged text found again (at each start, while nothing replaced the file) is kept
// once, under whichever name its copy took; a different text still gets a name of its own.
TEST(File, KeepsOneCopyOfTheSameDamagedText)
{
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("qvx-keep-once-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto path = dir / "schedules.json";
    struct Step {
        std::string text;
        std::string name;
    };
    Step const steps[] = { { "[{\"id\":", "schedules.json.bad" }, { "[{\"id\":", "schedules.json.bad" },
        { "[{\"id\":", "schedules.json.bad" }, { "not a list", "schedules.json.bad.2" },
        { "[{\"id\":", "schedules.json.bad" }, { "not a list", "schedules.json.bad.2" },
        // A longer text that begins with a kept one is not that one.
        { "[{\"id\":1", "schedules.json.bad.3" } };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.text);
        auto kept = base::keep_bad_copy(path, step.text);
        ASSERT_TRUE(kept.has_value()) << kept.error().text();
        EXPECT_EQ(*kept, dir / step.name);
        EXPECT_EQ(base::read_file(*kept), step.text);
    }
    // Found under a later name after the first was removed.
    fs::remove(dir / "schedules.json.bad");
    auto again = base::keep_bad_copy(path, "not a list");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, dir / "schedules.json.bad.2");
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 2u);
    fs::remove_all(dir);
}

unsigned mode_of(std::filesystem::path const& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

// A file written for its owner alone is so whatever was there: an older file that others could
// read, a temporary file a killed write left open to all, a kept copy.
TEST(File, AFileWrittenPrivateIsPrivateWhateverWasThere)
{
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("qvx-private-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto path = dir / "settings.json";
    ASSERT_TRUE(base::replace_file(path, "{}").has_value());
    ::chmod(path.c_str(), 0644);
    auto tmp = dir / "settings.json.tmp";
    ASSERT_TRUE(base::replace_file(dir / "other", "x").has_value());
    fs::rename(dir / "other", tmp);
    ::chmod(tmp.c_str(), 0666);
    ASSERT_TRUE(base::replace_file(path, "{\"a\":1}", 0600).has_value());
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(base::read_file(path), "{\"a\":1}");
    EXPECT_FALSE(fs::exists(tmp));
    auto kept = base::keep_bad_copy(path, "broken", 0600);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(mode_of(*kept), 0600u);
    fs::remove_all(dir);
}

// The application's folder is its owner's alone: made so, with the folders above it made as
// mkdir -p makes them; one there already, its owner's, is tightened; another user's is left.
TEST(File, APrivateFolderIsMadeOrTightenedForItsOwnerAlone)
{
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("qvx-folder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto folder = dir / "config" / "velquin-desktop";
    ASSERT_TRUE(base::private_folder(folder).has_value());
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_NE(mode_of(dir / "config") & 0700, 0u);

    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(base::private_folder(folder).has_value());
    EXPECT_EQ(mode_of(folder), 0700u);
    ::chmod(folder.c_str(), 02775);
    ASSERT_TRUE(base::private_folder(folder).has_value());
    EXPECT_EQ(mode_of(folder), 02700u) << "only what others may do is taken";

    auto file = dir / "a-file";
    ASSERT_TRUE(base::replace_file(file, "x").has_value());
    auto refused = base::private_folder(file);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "create the folder " + file.string() + ": Not a directory");

    if (::geteuid() == 0) {
        auto theirs = dir / "theirs";
        fs::create_directories(theirs);
        ::chmod(theirs.c_str(), 0755);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(base::private_folder(theirs).has_value());
        EXPECT_EQ(mode_of(theirs), 0755u);
    }
    fs::remove_all(dir);
}

}
