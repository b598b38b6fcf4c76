#include <ui/arena.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace ui {

namespace {

    // Most trees fit in one block; a larger allocation gets a block of its own size.
    constexpr std::size_t block_size = 32 * 1024;
    // Freed blocks kept for the next trees on this thread: the frame after tears one set down and
    // builds the next.
    constexpr std::size_t blocks_kept = 32;

    struct Block {
        Block* next = nullptr;
        std::size_t size = 0;
    };

    struct Spare {
        Block* blocks[blocks_kept] = {};
        std::size_t count = 0;
        bool closed = false; // the thread is ending: a tree torn down after this frees its blocks
        ~Spare()
        {
            for (std::size_t i = 0; i < count; ++i)
                std::free(blocks[i]);
            count = 0;
            closed = true;
        }
    };
    thread_local Spare spare;
    thread_local ElementArena* current_arena = nullptr;

    Block* new_block(std::size_t at_least)
    {
        if (at_least <= block_size && spare.count > 0)
            return spare.blocks[--spare.count];
        std::size_t size = std::max(block_size, at_least);
        void* p = std::malloc(size);
        if (!p)
            throw std::bad_alloc();
        return new (p) Block { nullptr, size };
    }

    void drop_block(Block* b)
    {
        if (b->size == block_size && !spare.closed && spare.count < blocks_kept) {
            b->next = nullptr;
            spare.blocks[spare.count++] = b;
            return;
        }
        std::free(b);
    }

    char* align_up(char* p, std::size_t alignment)
    {
        auto v = reinterpret_cast<std::uintptr_t>(p);
        return reinterpret_cast<char*>((v + alignment - 1) & ~(std::uintptr_t(alignment) - 1));
    }

} // namespace

namespace detail {

    // Sits at the start of the arena's first block.
    struct ArenaBlocks {
        Block* first = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        std::size_t live = 0;
        bool held = true; // by its arena
    };

    void destroy(ArenaBlocks* a)
    {
        Block* b = a->first;
        while (b) {
            Block* n = b->next;
            drop_block(b);
            b = n;
        }
    }

    void* arena_allocate(ArenaBlocks* a, std::size_t size, std::size_t alignment)
    {
        char* p = align_up(a->next, alignment);
        if (p + size > a->end) {
            Block* b = new_block(sizeof(Block) + size + alignment);
            // The first block stays first: it holds the blocks' record.
            b->next = a->first->next;
            a->first->next = b;
            p = align_up(reinterpret_cast<char*>(b + 1), alignment);
            // A block of its own for a large allocation leaves the current block open.
            if (b->size == block_size || std::size_t(a->end - a->next) < block_size / 8) {
                a->next = p + size;
                a->end = reinterpret_cast<char*>(b) + b->size;
            }
            ++a->live;
            return p;
        }
        a->next = p + size;
        ++a->live;
        return p;
    }

    void arena_free(ArenaBlocks* a)
    {
        if (--a->live == 0 && !a->held)
            destroy(a);
    }

} // namespace detail

ElementArena* ElementArena::current()
{
    return current_arena;
}

detail::ArenaBlocks* ElementArena::blocks()
{
    if (!m_blocks) {
        Block* b = new_block(block_size);
        auto* a = new (b + 1) detail::ArenaBlocks {};
        a->first = b;
        a->next = reinterpret_cast<char*>(a + 1);
        a->end = reinterpret_cast<char*>(b) + b->size;
        m_blocks = a;
    }
    return m_blocks;
}

void ElementArena::release()
{
    auto* a = std::exchange(m_blocks, nullptr);
    if (!a)
        return;
    a->held = false;
    if (a->live == 0)
        detail::destroy(a);
}

ArenaScope::ArenaScope(ElementArena* arena)
    : m_saved(std::exchange(current_arena, arena))
{
}

ArenaScope::~ArenaScope()
{
    current_arena = m_saved;
}

} // namespace ui
