#include <base/result.hpp>

#include <gtest/gtest.h>
#include <string>

namespace {

std::expected<int, std::string> half(int n)
{
    if (n % 2 != 0)
        return std::unexpected(std::string("odd"));
    return n / 2;
}

std::expected<int, std::string> quarter(int n)
{
    int h = TRY(half(n));
    return TRY(half(h));
}

}

TEST(Result, TryPropagatesTheFirstError)
{
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error(), "odd");
    EXPECT_EQ(quarter(3).error(), "odd");
}
