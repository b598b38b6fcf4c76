/*
 * Tests how typed text is sorted into addresses, searches and refusals, and checks the helpers
 * behind that. The first test runs a table through normalize_url; the other two call scheme,
 * host_of, is_local and remove_dots directly. The tests share no state, and the table loops use
 * SCOPED_TRACE so that a failure names the row's input.
 */
#include <app/core/url.hpp>

#include <gtest/gtest.h>

namespace {

TEST(NormalizeUrl, AddressesSearchesAndRefusals)
{
    struct Case {
        std::string_view typed;
        std::string_view url; // empty: refused with `error`
        std::string_view error;
    };
    constexpr std::string_view search = "https://duckduckgo.com/search?q=";
    Case const cases[] = {
        { "", "", "open_browser needs a url" },
        { " \t", "", "open_browser needs a url" },
        { "  HTTPS://Example.com/a b ", "HTTPS://Example.com/a b", "" },
        { "ftp://files", "", "only http and https pages can be shown, not ftp:" },
        { "about:blank", "", "only http and https pages can be shown, not about:" },
        { "FILE:///x", "", "only http and https pages can be shown, not FILE:" },
        { "localhost:3000/x", "http://localhost:3000/x", "" },
        { "app.localhost", "http://app.localhost", "" },
        { "010.0.0.1", "http://010.0.0.1", "" },
        { "+1.2.3.4:80", "http://+1.2.3.4:80", "" },
        { "example.com/path?q=1", "https://example.com/path?q=1", "" },
        { "user@example.com:8080", "https://user@example.com:8080", "" },
        { "data:text/html,<p>two words</p>", "", "only http and https pages can be shown, not data:" },
        { "JavaScript:alert('a b')", "", "only http and https pages can be shown, not JavaScript:" },
        { "note: buy milk", "", "" }, // a search
        { "R&D plans", "", "" },
        { "word", "", "" },
        { "a.b", "", "" },
        { "a.b2", "", "" },
        { "example.com.", "", "" },
        { "my_host.com", "", "" },
        { "256.1.1.1", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        auto got = browser::normalize_url(c.typed);
        // The filled column picks the check: an error text expects that refusal, a url expects
        // that exact address, and a row with neither expects a search.
        if (!c.error.empty()) {
            // An ASSERT is needed here, because reading error() from a result that holds a value
            // is undefined. It also ends the test, so later rows do not run.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().text(), c.error);
        } else if (!c.url.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().text();
            EXPECT_EQ(*got, c.url);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error().text();
            // Only the prefix is compared for searches; the encoding of the query is checked in
            // full after the loop.
            EXPECT_TRUE(got->starts_with(search)) << *got;
        }
    }
    // "&" is byte 26 in hex and would otherwise end the query parameter; a space becomes "+".
    EXPECT_EQ(*browser::normalize_url("R&D plans"), "https://duckduckgo.com/search?q=R%26D+plans");
    EXPECT_EQ(
        *browser::normalize_url("caf\u00e9 au lait"), "https://duckduckgo.com/search?q=caf%C3%A9+au+lait");
}

TEST(NormalizeUrl, SchemesHostsAndLocalNames)
{
    EXPECT_EQ(browser::scheme("svn+ssh://x"), "svn+ssh");
    EXPECT_EQ(browser::scheme(":x"), std::nullopt);
    // A scheme has to begin with a letter, though digits may follow.
    EXPECT_EQ(browser::scheme("1a:x"), std::nullopt);
    EXPECT_EQ(browser::host_of("https://u@h:1/p?q#f"), "u@h:1");
    EXPECT_EQ(browser::host_of("h/p"), "h");
    EXPECT_TRUE(browser::is_local("LocalHost"));
    // Pins the case rule: the bare name matches in any case, the suffix only in lower case.
    EXPECT_FALSE(browser::is_local("x.LOCALHOST"));
    EXPECT_FALSE(browser::is_local("1.2.3"));
    EXPECT_FALSE(browser::is_local("1..2.3"));
    EXPECT_FALSE(browser::is_local("[::1]:80"));
}

TEST(NormalizeUrl, DotSegmentsGoFromAPath)
{
    struct Case {
        std::string_view path, clean;
    };
    // Covers the edges: a dot segment at the end, ".." above the root, empty segments, dots inside
    // a query, and an empty path, which becomes "/".
    constexpr Case cases[] = {
        { "/a/b/../c", "/a/c" },
        { "/a/b/..", "/a/" },
        { "/a/b/.", "/a/b/" },
        { "/../x", "/x" },
        { "/a//b", "/a//b" },
        { "/a/./b?x=../y", "/a/b?x=../y" },
        { "/a/b#../c", "/a/b#../c" }, // "#" is nothing special here
        { "", "/" },
        { "/", "/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(browser::remove_dots(c.path), c.clean);
    }
}

}
