// The changes pane's screens of qvx-screens: a few files, many files, a large diff scrolled,
// review comments with a draft.

#include "screen.hpp"

#include <app/changes/diff.hpp>

#include <app/model/testing.hpp>
#include <app/widgets/text_field.hpp>

namespace changes_screens {
namespace {

    using screens::Stage;

    // Sets the project folder and the session that the other helpers rely on: the records' paths
    // start with this folder, and the diff is stored under "ses_1".
    void project(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Tidy the parser");
    }

    // The common base of the screens here, and the first call in each. It fills the models
    // directly, with no server, no worker thread and no repository.
    void changes(Stage& s, std::vector<qvx_api::FileDiff> records)
    {
        project(s);
        s.update([&](Root& r, ui::Window& w, RootCx& cx) {
            // The folder given here is the prefix of each record's path, while the comments
            // further down name their file relative to it, as "src/parse.rs".
            r.model().set_diff("ses_1", diff::files(std::move(records), "/home/dev/projects/qvx"));
            r.show_pane(model::Pane::diff);
            // Without the message field Changes::git_box returns nothing, and the whole box would
            // be absent from the screens.
            r.changes.ensure_commit_message(r, w, cx);
            // Dirty and two commits ahead, so the box shows "Uncommitted changes" and "Push ↑2".
            model::Testing::git(r.model()) = git::GitState { "feature/parser", true, 2,
                git::Commit { std::string(40, 'a'), "Earlier work" } };
            // Equal counters leave no request in flight.
            r.changes.count_git_requests(1, 1);
        });
    }

    // Three kinds of change: lines replaced, a new file whose old text is empty, and lines added
    // after an unchanged one.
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

    // Each of the 36 files has one line replaced, one kept and one added, so the length of the
    // file list is what this screen shows.
    std::vector<qvx_api::FileDiff> many()
    {
        std::vector<qvx_api::FileDiff> out;
        for (int i = 0; i < 36; ++i)
            out.push_back({ "/home/dev/projects/qvx/src/module_" + std::to_string(i) + ".rs",
                "old " + std::to_string(i) + "\nkept\n", "new " + std::to_string(i) + "\nkept\nmore\n", 0,
                0 });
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

    // A constant at namespace scope, built during static initialisation, so no function here has
    // to be called to register the screens. The helpers run only when a screen's function is
    // called.
    screens::Add const added({
        { "changes-few-files", [](Stage& s) { changes(s, few()); } },
        { "changes-many-files", [](Stage& s) { changes(s, many()); } },
        { "changes-large-diff",
            [](Stage& s) {
                changes(s, large());
                s.h.draw(); // the list's first frame starts at its top
                s.update([](Root& r, ui::Window&, RootCx&) { r.changes.scroll_diff_to(135); });
            } },
        { "changes-comments",
            [](Stage& s) {
                changes(s, few());
                s.update([](Root& r, ui::Window& w, RootCx& cx) {
                    (void)r.model().add_comment({ .path = "src/parse.rs",
                        .text = "Say why a missing colon is no header.",
                        .line = 2 });
                    (void)r.model().add_comment({ .path = "src/parse.rs",
                        .text = "This unwrap was the crash.",
                        .line = 2,
                        .removed = true });
                    r.changes.open_review_draft(r, "src/parse.rs", 3, false, w, cx);
                    // The draft exists only after open_review_draft, so this line must follow it.
                    auto field = r.changes.review_draft()->editing.field;
                    // The text is typed but not submitted, so the screen shows the draft still
                    // open below the finished comments.
                    text_field::type_into_entity(field, "Keep the old name", cx.app());
                });
            } },
    });

}

}
