// The containers' special members: a tree of any depth is freed in a loop, never a call per level.

#include <app/markdown/blocks.hpp>

#include <algorithm>
#include <iterator>

namespace markdown {

namespace {

    bool is_container(Block const& b)
    {
        return std::holds_alternative<Block::Quote>(b.kind) || std::holds_alternative<Block::List>(b.kind);
    }

    // Frees the blocks and everything under them: each container's children are moved onto the
    // work list before the container goes, so it goes empty.
    void free_flat(Blocks work)
    {
        while (!work.empty()) {
            Block b = std::move(work.back());
            work.pop_back();
            if (auto* q = std::get_if<Block::Quote>(&b.kind)) {
                std::move(q->blocks.begin(), q->blocks.end(), std::back_inserter(work));
                q->blocks.clear();
            } else if (auto* l = std::get_if<Block::List>(&b.kind)) {
                for (auto& item : l->items)
                    std::move(item.begin(), item.end(), std::back_inserter(work));
                l->items.clear();
            }
        }
    }

}

Block::Quote::Quote(std::vector<Block> b)
    : blocks(std::move(b))
{
}
Block::Quote::Quote(Quote const&) = default;
Block::Quote::Quote(Quote&&) noexcept = default;
// The blocks replaced go through the destructor's loop.
Block::Quote& Block::Quote::operator=(Quote const& o)
{
    if (this != &o) {
        Quote old(std::move(*this));
        blocks = o.blocks;
    }
    return *this;
}
Block::Quote& Block::Quote::operator=(Quote&& o) noexcept
{
    if (this != &o) {
        Quote old(std::move(*this));
        blocks = std::move(o.blocks);
    }
    return *this;
}

Block::Quote::~Quote()
{
    if (std::any_of(blocks.begin(), blocks.end(), is_container))
        free_flat(std::move(blocks));
}

Block::List::List(std::optional<std::uint64_t> s, std::vector<std::vector<Block>> i)
    : start(s)
    , items(std::move(i))
{
}
Block::List::List(List const&) = default;
Block::List::List(List&&) noexcept = default;
Block::List& Block::List::operator=(List const& o)
{
    if (this != &o) {
        List old(std::move(*this));
        start = o.start;
        items = o.items;
    }
    return *this;
}
Block::List& Block::List::operator=(List&& o) noexcept
{
    if (this != &o) {
        List old(std::move(*this));
        start = o.start;
        items = std::move(o.items);
    }
    return *this;
}

Block::List::~List()
{
    Blocks nested;
    for (auto& item : items)
        for (auto& b : item)
            if (is_container(b))
                nested.push_back(std::move(b));
    if (!nested.empty())
        free_flat(std::move(nested));
}

}
