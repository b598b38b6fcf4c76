#include <base/file.hpp>

#include <gtest/gtest.h>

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

}
