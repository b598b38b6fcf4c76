// The browser pane's screens of qvx-screens: the empty pane, a page read as text with tabs and a
// fixed page size, and a refused address. No GTK here, so pages show as reader text.

#include "screen.hpp"

#include <app/browser/testing.hpp>
#include <app/model/testing.hpp>

namespace browser_screens {
namespace {

    using screens::Stage;

    // The state the other screens build on: a project, a session and the browser pane with no
    // address opened.
    void browser(Stage& s)
    {
        s.set([](Root& r) { model::Testing::active_project(r.model()) = "/home/dev/projects/qvx"; });
        s.session("ses_1", "Fix the header parser");
        s.update([](Root& r, ui::Window&, RootCx&) {
            // Loads are started but not answered with this fetcher, so a screen touches no network
            // and a tab stays at loading until the screen fills it in.
            r.tabs.set_fetcher([](std::string, std::uint64_t, std::uint64_t, std::optional<MsgTx>) {});
            // Brings the tabs over to the active session, so that the tabs opened after this
            // belong to it.
            r.tabs.follow_session(r);
            r.show_pane(model::Pane::browser);
        });
    }

    // Takes the kind first for easy reading below and puts the members in Block's own order. The
    // level matters for headings and stays 0 for the rest.
    browser::Block text(browser::Kind kind, std::vector<browser::Span> spans, std::uint8_t level = 0)
    {
        return { std::move(spans), kind, level };
    }

    // Opens three tabs, returns to the first and feeds it a page by hand. The second is marked
    // loaded; the third is left loading, so its label falls back to the host.
    void page(Stage& s)
    {
        browser(s);
        s.update([](Root& r, ui::Window&, RootCx&) {
            (void)r.tabs.open_browser(r, "localhost:5173/docs/guide");
            // No GTK here: the first try at a web view puts the browser in reader mode, as the pane would.
            r.tabs.ensure_web(r);
            // Kept because opening the next two tabs moves the front away; the viewport and the
            // page below are meant for this one.
            auto first = r.tabs.active();
            (void)r.tabs.new_browser_tab(r, "https://example.test/changelog");
            // With no fetch to answer, the title and status are written straight into the front
            // tab's state.
            browser::Testing::front(r.tabs)->title = "Changelog";
            browser::Testing::front(r.tabs)->status = browser::PageStatus::loaded;
            (void)r.tabs.new_browser_tab(r, "https://acme.test/a/very/long/address/of/a/page");
            (void)r.tabs.select_browser_tab(r, first);
            r.tabs.set_tab_viewport(first, webview::Viewport { 1440, 900, false });
            using browser::Kind;
            using browser::Span;
            std::string docs = "http://localhost:5173/docs/";
            browser::Page p { "http://localhost:5173/docs/guide", "The parser guide",
                { text(Kind::heading, { { "Getting started", {} } }, 2),
                    text(Kind::paragraph,
                        { { "The parser reads a header block line by line. See ", {} },
                            { "the reference", docs + "reference" }, { " for every field it knows.", {} } }),
                    text(Kind::list_item, { { "Folded lines join the line before them.", {} } }),
                    text(Kind::list_item, { { "Unknown fields are kept as they are.", {} } }),
                    text(Kind::preformatted, { { "Subject: Jo Example\n  continued here\nX-Acme: 1", {} } }),
                    text(Kind::heading, { { "Errors", {} } }, 3),
                    text(Kind::paragraph,
                        { { "A line without a colon stops the block; ", {} },
                            { "open an issue", "https://acme.test/issues" } }) } };
            // Read from the tab rather than assumed: opening the address and falling back to
            // reader mode both count as loads, and loaded() ignores a result under an older
            // number.
            auto seq = browser::Testing::front(r.tabs)->seq;
            browser::Testing::front(r.tabs)->loaded(seq, std::move(p));
        });
    }

    screens::Add const added({
        { "browser-empty", browser },
        { "browser-page", page },
        { "browser-refused",
            [](Stage& s) {
                // Starts from the finished page and changes the status and message alone, so the
                // address, tabs and viewport are the same as in the page screen.
                page(s);
                s.update([](Root& r, ui::Window&, RootCx&) {
                    browser::Testing::front(r.tabs)->status = browser::PageStatus::error;
                    browser::Testing::front(r.tabs)->message
                        = "only http and https pages can be shown, not ftp:";
                });
            } },
    });

}

}
