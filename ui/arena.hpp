#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace ui {

namespace detail {
    // An arena's blocks, and how many of its allocations are still alive: they go back once the
    // arena has been let go and the last of them is freed.
    struct ArenaBlocks;
    void* arena_allocate(ArenaBlocks* blocks, std::size_t size, std::size_t alignment);
    void arena_free(ArenaBlocks* blocks);
} // namespace detail

// Memory for an element tree that is built and torn down whole (a cached view's, the root view's):
// handed out in order from a few large blocks, so the tree's nodes sit together and go back together
// instead of one by one through the heap. What is allocated while an ArenaScope of it is open comes
// from it (elements, their children's lists). An allocation keeps the blocks alive past the arena, so
// an element kept beyond its tree stays sound. An arena and what it hands out belong to one thread.
class ElementArena {
public:
    ElementArena() = default;
    ElementArena(ElementArena const&) = delete;
    ElementArena(ElementArena&& o) noexcept
        : m_blocks(std::exchange(o.m_blocks, nullptr))
    {
    }
    ElementArena& operator=(ElementArena&& o) noexcept
    {
        if (this != &o) {
            release();
            m_blocks = std::exchange(o.m_blocks, nullptr);
        }
        return *this;
    }
    ~ElementArena() { release(); }

    // The arena of the innermost open scope on this thread, or none (the heap).
    static ElementArena* current();
    // Its blocks, made on first use.
    detail::ArenaBlocks* blocks();

private:
    void release();
    detail::ArenaBlocks* m_blocks = nullptr;
};

// While it lives, allocations for elements on this thread come from the arena (none: the heap).
class ArenaScope {
public:
    explicit ArenaScope(ElementArena* arena);
    ArenaScope(ArenaScope const&) = delete;
    ArenaScope& operator=(ArenaScope const&) = delete;
    ~ArenaScope();

private:
    ElementArena* m_saved;
};

namespace detail {
    // The blocks of the current arena, if any: what an allocator made now allocates from.
    inline ArenaBlocks* current_blocks()
    {
        auto* a = ElementArena::current();
        return a ? a->blocks() : nullptr;
    }

    // An allocator from the arena current when it was made, else the heap; what a container made in a
    // view's tree allocates from.
    template<typename T> struct ArenaAllocator {
        using value_type = T;
        using propagate_on_container_move_assignment = std::true_type;
        using propagate_on_container_swap = std::true_type;
        using is_always_equal = std::false_type;

        ArenaBlocks* blocks = current_blocks();

        ArenaAllocator() = default;
        template<typename U>
        ArenaAllocator(ArenaAllocator<U> const& o) noexcept
            : blocks(o.blocks)
        {
        }
        T* allocate(std::size_t n)
        {
            if (!blocks)
                return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
            return static_cast<T*>(arena_allocate(blocks, n * sizeof(T), alignof(T)));
        }
        void deallocate(T* p, std::size_t n) noexcept
        {
            if (!blocks)
                return ::operator delete(p, n * sizeof(T), std::align_val_t(alignof(T)));
            arena_free(blocks);
        }
        // A copy is the copier's: made where it is made.
        ArenaAllocator select_on_container_copy_construction() const { return {}; }
        template<typename U> bool operator==(ArenaAllocator<U> const& o) const noexcept
        {
            return blocks == o.blocks;
        }
    };
} // namespace detail

} // namespace ui
