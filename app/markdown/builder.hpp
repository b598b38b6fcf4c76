#pragma once

// The folding of a parser's event stream into blocks: a small stack machine of open containers and
// the spans of the paragraph, heading or table cell being built. Knows no parser library.

#include <app/markdown/blocks.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace markdown {

// An open container on the builder's stack; the document frame is always at the bottom.
struct Frame {
    struct Document {
        Blocks blocks;
    };
    struct Quote {
        Blocks blocks;
    };
    struct List {
        std::optional<std::uint64_t> start;
        std::vector<Blocks> items;
    };
    struct Item {
        Blocks blocks;
    };
    struct Table {
        std::vector<std::vector<Spans>> rows;
        std::vector<Spans> row;
    };
    std::variant<Document, Quote, List, Item, Table> kind;
};

class Builder {
public:
    Builder();

    void start_paragraph();
    void end_paragraph();
    void start_heading();
    void end_heading(std::uint8_t level);
    void start_quote();
    void end_quote();
    // lang: already lower-cased, "" for an indented block or an empty info string.
    void start_code(std::string lang);
    void code_text(std::string_view text);
    void end_code();
    bool in_code() const { return m_code.has_value(); }
    void start_list(std::optional<std::uint64_t> start);
    void end_list();
    void start_item();
    void end_item();
    void start_table();
    void start_cell();
    void end_cell();
    void end_row();
    void end_table();
    void emphasis(bool open);
    void strong(bool open);
    void start_link(std::string_view destination);
    void end_link();
    void inline_code(std::string_view code);
    void hard_break();
    void rule();

    // Plain text, cut into words so that bare URLs and paths become links.
    void text(std::string_view text);
    // Moves pending spans gathered outside any paragraph into a paragraph of their own.
    void flush_implicit();

    // The blocks, once the events are exhausted; text still pending outside a paragraph is kept
    // as a last paragraph rather than lost.
    Blocks finish();

private:
    enum class ParagraphState : std::uint8_t { Idle, Implicit, Explicit };
    struct OpenCode {
        std::string lang;
        std::string text;
    };

    void push_span(Span span);
    void add_block(Block block);
    std::optional<Frame> pop();
    Span styled(std::string text, std::optional<Target> target) const;
    // At a container's start: whether it gets a frame (fewer than max_nesting quotes and lists are
    // open and none is refused). A refused one is only counted; its blocks go to the one below.
    bool nest();
    // At a container's end: whether it was a refused one.
    bool unnest();
    // Emphasis and links never reach past the paragraph, heading or cell they opened in, even when
    // the parser leaves one unclosed.
    void end_inline();

    std::vector<Frame> m_stack;
    Spans m_pending;
    std::optional<OpenCode> m_code;
    std::optional<Target> m_link;
    std::uint32_t m_strong = 0;
    std::uint32_t m_emphasis = 0;
    ParagraphState m_state = ParagraphState::Idle;
    std::size_t m_refused = 0;
};

}
