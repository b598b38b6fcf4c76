/*
 * Checks the wording shown for tool calls and permission requests. Inputs are written as JSON and
 * parsed first, then passed with a folder to the text functions, and the results are compared with
 * exact strings. Most checks are rows of a table, so a new rule usually needs just a new row; the
 * shortening of long browser code has a test of its own because its input is built in a loop.
 */
#include <app/model/testing.hpp>
#include <app/model/texts.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

namespace {

using model_test::json;

// Goes through the JSON codec rather than filling the record by hand, so a case can leave out
// patterns or metadata and show what the text falls back to.
qvx_api::PermissionRequest request(std::string_view text)
{
    return base::json::read<qvx_api::PermissionRequest>(json(text)).value();
}

TEST(ViewModelTexts, NamesToolCallsByVerbAndTarget)
{
    struct Verb {
        char const* tool;
        char const* verb;
    };
    // A name without a verb of its own gets its first letter in upper case, by Unicode rules:
    // "étape" gives "Étape", and "ßig" grows by a letter to "SSig".
    for (auto [tool, verb] : { Verb { "grep", "Search" }, Verb { "todowrite", "Todowrite" }, Verb { "", "" },
             Verb { "étape", "Étape" }, Verb { "ßig", "SSig" }, Verb { "websearch", "Web search" },
             Verb { "task", "Agent" } })
        EXPECT_EQ(model::tool_verb(tool), verb) << tool;

    struct Target {
        char const* tool;
        char const* input;
        char const* target;
    };
    // A path under the folder loses that prefix, one outside stays whole, and both spellings of
    // the path key count. An empty command is still a target, so it gives ""; the fallback needs
    // the key to be missing or the input to be no object.
    Target const targets[] = {
        { "read", R"({"filePath":"/p/src/a.rs"})", "src/a.rs" },
        { "edit", R"({"file_path":"/elsewhere/a.rs"})", "/elsewhere/a.rs" },
        { "write", R"({"content":"x"})", "fallback" },
        { "bash", R"({"command":""})", "" },
        { "bash", R"({})", "fallback" },
        { "bash", R"("not an object")", "fallback" },
        { "glob", R"({"pattern":"**/*.rs"})", "**/*.rs" },
        { "webfetch", R"({"url":"https://x.dev"})", "https://x.dev" },
        { "todowrite", R"({"todos":[]})", "fallback" },
    };
    for (auto const& t : targets)
        EXPECT_EQ(model::tool_target(t.tool, json(t.input), "fallback", "/p/"), t.target)
            << t.tool << " " << t.input;

    // Verb is reused here as a plain pair of strings. A port stays part of the host, and a URL
    // with an empty host gives "this site".
    for (auto [url, host] :
        { Verb { "example.com/a/b", "example.com" }, Verb { "https:///path", "this site" },
            Verb { "http://localhost:3000/x", "localhost:3000" }, Verb { "", "this site" } })
        EXPECT_EQ(model::host_of(url), host) << url;
}

TEST(ViewModelTexts, AsksForPermissionInOneLine)
{
    struct Case {
        char const* request;
        char const* question;
        char const* detail;
    };
    // A fetch names its host only when the URL has a scheme, else it asks about "a URL". In
    // browser details the reason is trimmed and capitalised, and a blank target adds no line. The
    // pattern "*" is left out: "*", "#q", "x" give "#q x", while "*" alone gives the action's
    // name.
    Case const cases[] = {
        { R"({"id":"1","sessionID":"s","permission":"bash","metadata":{"command":"rm -rf build"}})",
            "Allow Velquin to run this command?", "rm -rf build" },
        { R"({"id":"1","sessionID":"s","permission":"edit","patterns":["/p/src/x.rs"]})",
            "Allow Velquin to edit src/x.rs?", "src/x.rs" },
        { R"({"id":"1","sessionID":"s","permission":"edit"})", "Allow Velquin to edit edit?", "edit" },
        { R"({"id":"1","sessionID":"s","permission":"webfetch","metadata":{"url":"https://docs.rs/x"}})",
            "Allow Velquin to fetch docs.rs?", "https://docs.rs/x" },
        { R"({"id":"1","sessionID":"s","permission":"webfetch","metadata":{"url":"docs.rs/x"}})",
            "Allow Velquin to fetch a URL?", "docs.rs/x" },
        { R"({"id":"1","sessionID":"s","permission":"browser","metadata":{"what":"downloads","origin":"https://a.io/p",
              "reason":"  save the report ","target":"  ","why":"asked for it"}})",
            "Allow Velquin to download from a.io?", "Save the report\nWhy: asked for it" },
        { R"({"id":"1","sessionID":"s","permission":"browser","metadata":{}})",
            "Allow Velquin to use this site?", "" },
        { R"({"id":"1","sessionID":"s","permission":"browser_protected","metadata":{"protected":"purchase","origin":"https://shop.io"}})",
            "Confirm a purchase on shop.io?", "" },
        { R"({"id":"1","sessionID":"s","permission":"browser_flagged","metadata":{"protected":"refund","origin":"https://shop.io"}})",
            "Confirm this browser action on shop.io?", "" },
        { R"({"id":"1","sessionID":"s","permission":"browser_fallback","metadata":{"reason":"","program":"chromium"}})",
            "Allow a separate headless browser for this session?", "" },
        { R"({"id":"1","sessionID":"s","permission":"mcp__builtin_browser__click_element","patterns":["*"]})",
            "Allow Velquin to click element in the built-in browser?",
            "The built-in browser: click element" },
        { R"({"id":"1","sessionID":"s","permission":"mcp__builtin_browser__type","patterns":["*","#q","x"]})",
            "Allow Velquin to type in the built-in browser?", "#q x" },
        { R"({"id":"1","sessionID":"s","permission":"mcp_acmehub_create","patterns":["a","b"]})",
            "Allow Velquin to use Mcp_acmehub_create?", "a\nb" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        // The folder has no trailing slash here, unlike the "/p/" of the target test;
        // "/p/src/x.rs" must become "src/x.rs" either way.
        auto text = model::permission_text(request(c.request), "/p");
        EXPECT_EQ(text.question, c.question);
        EXPECT_EQ(text.detail, c.detail);
    }
}

TEST(ViewModelTexts, ShowsTheFirstTwelveLinesOfBrowserCode)
{
    std::string code;
    for (int i = 1; i <= 20; ++i)
        code += i % 3 == 0 ? "   \r\n" : "line " + std::to_string(i) + "\r\n";
    auto r = request(R"({"id":"1","sessionID":"s","permission":"browser_run"})");
    // Set on the parsed record, since line breaks inside a JSON string would have to be escaped.
    r.metadata.insert_or_assign("code", boost::json::string(code));
    auto text = model::permission_text(r, "/p");
    EXPECT_EQ(text.question, "Allow Velquin to use the browser?");
    EXPECT_EQ(text.detail,
        "line 1\nline 2\nline 4\nline 5\nline 7\nline 8\nline 10\nline 11\nline 13\nline 14\nline 16\nline "
        "17");
}

}
