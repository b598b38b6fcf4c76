// Code block n of a text, found again the way a drawing pass numbers its cards.

#include <app/markdown/renderer.hpp>

namespace markdown {

// Blocks are visited depth first in document order, so a code block inside a list item or a quote
// is numbered before the blocks that follow that list or quote.
void code_blocks::walk(std::span<Block const> blocks, std::vector<std::string>& out)
{
    for (auto const& b : blocks) {
        if (auto const* c = std::get_if<Block::Code>(&b.kind))
            out.push_back(c->text);
        else if (auto const* l = std::get_if<Block::List>(&b.kind))
            for (auto const& item : l->items)
                walk(item, out);
        else if (auto const* q = std::get_if<Block::Quote>(&b.kind))
            walk(q->blocks, out);
    }
}

std::optional<std::string> nth_code_block(std::string_view text, std::size_t n)
{
    std::string_view one[] = { text };
    return nth_code_block(one, n);
}

std::optional<std::string> nth_code_block(std::span<std::string_view const> texts, std::size_t n)
{
    // Shared by the whole loop, so numbering runs on across texts: with two blocks in the first
    // text, n = 2 is the first block of the second. Texts after the one holding block n are not
    // parsed.
    std::vector<std::string> found;
    for (auto text : texts) {
        code_blocks::walk(parse(text), found);
        if (found.size() > n)
            return std::move(found[n]);
    }
    return std::nullopt;
}

}
