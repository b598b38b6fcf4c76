// A library called through a table of its own scope (LAZY_END's `own`): the first call opens it,
// fills every slot at once, and leaves its symbols out of the process's scope.

#include <base/late_library.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string_view>

extern "C" {
char const* XML_ExpatVersion();
char const* XML_ErrorString(int code);
[[gnu::visibility("hidden")]] extern void* qvx_own_test_slots[];
}

TEST(LateLibrary, OneOfItsOwnScopeIsOpenedWholeByItsFirstCallAndKeptOutOfTheProcesssScope)
{
    if (::dlopen("libexpat.so.1", RTLD_LAZY | RTLD_NOLOAD))
        GTEST_SKIP() << "expat is loaded with the program";
    EXPECT_EQ(qvx_own_test_slots[1], nullptr);
    EXPECT_TRUE(std::string_view(XML_ExpatVersion()).starts_with("expat_"));
    // The other slot filled by that call, before its own first.
    EXPECT_NE(__atomic_load_n(&qvx_own_test_slots[1], __ATOMIC_ACQUIRE), nullptr);
    EXPECT_STREQ(XML_ErrorString(1), "out of memory");
    EXPECT_NE(::dlopen("libexpat.so.1", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "XML_ErrorString"), nullptr);
}
