#pragma once

// The parsed form of a markdown text: a flat, renderer-friendly list of blocks whose inline content
// is styled runs, with the link targets found while folding (links, file-naming code, bare URLs and
// paths in plain text).

#include <app/markdown/highlight.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace markdown {

// Where a clickable span leads.
struct Target {
    struct Url {
        std::string url;
        friend bool operator==(Url const&, Url const&) = default;
    };
    // A path never ending in "/", and a line of at least 1.
    struct File {
        std::string path;
        std::uint32_t line = 1;
        friend bool operator==(File const&, File const&) = default;
    };
    std::variant<Url, File> value;
    friend bool operator==(Target const&, Target const&) = default;
};

struct Span {
    std::string text;
    std::optional<Target> target;
    bool bold = false;
    bool italic = false;
    bool code = false;
    friend bool operator==(Span const&, Span const&) = default;
};

using Spans = std::vector<Span>;

struct Block {
    struct Heading {
        Spans spans;
        std::uint8_t level = 1;
        friend bool operator==(Heading const&, Heading const&) = default;
    };
    struct Paragraph {
        Spans spans;
        friend bool operator==(Paragraph const&, Paragraph const&) = default;
    };
    // A start number makes an ordered list. Tight and loose lists have one shape: each item's text
    // is a paragraph of its own.
    struct List {
        std::optional<std::uint64_t> start;
        std::vector<std::vector<Block>> items;
        friend bool operator==(List const&, List const&) = default;
        List(std::optional<std::uint64_t> start = {}, std::vector<std::vector<Block>> items = {});
        List(List const&);
        List(List&&) noexcept;
        List& operator=(List const&);
        List& operator=(List&&) noexcept;
        ~List();
    };
    // Highlighted once, here, so drawing never highlights.
    struct Code {
        std::string lang; // lower-cased, may be empty
        std::string text; // without its final line feed
        std::vector<highlight::Token> tokens;
        friend bool operator==(Code const&, Code const&) = default;
    };
    // Row 0 is the header; alignments are not kept.
    struct Table {
        std::vector<std::vector<Spans>> rows;
        friend bool operator==(Table const&, Table const&) = default;
    };
    struct Rule {
        friend bool operator==(Rule const&, Rule const&) = default;
    };
    struct Quote {
        std::vector<Block> blocks;
        friend bool operator==(Quote const&, Quote const&) = default;
        Quote(std::vector<Block> blocks = {});
        Quote(Quote const&);
        Quote(Quote&&) noexcept;
        Quote& operator=(Quote const&);
        Quote& operator=(Quote&&) noexcept;
        // A tree of any depth is freed in a loop, never a call per level.
        ~Quote();
    };

    std::variant<Heading, Paragraph, List, Code, Table, Rule, Quote> kind;
    friend bool operator==(Block const&, Block const&) = default;
};

using Blocks = std::vector<Block>;

// How deep quotes and lists nest; the blocks of deeper ones are drawn as blocks of the deepest.
inline constexpr std::size_t max_nesting = 16;

// Never fails: any text gives blocks, possibly none. Pure.
Blocks parse(std::string_view text);

// A URL, or a file path with an optional ":line" (and ":column", dropped). A bare file name with no
// line counts only when allow_bare_name is set and its extension is a known one.
std::optional<Target> target_of(std::string_view text, bool allow_bare_name);

}
