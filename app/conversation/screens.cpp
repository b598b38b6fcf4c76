// The conversation's screens of qvx-screens: a prompt with its files and its actions, a reply of
// markdown, code and tool steps, the composer's chips, a long history paged from the top, the
// chapter list, and the states after a fork and after a rewind.

#include <screen.hpp>

#include <app/model/clock.hpp>
#include <app/model/testing.hpp>
#include <tuple>

namespace conversation_screens {
namespace {

    using screens::Stage;

    // One reply that puts many kinds of markdown on a single screen: a paragraph, a heading, a
    // fenced C++ block, a numbered list with inline code, and a quote. The conversation below uses
    // it as the reply's text part.
    constexpr char const* answer
        = "The header parser stops at the first colon, so a line without one read past its end.\n\n"
          "## What changed\n\n"
          "```cpp\nauto colon = line.find(':');\nif (colon == std::string_view::npos)\n"
          "    return std::unexpected(\"header line without a colon\");\n```\n\n"
          "1. `parse_header` checks for `npos` first;\n2. a test covers the empty line;\n"
          "3. the error names the line.\n\n> All 42 tests pass.";

    // A picture drawn from its own bytes: a small landscape.
    std::shared_ptr<model::ToolImage const> landscape()
    {
        // The drawing is self-contained and needs no file on disk. Its 320 x 200 is repeated by
        // hand as the dimensions wherever this picture is attached, so a change of size here has
        // to be made there too.
        std::string svg
            = R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200" viewBox="0 0 320 200">)"
              R"(<rect width="320" height="200" fill="#8ec5e8"/><circle cx="250" cy="55" r="26" fill="#f4d35e"/>)"
              R"(<path d="M0 160 L90 80 L170 150 L230 100 L320 170 L320 200 L0 200 Z" fill="#3d7a4f"/></svg>)";
        return model::ToolImage::from_bytes("image/svg+xml", { svg.begin(), svg.end() });
    }

    // Describes a file without touching the disk: the size is whatever the caller passes. The URL
    // and the path are built from the same name, which is why the name is copied here and not
    // moved.
    model::FilePart file_part(std::string name, std::string mime, std::uint64_t size)
    {
        model::FilePart f;
        f.mime = std::move(mime);
        f.filename = name;
        f.url = "file:///home/dev/projects/qvx/" + name;
        f.look.size = size;
        f.look.path = "/home/dev/projects/qvx/" + name;
        return f;
    }

    model::FilePart picture_part()
    {
        model::FilePart f;
        f.mime = "image/svg+xml";
        f.filename = "crash.svg";
        // No data follows the comma. What there is to draw comes from the look's picture, set on
        // the next line.
        f.url = "data:image/svg+xml;base64,";
        f.look.picture = landscape();
        f.look.dimensions = std::pair<std::uint32_t, std::uint32_t> { 320, 200 };
        f.look.size = 342;
        return f;
    }

    // A finished tool call. The one argument serves as title, file path and search pattern, so the
    // same helper makes both the read step and the grep step.
    model::ToolPart step(std::string tool, std::string path)
    {
        model::ToolPart p;
        p.tool = std::move(tool);
        p.status = "completed";
        p.title = path;
        p.input
            = base::json::Object { { "filePath", "/home/dev/projects/qvx/" + path }, { "pattern", path } };
        return p;
    }

    // The base that several screens build on: one session with a prompt of three parts and a reply
    // of three parts. Each edit works on the transcript's last message, so it has to come right
    // after the message it changes and before the next one is added.
    void conversation(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
        s.message("msg_1", "user", { "The parser crashes on this file; the screenshot shows where." });
        // The message call has already made the text part; the picture and the file go after it.
        // The ids are listed in part order, one for each of the three parts, and must be extended
        // when a part is added.
        s.set([](Root& r) {
            auto& prompt = model::Testing::transcript(r.model()).back();
            prompt.parts.push_back(picture_part());
            prompt.parts.push_back(file_part("headers-empty-line.txt", "text/plain", 18'204));
            prompt.part_ids = { "p1", "p2", "p3" };
        });
        // Added without texts, because the parts are assigned whole in the next step: two tool
        // steps first, then the markdown answer.
        s.message("msg_2", "assistant", {});
        s.set([](Root& r) {
            auto& reply = model::Testing::transcript(r.model()).back();
            reply.parts = { step("read", "src/parser/header.cpp"), step("grep", "parse_header"),
                model::TextPart { answer } };
            reply.part_ids = { "p4", "p5", "p6" };
            // Set relative to the current time, so the reply is three minutes old whenever the
            // screen is made.
            reply.created = model::now_ms() - 3 * 60'000;
        });
        s.set([](Root& r) {
            // The chapter carries the id of the user message it stands for, and that message's
            // text as its title.
            model::Testing::chapters(r.model())
                = { { "msg_1", "The parser crashes on this file; the screenshot shows where." } };
        });
    }

    // Scrolled by the wheel to the first message, as the user reaches the top of the history.
    void to_the_top(Stage& s)
    {
        // This point has to lie over the message list for the wheel to reach it. The window is
        // drawn before the scroll, so the list is laid out by then, and the distance is far larger
        // than the history is tall, so the scroll ends at the top.
        ui::Point over_list { 800, 300 };
        s.h.run_until_parked();
        s.h.mouse_move(over_list);
        s.h.draw();
        s.h.scroll(over_list, { 0, 1e6f });
    }

    // Draws once, then rests the pointer at this point, so the next frame shows the hover styles.
    void hover_at(Stage& s, ui::Point p)
    {
        // The draw comes before the move, so the elements have their places when the pointer
        // arrives.
        s.h.run_until_parked();
        s.h.draw();
        s.h.mouse_move(p);
    }

    // A reply long enough to go on in rows of its own, drawn once so that the rows are found, then
    // shown at its end: the rows' seams must not show.
    void long_reply(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Walk through the header parser");
        s.message("msg_1", "user", { "Walk me through the header parser, step by step." });
        std::string text;
        // Each of the twelve steps repeats a heading, a paragraph, a list and a fenced block, so
        // the reply is long and a seam can fall beside different kinds of block.
        for (int i = 1; i <= 12; ++i)
            text += "## Step " + std::to_string(i)
                + "\n\nThe parser reads the header line by line and splits each "
                + "line at its first colon; a line without one is refused, and `parse_header` returns "
                  "`None`.\n\n"
                + "- names are trimmed\n- values keep their inner spaces\n\n```rust\nlet colon = "
                  "line.find(':')?;\n"
                + "Some((&line[..colon], line[colon + 1..].trim()))\n```\n\n";
        s.message("msg_2", "assistant", { text });
        s.set([](Root& r) {
            auto& reply = model::Testing::transcript(r.model()).back();
            reply.created = model::now_ms() - 60'000;
        });
        s.h.run_until_parked();
        s.h.draw();
    }

    // Pairs each screen's name with the function that fills a stage for it. The functions capture
    // nothing and build their whole state from the stage they are given, so no screen relies on
    // another having run.
    screens::Add const added({
        { "prompt-with-files",
            [](Stage& s) {
                conversation(s);
                hover_at(s, { 900, 200 });
            } },
        { "reply-markdown-code", conversation },
        { "reply-long", long_reply },
        { "composer-attachments",
            [](Stage& s) {
                conversation(s);
                // Adds to the conversation's composer one picture with known dimensions, then two
                // plain files with only a size and a path, so both kinds of chip appear beside
                // some typed text.
                s.set([](Root& r) {
                    auto& list = model::Testing::composer(r.model()).attachments;
                    model::Attachment picture;
                    picture.path = "/home/dev/projects/qvx/crash.svg";
                    picture.file = { "image/svg+xml", "crash.svg", "data:image/svg+xml;base64," };
                    picture.look.picture = landscape();
                    picture.look.dimensions = std::pair<std::uint32_t, std::uint32_t> { 320, 200 };
                    list.push_back(picture);
                    // The tuples deduce their names and types as plain character pointers, so both
                    // have one type despite the different text lengths, as the braced range needs.
                    for (auto [name, mime, size] : { std::tuple { "quarterly-financial-report-final.pdf",
                                                         "application/pdf", 2'411'724ull },
                             std::tuple { "header.cpp", "text/plain", 8'120ull } }) {
                        model::Attachment a;
                        a.path = std::string("/home/dev/projects/qvx/") + name;
                        a.file = { mime, name, "file://" + a.path };
                        a.look.size = size;
                        a.look.path = a.path;
                        list.push_back(a);
                    }
                    model::Testing::composer(r.model()).text = "Compare these with the parser's output";
                });
            } },
        { "history-top",
            [](Stage& s) {
                s.session("ses_1", "A long session");
                // Even numbers are prompts and odd ones replies, from h_0 to h_199, which makes a
                // history much taller than the window.
                for (int i = 0; i < 200; ++i)
                    s.message("h_" + std::to_string(i), i % 2 ? "assistant" : "user",
                        { i % 2 ? "Reply " + std::to_string(i) + " with `code` and **bold** text."
                                : "Prompt " + std::to_string(i) });
                // Staged before the scroll, so the paging state is in place when the top is
                // reached. The history-loading screen passes true for the second flag as well.
                s.set([](Root& r) { r.transcript.stage_paging(true, false); });
                to_the_top(s);
            } },
        { "history-loading",
            [](Stage& s) {
                s.session("ses_1", "A long session");
                for (int i = 0; i < 20; ++i)
                    s.message("h_" + std::to_string(i), i % 2 ? "assistant" : "user",
                        { i % 2 ? "A reply." : "A prompt." });
                s.set([](Root& r) { r.transcript.stage_paging(true, true); });
                to_the_top(s);
            } },
        { "chapter-list",
            [](Stage& s) {
                s.session("ses_1", "Fix the header parser");
                std::vector<model::Chapter> chapters;
                // Five prompts with a reply each; the reply's id adds "_r" to keep it distinct.
                // The fourth title is long enough to test wrapping, while the others read "Prompt
                // number 1", 2, 3 and 5.
                for (int i = 0; i < 5; ++i) {
                    auto id = "c_" + std::to_string(i);
                    std::string title = i == 3
                        ? "A longer prompt that asks for several things at once, over two lines in its bubble"
                        : "Prompt number " + std::to_string(i + 1);
                    s.message(id, "user", { title });
                    s.message(id + "_r", "assistant", { "Done with step " + std::to_string(i + 1) + "." });
                    chapters.push_back({ id, title });
                }
                // The chapters are captured by reference, so this callback has to run before the
                // surrounding function returns. The list is filled before its popover opens.
                s.set([&](Root& r) {
                    model::Testing::chapters(r.model()) = chapters;
                    r.overlays().open_popover(Popover::chapters);
                });
            } },
        { "forked-session",
            [](Stage& s) {
                conversation(s);
                // Only one session was staged, so the front one is the session on screen. Dropping
                // the last message removes the reply and leaves the prompt alone.
                s.set([](Root& r) {
                    model::Testing::sessions(r.model()).front().title = "Fix the header parser (fork)";
                    model::Testing::transcript(r.model()).pop_back();
                });
            } },
        { "rewound-session",
            [](Stage& s) {
                conversation(s);
                // The revert names the first message, so nothing before it remains and the
                // transcript is emptied to match. The step after this puts that prompt's text back
                // into the composer.
                s.set([](Root& r) {
                    r.model().set_revert("ses_1", qvx_api::SessionRevert { "msg_1", std::nullopt });
                    model::Testing::transcript(r.model()).clear();
                });
                s.set([](Root& r) {
                    model::Testing::composer(r.model()).text
                        = "The parser crashes on this file; the screenshot shows where.";
                });
            } },
    });

}

}
