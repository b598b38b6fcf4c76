// The live pieces of a turn: the live label as one table, the spinner's pulse, the patch lines of
// a proposed edit; the question card's answers from its draft; the answers refused without an
// engine; and what the tail and the cards draw in a headless window, in their order.

#include <app/conversation/cards.hpp>
#include <app/conversation/live.hpp>
#include <app/model/testing.hpp>

#include <app/frame/state.hpp>
#include <app/model/grouping.hpp>
#include <app/model/testing.hpp>
#include <app/widgets/select.hpp>
#include <app/widgets/text_field.hpp>

#include <tools/screens/screen.hpp>

#include <base/json/value.hpp>

#include <tests/support/event.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds the part as an engine would send it: the state is JSON text, and tool_part wraps it with
// the tool's name before model::part reads it.
model::Part tool(std::string const& name, std::string const& state)
{
    // A state that can't be read gives an empty default part instead of stopping the test, so a
    // slip in a case's JSON shows up as a wrong label or an absent text, not as a parse error.
    return model::part(test_support::tool_part(name, state)).value_or(model::Part {});
}

// The reply has an earlier text part, so the label has to come from the last part and not the
// first. The two ids "a" and "b" pair with the two parts; a third part here would need a third id.
std::vector<model::Message> reply_ending_with(model::Part last, std::string role = "assistant")
{
    return { model::Message {
        "m", std::move(role), { model::TextPart { "so far" }, std::move(last) }, { "a", "b" }, 0 } };
}

TEST(LiveLabel, SaysWhatTheRunningTurnDoesNow)
{
    struct Case {
        std::vector<model::Message> messages;
        bool reasoning_shown;
        std::string label;
    };
    auto running = [](std::string name, std::string input, std::string title = "") {
        // Title and input are pasted into the JSON as they are. The title must therefore need no
        // escaping, and the input must itself be a complete JSON object.
        return reply_ending_with(
            tool(name, R"({"status":"running","title":")" + title + R"(","input":)" + input + "}"));
    };
    // The rows pin the fallbacks as well as the plain cases. A description is trimmed ("  Build it
    // " gives "Build it"), a blank one gives way to the command ("Running make all"), and a blank
    // command leaves the bare verb. call_tool is labelled as the tool it names, with the path
    // shortened by the root "/p", but with an empty name it is labelled as itself. The browser_run
    // row uses the delimiter j because its code contains a parenthesis followed by a quote, which
    // would end a plain raw string.
    std::vector<Case> const table = {
        { {}, false, "Working" },
        { reply_ending_with(model::TextPart { "hi" }, "user"), false, "Working" },
        { reply_ending_with(model::ReasoningPart { std::nullopt, std::nullopt, "hmm" }), false, "Thinking" },
        { reply_ending_with(model::ReasoningPart { std::nullopt, std::nullopt, "hmm" }), true, "" },
        { reply_ending_with(tool("bash", R"({"status":"pending","input":{}})")), false, "Waiting for you" },
        { reply_ending_with(tool("bash", R"({"status":"completed","input":{}})")), false, "Working" },
        { running("question", "{}"), false, "Waiting for you" },
        { running("bash", R"({"description":"  Build it  ","command":"make"})"), false, "Build it" },
        { running("bash", R"({"description":" ","command":"make all"})"), false, "Running make all" },
        { running("bash", R"({"command":"  "})"), false, "Running" },
        { running("call_tool", R"({"name":"read","arguments":{"filePath":"/p/src/x.rs"}})"), false,
            "Reading src/x.rs" },
        { running("call_tool", R"({"name":"","arguments":{}})", "t"), false, "Using Call_tool: t" },
        { running("websearch", "{}"), false, "Searching the web for" },
        { running("websearch", R"({"query":"rfc 9110"})"), false, "Searching the web for rfc 9110" },
        { running("task", R"({"description":"Survey"})"), false, "Running subagent Survey" },
        { running("notes", "{}", "x"), false, "Using Notes: x" },
        { running("notes", "{}"), false, "Using Notes" },
        { running("mcp__builtin_browser__click", R"({"ref":"e1"})"), false, "Clicked e1" },
        { running("browser_run", R"j({"code":"page.goto('https://x.org/a'); page.click('#b')"})j"), false,
            "Opened a page, clicked in 2 steps" },
    };
    for (auto const& c : table) {
        SCOPED_TRACE(c.label);
        // The empty label is an expected value too: when the reasoning text is itself on screen,
        // "Thinking" would only say it twice.
        EXPECT_EQ(conversation::live_label(c.messages, "/p", c.reasoning_shown), c.label);
    }
}

TEST(LiveLabel, TheSpinnerPulsesAndElapsedTimesRead)
{
    EXPECT_FLOAT_EQ(conversation::spinner_opacity(0), 0.35f);
    // 1,200,000 is a thousand whole pulses of 1200, so the opacity is back at its low value; 600
    // more is half a pulse, where it peaks at 1. Large times are used so that lost precision would
    // show.
    EXPECT_FLOAT_EQ(conversation::spinner_opacity(1200.0 * 1000), 0.35f);
    EXPECT_FLOAT_EQ(conversation::spinner_opacity(1200.0 * 1000 + 600), 1.f);
    // A time before zero gives the low value as well, not one from a pulse running backwards.
    EXPECT_FLOAT_EQ(conversation::spinner_opacity(-5), 0.35f);
    // A zero remainder of seconds is dropped, so 60 reads "1m" while 61 reads "1m 1s". There is no
    // hour unit: 3600 reads "60m".
    for (auto [s, text] : std::vector<std::pair<std::uint64_t, std::string>> {
             { 0, "0s" }, { 59, "59s" }, { 60, "1m" }, { 61, "1m 1s" }, { 3600, "60m" } })
        EXPECT_EQ(model::format_elapsed(s), text);
}

TEST(PermissionCard, PatchLinesAreTheHunksOnly)
{
    auto lines = conversation::patch_lines("--- a/x\r\n+++ b/x\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n\\ No "
                                           "newline at end of file\n+\n@@ -9 +9 @@\n ctx\n");
    using L = std::vector<std::pair<char, std::string>>;
    EXPECT_EQ(lines, (L { { ' ', "keep" }, { '-', "old" }, { '+', "new" }, { '+', "" }, { ' ', "ctx" } }));
    // Nothing counts until an "@@" line has been seen, even a line that starts with "+".
    EXPECT_TRUE(conversation::patch_lines("+added without a hunk\n").empty());
}

// Sets up one pending request with two questions, the first taking a single choice and the second
// several, together with the draft that holds the answers to them. The helpers write the draft
// directly, so a test can set up any state without going through clicks.
struct Question : ::testing::Test {
    core_testing::RootFixture fx;
    qvx_api::QuestionRequest request;

    void SetUp() override
    {
        request.id = "q1";
        request.session_id = "s";
        request.questions = { { "Pick one", "", { { "A", "" }, { "B", "" } }, false },
            { "Pick many", "", { { "A", "" }, { "B", "" } }, true } };
        // The request is filed under the active session's id, and sync_active runs last so that
        // the model's pending request is worked out from the finished list.
        fx.set([&](Root& r) {
            model::Testing::active_session_id(r.model()) = "s";
            model::Testing::questions(r.model())["s"].push_back(request);
            r.model().sync_active();
        });
        conversation::QuestionDraft d;
        // The draft's two lists run parallel to the questions: entry i of custom_fields and of
        // chosen belongs to question i. Adding a question to the request means raising this count
        // too, since the helpers index without a check.
        for (int i = 0; i < 2; ++i) {
            d.custom_fields.push_back(fx.h.app().new_entity<text_field::TextField>(
                [](text_field::TextField::Cx& c) { return text_field::TextField::new_(c, ""); }));
            d.chosen.emplace_back();
        }
        fx.set([&](Root& r) { r.composer.keep_draft("q1", std::move(d)); });
    }
    // Needs a kept draft for "q1", since the pointer is dereferenced at once. SetUp keeps one.
    conversation::QuestionDraft& draft()
    {
        return *fx.set([](Root& r) { return r.composer.draft("q1"); });
    }
    void type(std::size_t i, std::string text)
    {
        text_field::set_entity_text(draft().custom_fields[i], text, fx.h.app());
    }
    std::vector<std::string> const& chosen(std::size_t i) { return draft().chosen[i]; }
    // Writes the chosen list as given, past the toggle rules of choose_option, which have a test
    // of their own below.
    void choose(std::size_t i, std::vector<std::string> options)
    {
        fx.set([&](Root& r) { r.composer.draft("q1")->chosen[i] = std::move(options); });
    }
    // Gives one list of answers per question, in the order of the questions, or no value at all
    // while any question is unanswered.
    std::optional<std::vector<std::vector<std::string>>> answers()
    {
        return fx.r().composer.card_answers(request, fx.h.app());
    }
};

TEST_F(Question, AnswersComeFromChosenOptionsAndTypedText)
{
    using A = std::optional<std::vector<std::vector<std::string>>>;
    EXPECT_EQ(answers(), A {});
    choose(0, { "A" });
    EXPECT_EQ(answers(), A {}) << "the second question has no answer yet";
    choose(1, { "B", "A" });
    // Several choices keep the order in which they were made, "B" before "A", not the order in
    // which the question offers them.
    EXPECT_EQ(answers(), (A { { { "A" }, { "B", "A" } } }));
    type(0, "  mine  ");
    type(1, "t");
    // Typed text is trimmed and then treated by kind: for the single choice "mine" wins over "A",
    // which is still in the draft, while for the multiple choice "t" is added after the chosen
    // options.
    EXPECT_EQ(answers(), (A { { { "mine" }, { "B", "A", "t" } } }));
    choose(0, {});
    type(0, "   ");
    // The second question still has three answers here, but one unanswered question is enough to
    // withhold them all.
    EXPECT_EQ(answers(), A {}) << "blanks are no answer";

    // Submitting while incomplete only says so.
    fx.with([](Root& r, ui::Window& w, RootCx& cx) { r.composer.submit_question(r, w, cx); });
    EXPECT_EQ(fx.r().toast, "Answer every question first");
    // The refused submit must leave the request pending, or the user would lose the card along
    // with the chance to finish it.
    EXPECT_TRUE(fx.r().model().pending().question.has_value());
}

TEST_F(Question, OptionsToggleAndTypingReplacesASingleChoice)
{
    // The fourth argument is the question's index and the flag after it says whether several
    // options may be chosen. For question 0, B replaces A and choosing B again keeps it. For
    // question 1, B and A are both added, and the second B takes B out, which leaves A.
    fx.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.composer.choose_option("q1", "A", 0, false, w, cx);
        r.composer.choose_option("q1", "B", 0, false, w, cx);
        r.composer.choose_option("q1", "B", 0, false, w, cx);
        r.composer.choose_option("q1", "B", 1, true, w, cx);
        r.composer.choose_option("q1", "A", 1, true, w, cx);
        r.composer.choose_option("q1", "B", 1, true, w, cx);
    });
    EXPECT_EQ(chosen(0), std::vector<std::string> { "B" });
    EXPECT_EQ(chosen(1), std::vector<std::string> { "A" });
    // The change events are handed to the handler directly, so this covers what a change does to
    // the chosen options without any text being in the fields.
    fx.with([](Root& r, ui::Window& w, RootCx& cx) {
        r.composer.question_field_event(
            r, "q1", 0, false, { text_field::TextFieldEvent::Changed { "x" } }, w, cx);
        r.composer.question_field_event(
            r, "q1", 1, true, { text_field::TextFieldEvent::Changed { "y" } }, w, cx);
    });
    EXPECT_TRUE(chosen(0).empty());
    // Where several answers are allowed, typed text stands beside the options, so "A" stays.
    EXPECT_EQ(chosen(1), std::vector<std::string> { "A" });
    type(0, "typed");
    // This is the other direction of the same rule: a single-choice question holds either an
    // option or typed text, so whichever comes last clears the other.
    fx.with([](Root& r, ui::Window& w, RootCx& cx) { r.composer.choose_option("q1", "A", 0, false, w, cx); });
    EXPECT_EQ(draft().custom_fields[0].read(fx.h.app()).text(), "")
        << "a chosen option empties the typed answer";
}

TEST(Answers, WithoutAnEngineEachAnswerIsRefusedAndTheRequestStays)
{
    core_testing::RootFixture fx;
    auto const& m = fx.r().model();
    qvx_api::PermissionRequest p;
    p.id = "per";
    p.session_id = "s";
    p.permission = "bash";
    fx.set([&](Root& r) {
        model::Testing::active_session_id(r.model()) = "s";
        model::Testing::permissions(r.model())["s"].push_back(p);
        r.model().sync_active();
    });
    // Runs a command by name the way an outside caller would and returns the reply as JSON text.
    // The expected strings therefore fix the order of the keys as well as their values, and args
    // must be a JSON object.
    auto run = [&](std::string name, std::string args) {
        return base::json::write(fx.with([&](Root& r, ui::Window& w, RootCx& cx) {
            return r.execute(model::Command::parse(name, base::json::parse(args)->as_object()), w, cx);
        }));
    };
    EXPECT_EQ(run("permission_reply", R"({"reply":"always"})"), R"({"ok":false,"error":"server not ready"})");
    // The kind of the request is checked before the engine is needed: a "bash" request gets this
    // error and not "server not ready".
    EXPECT_EQ(run("permission_allow_all_sites", "{}"),
        R"({"ok":false,"error":"the open request is not a browser site question"})");
    // A refused answer must not take the request out of the model, since nobody has answered it
    // yet.
    EXPECT_TRUE(m.pending().permission.has_value());
    EXPECT_EQ(run("question_reject", "{}"), R"({"ok":false,"error":"no pending question"})");
    EXPECT_EQ(run("plan_reply", R"({"approve":true})"), R"({"ok":false,"error":"no pending plan"})");
    // A plan is a permission the engine names "exit_plan_mode" or "plan": never the permission card's.
    p.id = "plan";
    p.permission = "plan";
    // The plan goes in front of the bash request. Code that simply took the first entry as the
    // permission card's would now pick the plan, so the order is what gives the next check its
    // force.
    fx.set([&](Root& r) {
        auto& listed = model::Testing::permissions(r.model())["s"];
        listed.insert(listed.begin(), p);
        r.model().sync_active();
    });
    EXPECT_EQ(m.pending().permission->id, "per");
    EXPECT_TRUE(m.pending().plan.has_value());
}

TEST(Answers, CodeBlocksOfAMessageAreCountedAcrossItsTextParts)
{
    core_testing::RootFixture fx;
    fx.set([](Root& r) {
        model::Testing::active_session_id(r.model()) = "s";
        // Three fenced blocks count, with indexes running on from part to part: "first" is 0,
        // "second" is 1 and "third" is 2. The fence in the reasoning part is passed over; if it
        // counted, index 1 would give its text instead.
        model::Testing::transcript(r.model()).push_back({ "m1", "assistant",
            { model::TextPart { "one:\n\n```\nfirst\n```\n" },
                model::ReasoningPart { std::nullopt, std::nullopt, "```\nnot counted\n```" },
                model::TextPart { "- a list:\n\n  ```\n  second\n  ```\n\n```\nthird\n```\n" } },
            { "a", "b", "c" }, 0 });
    });
    auto const& m = fx.r().model();
    auto copy = [&](std::string args) {
        return base::json::write(fx.with([&](Root& r, ui::Window& w, RootCx& cx) {
            return r.execute(
                model::Command::parse("copy_code_block", base::json::parse(args)->as_object()), w, cx);
        }));
    };
    EXPECT_EQ(copy(R"({"messageId":"m1","index":1})"), R"({"ok":true})");
    // The block sits in a list item, and the item's indentation is not part of what gets copied.
    EXPECT_EQ(m.clipboard().text, "second");
    EXPECT_EQ(copy(R"({"messageId":"m1","index":2})"), R"({"ok":true})");
    EXPECT_EQ(m.clipboard().text, "third");
    // Indexes start at zero, so 3 is one past the last block.
    EXPECT_EQ(
        copy(R"({"messageId":"m1","index":3})"), R"({"ok":false,"error":"message m1 has no code block 3"})");
    EXPECT_EQ(copy(R"({"messageId":"gone"})"), R"({"ok":false,"error":"no such message: gone"})");
    // The two failed copies before this leave the clipboard as the last good one set it.
    EXPECT_EQ(m.clipboard().text, "third");
}

// The texts a screen draws, in paint order.
std::vector<std::string> texts_of(std::string const& name)
{
    // Each call arranges and renders the screen afresh, so nothing carries over between calls, and
    // a test that needs several checks on one screen keeps the result.
    for (auto const& s : screens::table())
        if (s.name == name)
            return screens::render(s, screens::Look::light).texts;
    // An unknown name has to fail here. The empty list returned would otherwise satisfy every
    // check that a text is absent. ADD_FAILURE lets the test go on, so a value must still be
    // returned.
    ADD_FAILURE() << "no screen " << name;
    return {};
}

// Gives the position of the first text that matches as a whole, or -1. A part of a longer text
// doesn't count, so a search for "Created" is not met by "Created a file". Positions follow the
// order of drawing, which is why comparing two of them tests the order.
std::ptrdiff_t at(std::vector<std::string> const& texts, std::string const& text)
{
    auto it = std::find(texts.begin(), texts.end(), text);
    return it == texts.end() ? -1 : it - texts.begin();
}

TEST(TurnTail, CardsInTheirOrderAboveTheLiveRow)
{
    auto texts = texts_of("cards-together");
    auto plan = at(texts, "Plan ready for review");
    auto permission = at(texts, "Allow once");
    auto question = at(texts, "Keep the old fallback?");
    auto waiting = at(texts, "Waiting for you");
    // This check anchors the chain below it: each later position must be greater than the one
    // before, so with the plan at 0 or more none of them can be the -1 of an absent text.
    EXPECT_GE(plan, 0);
    EXPECT_LT(plan, permission);
    EXPECT_LT(permission, question);
    EXPECT_LT(question, waiting);
    // One heading for each of the three cards; the live row says "Waiting for you" instead.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Needs your input"), 3);
    EXPECT_GE(at(texts, "Always allow"), 0) << "the request offers a standing permission";

    // A plan alone waits for the user all the same.
    auto plan_only = texts_of("plan-card");
    EXPECT_GE(at(plan_only, "Plan ready for review"), 0);
    EXPECT_GT(at(plan_only, "Waiting for you"), at(plan_only, "Plan ready for review"));

    // A browser site: all sites and this site, never "Always allow".
    auto browser = texts_of("permission-browser");
    for (auto const* t : { "Deny", "Allow all sites", "Allow for this site", "Allow once" })
        EXPECT_GE(at(browser, t), 0) << t;
    EXPECT_EQ(at(browser, "Always allow"), -1);
    auto bash = texts_of("permission-bash");
    // Whether the button appears depends on the request and not on the tool alone: this one offers
    // no standing permission, unlike the request in "cards-together".
    EXPECT_EQ(at(bash, "Always allow"), -1);

    // A live shell command opens by default and shows its command and streamed output.
    auto live = texts_of("live-shell");
    // "Hide live output" is the label of an open output, so its presence shows the step opened
    // without a click. The time is 75 seconds, 60 and 15, in the form of format_elapsed.
    for (auto const* t : { "Run every test", "Hide live output", "1m 15s" })
        EXPECT_GE(at(live, t), 0) << t;
}

// Plans nested thousands deep once overflowed the UI thread's stack while their card was drawn.
TEST(PlanCard, MarkdownNestedThousandsDeepDraws)
{
    // A thousand "- " on one line are a thousand lists, each inside the one before. The "x" added
    // later matters, since Markdown reads a line of nothing but dashes and spaces as a rule and
    // not as lists.
    std::string lists;
    for (int i = 0; i < 1000; ++i)
        lists += "- ";
    for (auto const& nested : { lists + "x", std::string(5000, '>') + " x" }) {
        // The screen is built by hand and not taken from the table. Its function captures nested
        // by reference, which holds because the screen is rendered within the same turn of the
        // loop.
        screens::Screen const screen { "deep-plan",
            [&](screens::Stage& s) {
                s.session("ses_1", "Plan it", true);
                qvx_api::PermissionRequest r;
                r.id = "per_1";
                r.session_id = "ses_1";
                r.permission = "exit_plan_mode";
                // The plan is wrapped in a small object so that the parser turns the escaped
                // newlines into real ones; the blank line makes "top" a paragraph of its own.
                // Neither nested text holds a quote or backslash, so it can be pasted in
                // unescaped. The parsed object lives until the end of the statement, long enough
                // for the value under "p" to be taken from it.
                r.metadata.insert_or_assign("plan",
                    *base::json::parse(R"({"p":"top\n\n)" + nested + R"("})")->as_object().if_contains("p"));
                s.set([&](Root& root) {
                    model::Testing::permissions(root.model())["ses_1"].push_back(std::move(r));
                    root.model().sync_active();
                });
            } };
        auto texts = screens::render(screen, screens::Look::light).texts;
        SCOPED_TRACE(nested.substr(0, 12));
        // Finding "top" and the button shows that the card was drawn from its text down to its
        // actions, not merely that drawing returned.
        EXPECT_GE(at(texts, "top"), 0);
        EXPECT_GE(at(texts, "Approve plan"), 0);
    }
}

TEST(Steps, EveryKindDrawsItsTitleClosedAndItsDetailOpen)
{
    struct Case {
        std::string screen;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // The screens come largely in closed and open pairs. "make lint", for instance, must be hidden
    // in "steps-shell-read" and shown in "steps-shell-read-open", so a step that ignored its state
    // would fail one of the two.
    std::vector<Case> const table = {
        { "steps-shell-read", { "Run the unit tests", "Read header.rs, ran a command", "\u00b7 1 failed" },
            { "make lint" } },
        { "steps-shell-read-open",
            { "cargo test --lib 2>&1 | tail -5", "header.rs", "make lint", "Exit 2", "Exited with code 2" },
            {} },
        { "steps-edits", { "Edited 2 files, created a file", "+7" }, { "Thought for 4.2s", "Created" } },
        { "steps-edits-open",
            { "Thought for 4.2s", "header_empty.rs", "+3", "+4", "Failed", "oldString not found in content" },
            {} },
        { "steps-searches", { "Ran 2 searches, listed a folder", "Searched the web, fetched a page" }, {} },
        { "steps-browser", { "Used the browser 2 times, used acmehub, asked a question" }, {} },
        { "steps-browser-open",
            { "Opened a page, clicked, typed, pressed key, waited in 5 steps",
                "Clicked #search \u00b7 open the search", "Waited 1.5s", "Took a screenshot", "create issue",
                "Label the issue as a bug?" },
            {} },
        { "steps-subagent", { "Report from subagent", "Findings", "Guard the missing colon", "Subagent" },
            {} },
        { "steps-subagent-closed", { "Ran subagent", "Survey the other parsers", "Report from subagent" },
            { "Findings" } },
    };
    for (auto const& c : table) {
        SCOPED_TRACE(c.screen);
        auto texts = texts_of(c.screen);
        // Joins all drawn texts for the failure message. The streamed operands are evaluated only
        // when an expectation fails, so passing cases don't pay for it.
        auto all = [&] {
            std::string s;
            for (auto const& t : texts)
                s += t + " | ";
            return s;
        };
        for (auto const& t : c.shown)
            EXPECT_GE(at(texts, t), 0) << t << "\n" << all();
        for (auto const& t : c.hidden)
            EXPECT_EQ(at(texts, t), -1) << t;
    }
}

}

namespace {

// A screen drawn headless and kept, so that it can be clicked.
struct Drawn {
    screens::Stage stage { { 1280, 820 } };
    explicit Drawn(std::string const& name)
    {
        for (auto const& s : screens::table())
            if (s.name == name)
                s.arrange(stage);
        frame();
    }
    // Publishing comes first so that the frame shows the current state, and pictures are settled
    // before drawing so that none is caught half decoded. The round runs twice, so whatever the
    // first draw records is there for the second publish and draw.
    void frame()
    {
        for (int i = 0; i < 2; ++i) {
            stage.update([](Root& r, ui::Window& w, RootCx& cx) { r.publish(w, cx); });
            EXPECT_TRUE(stage.h.settle_pictures());
            stage.h.draw();
        }
    }
    // The texts of the last frame drawn, in drawing order.
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (auto const& t : stage.h.window().scene_text())
            out.push_back(t.text);
        return out;
    }
    // Looks the element up in the accessibility tree of the last frame, whose bounds are left,
    // top, width and height: bounds of 100, 40, 60, 20 give the point 130, 50. An id that isn't
    // there fails the test and gives a default point.
    ui::Point centre(std::string const& id)
    {
        for (auto const& e : stage.r().a11y().published()->copy())
            if (e.id == id)
                return { e.bounds[0] + e.bounds[2] / 2, e.bounds[1] + e.bounds[3] / 2 };
        ADD_FAILURE() << "no element " << id;
        return {};
    }
    // Draws again after the click, so that the next centre or texts call sees what the click
    // changed and not the frame before it.
    void click(std::string const& id)
    {
        stage.h.click(centre(id));
        frame();
    }
};

TEST(QuestionCard, ClicksChooseOptionsAndFocusTheTypedAnswer)
{
    Drawn d("question-card");
    d.click("question-0-option-1");
    d.click("question-1-option-0");
    d.click("question-1-option-1");
    // A reference and not a copy, so the checks further down see what the later clicks and typing
    // do to the draft.
    auto const& draft = *d.stage.set([](Root& r) { return r.composer.draft("que_1"); });
    EXPECT_EQ(draft.chosen[0], std::vector<std::string> { "The response parser" });
    EXPECT_EQ(draft.chosen[1], (std::vector<std::string> { "A test", "A changelog entry" }));
    d.click("question-0-other");
    EXPECT_TRUE(draft.custom_fields[0].read(d.stage.h.app()).focus_handle.is_focused(d.stage.h.window()));
    {
        // A control on a stage of its own: it shows that a click followed by typing reaches a
        // field in a headless window at all. If the typed answer fails below while this passes,
        // the fault lies with the card's field. The separate stage keeps it from moving the focus
        // in d.
        Drawn c("question-card");
        c.click("composer");
        c.stage.h.type_text("hello");
        c.frame();
        EXPECT_EQ(c.stage.r().composer.field()->read(c.stage.h.app()).text(), "hello")
            << "control: the composer";
    }
    d.stage.h.type_text("The docs");
    d.frame();
    EXPECT_EQ(draft.custom_fields[0].read(d.stage.h.app()).text(), "The docs");
    EXPECT_TRUE(draft.chosen[0].empty()) << "a typed answer replaces the chosen option";
}

TEST(ViewChanges, TheLastReplyOfATurnListsItsFilesAndOpensThemAndTheChanges)
{
    Drawn d("steps-edits");
    auto texts = texts_of("steps-edits");
    EXPECT_GE(at(texts, "Changed 2 files"), 0) << "one file edited, one created; the failed edit is left out";
    EXPECT_GE(at(texts, "View changes"), 0);
    // Held in a variable because row points into it and is read again after the search.
    auto listed = d.stage.r().a11y().published()->copy();
    auto row
        = std::find_if(listed.begin(), listed.end(), [](auto const& e) { return e.id == "file-change-1-0"; });
    ASSERT_NE(row, listed.end());
    EXPECT_EQ(row->text, "Changed src/header.rs") << "the card's verb and the path";
    d.click("file-change-1-0");
    // Stops the test when no file was opened, since the next step reads through the result.
    ASSERT_TRUE(d.stage.r().model().file());
    EXPECT_EQ(d.stage.r().model().file()->path, "src/header.rs");
    EXPECT_EQ(d.stage.r().model().panes().right, model::Pane::file);
    d.click("view-changes-1");
    EXPECT_EQ(d.stage.r().model().panes().right, model::Pane::diff);

    // A turn that is still running, or that changed nothing, has no card.
    EXPECT_EQ(at(texts_of("live-shell"), "View changes"), -1);
    EXPECT_EQ(at(texts_of("steps-searches"), "View changes"), -1);
}

TEST(Lightbox, AStepsPictureAndAPictureChipOpenIt)
{
    Drawn step("steps-picture-open");
    step.click("picture-msg_2:0-0");
    // Must hold before the checks below, which read through the value shown() returns.
    ASSERT_TRUE(step.stage.r().lightbox.shown());
    EXPECT_EQ(step.stage.r().lightbox.shown()->name, "shot.svg");
    EXPECT_TRUE(step.stage.r().lightbox.shown()->picture.image);
    EXPECT_EQ(step.stage.r().lightbox.shown()->zoom, 0.f);

    Drawn chip("reply-markdown-code");
    chip.click("sent-file-msg_1-1");
    ASSERT_TRUE(chip.stage.r().lightbox.shown());
    EXPECT_EQ(chip.stage.r().lightbox.shown()->name, "crash.svg");
    EXPECT_TRUE(chip.stage.r().lightbox.shown()->picture.image);
}

// Files that are no pictures the decoder reads (a PNG cut short, text under a picture's name), through
// the real decoder: their opened steps and the lightbox name them and say they can't be shown, the
// composer's chip shows the mark, where empty boxes were drawn; nothing is drawn as a picture.
TEST(Lightbox, PicturesThatCannotBeDecodedSaySoWithTheirNames)
{
    Drawn d("steps-picture-broken");
    auto texts = [&] { return d.texts(); };
    // Both this and pictures() read the last frame anew at each call, so the same helpers serve
    // before and after the click.
    auto unshown = [&] { return std::ranges::count(texts(), std::string("Can't be shown")); };
    auto pictures = [&] {
        // Counts the picture primitives in the drawn scene itself. Texts alone could not show that
        // no picture was painted beside the message.
        return std::ranges::count_if(d.stage.h.window().scene().entries(),
            [](auto const& e) { return std::holds_alternative<ui::Picture>(e.primitive); });
    };
    EXPECT_EQ(unshown(), 2) << "the two opened steps";
    for (auto const* name : { "cut.png", "notes.png" })
        EXPECT_GE(at(texts(), name), 0) << name;
    EXPECT_EQ(pictures(), 0);

    d.click("picture-msg_2:0-0");
    ASSERT_TRUE(d.stage.r().lightbox.shown());
    EXPECT_EQ(d.stage.r().lightbox.shown()->name, "cut.png");
    EXPECT_EQ(unshown(), 3) << "and the lightbox";
    EXPECT_EQ(pictures(), 0);
}

TEST(RailOutputs, TheFilesATurnCreatedAreListedAndOpen)
{
    auto texts = texts_of("steps-edits");
    auto outputs = at(texts, "Outputs");
    // Needed beside the next check: with the heading absent, outputs would be -1 and any position
    // at all would be greater.
    EXPECT_GE(outputs, 0);
    EXPECT_GT(at(texts, "header_empty.rs"), outputs) << "the created file is listed under the heading";
    EXPECT_EQ(at(texts_of("steps-searches"), "Outputs"), -1)
        << "a session that wrote no whole file has no outputs";
    Drawn d("steps-edits");
    d.click("rail-output-0");
    ASSERT_TRUE(d.stage.r().model().file());
    EXPECT_EQ(d.stage.r().model().file()->path, "tests/header_empty.rs");
}

// The list is kept between frames while the transcript stays: a file written by a call that
// streams in after them is listed in the next frame.
TEST(RailOutputs, AFileWrittenLaterIsListedInTheNextFrame)
{
    Drawn d("steps-searches");
    auto texts = [&] { return d.texts(); };
    // The heading must be absent at first, or finding it later would say nothing about the event.
    ASSERT_EQ(at(texts(), "Outputs"), -1);
    // The event adds a finished write call to the existing message "msg_2" of the session on
    // screen. Its metadata says that the file did not exist before, which makes it a created file
    // and not an edited one.
    d.stage.handle(Msg::Event { test_support::event(
        R"({"type":"message.part.updated","properties":{"part":{"id":"msg_2-w","messageID":"msg_2",)"
        R"("sessionID":"ses_1","type":"tool","tool":"write","callID":"c1","state":{"status":"completed",)"
        R"("input":{"filePath":"/home/dev/projects/qvx/src/fields.rs","content":"pub fn field() {}\n"},)"
        R"("output":"","title":"src/fields.rs","metadata":{"exists":false},"time":{"start":1,"end":2}}}}})") });
    d.frame();
    auto shown = texts();
    auto outputs = std::find(shown.begin(), shown.end(), "Outputs");
    ASSERT_NE(outputs, shown.end());
    // The search starts at the heading and not at the first text, because the new step in the
    // transcript may draw the same file name earlier.
    EXPECT_NE(std::find(outputs, shown.end(), "fields.rs"), shown.end()) << "listed under the heading";
}

}

namespace {

// Markdown as a long reply writes it: `n` rounds of a heading, a paragraph, a list and a code block.
std::string long_reply(int n, std::string const& tag)
{
    std::string out;
    // Each round is four Markdown blocks, set apart by blank lines, so six rounds make the 24
    // blocks the row counts below rest on. The tag and the round number make every heading and
    // code block unique, so a copied text tells which block it came from.
    for (int i = 0; i < n; ++i)
        out += "## " + tag + " step " + std::to_string(i)
            + "\n\nThe parser reads the header line by line and "
            + "splits each line at its first colon.\n\n- names are trimmed\n- values keep their spaces\n\n"
            + "```\n" + tag + " code " + std::to_string(i) + "\n```\n\n";
    return out;
}

struct Run {
    std::string id, text;
    float x, y;
    // Within a rounding of the rows' places.
    friend bool operator==(Run const& a, Run const& b)
    {
        return a.id == b.id && a.text == b.text && std::abs(a.x - b.x) < 0.1f && std::abs(a.y - b.y) < 0.1f;
    }
    // GoogleTest picks this up to print a Run, so a mismatch shows the id, text and place instead
    // of raw bytes.
    friend void PrintTo(Run const& r, std::ostream* os)
    {
        *os << r.id << " \"" << r.text << "\" at " << r.x << "," << r.y;
    }
};

// The reply's selectable runs the last frame painted, top to bottom, placed from the first one.
std::vector<Run> painted_runs(std::string const& prefix)
{
    std::vector<Run> out;
    // Reads the selection state that painting fills in, so it must be called after a draw and
    // before the next one if that frame is the one wanted.
    for (auto const& p : select_::state().painted)
        if (p.id.starts_with(prefix))
            out.push_back({ p.id, p.text, p.hit.bounds.left(), p.hit.bounds.top() });
    // Puts runs in reading order, top first and then left to right, so that two drawings can be
    // compared entry by entry whatever order they were painted in.
    std::sort(out.begin(), out.end(), [](Run const& a, Run const& b) {
        return std::pair { a.y, a.x } < std::pair { b.y, b.x };
    });
    for (auto& r : out)
        r.x -= out.front().x, r.y -= out.front().y;
    return out;
}

}

// A long reply goes on in rows of its own, so that only the rows in view are drawn: split, it
// draws every text in the same place with the same id, and its later code cards copy their own code.
TEST(LongReply, SplitIntoRowsItDrawsAndCopiesAsOneRowDoes)
{
    // The height lets the whole reply fit in view. Once split, only the rows in view are drawn,
    // and a shorter window would leave runs out of the second drawing.
    screens::Stage s({ 1280, 4600 });
    s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
    s.session("ses_1", "Long reply");
    s.message("msg_1", "user", { "Explain the header parser." });
    s.message("msg_2", "assistant", { long_reply(6, "first") });
    s.set([](Root& r) {
        auto& reply = model::Testing::transcript(r.model()).back();
        reply.parts.push_back(tool("read",
            R"({"status":"completed","title":"src/header.rs","input":{"filePath":"src/header.rs"}})"));
        // The second text part comes after a tool step, so the rows and the count of code blocks
        // have to carry on across a part that is not text. The three ids match the three parts.
        reply.parts.push_back(model::TextPart { long_reply(6, "second") });
        reply.part_ids = { "p0", "p1", "p2" };
    });

    // Draws without running the waiting work first, which catches the reply while it is still one
    // row. The runs are read straight away, before the next draw replaces them.
    s.h.window().draw(s.h.app());
    auto whole = painted_runs("msg_2-");
    // A reference to the view's own state, so the row and break counts below show the split
    // without fetching it again.
    auto const& t = s.set([](Root & r) -> auto& { return views::state(r).transcript; });
    EXPECT_EQ(t.rows.size(), 3u) << "drawn once, the reply is one row";
    // The split happens in work left over from the first draw, so it has to run before the reply
    // is drawn again.
    s.h.run_until_parked();
    s.h.draw();
    // 24 blocks in each text part: a break before every fourth but the first.
    ASSERT_TRUE(t.breaks.contains("msg_2"));
    // 24 blocks in groups of four make six groups and so five breaks in each text part, ten in
    // both. Each break adds a row to the three there were, which gives the 13 below.
    EXPECT_EQ(t.breaks.at("msg_2").size(), 10u);
    EXPECT_EQ(t.rows.size(), 13u);
    auto split = painted_runs("msg_2-");
    // The two parts hold 48 blocks together, and a list paints more than one run, so fewer would
    // mean that part of the reply was not drawn. The equal sizes asserted next keep the loop's
    // index in range for both lists.
    ASSERT_GT(whole.size(), 48u);
    ASSERT_EQ(split.size(), whole.size());
    for (std::size_t i = 0; i < split.size(); ++i)
        EXPECT_EQ(split[i], whole[i]) << i;

    // The last card's copy button copies the last code block, counted across both text parts.
    std::optional<ui::Bounds> last_copy;
    // Elements are not taken to be in order from top to bottom, so the lowest copy button is found
    // by its position.
    for (auto const& e : s.h.window().elements())
        if (e.id.find("msg_2-copy-") != std::string::npos
            && (!last_copy || e.bounds.top() > last_copy->top()))
            last_copy = e.bounds;
    ASSERT_TRUE(last_copy);
    s.h.click(
        { last_copy->left() + last_copy->size.width / 2, last_copy->top() + last_copy->size.height / 2 });
    s.h.run_until_parked();
    // The first part's blocks have the indexes 0 to 5 and the second's 6 to 11, so the last card
    // is block 11, round 5 of "second". A count that began again in each part or row would copy
    // another block.
    EXPECT_EQ(s.r().model().clipboard().text, "second code 5");
}

namespace {

// The last segment of every element id the window drew.
std::vector<std::string> drawn_ids(screens::Stage& s)
{
    std::vector<std::string> out;
    // An id without a slash is kept whole: rfind then gives npos, and adding one wraps it round to
    // 0. With slashes, "a/b/tool-m2:1" gives "tool-m2:1".
    for (auto const& e : s.h.window().elements())
        out.push_back(e.id.substr(e.id.rfind('/') + 1));
    return out;
}

}

// The subagent view draws the transcript's own thinking blocks, steps and file chips, their ids
// beginning "sub-"; the transcript beside it keeps its own.
TEST(SubagentView, ItsPiecesHaveIdsBeginningSub)
{
    screens::Stage s({ 1280, 820 });
    for (auto const& screen : screens::table())
        if (screen.name == "tasks-subagent")
            screen.arrange(s);
    // The changes below index the second message, so the test must stop here if the screen doesn't
    // have it.
    ASSERT_EQ(s.vm().split().transcript.size(), 2u);
    s.set([](Root& r) {
        auto& m = r.model();
        model::FilePart file;
        file.mime = "text/plain";
        file.filename = "theme.rs";
        file.url = "file:///home/dev/projects/qvx/src/theme.rs";
        model::Testing::split(m).transcript[1].parts.push_back(file);
        // The file is the fourth part, at index 3, and needs its own id beside the other three.
        // That index is the 3 in the expected "sub-m2:3".
        model::Testing::split(m).transcript[1].part_ids = { "p0", "p1", "p2", "p3" };
        // An output is given so that the opened step has something to draw and to copy.
        if (auto* read = model::Testing::split(m).transcript[1].parts[1].as<model::ToolPart>())
            read->output = "pub struct Theme {}";
        model::Testing::settings(m).user.transcript_view = settings::TranscriptView::thinking;
        // Steps are opened by message id and part index. The subagent's steps go through the same
        // call as the transcript's own, so the key is "m2:0" without the "sub-" that the drawn ids
        // have.
        r.transcript.set_step_open("m2:0", true);
        r.transcript.set_step_open("m2:1", true);
    });
    s.message("a1", "assistant", {});
    s.set([](Root& r) {
        auto& own = model::Testing::transcript(r.model()).back();
        own.parts = {
            tool("read",
                R"({"status":"completed","title":"src/main.rs","input":{"filePath":"src/main.rs"},"output":"fn main() {}"})")
        };
        own.part_ids = { "q0" };
        r.transcript.set_step_open("a1:0", true);
    });
    s.h.draw();
    s.h.draw();

    auto ids = drawn_ids(s);
    auto drawn = [&](std::string const& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    struct Case {
        std::string id;
        bool shown;
    };
    // Each piece is checked both ways. The subagent's pieces must appear with the prefix and not
    // without it, and the transcript's own step "a1:0" the other way round, so a prefix applied
    // everywhere or nowhere fails.
    std::vector<Case> const table = {
        { "sub-thinking-m2:0", true },
        { "sub-tool-m2:1", true },
        { "sub-out-m2:1", true },
        { "sub-copy-out-m2:1", true },
        { "sub-m2:3", true },
        { "thinking-m2:0", false },
        { "tool-m2:1", false },
        { "out-m2:1", false },
        { "copy-out-m2:1", false },
        { "sent-file-m2-3", false },
        { "tool-a1:0", true },
        { "out-a1:0", true },
        { "copy-out-a1:0", true },
        { "sub-tool-a1:0", false },
    };
    for (auto const& c : table)
        EXPECT_EQ(drawn(c.id), c.shown) << c.id;
}

TEST(Retry, ARefusedRetryFromTheBannerIsToldWithItsLeadIn)
{
    Drawn d("error-banner");
    // The point is taken from the frame already drawn, before the engine's failures are recorded,
    // and the click later goes to that same place.
    std::optional<ui::Point> at;
    for (auto const& e : d.stage.h.window().elements())
        if (e.id.ends_with("/banner-retry"))
            at = ui::Point { e.bounds.left() + e.bounds.size.width / 2,
                e.bounds.top() + e.bounds.size.height / 2 };
    ASSERT_TRUE(at);
    // An engine that keeps dying is not started again for a while: the retry is refused.
    d.stage.update([](Root& r, ui::Window& w, RootCx& cx) {
        // All the ends are recorded at practically the same moment, which is what makes them count
        // as too many in a short time.
        for (int k = 0; k < engine::Life::most_soon_ends; ++k)
            r.engine_life.ended(r.engine_life.serial(), "The engine stopped", engine::Life::Clock::now());
        r.handle_msg(Msg::ServerFailed { base::Error(base::ErrorKind::lost, {}, "The engine stopped"),
                         model::Engine {} },
            w, cx);
    });
    d.stage.h.click(*at);
    d.frame();
    // No toast at all becomes an empty string, so the check fails with a readable message instead
    // of reading an empty optional. Only the start is compared, which leaves the rest of the
    // wording free.
    auto toast = d.stage.r().toast.value_or("");
    EXPECT_TRUE(toast.starts_with("Could not retry: server not ready: The engine stopped 4 times")) << toast;
}
