// A library called through a table of its own scope (LAZY_END's `own`): the first call opens it,
// fills every slot at once, and leaves its symbols out of the process's scope. One that is not
// there, or lacks a function, is said why and answers every call with zero.

#include <base/late_library.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <string_view>

extern "C" {
char const* XML_ExpatVersion();
char const* XML_ErrorString(int code);
[[gnu::visibility("hidden")]] extern void* qvx_own_test_slots[];
long qvx_nowhere_count(long);
double qvx_nowhere_ratio(double);
[[gnu::visibility("hidden")]] extern base::LateLibrary qvx_nowhere_test_library;
char const* zlibVersion();
[[gnu::visibility("hidden")]] extern base::LateLibrary qvx_lacking_test_library;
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

TEST(LateLibrary, OneThatIsNotThereOrLacksAFunctionSaysWhyAndEveryCallAnswersZero)
{
    // Called before it is asked: the call opens it, and answers zero, an integer's and a double's.
    EXPECT_EQ(qvx_nowhere_count(41), 0);
    EXPECT_EQ(qvx_nowhere_ratio(2.5), 0.0);
    auto why = base::late_open(qvx_nowhere_test_library);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("libqvx-nowhere.so.0"), std::string::npos) << *why;
    EXPECT_FALSE(base::late_opened(qvx_nowhere_test_library));
    EXPECT_EQ(base::late_open(qvx_nowhere_test_library), why) << "asked again, the same answer";

    // One function missing: the library is off whole, what it has among the rest too.
    EXPECT_EQ(base::late_open(qvx_lacking_test_library), "libz.so.1 has no qvx_zlib_has_none");
    EXPECT_EQ(zlibVersion(), nullptr);
    EXPECT_FALSE(base::late_opened(qvx_lacking_test_library));
}
