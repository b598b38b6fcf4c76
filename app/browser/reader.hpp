#pragma once

// Reads HTML into text blocks for reader mode: one pass over the text, tags ending blocks,
// white space collapsed outside `pre`, links resolved against the page's address.

#include <app/browser/state.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

inline constexpr std::size_t max_blocks = 3000;

class Reader {
public:
    explicit Reader(std::string base)
        : m_base(std::move(base))
    {
    }

    void text(std::string_view);
    // `name` in lower case.
    void tag(std::string_view name, bool closing, std::optional<std::string> href);
    void push(char32_t);
    void flush(Kind next, std::uint8_t level);

    std::vector<Block> take() { return std::move(m_blocks); }

private:
    std::string m_base;
    std::vector<Block> m_blocks;
    std::vector<Span> m_spans;
    std::optional<std::string> m_link;
    Kind m_kind = Kind::paragraph;
    std::uint8_t m_level = 0;
    bool m_in_pre = false;
    bool m_last_space = false;
};

// The page's blocks and its first title, read from the text at `url`.
Page read_html(std::string url, std::string_view html);
// The named and numeric character references of the reader's table.
std::string decode_entities(std::string_view);
// An href against a page's address: an absolute http or https address, or none.
std::optional<std::string> resolve_link(std::string_view base, std::string_view href);

}
