// The changes pane's and the file pane's screens of qvx-screens: a few files, many files, a large
// diff scrolled, review comments with a draft; a source file, a markdown preview and a picture.

#include "screen.hpp"

#include <app/changes/diff.hpp>
#include <app/changes/file.hpp>

#include <app/widgets/text_field.hpp>

namespace {

using screens::Stage;

void project(Stage& s)
{
    s.vm().active_project = "/home/dev/projects/qvx";
    s.session("ses_1", "Tidy the parser");
}

void changes(Stage& s, std::vector<qvx_api::FileDiff> records)
{
    project(s);
    s.update([&](Root& r, ui::Window& w, RootCx& cx) {
        r.model.set_diff("ses_1", diff::files(std::move(records), "/home/dev/projects/qvx"));
        r.model.panes.right = "diff";
        r.ensure_commit_message(w, cx);
        r.model.git = git::GitState { "feature/parser", true, 2,
            git::Commit { std::string(40, 'a'), "Earlier work" } };
        r.git.requested = r.git.answered = 1;
    });
}

std::vector<qvx_api::FileDiff> few()
{
    return {
        { "/home/dev/projects/qvx/src/parse.rs",
            "fn parse(line: &str) -> Header {\n    let colon = line.find(':').unwrap();\n    "
            "Header::new(&line[..colon])\n}\n",
            "fn parse(line: &str) -> Option<Header> {\n    let colon = line.find(':')?;\n    "
            "Some(Header::new(&line[..colon]))\n}\n",
            0, 0 },
        { "/home/dev/projects/qvx/tests/parse.rs", "",
            "#[test]\nfn empty_line() {\n    assert!(parse(\"\").is_none());\n}\n", 0, 0 },
        { "/home/dev/projects/qvx/README.md", "# qvx\n", "# qvx\n\nParses headers.\n", 0, 0 },
    };
}

std::vector<qvx_api::FileDiff> many()
{
    std::vector<qvx_api::FileDiff> out;
    for (int i = 0; i < 36; ++i)
        out.push_back({ "/home/dev/projects/qvx/src/module_" + std::to_string(i) + ".rs",
            "old " + std::to_string(i) + "\nkept\n", "new " + std::to_string(i) + "\nkept\nmore\n", 0, 0 });
    return out;
}

std::vector<qvx_api::FileDiff> large()
{
    std::string before, after;
    for (int i = 1; i <= 20'000; ++i) {
        auto line = "    value_" + std::to_string(i) + " = transform(input_" + std::to_string(i) + ");\n";
        before += line;
        after += i % 10 == 0
            ? "    value_" + std::to_string(i) + " = transform_v2(input_" + std::to_string(i) + ");\n"
            : line;
    }
    return { { "/home/dev/projects/qvx/src/generated.rs", before, after, 0, 0 } };
}

void file(Stage& s, std::string path, std::string text, std::uint32_t line)
{
    s.vm().active_project = "/home/dev/projects/qvx";
    s.update([&](Root& r, ui::Window&, RootCx&) {
        r.model.panes.right = "file";
        r.model.file = model::FileView { path, line, text };
        r.file_preview = line < 2 && file_pane::is_markdown(path);
        auto loaded = file_pane::highlighted(path, text);
        r.file_pane.source.reset(loaded.lines->size());
        r.file_pane.source.scroll_to({ file_pane::first_row(line, loaded.lines->size()), 0 });
        r.file_pane.lines = loaded.lines;
        r.file_pane.loads += 1;
    });
}

constexpr char const* picture
    = R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">
<rect width="640" height="400" fill="#f0eee6"/><circle cx="200" cy="200" r="120" fill="#d97757"/>
<rect x="360" y="100" width="200" height="200" rx="24" fill="#1e6b3a"/></svg>)";

screens::Add const added({
    { "changes-few-files", [](Stage& s) { changes(s, few()); } },
    { "changes-many-files", [](Stage& s) { changes(s, many()); } },
    { "changes-large-diff",
        [](Stage& s) {
            changes(s, large());
            s.h.draw(); // the list's first frame starts at its top
            s.update([](Root& r, ui::Window&, RootCx&) { r.diff_list.state.scroll_to({ 135, 0 }); });
        } },
    { "changes-comments",
        [](Stage& s) {
            changes(s, few());
            s.update([](Root& r, ui::Window& w, RootCx& cx) {
                (void)r.model.add_comment(
                    { .path = "src/parse.rs", .text = "Say why a missing colon is no header.", .line = 2 });
                (void)r.model.add_comment({ .path = "src/parse.rs",
                    .text = "This unwrap was the crash.",
                    .line = 2,
                    .removed = true });
                r.open_review_draft("src/parse.rs", 3, false, w, cx);
                text_field::type_into_entity(r.review_draft->editing.field, "Keep the old name", cx.app());
            });
        } },
    { "file-code",
        [](Stage& s) {
            file(s, "src/parse.rs",
                "// Reads one header line.\nfn parse(line: &str) -> Option<Header> {\n    let colon = "
                "line.find(':')?;\n"
                "    Some(Header::new(&line[..colon]))\n}\n",
                3);
        } },
    { "file-markdown",
        [](Stage& s) {
            file(s, "README.md",
                "# qvx\n\nParses **headers** line by line.\n\n- empty lines are skipped\n- `:` ends the "
                "name\n\n```rust\nparse(\"a: b\")\n```\n",
                1);
        } },
    { "file-picture",
        [](Stage& s) {
            s.vm().active_project = "/home/dev/projects/qvx";
            s.update([](Root& r, ui::Window&, RootCx&) {
                r.model.panes.right = "file";
                r.model.file = model::FileView { "docs/shapes.svg", 1, {} };
                std::string svg = picture;
                r.file_pane.media = file_pane::shown_pages(
                    { { 640, 400, std::vector<std::uint8_t>(svg.begin(), svg.end()), "svg" } });
            });
        } },
});

}
