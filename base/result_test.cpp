/*
 * Tests how errors travel: through TRY from function to function, and through Error objects that
 * wrap one another. Small helpers fail on demand at a known depth, and the tests then check which
 * error comes out, its kind and its text. The last test pins the mapping from system error numbers
 * to kinds.
 */
#include <base/result.hpp>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::expected<int, std::string> half(int n)
{
    if (n % 2 != 0)
        return std::unexpected(std::string("odd"));
    return n / 2;
}

// Uses TRY both as an initializer and inside a return; an odd number at either step leaves with
// the error of half().
std::expected<int, std::string> quarter(int n)
{
    int h = TRY(half(n));
    return TRY(half(h));
}

base::Expected<void> open_the_project(bool missing)
{
    if (missing)
        return std::unexpected(base::Error::from_errno("open the project /p", ENOENT));
    return {};
}

// TRY on an expected without a value serves as a plain statement: it only returns early on an
// error.
base::Expected<int> start(bool missing)
{
    TRY(open_the_project(missing));
    return 1;
}

base::Expected<int> open_window(bool missing)
{
    // No TRY here, because the error is to be wrapped in a step of its own rather than passed on
    // as it is.
    auto started = start(missing);
    if (!started)
        return std::unexpected(base::Error("open window", std::move(started).error()));
    return *started;
}

}

TEST(Result, TryPropagatesTheFirstError)
{
    // 8 gives 4, then 2. 6 gives 3 and fails at the second TRY, while 3 fails at the first.
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error(), "odd");
    EXPECT_EQ(quarter(3).error(), "odd");
}

TEST(Result, AnErrorTellsItsStepAndCause)
{
    base::Error e(base::ErrorKind::io, "create the folder /x", "Permission denied");
    EXPECT_EQ(e.text(), "create the folder /x: Permission denied");
    EXPECT_EQ(e.kind(), base::ErrorKind::io);
    EXPECT_EQ(base::Error(base::ErrorKind::refused, {}, "the engine said no").text(), "the engine said no");
    EXPECT_EQ(start(false).value(), 1);
    EXPECT_EQ(start(true).error().text(), "open the project /p: No such file or directory");
}

// The kind of the failing step reaches the top of the chain, and the chain reads as one text
// only when asked.
TEST(Result, AChainKeepsTheKindOfItsFirstStep)
{
    auto opened = open_window(true);
    ASSERT_FALSE(opened.has_value());
    auto const& e = opened.error();
    EXPECT_EQ(e.kind(), base::ErrorKind::not_found);
    EXPECT_EQ(e.step(), "open window");
    ASSERT_NE(e.inner(), nullptr);
    EXPECT_EQ(e.inner()->step(), "open the project /p");
    // The cause of a wrapping error is the whole text of the inner one, which is how text() comes
    // to read as a chain.
    EXPECT_EQ(e.cause(), "open the project /p: No such file or directory");
    EXPECT_EQ(e.text(), "open window: open the project /p: No such file or directory");
}

TEST(Result, ASystemErrorHasTheKindCallersBranchOn)
{
    struct Case {
        int error;
        base::ErrorKind kind;
    };
    constexpr Case cases[] = {
        { ENOENT, base::ErrorKind::not_found },
        { ENOTDIR, base::ErrorKind::not_found },
        { ETIMEDOUT, base::ErrorKind::timed_out },
        { ECONNREFUSED, base::ErrorKind::unreachable },
        { EHOSTUNREACH, base::ErrorKind::unreachable },
        { ECONNRESET, base::ErrorKind::lost },
        { EPIPE, base::ErrorKind::lost },
        { EACCES, base::ErrorKind::io },
        { ENOSPC, base::ErrorKind::io },
        { ECANCELED, base::ErrorKind::cancelled },
    };
    // The cause must stay the system's own wording even where several numbers share a kind, as
    // EACCES and ENOSPC do.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        auto e = base::Error::from_errno("step", c.error);
        EXPECT_EQ(base::kind_name(e.kind()), base::kind_name(c.kind));
        EXPECT_EQ(e.cause(), std::strerror(c.error));
    }
}
