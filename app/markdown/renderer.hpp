#pragma once

// Blocks drawn as elements: headings, paragraphs, lists, code cards, tables, rules and quotes whose
// text is selectable across elements, whose links open files or URLs and whose code cards copy.
// One renderer serves one drawing pass over one text; its ids depend only on the blocks, so they
// stay the same from frame to frame.

#include <app/markdown/blocks.hpp>
#include <app/markdown/rows.hpp>

#include <app/widgets/theme.hpp>
#include <ui/div.hpp>
#include <ui/element.hpp>
#include <ui/interactive_text.hpp>
#include <ui/text/shaper.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace markdown {

class Incremental;

// What a pane does when a link or a copy button is pressed.
struct Handlers {
    // The renderer's element id (its prefix), the code text and the card's index in the pass.
    std::function<void(std::string const& id, std::string code, std::size_t index, ui::Window&, ui::App&)>
        copy_code;
    std::function<void(std::string path, std::uint32_t line, ui::Window&, ui::App&)> open_file;
    std::function<void(std::string url, ui::Window&, ui::App&)> open_url;
};

// The joined text of some spans with its styled runs and the byte ranges that are links.
struct TextRuns {
    std::string text;
    std::vector<ui::TextRun> runs;
    std::vector<std::pair<ui::TextRange, Target>> links;
};

// How far a pass has numbered its ids and code cards. A pass resumed from the mark some block
// started at draws that block and the ones after it with the ids the whole pass gives them.
struct Mark {
    std::size_t elements = 0;
    std::size_t cards = 0;
    friend bool operator==(Mark, Mark) = default;
};

class Renderer {
public:
    // The prefix starts every id the renderer makes; the caller makes it unique in the window.
    Renderer(std::string prefix, theme::Theme const& theme, std::shared_ptr<Handlers const> handlers);

    // The text last copied: a card with exactly this code shows a check mark.
    Renderer& copied_code(std::string_view code) { return m_copied = code, *this; }
    // Texts of one scope take part in one selection; it must outlive the frame (a literal).
    Renderer& selection_scope(std::string_view scope) { return m_scope = scope, *this; }
    Renderer& text_color(ui::Hsla c) { return m_text = c, *this; }
    // Headings and markers in the accent colour, bold text warm, inline code in the function colour.
    Renderer& accent(bool on) { return m_accent = on, *this; }
    // Given while a reply streams: its last paragraph then grows with frozen rows.
    Renderer& rows(std::shared_ptr<Rows> cache) { return m_rows = std::move(cache), *this; }

    ui::AnyElement blocks(std::span<Block const> blocks);
    // The stable blocks followed by the tail, numbered as one sequence.
    ui::AnyElement blocks(Blocks const& stable, Blocks const& tail);
    ui::AnyElement blocks(Incremental const& text);
    // Blocks [first, last) of the stable blocks followed by the tail, as blocks(text) draws them
    // there (resume from the mark block `first` started at).
    ui::AnyElement blocks(Incremental const& text, std::size_t first, std::size_t last);
    ui::AnyElement block(Block const& block);
    ui::AnyElement inline_(Spans const& spans);
    TextRuns text_runs(Spans const& spans) const;
    ui::AnyElement code_card(Block::Code const& code);
    ui::AnyElement growing_paragraph(Spans const& spans, std::shared_ptr<Rows> const& cache);

    std::size_t code_cards() const { return m_cards; }
    Mark mark() const { return { m_elements, m_cards }; }
    Renderer& resume(Mark m) { return m_elements = m.elements, m_cards = m.cards, *this; }
    // Called before each block of the next outermost sequence, with the block's index in the text
    // and the mark it starts at.
    Renderer& on_block(std::function<void(std::size_t index, Mark)> fn)
    {
        return m_on_block = std::move(fn), *this;
    }

private:
    // `first`: the index in the whole text of the first block given.
    ui::AnyElement sequence(std::span<Block const* const> blocks, std::size_t first = 0);
    ui::AnyElement list(Block::List const& list);
    ui::AnyElement table(Block::Table const& table);
    std::string next_id(std::string_view kind);
    float scaled(float n) const { return m_theme.scaled(n); }
    ui::Hsla selection() const;

    std::string m_prefix;
    theme::Theme const& m_theme;
    std::shared_ptr<Handlers const> m_handlers;
    std::string_view m_copied;
    std::string_view m_scope = "transcript";
    std::size_t m_cards = 0;
    ui::Hsla m_text;
    std::size_t m_elements = 0;
    std::shared_ptr<Rows> m_rows;
    std::function<void(std::size_t, Mark)> m_on_block;
    int m_weight = 400;
    bool m_accent = false;
};

// Syntax colours over a code text: plain runs between the tokens; never empty.
std::vector<ui::TextRun> code_runs(
    std::size_t len, std::vector<highlight::Token> const& tokens, theme::Theme const& theme);
// A square clickable box to which the caller adds content and a click.
ui::Div icon_button(float size, std::string id, theme::Colors const& colors);
// Two overlapping squares, the front one filled so that it hides the back one's corner.
ui::Div copy_icon(theme::Colors const& colors, ui::Hsla fill);
// The runs restricted to [start, end).
std::vector<ui::TextRun> slice_runs(std::span<ui::TextRun const> runs, std::size_t start, std::size_t end);

namespace code_blocks {
    // The code text of every code block, in document order, lists and quotes included.
    void walk(std::span<Block const> blocks, std::vector<std::string>& out);
}

// Code block n (from 0) of a text, found again when its card's copy button is pressed.
std::optional<std::string> nth_code_block(std::string_view text, std::size_t n);
// The same over the texts of a message's text parts, numbered on from one to the next.
std::optional<std::string> nth_code_block(std::span<std::string_view const> texts, std::size_t n);

}
