// The file pane's screens of qvx-screens: a source file, a markdown preview, a PDF that could not be
// drawn and a picture.

#include "screen.hpp"

#include <app/files/file.hpp>
#include <app/model/testing.hpp>

namespace files_screens {
namespace {

    using screens::Stage;

    void file(Stage& s, std::string path, std::string text, std::uint32_t line)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.update([&](Root& r, ui::Window&, RootCx&) {
            r.show_pane(model::Pane::file);
            model::Testing::file(r.model()) = model::FileView { path, line, text };
            r.files.set_preview(line < 2 && file_pane::is_markdown(path));
            Msg::FileLoaded loaded { path, file_pane::highlighted(path, text) };
            (void)r.files.file_loaded(r, loaded);
        });
    }

    constexpr char const* picture
        = R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">
<rect width="640" height="400" fill="#f0eee6"/><circle cx="200" cy="200" r="120" fill="#d97757"/>
<rect x="360" y="100" width="200" height="200" rx="24" fill="#1e6b3a"/></svg>)";

    // A PDF whose drawing failed: the pane says why where the pages would be.
    void failed_pdf(Stage& s, std::string path, std::string why)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.update([&](Root& r, ui::Window&, RootCx&) {
            r.show_pane(model::Pane::file);
            model::Testing::file(r.model()) = model::FileView { path, 1, {} };
            // The answer holds an error in place of pages, and the path after it must equal the
            // one set in the model, or the answer would be dropped.
            Msg::FileMedia failed {
                std::unexpected(base::Error(base::ErrorKind::timed_out, "Cannot draw " + path, why)), path
            };
            (void)r.files.file_media(r, failed);
        });
    }

    // A namespace-scope object, so its constructor hands over the list without any function here
    // being called. The lambdas capture nothing and build their state from scratch on the stage
    // they are given.
    screens::Add const added({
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
        { "file-pdf-failed",
            [](Stage& s) { failed_pdf(s, "docs/site-plan.pdf", "pdftoppm did not finish in 60 s"); } },
        { "file-picture",
            [](Stage& s) {
                s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
                s.update([](Root& r, ui::Window&, RootCx&) {
                    r.show_pane(model::Pane::file);
                    model::Testing::file(r.model()) = model::FileView { "docs/shapes.svg", 1, {} };
                    std::string svg = picture;
                    // The 640 by 400 size repeats the width and height written in the SVG, so
                    // change them together. The page takes its encoded bytes as a vector, copied
                    // here from the text.
                    Msg::FileMedia shown { std::vector<media::Page> { { 640, 400,
                                               std::vector<std::uint8_t>(svg.begin(), svg.end()), "svg" } },
                        "docs/shapes.svg" };
                    (void)r.files.file_media(r, shown);
                });
            } },
    });

}

}
