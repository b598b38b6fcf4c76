/*
 * Draws a tab's BrowserState as a scrolling column: the host, a status line when there is
 * something to say, the title and then the blocks. reader_page picks the parts by the load's
 * status and hands the blocks to block(), which lays out the box for the kind. block_text turns
 * the spans into one styled text whose linked ranges can be clicked. Nothing is kept between
 * calls; a click goes out through the frame's link as an OpenBrowser command and leaves the state
 * passed in here alone.
 */
#include <app/browser/reader_view.hpp>
#include <app/core/url.hpp>
#include <app/frame/frame.hpp>

#include <ui/interactive_text.hpp>
#include <ui/text_element.hpp>

namespace browser {

namespace {

    using views::Frame;

    // How a kind of block is set. `size` is unscaled: block() passes it through the frame's scale,
    // while weight and family go on to the text runs as they are.
    struct Look {
        float size;
        int weight;
        bool mono;
    };

    Look look_of(Block const& b)
    {
        // Headings of level 3 and deeper share 14, which keeps them above the 13.5 of body text.
        switch (b.kind) {
        case Kind::heading:
            return { b.level == 1 ? 18.f : b.level == 2 ? 16.f : 14.f, 600, false };
        case Kind::preformatted:
            return { 12.f, 400, true };
        default:
            return { 13.5f, 400, false };
        }
    }

    // The block's words without link styling, used as the label of a block with links.
    std::string plain_text(Block const& b)
    {
        std::string text;
        for (auto const& span : b.spans)
            text += span.text;
        return text;
    }

    // Joins the spans into one string with a run for each span, so the run lengths add up to the
    // length of the text in bytes. `ranges` and `links` grow together: entry i of one belongs to
    // entry i of the other. The spans "See " and a linked "the reference" give runs of 4 and 13
    // and the range 4 to 17.
    ui::AnyElement block_text(Frame& f, Block const& b, std::size_t n, Look look)
    {
        std::string text;
        std::vector<ui::TextRun> runs;
        std::vector<ui::TextRange> ranges;
        std::vector<std::string> links;
        std::string family(look.mono ? f.t.fonts.mono : f.t.fonts.ui);
        for (auto const& span : b.spans) {
            ui::TextRun run;
            run.len = span.text.size();
            run.family = family;
            run.weight = look.weight;
            run.color = span.link ? f.t.accent : f.t.text;
            if (span.link) {
                run.underline = ui::Underline { f.t.accent, 1.f, false };
                // Taken before the span is appended below, while the size of `text` is still the
                // offset where this span starts.
                ranges.push_back({ text.size(), text.size() + span.text.size() });
                links.push_back(*span.link);
            }
            text += span.text;
            runs.push_back(std::move(run));
        }
        auto styled = ui::styled_text(std::move(text), std::move(runs));
        if (links.empty())
            return styled;
        // Rebuilt from the spans, because `text` was moved into the styled text above.
        auto label = plain_text(b);
        auto links_text
            = ui::interactive_text("browser-block-" + std::to_string(n), std::move(styled), std::move(ranges))
                  .on_click([links = std::move(links), link = f.link](
                                std::size_t range, ui::ClickEvent const&, ui::Window& w, ui::App& app) {
                      // `range` is an index into the ranges handed over above, and so into
                      // `links`; the handler owns its copy of the addresses, since the block may
                      // be gone by the time of a click.
                      if (range >= links.size())
                          return;
                      (void)link.update(app, [&](Services& s, RootCx& cx) {
                          (void)s.dispatch(
                              model::Command::OpenBrowser { links[range] }, Feedback::silent(), w, cx);
                      });
                  });
        // Listed in the element list, so that a block of links can be found and pressed.
        return views::labelled(ui::div().child(std::move(links_text)), f,
            "browser-links-" + std::to_string(n), "group", std::move(label))
            .take();
    }

    ui::AnyElement block(Frame& f, Block const& b, std::size_t n)
    {
        auto look = look_of(b);
        // The line height is derived from the scaled size, so the spacing keeps its ratio at any
        // scale: a scaled 12 gives lines of 18.
        auto size = f.scaled(look.size);
        auto box
            = ui::div().text_size(ui::px(size)).line_height(ui::px(size * 1.5f)).font_weight(look.weight);
        switch (b.kind) {
        case Kind::heading:
            return std::move(box.mt(ui::rems(0.25f)).child(block_text(f, b, n, look))).take();
        case Kind::preformatted:
            return std::move(box.p(ui::rems(0.5f))
                                 .rounded(6)
                                 .bg(f.t.warm_bg)
                                 .font_family(std::string(f.t.fonts.mono))
                                 .child(block_text(f, b, n, look)))
                .take();
        // The bullet keeps its width and the text takes the rest. The zero minimum width lets long
        // text wrap inside the row rather than push it wider.
        case Kind::list_item:
            return std::move(
                box.flex()
                    .gap(ui::rems(0.5f))
                    .child(ui::div().flex_none().text_color(f.t.text_muted).child("\u2022"))
                    .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0)).child(
                        block_text(f, b, n, look))))
                .take();
        default:
            return std::move(box.child(block_text(f, b, n, look))).take();
        }
    }

}

ui::AnyElement reader_page(Frame& f, BrowserState const& state)
{
    auto host = std::string(host_of(state.url));
    // The zero minimum height lets the column be smaller than its content inside a flex parent,
    // which is what makes it scroll.
    auto page = ui::div()
                    .id("browser-page")
                    .flex_col()
                    .flex_grow(1)
                    .flex_shrink(1)
                    .flex_basis(ui::px(0))
                    .min_h(ui::px(0))
                    .overflow_y_scroll()
                    .pt(ui::px(20))
                    .pb(ui::px(20))
                    .pl(ui::px(24))
                    .pr(ui::px(24))
                    .gap(ui::px(10))
                    .font_family(std::string(f.t.fonts.ui))
                    .child(ui::div().text_size(f.sz(12.5f)).text_color(f.t.text_faint).child(host));
    auto status = [&](std::string text, ui::Hsla color) {
        page.child(ui::div().text_size(f.sz(13)).text_color(color).child(std::move(text)));
    };
    // Loading and error are tested before the empty case, because load() clears the blocks: an
    // empty list means a page without text only once the load is over.
    if (state.status == PageStatus::loading)
        status("Loading " + host + "\u2026", f.t.text_muted);
    else if (state.status == PageStatus::error)
        status(state.message.value_or(std::string()), f.t.danger);
    else if (state.blocks.empty())
        status("This page has no readable text.", f.t.text_muted);
    // Held back until the load is done, so a title does not stand above a loading or error line.
    if (state.status == PageStatus::loaded && !state.title.empty())
        page.child(ui::div()
                       .text_size(f.sz(22))
                       .line_height(ui::px(f.scaled(22) * 1.3f))
                       .font_weight(600)
                       .text_color(f.t.text)
                       .child(state.title));
    // The reader may deliver up to 3000 blocks, but 600 at most become elements. A page of 601
    // draws 600 and the note below; one of exactly 600 has no note.
    auto count = std::min(state.blocks.size(), shown_blocks);
    for (std::size_t n = 0; n < count; ++n)
        page.child(block(f, state.blocks[n], n));
    if (state.blocks.size() > shown_blocks)
        page.child(ui::div()
                       .text_size(f.sz(12))
                       .text_color(f.t.text_muted)
                       .child("The rest of this page is not shown; open it in your browser."));
    return page.take();
}

}
