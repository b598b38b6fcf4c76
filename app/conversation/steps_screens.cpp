// The live turn's screens of qvx-screens: a recorded turn's steps of every kind, closed in the
// normal view and open in the verbose one; a running shell command; the permission, question and
// plan cards alone and together.

#include <tools/screens/screen.hpp>

#include <app/model/clock.hpp>
#include <app/model/testing.hpp>
#include <app/model/transcript.hpp>

#include <base/json/value.hpp>

#include <tests/support/event.hpp>

#include <string>
#include <utility>
#include <vector>

namespace steps_screens {
namespace {

    using screens::Stage;

    // The active project that turn sets. The paths inside the raw JSON strings below spell this
    // same directory out by hand, so a change here has to be made there too.
    constexpr char const* project = "/home/dev/projects/qvx";

    // A call as the engine sends it, its state completed from what the screen names.
    model::Part tool(std::string const& name, std::string const& state)
    {
        // A state that yields no part becomes a default Part instead of stopping the screen, which
        // is why callers that reach into the call test as<model::ToolPart>() for null first.
        return model::part(test_support::tool_part(name, state)).value_or(model::Part {});
    }

    // The start is a fixed number, so the length doesn't depend on the clock: 4.2 seconds gives
    // 1'000'000 to 1'004'200 in milliseconds.
    model::Part thought(std::string text, double seconds)
    {
        return model::ReasoningPart { 1'000'000, 1'000'000 + seconds * 1000, std::move(text) };
    }

    // Appends one assistant message to the end of the transcript, so it has to follow turn, which
    // puts the user's prompt there. It takes finished parts of mixed kinds.
    void reply(Stage& s, std::string id, std::vector<model::Part> parts)
    {
        model::Message m;
        m.id = std::move(id);
        m.role = "assistant";
        for (auto& p : parts) {
            // The id is made before the part is pushed, so the size is still the part's own index:
            // msg_2-p0, msg_2-p1 and so on. With the two lines swapped the ids would begin at p1.
            m.part_ids.push_back(m.id + "-p" + std::to_string(m.parts.size()));
            m.parts.push_back(std::move(p));
        }
        // The message is moved out through a reference to a local, so the lambda has to run once,
        // before reply returns.
        s.set([&](Root& r) { model::Testing::transcript(r.model()).push_back(std::move(m)); });
    }

    // The common start of the screens: project, then session, then the user's prompt as msg_1. The
    // fixed ids matter, since replies are added as msg_2 and requests and stops are filed under
    // ses_1. The screens that show a live command or a waiting card pass true for running.
    void turn(Stage& s, std::string prompt, bool running = false)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = project; });
        s.session("ses_1", "Fix the header parser", running);
        s.message("msg_1", "user", { std::move(prompt) });
    }

    // Changes only the user's transcript setting and leaves the messages alone, so one builder
    // serves both the closed and the open form of a screen.
    void verbose(Stage& s)
    {
        s.set([](Root& r) {
            model::Testing::settings(r.model()).user.transcript_view = settings::TranscriptView::verbose;
        });
    }

    std::string const tests_output
        = "running 42 tests\\ntest header::empty_line ... ok\\ntest header::colon ... "
          "ok\\n\\u001b[32mtest result: ok\\u001b[0m. 42 passed; 0 failed";

    // Two shell steps and a read, with text around them. The first command has a description,
    // which is used as its title; the second has none and falls back to the command line. The
    // second is also completed yet has exit code 2, so it shows how a finished command is marked
    // as failed.
    void shell_and_read(Stage& s)
    {
        turn(s, "Run the tests and read the parser.");
        reply(s, "msg_2",
            { model::TextPart { "Running the tests first." },
                tool("bash",
                    R"j({"status":"completed","input":{"command":"cargo test --lib 2>&1 | tail -5","description":"Run the unit tests"},"output":")j"
                        + tests_output + R"j(","metadata":{"exit":0}})j"),
                model::TextPart { "They pass. The parser:" },
                tool("read",
                    R"j({"status":"completed","input":{"filePath":"/home/dev/projects/qvx/src/header.rs"},"output":"<file>\n00001| use std::io;\n00002| \n00003| pub fn parse_header(line: &str) -> Option<(&str, &str)> {\n00004|     let colon = line.find(':')?;\n00005|     Some((&line[..colon], line[colon + 1..].trim()))\n00006| }\n</file>"})j"),
                tool("bash",
                    R"j({"status":"completed","input":{"command":"make lint"},"output":"src/header.rs:4: warning: unused import","metadata":{"exit":2}})j"),
                model::TextPart { "One lint warning is left." } });
    }

    // A thought, an edit whose new text keeps both old lines and adds three between them, a write
    // of a new file, and an edit that ended in an error. The raw strings need the j delimiter: the
    // edited code ends in a parenthesis right before a quote, which would close a plain raw string
    // early.
    void edits(Stage& s)
    {
        turn(s, "Guard the missing colon and add a test.");
        reply(s, "msg_2",
            { thought(
                  "The crash comes from **slicing** past the end when there is no colon. A guard is enough.",
                  4.2),
                tool("edit",
                    R"j({"status":"completed","input":{"filePath":"/home/dev/projects/qvx/src/header.rs","oldString":"    let colon = line.find(':')?;\n    Some((&line[..colon], line[colon + 1..].trim()))","newString":"    let colon = line.find(':')?;\n    if colon + 1 > line.len() {\n        return None;\n    }\n    Some((&line[..colon], line[colon + 1..].trim()))"}})j"),
                tool("write",
                    R"j({"status":"completed","input":{"filePath":"/home/dev/projects/qvx/tests/header_empty.rs","content":"#[test]\nfn empty_line() {\n    assert_eq!(qvx::parse_header(\"\"), None);\n}\n"}})j"),
                tool("edit",
                    R"j({"status":"error","input":{"filePath":"/home/dev/projects/qvx/README.md","oldString":"x","newString":"y"},"error":"oldString not found in content"})j"),
                model::TextPart { "The guard is in and the new test covers the empty line." } });
    }

    // Local searches come first, then web ones, with a text part between them. The outputs are
    // plain lines of paths or matches, as many as the text after them counts: three callers, three
    // files.
    void searches(Stage& s)
    {
        turn(s, "Where else is the header parsed, and what does the spec say?");
        reply(s, "msg_2",
            { tool("grep",
                  R"j({"status":"completed","input":{"pattern":"parse_header"},"output":"src/header.rs:3\nsrc/request.rs:88\nsrc/response.rs:41"})j"),
                tool("glob",
                    R"j({"status":"completed","input":{"pattern":"src/**/*.rs"},"output":"src/header.rs\nsrc/request.rs\nsrc/response.rs"})j"),
                tool("list",
                    R"j({"status":"completed","input":{"path":"/home/dev/projects/qvx/src"},"output":"header.rs\nrequest.rs\nresponse.rs"})j"),
                model::TextPart { "Three callers. The RFC:" },
                tool("websearch",
                    R"j({"status":"completed","input":{"query":"RFC 9110 field syntax"},"output":"1. RFC 9110 - HTTP Semantics"})j"),
                tool("webfetch",
                    R"j({"status":"completed","input":{"url":"https://www.rfc-editor.org/rfc/rfc9110#name-field-syntax"},"output":"Each field line consists of a case-insensitive field name followed by a colon."})j"),
                model::TextPart { "A field line needs its colon, so `None` is right." } });
    }

    // Puts a script of several browser actions, a single browser tool, a tool of another MCP
    // server and a question side by side. The question is completed, so it is shown as a step
    // here; one that still waits is left to its card.
    void browser_and_tools(Stage& s)
    {
        turn(s, "Check the docs page and file an issue.");
        reply(s, "msg_2",
            { tool("browser_run",
                  R"j({"status":"completed","input":{"code":"await page.goto('https://docs.example.dev/headers');\nawait page.click('#search') // open the search\nawait page.type('empty line');\nawait page.keyboard.press('Enter');\nawait sleep(1500);"},"output":"[clicked]\nDocs: 3 results"})j"),
                tool("mcp__builtin_browser__screenshot",
                    R"j({"status":"completed","input":{},"output":"Image 1280x720 (png)"})j"),
                tool("mcp__acmehub__create_issue",
                    R"j({"status":"completed","input":{"title":"Empty header lines"},"output":"Created issue #412"})j"),
                tool("question",
                    R"j({"status":"completed","input":{"questions":[{"question":"Label the issue as a bug?"}]},"output":"yes"})j"),
                model::TextPart { "Filed as #412." } });
    }

    void subagent_and_todos(Stage& s)
    {
        turn(s, "Survey the other parsers with a subagent and plan the work.");
        reply(s, "msg_2",
            { tool("todowrite",
                  R"j({"status":"completed","input":{"todos":[{"id":"1","content":"Guard the missing colon","status":"completed","priority":"high"},{"id":"2","content":"Drop the old fallback","status":"cancelled","priority":"low"},{"id":"3","content":"Survey the other parsers","status":"in_progress","priority":"medium"},{"id":"4","content":"Write the changelog entry","status":"pending","priority":"low"}]}})j"),
                tool("task",
                    R"j({"status":"completed","input":{"description":"Survey the other parsers"},"output":"## Findings\n\n- `request.rs` slices the same way.\n- `response.rs` is safe.\n\n<task_metadata>session: ses_sub</task_metadata>","metadata":{"sessionId":"ses_sub"}})j"),
                model::TextPart { "The request parser needs the same guard." } });
    }

    void live_shell(Stage& s)
    {
        turn(s, "Run the whole suite.", true);
        // The start of work is set relative to now, so the turn has been busy for 75 seconds
        // whenever the screen is drawn. A fixed time would give a different length on each run.
        s.set([](Root& r) { model::Testing::busy_since(r.model())["ses_1"] = model::now_ms() - 75'000; });
        // A running call has no final output yet, so what it has printed so far sits under
        // metadata instead of beside the input.
        auto running = tool("bash",
            R"j({"status":"running","input":{"command":"cargo test --all","description":"Run every test"},"metadata":{"output":"Compiling qvx v0.4.0\nRunning 212 tests\n"}})j");
        // The screen shows the line without its clock, as it always has.
        if (auto* call = running.as<model::ToolPart>())
            call->start.reset();
        reply(s, "msg_2", { model::TextPart { "Running everything." }, std::move(running) });
        // The key is live-, the message id and the part's index. The shell call is index 1 because
        // the text before it is index 0, so another part put in front would need a new key here.
        s.set([](Root& r) { r.transcript.set_step_open("live-msg_2:1", true); });
    }

    // Builds a request for the session that turn opens. The metadata comes as JSON text because
    // each kind of card reads its own members: a diff for edit, a command for bash, a plan for
    // exit_plan_mode. An empty always list offers no patterns.
    qvx_api::PermissionRequest permission(
        std::string kind, std::string metadata, std::vector<std::string> always)
    {
        qvx_api::PermissionRequest r;
        r.id = "per_1";
        r.session_id = "ses_1";
        r.permission = std::move(kind);
        // Text that doesn't parse, or isn't an object, leaves the metadata empty without an error,
        // so a typo in the JSON shows up only as a card with missing content. The parsed value
        // lives as long as the if statement, which covers the loop over its members.
        if (auto m = base::json::parse(metadata); m && m->is_object())
            for (auto const& [k, v] : m->as_object())
                r.metadata.insert_or_assign(std::string(k), v);
        r.always = std::move(always);
        return r;
    }

    // Files the request under ses_1 whatever session it names itself, so the two have to agree, as
    // they do for requests made by permission.
    void ask(Stage& s, qvx_api::PermissionRequest r)
    {
        s.set([&](Root& root) {
            model::Testing::permissions(root.model())["ses_1"].push_back(std::move(r));
            // Runs after the push and in the same change, so the active state is brought up to
            // date with the new request already in the list.
            root.model().sync_active();
        });
    }

    // The edit is still running and has only its path, so the change to be allowed comes from the
    // request's diff and not from the call's own strings.
    void edit_permission(Stage& s)
    {
        turn(s, "Add the guard.", true);
        reply(s, "msg_2",
            { model::TextPart { "Adding the guard now." },
                tool("edit",
                    R"j({"status":"running","input":{"filePath":"/home/dev/projects/qvx/src/header.rs"}})j") });
        // The request spells its key filepath, while the tool's input spells it filePath. The hunk
        // header has to match its lines: three context lines and one removed make the 4 old lines,
        // three context lines and four added make the 7 new ones.
        ask(s,
            permission("edit",
                R"j({"filepath":"/home/dev/projects/qvx/src/header.rs","diff":"--- src/header.rs\n+++ src/header.rs\n@@ -3,4 +3,7 @@\n pub fn parse_header(line: &str) -> Option<(&str, &str)> {\n     let colon = line.find(':')?;\n+    if colon + 1 > line.len() {\n+        return None;\n+    }\n     Some((&line[..colon], line[colon + 1..].trim()))\n-}\n+}\n"})j",
                { "src/*" }));
    }

    // A read of a screenshot, opened: its picture drawn from its own bytes.
    void picture_read(Stage& s)
    {
        turn(s, "Look at the screenshot of the table.");
        // The output holds just a sentence; the image itself is added to the call below.
        auto read = tool("read",
            R"j({"status":"completed","title":"docs/shot.svg","input":{"filePath":"/home/dev/projects/qvx/docs/shot.svg"},"output":"Image read successfully"})j");
        std::string svg
            = R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="160" viewBox="0 0 320 160">)"
              R"(<rect width="320" height="160" fill="#f4f1ea"/><rect x="20" y="20" width="280" height="28" fill="#d4673a"/>)"
              R"(<rect x="20" y="60" width="280" height="80" fill="#ffffff" stroke="#c9c2b5"/></svg>)";
        // The pointer leads into read, so the picture is added before read is moved into the
        // reply.
        if (auto* call = read.as<model::ToolPart>())
            call->pictures.push_back(
                model::ToolImage::from_bytes("image/svg+xml", { svg.begin(), svg.end() }));
        reply(s, "msg_2", { std::move(read), model::TextPart { "The header row overlaps the table." } });
        // Set here and not in the table, because this screen has no closed form.
        verbose(s);
    }

    // Reads of two files that are no pictures the decoder reads, opened: a PNG cut short after its header
    // and a text file under a picture's name; the damaged one attached to the composer.
    void broken_pictures(Stage& s)
    {
        turn(s, "Look at the two screenshots.");
        // The eight signature bytes with which a PNG begins. The 200 filler bytes after them make
        // 208 in all and form no valid chunk.
        std::string damaged = "\x89PNG\r\n\x1a\n";
        damaged.append(200, 'x');
        std::string text = "These are notes, not a picture.\n";
        std::vector<model::Part> parts;
        // Both pairs deduce to the same type, a char pointer and a string, which the braced list
        // needs. The bytes are copied into the pairs, so damaged is still whole for the attachment
        // further down.
        for (auto [name, bytes] : { std::pair { "cut.png", damaged }, std::pair { "notes.png", text } }) {
            auto read = tool("read",
                R"j({"status":"completed","title":"docs/)j" + std::string(name)
                    + R"j(","input":{"filePath":"/home/dev/projects/qvx/docs/)j" + name
                    + R"j("},"output":"Image read successfully"})j");
            // Both files are declared as image/png, so nothing but their bytes tells that they are
            // no pictures.
            if (auto* call = read.as<model::ToolPart>())
                call->pictures.push_back(
                    model::ToolImage::from_bytes("image/png", { bytes.begin(), bytes.end() }));
            parts.push_back(std::move(read));
        }
        parts.push_back(model::TextPart { "Neither file could be read as a picture." });
        reply(s, "msg_2", std::move(parts));
        // The attachment's data URL carries no payload; the damaged bytes are given through
        // look.picture.
        model::Attachment chip;
        chip.path = std::string(project) + "/docs/cut.png";
        chip.file = { "image/png", "cut.png", "data:image/png;base64," };
        chip.look.picture = model::ToolImage::from_bytes("image/png", { damaged.begin(), damaged.end() });
        s.set([&](Root& r) { model::Testing::composer(r.model()).attachments.push_back(chip); });
        verbose(s);
    }

    // Two questions on one card: their last flags differ, and each pairs an option that has a
    // description with one that has none, or both without order. The request goes straight into
    // the session's list, with no question call in the transcript.
    void question(Stage& s)
    {
        turn(s, "Which parser first?", true);
        reply(s, "msg_2", { model::TextPart { "Two parsers need the guard." } });
        qvx_api::QuestionRequest q;
        q.id = "que_1";
        q.session_id = "ses_1";
        q.questions = {
            { "Which parser should I fix first?", "Next step",
                { { "The request parser", "It is called on every request" }, { "The response parser", "" } },
                false },
            { "What else should the change carry?", "Extras",
                { { "A test", "" }, { "A changelog entry", "For the next release" } }, true }
        };
        // The same order as in ask: the request is filed first, then the active state is synced.
        s.set([&](Root& r) {
            model::Testing::questions(r.model())["ses_1"].push_back(std::move(q));
            r.model().sync_active();
        });
    }

    // The turn stopped while it waited: its card is shown ended.
    void stopped(Stage& s)
    {
        // Expects a screen that has already filed its request. The session is marked as stopped
        // before its requests are ended, both within one change.
        s.set([](Root& r) {
            r.model().mark_stopped("ses_1");
            r.model().end_requests("ses_1");
        });
    }

    // A plan reaches the user as a permission request of the kind exit_plan_mode, with its
    // Markdown in the metadata. The text mixes a heading, a numbered list and a code block to show
    // them on the card.
    void plan(Stage& s)
    {
        turn(s, "Plan the parser fix.", true);
        reply(s, "msg_2", { model::TextPart { "Here is the plan." } });
        ask(s,
            permission("exit_plan_mode",
                R"j({"plan":"## Plan\n\n1. Guard the missing colon in `parse_header`.\n2. Add a test for the empty line.\n3. Run the suite:\n\n```sh\ncargo test --all\n```\n"})j",
                {}));
    }

    // The builders have internal linkage, so one that isn't listed here can't be reached by name.
    // In the open variants the comma runs the builder first and switches to the verbose view after
    // it.
    screens::Add const added({
        { "steps-shell-read", shell_and_read },
        { "steps-shell-read-open", [](Stage& s) { shell_and_read(s), verbose(s); } },
        { "steps-edits", edits },
        { "steps-edits-open", [](Stage& s) { edits(s), verbose(s); } },
        { "steps-searches", searches },
        { "steps-searches-open", [](Stage& s) { searches(s), verbose(s); } },
        { "steps-browser", browser_and_tools },
        { "steps-browser-open", [](Stage& s) { browser_and_tools(s), verbose(s); } },
        { "steps-picture-open", picture_read },
        { "steps-picture-broken", broken_pictures },
        { "steps-subagent", subagent_and_todos },
        { "steps-subagent-closed",
            [](Stage& s) {
                subagent_and_todos(s);
                s.set([](Root& r) {
                    r.transcript.set_step_open("msg_2:1", false);
                    r.transcript.set_step_open("report:msg_2:1", false);
                });
            } },
        { "live-shell", live_shell },
        { "permission-edit", edit_permission },
        { "permission-browser",
            [](Stage& s) {
                // No reply is added, so the card follows the prompt directly.
                turn(s, "Open the docs.", true);
                ask(s,
                    permission("browser",
                        R"j({"url":"https://docs.example.dev","reason":"read the header docs"})j", {}));
            } },
        { "permission-bash",
            [](Stage& s) {
                turn(s, "Clean the build.", true);
                ask(s, permission("bash", R"j({"command":"rm -rf target"})j", {}));
            } },
        { "question-card", question },
        { "permission-ended", [](Stage& s) { edit_permission(s), stopped(s); } },
        { "question-ended", [](Stage& s) { question(s), stopped(s); } },
        { "plan-card", plan },
        { "cards-together",
            [](Stage& s) {
                // Comes first because it calls turn, which opens the session; the other two
                // requests then join the same session's lists.
                plan(s);
                ask(s, permission("bash", R"j({"command":"cargo test"})j", { "cargo test*" }));
                qvx_api::QuestionRequest q;
                q.id = "que_2";
                q.session_id = "ses_1";
                // The second field and the option descriptions are empty, so this card is the
                // barest form beside the fuller one of question-card.
                q.questions = { { "Keep the old fallback?", "", { { "Yes", "" }, { "No", "" } }, false } };
                s.set([&](Root& r) {
                    model::Testing::questions(r.model())["ses_1"].push_back(std::move(q));
                    r.model().sync_active();
                });
            } },
    });

}

}
