// The sound server library's stand-in (cmake/stand_in.cmake): each of its functions reaches the real
// library's, whatever its arguments, however many threads make its first call at once. That the
// window's start leaves the real library unloaded is shown by the running window
// (tests/desktop_test.cpp).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(QVX_SOUND_STAND_IN_FILE)

template<class F> F function(void* library, char const* name)
{
    return reinterpret_cast<F>(::dlsym(library, name));
}

struct StandIn : testing::Test {
    void SetUp() override
    {
        library = ::dlopen(QVX_SOUND_STAND_IN_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
    }
    void TearDown() override
    {
        if (library)
            ::dlclose(library);
    }
    void* library = nullptr;
};

TEST_F(StandIn, ACallReturnsWhatTheRealLibraryReturns)
{
    using Version = char const* (*)();
    auto ours = function<Version>(library, "pa_get_library_version");
    void* real = ::dlopen(QVX_SOUND_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(real, nullptr) << ::dlerror();
    auto theirs = function<Version>(real, "pa_get_library_version");
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(ours), reinterpret_cast<void*>(theirs)) << "a jump of our own";
    EXPECT_EQ(ours(), theirs()) << "the real library's own string";
    ::dlclose(real);
}

// Integers, a pointer and a double through a variadic function, and threads that all make their
// first calls of the same functions at once.
TEST_F(StandIn, ArgumentsAndFirstCallsFromManyThreadsReachTheRealFunctions)
{
    using New = void* (*)();
    using SetF = int (*)(void*, char const*, char const*, ...);
    using Gets = char const* (*)(void*, char const*);
    using Free = void (*)(void*);
    auto make = function<New>(library, "pa_proplist_new");
    auto setf = function<SetF>(library, "pa_proplist_setf");
    auto gets = function<Gets>(library, "pa_proplist_gets");
    auto drop = function<Free>(library, "pa_proplist_free");
    ASSERT_TRUE(make && setf && gets && drop);
    std::vector<std::string> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            void* list = make();
            if (!list)
                return;
            if (setf(list, "acme.value", "%s-%d-%.2f-%zu", "widget", -42, 2.5, i) == 0)
                if (char const* value = gets(list, "acme.value"))
                    got[i] = value;
            drop(list);
        });
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], "widget--42-2.50-" + std::to_string(i)) << "thread " << i;
}

#else

TEST(StandIn, ACallReturnsWhatTheRealLibraryReturns)
{
    GTEST_SKIP() << "this build opens SDL with its own sound library";
}

#endif

}
