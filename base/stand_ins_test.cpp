// A stand-in is opened from its folder only where the library it stands for is not loaded, and a
// call through it reaches the real library, which it opens then.

#include <base/stand_ins.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// A temporary directory for one test, removed with its contents at the end. The path stays empty
// when mkdtemp fails, which the tests check before they write anything.
struct Folder {
    fs::path path;
    Folder()
    {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
        // string.
        std::string pattern = (fs::temp_directory_path() / "qvx-stand-ins-XXXXXX").native();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Walks the objects loaded in this process and compares files rather than spellings, so a library
// mapped through a symlink or another path still counts.
bool mapped(std::string const& path)
{
    struct Look {
        std::string const* path;
        bool found = false;
    } look { &path };
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            std::error_code ec;
            // The main program is usually listed with an empty name, and some entries name no file
            // at all; with an error code, equivalent answers false for those instead of throwing.
            if (info->dlpi_name && *info->dlpi_name && fs::equivalent(info->dlpi_name, *l->path, ec))
                l->found = true;
            return 0;
        },
        &look);
    return look.found;
}

TEST(StandIns, OpenedOnlyWhereTheLibraryIsNotLoadedAndTheFileIsThere)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    EXPECT_EQ(base::open_stand_in(folder.path, "libgraphite2.so.3"), nullptr) << "no file";
    // The C library is loaded: a file of its name is not even read.
    std::ofstream(folder.path / "libc.so.6") << "not a library";
    EXPECT_EQ(base::open_stand_in(folder.path, "libc.so.6"), nullptr);
    // This file passes the readability check, so the null comes from dlopen refusing its contents.
    std::ofstream(folder.path / "libacme.so.1") << "not a library";
    EXPECT_EQ(base::open_stand_in(folder.path, "libacme.so.1"), nullptr) << "not a library";
}

#if defined(QVX_GRAPHITE_STAND_IN)
TEST(StandIns, ACallThroughTheStandInOpensTheRealLibraryAndReachesIt)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    // The copy takes the soname as its file name because open_stand_in looks for exactly that name
    // in the folder.
    fs::copy_file(QVX_GRAPHITE_STAND_IN, folder.path / "libgraphite2.so.3");
    ASSERT_FALSE(mapped(QVX_GRAPHITE_LIBRARY)) << "this test's program loads no Graphite";
    void* stand_in = base::open_stand_in(folder.path, "libgraphite2.so.3");
    ASSERT_NE(stand_in, nullptr);
    EXPECT_FALSE(mapped(QVX_GRAPHITE_LIBRARY)) << "opened before any call";
    using Version = void (*)(int*, int*, int*);
    auto ours = reinterpret_cast<Version>(::dlsym(stand_in, "gr_engine_version"));
    ASSERT_NE(ours, nullptr);
    // These start at -1 and the real library's at -2, so two calls that wrote nothing could not
    // compare equal.
    int major = -1, minor = -1, bugfix = -1;
    ours(&major, &minor, &bugfix);
    EXPECT_TRUE(mapped(QVX_GRAPHITE_LIBRARY)) << "the call opened it";
    // Opened only after the check above, since this dlopen would map the real library by itself.
    void* real = ::dlopen(QVX_GRAPHITE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(real, nullptr);
    int real_major = -2, real_minor = -2, real_bugfix = -2;
    reinterpret_cast<Version>(::dlsym(real, "gr_engine_version"))(&real_major, &real_minor, &real_bugfix);
    EXPECT_EQ(std::tie(major, minor, bugfix), std::tie(real_major, real_minor, real_bugfix));
    ::dlclose(real);
}
#endif

}
