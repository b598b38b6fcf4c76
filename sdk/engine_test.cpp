/*
 * Tests the engine lookup against files made on the spot, so no real engine or foreign system
 * library is needed. build() turns an Elf description into the bytes of a tiny ELF file, and the
 * first two tests feed such files to elf_interpreter() and linux_musl(). The later tests check
 * target names as plain data, then point HOME at a temporary folder and follow install() from a
 * missing build to a found one.
 */
#include <sdk/engine.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Describes one file for build(). The defaults make a valid 64-bit little-endian file with one
// PT_INTERP entry, so a test case names just the field it changes.
struct Elf {
    int klass = 2;
    int data = 1;
    int entry_size = -1; // -1: the class's own size
    int count = 1;
    std::string interp = "/lib64/ld-linux-x86-64.so.2";
    bool with_interp = true;
    int interp_size = -1; // -1: the string's length plus its NUL
};

// Lays out header, entry table and interpreter string back to back. With the defaults the table
// starts at 64, the string at 64 + 56 = 120, and the stated size is 28: 27 characters plus the
// NUL.
std::string build(Elf const& e)
{
    bool wide = e.klass == 2;
    bool big = e.data == 2;
    std::size_t header = wide ? 64 : 52;
    std::size_t esize = e.entry_size >= 0 ? std::size_t(e.entry_size) : (wide ? 56 : 32);
    std::size_t table = header;
    // Counts of 0 and 65535 are written to the header as given, but the file still holds one real
    // entry. The reader must therefore refuse the count itself, not stumble over a missing table.
    std::size_t real_count = e.count > 0 && e.count < 65535 ? std::size_t(e.count) : 1;
    std::size_t interp_at = table + esize * real_count;
    std::string b(interp_at, '\0');
    // Writes the low n bytes of v in the file's byte order, mirroring how elf_interpreter() reads
    // them.
    auto put = [&](std::size_t at, std::uint64_t v, int n) {
        for (int k = 0; k < n; ++k)
            b[at + (big ? n - 1 - k : k)] = char((v >> (8 * k)) & 0xFF);
    };
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = char(e.klass), b[5] = char(e.data);
    put(wide ? 32 : 28, table, wide ? 8 : 4);
    put(wide ? 54 : 42, esize, 2);
    put(wide ? 56 : 44, std::uint64_t(e.count), 2);
    for (std::size_t k = 0; k < real_count; ++k) {
        std::size_t at = table + k * esize;
        bool last = k + 1 == real_count;
        // Only the last entry gets type 3 (PT_INTERP); earlier ones get type 1, so a count of 3
        // makes the reader step through the table.
        put(at, last && e.with_interp ? 3 : 1, 4);
        std::uint64_t size = e.interp_size >= 0 ? std::uint64_t(e.interp_size) : e.interp.size() + 1;
        // Writes offset and size only where they fit. A 64-bit entry of 32 bytes spans 64 to 96,
        // and its size field would start at 96, past the end of the buffer at this point.
        if (esize >= (wide ? 40u : 20u)) {
            put(at + (wide ? 8 : 4), interp_at, wide ? 8 : 4);
            put(at + (wide ? 32 : 16), size, wide ? 8 : 4);
        }
    }
    b += e.interp;
    b += '\0';
    return b;
}

using test_support::EnvGuard;
using test_support::TempDir;

}

TEST(Engine, ElfInterpreterReadsBothClassesAndByteOrders)
{
    TempDir dir;
    struct Case {
        char const* name;
        Elf elf;
        std::optional<std::string> expected;
    };
    // Classes and byte orders that are not valid fall back to the 32-bit or little-endian layout
    // in build(). Those files are readable apart from the one wrong byte, so the check on that
    // byte is what has to reject them.
    Case const cases[] = {
        { "64-bit little-endian", {}, "/lib64/ld-linux-x86-64.so.2" },
        { "32-bit big-endian", { .klass = 1, .data = 2, .interp = "/lib/ld-musl-mips.so.1" },
            "/lib/ld-musl-mips.so.1" },
        { "32-bit little-endian, third entry", { .klass = 1, .count = 3, .interp = "/lib/ld.so" },
            "/lib/ld.so" },
        { "no PT_INTERP", { .with_interp = false }, std::nullopt },
        { "class 3", { .klass = 3 }, std::nullopt },
        { "data 0", { .data = 0 }, std::nullopt },
        { "64-bit entry size 32", { .entry_size = 32 }, std::nullopt },
        { "entry count 0", { .count = 0 }, std::nullopt },
        { "entry count 65535", { .count = 65535 }, std::nullopt },
        { "interpreter size 0", { .interp_size = 0 }, std::nullopt },
        { "interpreter size 4097", { .interp_size = 4097 }, std::nullopt },
        { "interpreter not UTF-8", { .interp = "/lib/\xFF" }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquin::engine::elf_interpreter(dir.write("f", build(c.elf))), c.expected);
    }
    // 51 bytes is one short of the smallest header.
    EXPECT_EQ(velquin::engine::elf_interpreter(dir.write("short", build({}).substr(0, 51))), std::nullopt);
    std::string bad = build({});
    bad[1] = 'X';
    EXPECT_EQ(velquin::engine::elf_interpreter(dir.write("magic", bad)), std::nullopt);
    EXPECT_EQ(velquin::engine::elf_interpreter(dir.path() / "missing"), std::nullopt);
}

// Each file is a complete ELF image differing only in its interpreter, so the results depend on
// list order and on the folder.
TEST(Engine, MuslIsDecidedByTheFirstExecutableThatNamesAnInterpreter)
{
    TempDir dir;
    auto glibc = dir.write("glibc", build({}));
    auto musl = dir.write("musl", build({ .interp = "/lib/ld-musl-x86_64.so.1" }));
    auto statically = dir.write("static", build({ .with_interp = false }));
    auto lib_with_musl = dir.path() / "lib";
    dir.write("lib/ld-musl-x86_64.so.1", "x");
    auto empty_lib = dir.path() / "empty";
    fs::create_directories(empty_lib);
    using velquin::engine::linux_musl;
    EXPECT_TRUE(linux_musl({ musl, glibc }, empty_lib));
    // The glibc program comes first and settles the answer, although both the next program and the
    // folder point to musl.
    EXPECT_FALSE(linux_musl({ glibc, musl }, lib_with_musl));
    EXPECT_TRUE(linux_musl({ statically, musl }, empty_lib));
    // A static program names no loader, so the folder's file name decides.
    EXPECT_TRUE(linux_musl({ statically }, lib_with_musl));
    EXPECT_FALSE(linux_musl({ statically }, empty_lib));
    // A folder that does not exist must give false, not throw.
    EXPECT_FALSE(linux_musl({}, dir.path() / "no-such-folder"));
}

TEST(Engine, TargetsListTheBestBuildFirst)
{
    using V = std::vector<std::string>;
    struct Case {
        velquin::engine::Host host;
        V expected;
    };
    // The host fields are system, cpu, musl and avx2, in that order. The darwin row sets musl to
    // show that the suffix is for Linux alone, and the win32 row shows the name being changed to
    // "windows".
    Case const cases[] = {
        { { "linux", "x64", false, true }, V { "linux-x64", "linux-x64-baseline" } },
        { { "linux", "x64", false, false }, V { "linux-x64-baseline" } },
        { { "linux", "x64", true, true }, V { "linux-x64-musl", "linux-x64-baseline-musl" } },
        { { "linux", "arm64", true, false }, V { "linux-arm64-musl" } },
        { { "darwin", "arm64", true, false }, V { "darwin-arm64" } },
        { { "windows", "arm64", false, false }, V {} },
        { { "win32", "x64", false, true }, V { "windows-x64", "windows-x64-baseline" } },
        { { "freebsd", "x64", false, true }, V {} },
        { { "linux", "riscv64", false, false }, V {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host.system + " " + c.host.cpu);
        EXPECT_EQ(velquin::engine::targets(c.host), c.expected);
    }
    // These two expectations hold only when the tests run on x86-64 Linux.
    auto host = velquin::engine::this_host();
    EXPECT_EQ(host.system, "linux");
    EXPECT_EQ(host.cpu, "x64");
}

TEST(Engine, EnginesFolderComesFromHomeElseUserProfile)
{
    EnvGuard env;
    env.set("HOME", "/h");
    env.set("USERPROFILE", "/u");
    EXPECT_EQ(velquin::engine::engines_folder(), fs::path("/h/.velquin/engines"));
    env.set("HOME", std::nullopt);
    EXPECT_EQ(velquin::engine::engines_folder(), fs::path("/u/.velquin/engines"));
    // An empty HOME counts as unset, so USERPROFILE is used.
    env.set("HOME", "");
    EXPECT_EQ(velquin::engine::engines_folder(), fs::path("/u/.velquin/engines"));
    env.set("USERPROFILE", std::nullopt);
    EXPECT_EQ(velquin::engine::engines_folder(), std::nullopt);
    // HOME is still empty and USERPROFILE now unset, so install() stops before it looks for any
    // target.
    EXPECT_EQ(velquin::engine::install().error().text(),
        "there is no home folder (HOME or USERPROFILE) to keep it in");
}

TEST(Engine, InstallFindsTheFirstTargetOnlyAndMarksItsVersionUsed)
{
    TempDir dir;
    EnvGuard env;
    env.set("HOME", dir.path().string());
    auto names = velquin::engine::targets(velquin::engine::this_host());
    ASSERT_FALSE(names.empty());
    // The version is spelled out here and in the paths below, so these literals must change
    // together with the version constant.
    auto version_folder = dir.path() / ".velquin" / "engines" / "0.1.198";
    auto wanted = version_folder / names.front() / "velquin";

    // Only the baseline build: the first target is not there, and nothing else is tried.
    dir.write(".velquin/engines/0.1.198/linux-x64-baseline/velquin", "x");
    // On a glibc machine without AVX2 the baseline build is itself the first target, so there is
    // no missing build to check.
    if (names.front() != "linux-x64-baseline") {
        EXPECT_EQ(velquin::engine::install().error().text(),
            wanted.string()
                + " is not there, and this build cannot download it (the `engine-download` feature is off)");
        // A failed lookup must not mark the version as used.
        EXPECT_FALSE(fs::exists(version_folder / ".used"));
    }

    dir.write(".velquin/engines/0.1.198/" + names.front() + "/velquin", "x");
    dir.write(".velquin/engines/0.1.198/.used", "old");
    // Dates the marker to second 1000 so that a refresh shows up. Afterwards the modification time
    // must be later, the access time still 1000, and the old content gone.
    timespec old[2] = { { 1000, 0 }, { 1000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (version_folder / ".used").c_str(), old, 0), 0);
    EXPECT_EQ(velquin::engine::install(), wanted);
    struct stat st { };
    ASSERT_EQ(::stat((version_folder / ".used").c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1000);
    EXPECT_EQ(st.st_atim.tv_sec, 1000);
    EXPECT_EQ(st.st_size, 0);

    // A read-only version folder does not stop the choice.
    ::chmod(version_folder.c_str(), 0555);
    EXPECT_EQ(velquin::engine::install(), wanted);
    ::chmod(version_folder.c_str(), 0755);
}
