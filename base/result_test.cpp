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

std::expected<void, std::string> open_the_project(bool missing)
{
    if (missing)
        return std::unexpected(base::Error { "open the project /p", "No such file or directory" });
    return {};
}

std::expected<int, std::string> start(bool missing)
{
    TRY(open_the_project(missing));
    return 1;
}

}

TEST(Result, TryPropagatesTheFirstError)
{
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error(), "odd");
    EXPECT_EQ(quarter(3).error(), "odd");
}

TEST(Result, AnErrorTellsItsStepAndCauseAndTravelsAsText)
{
    base::Error e { "create the folder /x", "Permission denied" };
    EXPECT_EQ(e.text(), "create the folder /x: Permission denied");
    EXPECT_EQ(std::string(e), e.text());
    EXPECT_EQ(start(false).value(), 1);
    EXPECT_EQ(start(true).error(), "open the project /p: No such file or directory");
}
