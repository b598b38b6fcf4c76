// The sentences of the agent's browser work: page scripts, built-in tools and agent-browser
// commands as tables of what they say, and the two summaries.

#include <app/conversation/browser_steps.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using browser_steps::Action;

// One row: a script and the sentences expected from it, in call order. An empty list means that no
// call may be found.
struct Script {
    std::string code;
    std::vector<std::string> texts;
};

// Compares whole lists, so a sentence too many fails as surely as a wrong one. The second row
// matters for that: its calls sit in a string, in both kinds of comment, behind "mypage" and
// "x.page", and page.url has no parentheses, so nothing may come out.
TEST(BrowserSteps, ScriptsAreToldOneSentencePerPageCall)
{
    std::vector<Script> const table = {
        { "page.click('#submit') // send the form", { "Clicked #submit \u00b7 send the form" } },
        { "'page.goto(\"/x\")' /* page.click() */ // page.reload()\nmypage.goto('/x'); x.page.goto('/x'); "
          "page.url",
            {} },
        { "page.goto(target)", { "Opened a page" } },
        { "page.goto('https://www.example.com/docs///')", { "Opened example.com/docs" } },
        { "sleep(1500); sleep(2000); sleep(2020); sleep(500); sleep()",
            { "Waited 1.5s", "Waited 2s", "Waited 2s", "Waited 0.5s", "Waited 0.0s" } },
        { "page.mouse.wheel(0, -300); page.scroll({dy: 400}); page.scroll('#list'); page.scroll()",
            { "Scrolled up 300", "Scrolled down 400", "Scrolled to #list", "Scrolled" } },
        { "page.screenshot({x: 10, y: 20, w: 100, h: 50}); page.screenshot({x: 10, y: 20, w: 100})",
            { "Zoomed in on 10, 20 to 110, 70", "Took a screenshot" } },
        { "page.click(120, 48); page.click()", { "Clicked at 120, 48", "Clicked an element" } },
        { "page.click('" + std::string(50, 'a') + "')", { "Clicked " + std::string(48, 'a') + "\u2026" } },
        { "page.keyboard.insertText('a')", { "Called page.keyboard.insertText" } },
        { "page.type('hello'); page.keyboard.press('Enter'); page.mouse.click(1.5, x1)",
            { "Typed \u201chello\u201d", "Pressed Enter", "Clicked" } },
        // A "//" later on the line, even in a string, is taken for a note; one call a line here.
        { "page.drag(1, 2, 3, 4)\npage.mouse.move(5, 6)\npage.newTab()\npage.newTab('https://a.b/')",
            { "Dragged from 1, 2 to 3, 4", "Moved the mouse to 5, 6", "Opened a new tab",
                "Opened a.b in a new tab" } },
        { "page.fill('#name', 'x'", { "Filled #name" } },
    };
    for (auto const& s : table) {
        // Prints the script with a failure, since the rows share one assertion.
        SCOPED_TRACE(s.code);
        std::vector<std::string> texts;
        for (auto const& a : browser_steps::actions(s.code))
            texts.push_back(a.text);
        EXPECT_EQ(texts, s.texts);
    }
    // The table checks texts only; this covers the label that page_action() gives a method without
    // its own sentence.
    EXPECT_EQ(browser_steps::actions("page.keyboard.insertText('a')").at(0).label, "used the page");
}

TEST(BrowserSteps, BuiltInToolsAndShellCommands)
{
    // The verb is written without the tool prefix, which the loop adds. The label is checked
    // beside the text because the summaries group by label, and the two can differ: history with
    // "reload" says "Reloaded the page" but counts as "went back".
    struct Tool {
        std::string verb;
        std::string input;
        std::string text;
        std::string label;
    };
    std::vector<Tool> const tools = {
        { "navigate", R"({"url":"https://www.x.org/a/"})", "Opened x.org/a", "opened a page" },
        { "find", R"({"query":"login"})", "Looked for \"login\"", "searched the page" },
        { "click", R"({"ref":""})", "Clicked in the page", "clicked" },
        { "history", R"({"action":"reload"})", "Reloaded the page", "went back" },
        { "tabs", R"({"action":"new"})", "Opened a tab", "switched tab" },
        { "resize", R"({})", "Resized the page to  size", "resized the page" },
        { "resize", R"({"width":800,"height":600})", "Resized the page to 800 \u00d7 600",
            "resized the page" },
        { "resize", R"({"preset":"fit"})", "Fitted the page to the pane", "resized the page" },
        { "", R"({})", "Used the browser ()", "used the browser" },
    };
    for (auto const& t : tools) {
        SCOPED_TRACE(t.verb + " " + t.input);
        // The parse result is dereferenced unchecked, so the input of a row has to be valid JSON.
        auto a = browser_steps::builtin("mcp__builtin_browser__" + t.verb, *base::json::parse(t.input));
        // Has to stop the test here, as the lines below dereference the result.
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text, t.text);
        EXPECT_EQ(a->label, t.label);
    }
    // The name breaks off before the prefix is complete, so it belongs to another tool and must
    // give none, not the fallback sentence.
    EXPECT_FALSE(browser_steps::builtin("mcp__builtin_browse", base::json::Value()));

    EXPECT_EQ(browser_steps::shell_command("agent-browser open 'docs/start'")->text, "Opened docs/start");
    // The program has to be the first word; a launcher in front of it is not looked through.
    EXPECT_FALSE(browser_steps::shell_command("npx agent-browser open x"));
    // A full path is accepted, because only the end of the first word is compared.
    EXPECT_EQ(browser_steps::shell_command("/usr/local/bin/agent-browser back")->text, "Went back");
    // Without words after the verb the sentence must not end in a blank.
    EXPECT_EQ(browser_steps::shell_command("agent-browser scroll")->text, "Scrolled");
    EXPECT_EQ(browser_steps::shell_command("agent-browser frob x")->text, "Ran agent-browser frob");
}

TEST(BrowserSteps, SummariesCountRepeats)
{
    // Each action gets the same text with a note and differs only in its label, so the results
    // below show that folding goes by label.
    auto list = [](std::vector<std::string_view> labels) {
        std::vector<Action> out;
        for (auto l : labels)
            out.push_back({ "X · note", l });
        return out;
    };
    EXPECT_EQ(browser_steps::summary({}), "Used the browser");
    // A single action is shown by its text, with the note cut off: "X · note" becomes "X".
    EXPECT_EQ(browser_steps::summary(list({ "clicked" })), "X");
    // The same three labels go through both functions. summary() joins neighbours only and keeps
    // three groups; group_summary() below brings the two clicks together.
    EXPECT_EQ(browser_steps::summary(list({ "clicked", "typed", "clicked" })),
        "Clicked, typed, clicked in 3 steps");
    EXPECT_EQ(browser_steps::group_summary(list({ "clicked", "typed", "clicked" })),
        "Clicked twice, typed in 3 steps");
    // For one unbroken run the two functions must agree.
    EXPECT_EQ(
        browser_steps::summary(list({ "clicked", "clicked", "clicked" })), "Clicked 3 times in 3 steps");
    EXPECT_EQ(browser_steps::group_summary(list({ "clicked", "clicked", "clicked" })),
        "Clicked 3 times in 3 steps");
    EXPECT_EQ(browser_steps::field("{dy: -300}", "dy"), -300);
    // The key is found inside "ddy", but the letter before it rules the match out.
    EXPECT_EQ(browser_steps::field("{ddy: 5}", "dy"), std::nullopt);
    // Only a colon makes it a field; an assignment is not read.
    EXPECT_EQ(browser_steps::field("dy = 5", "dy"), std::nullopt);
    EXPECT_EQ(browser_steps::number(12.5), "12.5");
    EXPECT_EQ(browser_steps::number(-40), "-40");
}

}
