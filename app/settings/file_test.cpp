/*
 * Checks the settings record on its way from text to memory and back to a file, and the saver that
 * writes it. The reading tests compare the parsed record with one built by hand, and the writing
 * tests compare exact bytes. Files are put in temporary folders; one test instead changes the
 * process environment and sets it again at its end. The saver tests queue a record in a channel,
 * destroy the sender and then run the saver on the test's own thread, so its files can be examined
 * as soon as the call returns.
 */
#include <app/settings/file.hpp>
#include <app/settings/saver.hpp>

#include <base/channel.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using settings::read_stored;
using settings::Stored;

using test_support::TempDir;

using test_support::read_file;

// Replaces what the file held, byte for byte. The folder must exist already, since a stream
// creates none, and a failed open is not reported here.
void put(fs::path const& p, std::string_view text)
{
    std::ofstream(p, std::ios::binary) << text;
}

TEST(SettingsFile, ReadsEachKeyWithItsFallback)
{
    struct Case {
        std::string_view text;
        // Starting from the defaults, a row states just what its text changes, so an empty lambda
        // means that nothing in the text was taken over.
        std::function<void(Stored&)> expect; // applied to the defaults with "introSeen" true
        // True when a value that is present could not be used. A blank entry that is merely
        // dropped, or a key that is absent, leaves it false.
        bool fell_back;
    };
    Case const cases[] = {
        { "{}", [](Stored&) {}, false },
        { "", [](Stored&) {}, true },
        { "[1]", [](Stored&) {}, true },
        { R"({"fontSize":21,"theme":"Dark","frameTiming":"true"})", [](Stored&) {}, true },
        { R"({"fontSize":"large","keepAwake":"off","theme":"dark","theme":"light"})",
            [](Stored& s) {
                // The words "large" and "off" are accepted beside numbers and booleans: they read
                // as 16 and false without counting as damage. Of the two "theme" keys the later
                // one wins, whereas a key repeated inside a group or a worktree makes that member
                // fall back.
                s.settings.font_size = 16;
                s.settings.keep_awake = false;
                s.settings.theme = settings::ThemeMode::light;
            },
            false },
        { R"({"groups":[{"name":"  ","sessionIds":["a"]},{"name":" x","sessionIds":["b","c"]},{"name":"y"}]})",
            [](Stored& s) {
                // The group with the blank name is dropped quietly. The name " x" keeps its
                // leading space, and "y" without "sessionIds" gets an empty list.
                s.groups = { { " x", { "b", "c" } }, { "y", {} } };
            },
            false },
        { R"({"groups":[{"name":"x","sessionIds":[1]}]})", [](Stored&) {}, true },
        { R"({"groups":[{"name":"x","name":"y"}]})", [](Stored&) {}, true },
        { R"({"pinned":["a",2],"projects":["", " ", "/p"]})", [](Stored& s) { s.projects = { "/p" }; },
            true },
        { R"({"pinned":["b","a"],"mcpOff":[" ","git"]})",
            [](Stored& s) {
                // The order of the text is kept, "b" before "a", and the blank entry in "mcpOff"
                // disappears without counting as a fallback.
                s.pinned = { "b", "a" };
                s.mcp_off = { "git" };
            },
            false },
        { R"({"worktrees":{"s2":{"directory":"/w2"},"s1":{"project":"/p","directory":"/w1","branch":"b"},"s3":{"directory":""}}})",
            [](Stored& s) {
                // The entry "s3" is dropped because its directory is empty, which is not damage.
                // For "s2" the missing project and branch read as empty strings.
                s.worktrees = { { "s1", { "/p", "/w1", "b" } }, { "s2", { "", "/w2", "" } } };
            },
            false },
        { R"({"worktrees":{"s1":{"directory":"/w","directory":"/v"}}})", [](Stored&) {}, true },
        { R"({"worktrees":{"s1":{"directory":5}}})", [](Stored&) {}, true },
        { R"({"dictationCommand":"  transcribe {file} "})",
            [](Stored& s) { s.dictation_command = "transcribe {file}"; }, false },
        { R"({"dictationCommand":"   "})", [](Stored&) {}, false },
        { R"({"layout":{"sidebar":"wide"}})", [](Stored&) {}, true },
        { R"({"layout":{"sidebar":280,"rail":null,"panes":{"diff":310.5}}})",
            [](Stored& s) {
                // A whole number is taken for a width as well as a fraction, and "rail" given as
                // null stays unset.
                s.layout.sidebar = 280.0f;
                s.layout.panes = { { "diff", 310.5f } };
            },
            false },
        { R"({"introSeen":"no"})", [](Stored&) {}, true },
        // An optional member given as null is absent, as the table that writes it says.
        { R"({"dictationCommand":null,"mcpOff":null,"layout":{"rail":300,"panes":null}})",
            [](Stored& s) { s.layout.rail = 300.0f; }, false },
        // A damaged member falls back alone: the others around it stand.
        { R"({"theme":"dark","pinned":["a"],"groups":5,"worktrees":[],"layout":{"rail":"x"},"introSeen":false})",
            [](Stored& s) {
                // Three members are wrong here: "groups" is a number, "worktrees" is a list
                // instead of an object, and "rail" is a string. Those stay at their defaults, and
                // one flag covers them together.
                s.settings.theme = settings::ThemeMode::dark;
                s.pinned = { "a" };
                s.intro_seen = false;
            },
            true },
        { R"({"introSeen":false,"unknown":[1,2]})", [](Stored& s) { s.intro_seen = false; }, false },
    };
    for (auto const& c : cases) {
        // Puts the JSON text into a failure's message, as the rows have no names.
        SCOPED_TRACE(c.text);
        Stored expected;
        // A text that does not say otherwise counts as having seen the intro, even the empty text.
        // A record that was never read from a text starts with false, so this has to be set before
        // the row's own changes.
        expected.intro_seen = true;
        c.expect(expected);
        auto got = read_stored(c.text);
        EXPECT_EQ(got.stored, expected);
        EXPECT_EQ(got.fell_back, c.fell_back);
    }
}

// Compares the literal text, so the order of the keys, the indentation and the missing final
// newline are part of what is checked.
TEST(SettingsFile, WritesTheNestedTextInItsOrder)
{
    Stored s;
    s.settings.font_size = 16;
    s.pinned = { "s1" };
    s.groups = { { "Work", {} } };
    s.layout.sidebar = 280.0f;
    // A float is written with the fewest digits that give it back, "0.1" and not the longer
    // decimal of its double value, while the whole number 280 keeps its ".0".
    s.layout.panes = { { "diff", 0.1f } };
    s.intro_seen = true;
    // The unset "rail", "dictationCommand" and "mcpOff" are left out, but the empty "projects" and
    // "worktrees" are still written.
    EXPECT_EQ(settings::write_stored(s), R"({
  "theme": "system",
  "fontSize": 16,
  "transcriptView": "normal",
  "notifications": true,
  "frameTiming": false,
  "keepAwake": true,
  "agentBrowser": "chrome",
  "checkUpdates": true,
  "pinned": [
    "s1"
  ],
  "groups": [
    {
      "name": "Work",
      "sessionIds": []
    }
  ],
  "projects": [],
  "worktrees": {},
  "layout": {
    "sidebar": 280.0,
    "panes": {
      "diff": 0.1
    }
  },
  "introSeen": true
})");

    // The second half fills the members left out above and goes through text and back. The quotes
    // in the command must be escaped on writing for the record to come back equal.
    s.dictation_command = "rec \"{file}\"";
    s.mcp_off = { "git" };
    s.worktrees = { { "b", { "/p", "/w", "x" } }, { "a", { "", "/v", "" } } };
    auto back = read_stored(settings::write_stored(s));
    EXPECT_FALSE(back.fell_back);
    EXPECT_EQ(back.stored, s);
}

// Guards the file against changing merely because it was loaded and saved: a different key order,
// number format or escape would show up as a difference in bytes.
TEST(SettingsFile, ASavedFileIsTheSameBytesWhenLoadedAndSavedAgain)
{
    // As the writer before the record table wrote them: every key, and the fewest.
    std::string const full = R"({
  "theme": "dark",
  "fontSize": 18,
  "transcriptView": "verbose",
  "notifications": false,
  "frameTiming": true,
  "keepAwake": false,
  "agentBrowser": "both",
  "checkUpdates": false,
  "pinned": [
    "s1",
    "s \"two\" \\ é"
  ],
  "groups": [
    {
      "name": "Work",
      "sessionIds": [
        "s1",
        "s2"
      ]
    },
    {
      "name": "Empty",
      "sessionIds": []
    }
  ],
  "projects": [
    "/home/ada/one",
    "/home/ada/two"
  ],
  "worktrees": {
    "a": {
      "project": "",
      "directory": "/v",
      "branch": ""
    },
    "b": {
      "project": "/p",
      "directory": "/w",
      "branch": "feature/x"
    }
  },
  "dictationCommand": "rec \"{file}\"\ttab",
  "layout": {
    "sidebar": 280.0,
    "rail": 312.75,
    "panes": {
      "browser": 0.1,
      "diff": 310.5
    }
  },
  "mcpOff": [
    "git"
  ],
  "introSeen": false
})";
    // With nothing to say, "dictationCommand", "layout" and "mcpOff" are omitted entirely, whereas
    // the four empty collections before "introSeen" remain.
    std::string const fewest = R"({
  "theme": "system",
  "fontSize": 15,
  "transcriptView": "normal",
  "notifications": true,
  "frameTiming": false,
  "keepAwake": true,
  "agentBrowser": "chrome",
  "checkUpdates": true,
  "pinned": [],
  "groups": [],
  "projects": [],
  "worktrees": {},
  "introSeen": true
})";
    for (auto const& text : { full, fewest }) {
        TempDir dir;
        put(dir.path() / "settings.json", text);
        auto loaded = settings::load_from(dir.path());
        // Stops here if a value fell back, since the bytes compared below would then come from
        // defaults and not from the text.
        ASSERT_FALSE(loaded.damaged_text);
        ASSERT_TRUE(settings::save(loaded.stored, dir.path() / "settings.json").has_value());
        EXPECT_EQ(read_file(dir.path() / "settings.json"), text);
    }
}

// Covers the choice between the two variables: an empty XDG_CONFIG_HOME is treated like one that
// is unset, and with no usable HOME either there is no folder.
TEST(SettingsFile, FindsItsFolderFromTheEnvironment)
{
    struct Case {
        // A null pointer stands for an unset variable, which is a different state from an empty
        // one.
        char const* xdg;
        char const* home;
        std::optional<fs::path> folder;
    };
    Case const cases[] = {
        { "/x", "/h", fs::path("/x/velquin-desktop") },
        { "", "/h", fs::path("/h/.config/velquin-desktop") },
        { nullptr, "/h", fs::path("/h/.config/velquin-desktop") },
        { nullptr, "", std::nullopt },
        { nullptr, nullptr, std::nullopt },
    };
    // The old values are copied into strings because setenv and unsetenv may invalidate the
    // pointers that getenv returned.
    std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (auto const& c : cases) {
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(settings::app_dir(), c.folder);
    }
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
}

TEST(SettingsFile, LoadsMissingDamagedAndGoodFiles)
{
    TempDir dir;
    auto missing = settings::load_from(dir.path());
    // The path is filled in even though no file exists, so that a later save knows where to write.
    EXPECT_EQ(missing.path, dir.path() / "settings.json");
    EXPECT_FALSE(missing.stored.intro_seen);
    EXPECT_FALSE(missing.damaged_text);
    // Without a folder there is no path either, and the call still returns a record.
    EXPECT_FALSE(settings::load_from(std::nullopt).path);

    put(dir.path() / "settings.json", "{\"theme\":\"dark\"}");
    auto good = settings::load_from(dir.path());
    EXPECT_EQ(good.stored.settings.theme, settings::ThemeMode::dark);
    EXPECT_FALSE(good.damaged_text);

    // The byte 0xff cannot occur in UTF-8, so the text is refused before any key is looked at.
    put(dir.path() / "settings.json", "{\"theme\":\"\xff\"}");
    auto not_utf8 = settings::load_from(dir.path());
    // False shows that this is the untouched empty record: parsing a text without "introSeen"
    // would have given true.
    EXPECT_FALSE(not_utf8.stored.intro_seen);
    EXPECT_EQ(not_utf8.damaged_text, "{\"theme\":\"\xff\"}");
}

TEST(SettingsFile, SavesIntoANewFolderAndKeepsTheOldFileWhenItCannot)
{
    TempDir dir;
    // Neither "a" nor "b" exists yet, so the save has to create both levels.
    auto path = dir.path() / "a" / "b" / "settings.json";
    Stored s;
    s.pinned = { "one" };
    ASSERT_TRUE(settings::save(s, path).has_value());
    EXPECT_EQ(read_stored(read_file(path)).stored, s);
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

    // A temporary file that cannot be made (a folder is in its place) ends the save early.
    fs::create_directory(path.string() + ".tmp");
    // A new value makes it visible whether the failed save reached the file: "one" must still be
    // there afterwards.
    s.pinned = { "two" };
    auto failed = settings::save(s, path);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().text().find("settings.json.tmp"), std::string::npos) << failed.error().text();
    EXPECT_EQ(read_stored(read_file(path)).stored.pinned, std::vector<std::string> { "one" });
    fs::remove(path.string() + ".tmp");

    // A folder that cannot be made (a file is in its place) writes nothing.
    auto blocked = dir.path() / "file" / "settings.json";
    put(dir.path() / "file", "x");
    auto refused = settings::save(s, blocked);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text().starts_with("create the folder")) << refused.error().text();
}

// The settings hold project paths and prompts: the file and its folder are the user's alone. A new
// folder is made so; a folder and file an older save left open to others are closed to them by
// the next save; the folder a link leads into is left as it is.
TEST(SettingsFile, SavedForTheUserAlone)
{
    TempDir dir;
    // Gives the permission bits alone, without the file type. A failed stat gives 0xffff, which no
    // masked value can equal, since 07777 is the highest, so a missing file fails the comparison.
    auto mode = [](fs::path const& p) {
        struct stat st { };
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffu;
    };
    auto folder = dir.path() / "config" / "velquin-desktop";
    auto path = folder / "settings.json";
    Stored s;
    s.projects = { "/home/jo/secret-project" };
    ASSERT_TRUE(settings::save(s, path).has_value());
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(path), 0600u);
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    // The same record is saved again over the loosened modes, so 0755 must become 0700 and 0644
    // must become 0600.
    ASSERT_TRUE(settings::save(s, path).has_value());
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(read_stored(read_file(path)).stored, s);

    TempDir elsewhere;
    auto dotfiles = elsewhere.path() / "dotfiles";
    fs::create_directories(dotfiles);
    ::chmod(dotfiles.c_str(), 0755);
    // The file has to go first, because a link cannot be created over an existing name.
    fs::remove(path);
    fs::create_symlink(dotfiles / "settings.json", path);
    ASSERT_TRUE(settings::save(s, path).has_value());
    // The target's folder keeps 0755 although the new file inside it is 0600.
    EXPECT_EQ(mode(dotfiles), 0755u);
    EXPECT_EQ(mode(dotfiles / "settings.json"), 0600u);
}

// A linked settings file stays a link: its target is replaced, in the target's own folder.
TEST(SettingsFile, SavesThroughLinksToTheirTarget)
{
    TempDir dir;
    TempDir elsewhere;
    auto real = elsewhere.path() / "dotfiles" / "real.json";
    test_support::write_file(real, R"({"pinned":["old"]})");
    struct Case {
        std::string name;
        fs::path link_to;
    };
    // The order matters: "chain" points to absolute.json, the link that the first row creates. The
    // "dangling" target does not exist until the save makes it.
    Case const cases[] = {
        { "absolute", real },
        { "relative", fs::relative(real, dir.path()) },
        { "chain", dir.path() / "absolute.json" },
        { "dangling", elsewhere.path() / "dotfiles" / "new.json" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.path() / (c.name + ".json");
        fs::create_symlink(c.link_to, path);
        Stored s;
        s.pinned = { c.name };
        ASSERT_TRUE(settings::save(s, path).has_value());
        EXPECT_TRUE(fs::is_symlink(path));
        // The link's own text is compared, so a relative link must stay relative.
        EXPECT_EQ(fs::read_symlink(path), c.link_to);
        EXPECT_EQ(read_stored(read_file(path)).stored.pinned, std::vector<std::string> { c.name });
        auto target = settings::save_target(path);
        ASSERT_TRUE(target.has_value()) << target.error().text();
        // Both sides are made canonical, since one file can be spelled in several ways. That needs
        // an existing file, which holds for "dangling" too now that the save has run.
        EXPECT_EQ(fs::canonical(*target), fs::canonical(c.name == "dangling" ? c.link_to : real));
    }
    // Both folders are searched for leftover temporary files, the one with the links and the one
    // with their targets.
    std::vector<std::string> left;
    for (auto const& folder : { dir.path(), elsewhere.path() / "dotfiles" })
        for (auto const& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".tmp")
                left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty());

    // What is not a regular file at the end of the link is never replaced.
    auto to_device = dir.path() / "null.json";
    fs::create_symlink("/dev/null", to_device);
    auto refused = settings::save(Stored {}, to_device);
    ASSERT_FALSE(refused.has_value());
    // The message names the end of the link, not null.json.
    EXPECT_EQ(refused.error().text(), "/dev/null is not a regular file");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A file with one bad element keeps its text in settings.json.bad before the saver first
// overwrites it, and only then.
TEST(SettingsSaver, KeepsADamagedFileAsideBeforeTheFirstSave)
{
    TempDir dir;
    std::string const damaged = R"({"pinned":["a"],"groups":[{"name":"g","sessionIds":[7]}]})";
    put(dir.path() / "settings.json", damaged);
    auto loaded = settings::load_from(dir.path());
    ASSERT_EQ(loaded.damaged_text, damaged);
    // The good member was read, while the session id 7, not being a string, emptied the groups.
    EXPECT_EQ(loaded.stored.pinned, std::vector<std::string> { "a" });
    EXPECT_TRUE(loaded.stored.groups.empty());

    auto [tx, rx] = base::channel<Stored>();
    loaded.stored.pinned = { "b" };
    tx.send(loaded.stored);
    {
        // Moving the sender into this block destroys it at the closing brace. The channel then
        // ends, and the saver below returns after the queued record instead of waiting for more.
        auto moved = std::move(tx);
    }
    testing::internal::CaptureStderr();
    settings::run_settings_saver(rx, { .path = loaded.path, .damaged_text = loaded.damaged_text });
    auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(dir.path() / "settings.json.bad"), damaged);
    EXPECT_EQ(
        read_stored(read_file(dir.path() / "settings.json")).stored.pinned, std::vector<std::string> { "b" });
    // Keeping the copy is reported in exactly one line on standard error.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    // A good file never leaves a copy.
    TempDir clean;
    put(clean.path() / "settings.json", "{}");
    auto fine = settings::load_from(clean.path());
    auto [tx2, rx2] = base::channel<Stored>();
    tx2.send(fine.stored);
    {
        auto moved = std::move(tx2);
    }
    settings::run_settings_saver(rx2, { .path = fine.path, .damaged_text = fine.damaged_text });
    EXPECT_FALSE(fs::exists(clean.path() / "settings.json.bad"));
}

// A file damaged again at a later start keeps its text beside the copies kept before, each
// under a name of its own.
TEST(SettingsSaver, KeepsEachDamagedFileBesideTheOnesBefore)
{
    TempDir dir;
    std::vector<std::string> const damaged
        = { R"({"pinned":[1]})", R"({"pinned":[2]})", R"({"pinned":[3]})" };
    // A round stands for one start of the app: a damaged file is found, loaded and then
    // overwritten by a save.
    for (auto const& text : damaged) {
        put(dir.path() / "settings.json", text);
        auto loaded = settings::load_from(dir.path());
        ASSERT_EQ(loaded.damaged_text, text);
        auto [tx, rx] = base::channel<Stored>();
        tx.send(loaded.stored);
        {
            auto moved = std::move(tx);
        }
        // Captured just to keep the saver's message out of the test's output.
        testing::internal::CaptureStderr();
        settings::run_settings_saver(rx, { .path = loaded.path, .damaged_text = loaded.damaged_text });
        (void)testing::internal::GetCapturedStderr();
    }
    // The first copy has no number and the second is ".2". The earlier copies must survive the
    // later rounds unchanged.
    EXPECT_EQ(read_file(dir.path() / "settings.json.bad"), damaged[0]);
    EXPECT_EQ(read_file(dir.path() / "settings.json.bad.2"), damaged[1]);
    EXPECT_EQ(read_file(dir.path() / "settings.json.bad.3"), damaged[2]);
}

}
