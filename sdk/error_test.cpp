/*
 * Checks how SDK errors are built and worded: what a refused reply's status and body turn into,
 * and the exact texts, durations, causes and debug forms that errors give. The table tests run
 * rows of input and expected text through one loop, with a trace naming the row that failed.
 * Refusal tests build an error with `refusal` and read its fields through `status_of`, which hands
 * back a reference into that error. The expected strings are compared whole, so rewording a
 * message means changing its row here too.
 */
#include <sdk/error.hpp>

#include <gtest/gtest.h>

using velquin::error::Error;
using velquin::error::refusal;
using velquin::error::ServerError;
using namespace std::chrono_literals;

namespace {

// Deleted for temporaries because the returned reference points inside the Error:
// `status_of(refusal(...))` kept in a reference would dangle once the statement ended. Callers
// must name the error first and keep it alive while they use the result.
velquin::error::StatusError const& status_of(Error&&) = delete;
velquin::error::StatusError const& status_of(Error const& e)
{
    auto const* s = e.get_if<Error::Status>();
    EXPECT_NE(s, nullptr);
    return s->error;
}

}

TEST(Error, RefusalTakesTheFirstNonBlankMessage)
{
    // 1000 two-byte UTF-8 characters, 2000 bytes in all. The row using it expects 600 bytes, which
    // is 300 whole characters; a limit counted in bytes would keep only 150 of them.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "\xC3\xA9";
    struct Case {
        char const* name;
        std::uint16_t status;
        std::string body;
        std::string message;
    };
    // The rows fix both the order of the lookup and its fallbacks. With `message` "worse" and
    // `error` "bad" both present, "bad" wins; an empty `data.message` is passed over for the next
    // candidate. JSON without a usable message gives "HTTP" and the status, except a bare null,
    // whose own text is the message.
    Case const cases[] = {
        { "data.message trimmed", 429, R"({"data":{"message":"  quota exceeded "}})", "quota exceeded" },
        { "error before message", 400, R"({"message":"worse","error":"bad"})", "bad" },
        { "error.message", 400, R"({"error":{"message":"x"}})", "x" },
        { "empty strings are skipped", 400, R"({"data":{"message":""},"message":"m"})", "m" },
        { "a number is no message", 500, R"({"error":5})", "HTTP 500" },
        { "empty body", 404, "", "HTTP 404" },
        { "an array", 500, R"([1,2])", "HTTP 500" },
        { "a bare string", 500, R"("boom")", "HTTP 500" },
        { "JSON null tells its text", 500, "null", "null" },
        { "plain text, blank lines trimmed", 502, "\n\n  bad gateway \n\n", "bad gateway" },
        { "unicode white space trimmed", 502, "\xE3\x80\x80gone\xC2\xA0", "gone" },
        { "300 characters, not bytes", 502, many, many.substr(0, 600) },
        { "invalid UTF-8 repaired", 500, "oops \xFF", "oops \xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = refusal(c.status, "http://h/x", c.body);
        auto const& s = status_of(e);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.url, "http://h/x");
    }
}

TEST(Error, RefusalKeepsBodyTextAndName)
{
    auto const empty_error = refusal(404, "u", "");
    auto const& empty = status_of(empty_error);
    // An empty body leaves the JSON value null and the text empty, yet the error is still built.
    EXPECT_TRUE(empty.body.is_null());
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.name, std::nullopt);

    auto const named_error = refusal(400, "u", R"( {"name":"  NotFoundError ","message":"x"} )");
    auto const& named = status_of(named_error);
    EXPECT_EQ(named.name, "NotFoundError");
    // Only the extracted name is trimmed; `text` keeps the body exactly as received, outer spaces
    // included.
    EXPECT_EQ(named.text, R"( {"name":"  NotFoundError ","message":"x"} )");
    // Fatal on failure, because the next check reads the value as an object.
    ASSERT_TRUE(named.body.is_object());
    // Members keep the order they had in the body, so "name" comes first.
    EXPECT_EQ(named.body.get_object().begin()->key(), "name");

    // A name that trims to nothing counts as absent, not as an empty string.
    auto const blank = refusal(400, "u", R"({"name":"  "})");
    EXPECT_EQ(status_of(blank).name, std::nullopt);
}

TEST(Error, DisplayTexts)
{
    using S = ServerError;
    struct Case {
        char const* name;
        Error error;
        std::string text;
    };
    // Wraps a server failure in both outer layers, ServerError and then Error, so each row shows
    // the text a caller gets from the outermost type.
    auto server = [](S::Variant v) { return Error { Error::Server { S { std::move(v) } } }; };
    // System error wording comes from the platform's `std::error_code` messages, unless an OsError
    // has its own detail, which then replaces it ("config: bad"). Captured output is trimmed at
    // both ends before it is added, so " \n" adds no output section at all. The address row
    // expects quotes, backslash and tab to come out escaped.
    Case const cases[] = {
        { "status", refusal(404, "http://h/s", R"({"message":"not found"})"),
            "not found (HTTP 404 from http://h/s)" },
        { "transport",
            Error { Error::Transport {
                "http://h/s?directory=%2F", std::make_error_code(std::errc::connection_refused) } },
            "cannot reach the server at http://h/s?directory=%2F: Connection refused" },
        { "truncated",
            Error {
                Error::Truncated { "http://h/s", 200, std::make_error_code(std::errc::connection_reset) } },
            "the response body from http://h/s (status 200) was cut off: Connection reset by peer" },
        { "decode",
            Error { Error::Decode {
                "http://h/s", 200, "x", { "expected value", base::json::Position { 1, 1 } } } },
            "cannot read the response from http://h/s (status 200): expected value at line 1 column 1" },
        { "stream rejected", Error { Error::StreamRejected { "http://h/global/event", 401 } },
            "the server refused the event stream from http://h/global/event (status 401); not reconnecting" },
        { "request", Error { Error::Request { "bad header" } }, "cannot build the request: bad header" },
        { "not found", server(S::NotFound { { "/a/velquin", "/b/velquin" } }),
            "cannot find the velquin CLI (looked in: /a/velquin, /b/velquin); install it with `curl -fsSL "
            "https://velquin.dev/install | bash`, or pass its path" },
        { "spawn",
            server(S::Spawn {
                "/x/velquin", { std::make_error_code(std::errc::no_such_file_or_directory), "" } }),
            "cannot start /x/velquin: No such file or directory" },
        { "spawn with config",
            server(S::Spawn {
                "/x/velquin", { std::make_error_code(std::errc::invalid_argument), "config: bad" } }),
            "cannot start /x/velquin: config: bad" },
        { "exited with output", server(S::Exited { "/x/velquin", "exit status: 1", "\n  boom\nbang  \n" }),
            "`/x/velquin serve` exited (exit status: 1) before it was listening\nserver "
            "output:\nboom\nbang" },
        { "timeout without output", server(S::Timeout { "/x/velquin", 20s, " \n" }),
            "`/x/velquin serve` did not say where it is listening within 20s" },
        { "timeout with output", server(S::Timeout { "/x/velquin", 1500ms, "hello" }),
            "`/x/velquin serve` did not say where it is listening within 1.5s\nserver output:\nhello" },
        { "address", server(S::Address { "velquin server listening \"x\"\\\t" }),
            "cannot read the server's address from \"velquin server listening \\\"x\\\"\\\\\\t\"" },
        { "engine", server(S::Engine { "no home" }), "cannot install the velquin engine: no home" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.text);
    }
}

TEST(Error, DurationsShowInTheLargestWholeUnit)
{
    struct Case {
        std::chrono::nanoseconds d;
        char const* text;
    };
    // 250ms is only 0.25s, so it stays in milliseconds, while 1500ms reaches a second and becomes
    // 1.5s. Zero is below 1 in every unit and falls through to nanoseconds. The micro sign is
    // spelled as its two UTF-8 bytes.
    Case const cases[] = {
        { 20s, "20s" },
        { 1500ms, "1.5s" },
        { 250ms, "250ms" },
        { 0ns, "0ns" },
        { 1001us, "1.001ms" },
        { 7ns, "7ns" },
        { 2500ns, "2.5\xC2\xB5s" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(velquin::error::format_duration(c.d), c.text);
    }
}

TEST(Error, CauseChainAndDebugRendering)
{
    Error transport { Error::Transport { "u", std::make_error_code(std::errc::connection_refused) } };
    EXPECT_EQ(transport.cause(), "Connection refused");
    // The debug form shows the source as its quoted message text, not as a numeric code.
    EXPECT_EQ(transport.debug(), R"(Transport { url: "u", source: "Connection refused" })");
    Error decode { Error::Decode {
        "u", 200, "b", { "trailing characters", base::json::Position { 1, 3 } } } };
    EXPECT_EQ(decode.cause(), "trailing characters at line 1 column 3");
    // The cause is found through two layers: Error holds a ServerError, whose Spawn variant holds
    // the system error.
    Error spawn { Error::Server {
        { ServerError::Spawn { "/b", { std::make_error_code(std::errc::permission_denied), "" } } } } };
    EXPECT_EQ(spawn.cause(), "Permission denied");
    // Engine carries just a reason string and no underlying error, so there is no cause to report.
    Error engine { Error::Server { { ServerError::Engine { "r" } } } };
    EXPECT_EQ(engine.cause(), std::nullopt);
    EXPECT_EQ(refusal(500, "u", "").cause(), std::nullopt);
    Error request { Error::Request { "r" } };
    EXPECT_EQ(request.cause(), std::nullopt);
    // A variant with a single text prints it in parentheses without a field name, unlike the
    // braces used for Transport above.
    EXPECT_EQ(request.debug(), R"(Request("r"))");
    Error rejected { Error::StreamRejected { "u", 404 } };
    EXPECT_EQ(rejected.cause(), std::nullopt);
}
