/*
 * Checks the shared request path end to end: a call is built, sent to an engine double, and what
 * arrived there is compared with literal text. shown turns the value an operation yields into
 * text, run drives the operation to its end, and outcome reduces success or error to one string,
 * so replies of different kinds fit the same table. One test calls fill_path alone, and one aims
 * at a port where nothing listens.
 */
#include <sdk/gen/api/exchange_test_support.hpp>
#include <sdk/gen/api/frame.hpp>

#include <sdk/types/provider.hpp>

#include <base/json/record.hpp>

#include <gtest/gtest.h>

using namespace velquin::api;
using api_test::Engine;
using api_test::outcome;
using api_test::shown;
using test_support::run;

namespace frame_test {

// A query record with one pair of each kind.
struct Search {
    // Required, so it is written even when empty: the query then has text= with nothing after it.
    std::string text;
    std::optional<double> limit;
    std::optional<bool> all;
};
BASE_JSON_DECLARE(Search);

namespace json = base::json;
// The keys stand in the order the pairs are expected in below: text, limit, all. An optional field
// that is unset adds no pair.
BASE_JSON_RECORD(Search, "FrameTestSearch", json::key("text", &Search::text, json::required),
    json::key("limit", &Search::limit, json::optional), json::key("all", &Search::all, json::optional))

}

using frame_test::Search;

// The ids go through whole calls and not just the encoder, so a refusal is also shown to stop the
// request before it is sent.
TEST(Frame, PathIdsAreOneSegmentAndDotIdsAreRefused)
{
    struct Case {
        std::string id;
        char const* path; // nullptr: refused with Request
    };
    // The slash in "a b/c" becomes %2F, so an id cannot add a segment. A letter of two UTF-8 bytes
    // gives two escapes. Three dots are an ordinary segment, and the empty id leaves two slashes
    // in a row.
    Case const cases[] = {
        { "a b/c", "/session/a%20b%2Fc/x" },
        { "\xC3\xA9", "/session/%C3%A9/x" },
        { "ses_01~x.y-z", "/session/ses_01~x.y-z/x" },
        { "...", "/session/.../x" },
        { "", "/session//x" },
        { "%?#+&=", "/session/%25%3F%23%2B%26%3D/x" },
        { std::string("\x01\x7F", 2), "/session/%01%7F/x" },
        { ".", nullptr },
        { "..", nullptr },
    };
    Engine engine;
    Client client(engine.base_url(), "t");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        // One engine serves all the rows, so the count is compared with its value before the call:
        // a refused id must leave it unchanged, an accepted one must raise it by one.
        auto before = engine.count();
        auto r = run(shown(frame::call<void>(client, { Method::get, "/session/{}/x" }, { c.id })));
        if (!c.path) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is<Error::Request>()) << r.error().debug();
            EXPECT_EQ(engine.count(), before);
            continue;
        }
        EXPECT_EQ(outcome(r), "nothing");
        ASSERT_EQ(engine.count(), before + 1);
        EXPECT_EQ(engine.last()->line, std::string("GET ") + c.path);
    }
}

TEST(Frame, IdsFillTheTemplateInOrder)
{
    auto path = frame::fill_path("/session/{}/task/{}/output", { "ses 1", "tool/1" });
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, "/session/ses%201/task/tool%2F1/output");
    // The second id is the bad one: its refusal discards the whole path, although the first hole
    // was already filled.
    auto refused = frame::fill_path("/session/{}/task/{}/output", { "ses", ".." });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "cannot build the request: the path id \"..\" is a dot segment");
}

// The row's directory goes into the client and its flag into the route. The pair is expected just
// where the directory is not empty and the flag is send.
TEST(Frame, DirectoryComesFirstAndAnEmptyQueryLeavesNoQuestionMark)
{
    struct Case {
        char const* name;
        char const* directory;
        frame::Directory flag;
        // nullopt means no payload at all, which is not the same as a Search with empty text: that
        // one still gives ?text=.
        std::optional<Search> query;
        char const* line;
    };
    // 20 is written without a fraction and 2.5 with one, while 2 to the 53rd, 9007199254740992,
    // gets a trailing .0. A space is + in the query, unlike the %20 of a path.
    Case const cases[] = {
        { "no directory, no query", "", frame::Directory::send, std::nullopt, "GET /find" },
        { "no directory, empty pairs", "", frame::Directory::send, Search { "", std::nullopt, std::nullopt },
            "GET /find?text=" },
        { "directory only", "/home/ann/my work", frame::Directory::send, std::nullopt,
            "GET /find?directory=%2Fhome%2Fann%2Fmy+work" },
        { "directory before the pairs", "/w", frame::Directory::send, Search { "a b&c=d+\xC3\xA9", 20, true },
            "GET /find?directory=%2Fw&text=a+b%26c%3Dd%2B%C3%A9&limit=20&all=true" },
        { "numbers in the query form", "/w", frame::Directory::send, Search { "x", 2.5, false },
            "GET /find?directory=%2Fw&text=x&limit=2.5&all=false" },
        { "directory left out", "/w", frame::Directory::omit,
            Search { "x", 9007199254740992.0, std::nullopt }, "GET /find?text=x&limit=9007199254740992.0" },
        { "directory left out, no query", "/w", frame::Directory::omit, std::nullopt, "GET /find" },
    };
    Engine engine;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Client client = Client(engine.base_url(), "t").with_directory(c.directory);
        frame::Route route { Method::get, "/find", c.flag };
        auto op = c.query ? frame::call<void>(client, route, {}, frame::query(*c.query))
                          : frame::call<void>(client, route);
        EXPECT_EQ(outcome(run(shown(std::move(op)))), "nothing");
        EXPECT_EQ(engine.last()->line, c.line);
        // Neither a bare call nor a query payload may set a content type.
        EXPECT_EQ(engine.last()->content_type, "<none>");
    }
}

TEST(Frame, JsonBodiesAreCompactWithTheirContentType)
{
    Engine engine;
    Client client(engine.base_url(), "t");
    // Spaces between tokens are dropped, the key order b, a and the number forms 1 and 2.0 are
    // kept, and the escaped letter comes out as its two raw UTF-8 bytes.
    base::json::Value body = base::json::parse(R"({ "b" : [1, 2.0], "a" : "\u00e9" })").value();
    EXPECT_EQ(outcome(run(
                  shown(frame::call<void>(client, { Method::put, "/auth/{}" }, { "p" }, frame::json(body))))),
        "nothing");
    auto got = engine.last();
    EXPECT_EQ(got->line, "PUT /auth/p");
    EXPECT_EQ(got->content_type, "application/json");
    EXPECT_EQ(got->body, "{\"b\":[1,2.0],\"a\":\"\xC3\xA9\"}");
}

// Every reply kind against a real server: what a success body must hold, and the
// refusals that surface as errors.
TEST(Frame, RepliesAreReadByTheirKind)
{
    enum class Kind { nothing, boolean, record, list, map };
    struct Case {
        char const* name;
        Kind kind;
        std::string reply;
        std::string result;
    };
    auto ok = [](std::string_view body) { return test_support::RawServer::reply(200, body); };
    // A void call takes an empty body, null or a 204, and refuses {} and true. A boolean may have
    // white space after it, but a form feed is not JSON white space. In the map, b comes first as
    // 1 and again as 3; it ends as 3, still ahead of a.
    Case const cases[] = {
        { "nothing, empty", Kind::nothing, ok(""), "nothing" },
        { "nothing, 204", Kind::nothing, "HTTP/1.1 204 No Content\r\n\r\n", "nothing" },
        { "nothing, null and a line feed", Kind::nothing, ok("null\n"), "nothing" },
        { "nothing, an object", Kind::nothing, ok("{}"), "Decode" },
        { "nothing, true", Kind::nothing, ok("true"), "Decode" },
        { "boolean, true and white space", Kind::boolean, ok("true  \n"), "true" },
        { "boolean, false", Kind::boolean, ok("false"), "false" },
        { "boolean, trailing letter", Kind::boolean, ok("true x"), "Decode" },
        { "boolean, capitals", Kind::boolean, ok("TRUE"), "Decode" },
        { "boolean, a number", Kind::boolean, ok("1"), "Decode" },
        { "boolean, empty", Kind::boolean, ok(""), "Decode" },
        { "boolean, only a form feed", Kind::boolean, ok("\f"), "Decode" },
        { "boolean, 204", Kind::boolean, "HTTP/1.1 204 No Content\r\n\r\n", "Decode" },
        { "record, extra keys dropped", Kind::record, ok(R"({"x":1,"modelID":"m","providerID":"p"})"),
            R"({"providerID":"p","modelID":"m"})" },
        { "record, a key missing", Kind::record, ok(R"({"modelID":"m"})"), "Decode" },
        { "record, empty", Kind::record, ok(""), "Decode" },
        { "record, wrong type", Kind::record, ok("[]"), "Decode" },
        { "list, in order", Kind::list, ok(R"(["b","a"])"), R"(["b","a"])" },
        { "list, empty array", Kind::list, ok("[]"), "[]" },
        { "list, an element of the wrong type", Kind::list, ok(R"(["a",1])"), "Decode" },
        { "list, empty", Kind::list, ok(""), "Decode" },
        { "list, an object", Kind::list, ok("{}"), "Decode" },
        { "map, reply order, a repeat keeps its place", Kind::map, ok(R"({"b":1,"a":2,"b":3})"),
            R"({"b":3,"a":2})" },
        { "map, empty object", Kind::map, ok("{}"), "{}" },
        { "map, an array", Kind::map, ok("[]"), "Decode" },
        { "404 with an error text", Kind::boolean,
            test_support::RawServer::reply(404, R"({"error":"not found"})"), "Status: not found" },
        { "500 with no body", Kind::nothing, test_support::RawServer::reply(500, ""), "Status: HTTP 500" },
        { "cut off", Kind::record, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"", "Truncated" },
    };
    Engine engine;
    Client client = Client(engine.base_url(), "t").with_directory("/w");
    frame::Route route { Method::post, "/r" };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        engine.answer_raw(c.reply);
        Result<std::string> r;
        // The reply type is a template argument and cannot come from the table, so the enum picks
        // the instantiation at run time.
        switch (c.kind) {
        case Kind::nothing:
            r = run(shown(frame::call<void>(client, route)));
            break;
        case Kind::boolean:
            r = run(shown(frame::call<bool>(client, route)));
            break;
        case Kind::record:
            r = run(shown(frame::call<velquin::types::ModelRef>(client, route)));
            break;
        case Kind::list:
            r = run(shown(frame::call<List<std::string>>(client, route)));
            break;
        case Kind::map:
            r = run(shown(frame::call<Map<std::int64_t>>(client, route)));
            break;
        }
        EXPECT_EQ(outcome(r), c.result);
        if (c.result == "Decode") {
            // A Decode error must also carry the full URL, directory pair included, and the body
            // as received. That body starts after the first blank line of the raw reply; the 4
            // skips the bytes that were searched for.
            auto const* d = r ? nullptr : r.error().get_if<Error::Decode>();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->url, engine.base_url() + "/r?directory=%2Fw");
            EXPECT_EQ(d->body, c.reply.substr(c.reply.find("\r\n\r\n") + 4));
        }
    }
}

TEST(Frame, AnEngineThatIsNotRunningIsATransportErrorNamingTheUrl)
{
    auto base = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    Client client = Client(base, "t0ken").with_directory("/w");
    auto r = run(shown(frame::call<bool>(client, { Method::post, "/session/{}/abort" }, { "s 1" })));
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().is<Error::Transport>()) << r.error().debug();
    EXPECT_EQ(r.error().get_if<Error::Transport>()->url, base + "/session/s%201/abort?directory=%2Fw");
    // The token handed to the client must not appear in the text shown for the error.
    EXPECT_EQ(r.error().display().find("t0ken"), std::string::npos);
}
