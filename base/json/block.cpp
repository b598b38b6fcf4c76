/*
 * Copies a JSON value into memory that is released in one go. in_one_block builds the copy through
 * a memory resource that carves it from an inline buffer, then from growing extra blocks, and
 * seals the resource once the copy stands. Later allocations go to the heap, while the copied
 * bytes stay until the last holder lets go.
 */
#include <base/json/block.hpp>

#include <boost/json/memory_resource.hpp>
#include <boost/json/storage_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace base::json {

namespace {

    // Hands out the copy's memory from its own space and frees none of it before the end; once
    // sealed, it passes every allocation to the heap.
    class Block final : public boost::json::memory_resource {
    public:
        // Passes its address out, as make_shared_resource returns only a storage_ptr and seal must
        // still be reached.
        explicit Block(Block*& self) { self = this; }
        Block(Block const&) = delete;

        void seal() { m_sealed = true; }

    private:
        void* do_allocate(std::size_t n, std::size_t align) override
        {
            if (m_sealed)
                return heap()->allocate(n, align);
            if (auto* p = bump(m_inline, sizeof m_inline, m_used, n, align))
                return p;
            if (!m_more.empty())
                if (auto* p
                    = bump(m_more.back().data.get(), m_more.back().size, m_more.back().used, n, align))
                    return p;
            // Doubling keeps the blocks few: after one of 4096 bytes the next has at least 8192.
            std::size_t size
                = std::max({ n + align, std::size_t { 4096 }, m_more.empty() ? 0 : 2 * m_more.back().size });
            m_more.push_back({ std::make_unique_for_overwrite<unsigned char[]>(size), size, 0 });
            return bump(m_more.back().data.get(), size, m_more.back().used, n, align);
        }

        void do_deallocate(void* p, std::size_t n, std::size_t align) override
        {
            // Before sealing nothing is freed. Afterwards a pointer may come from either source,
            // and the heap must never be given one of the block's own bytes.
            if (m_sealed && !owns(p))
                heap()->deallocate(p, n, align);
        }

        bool do_is_equal(boost::json::memory_resource const& o) const noexcept override { return this == &o; }

        struct Extra {
            std::unique_ptr<unsigned char[]> data;
            std::size_t size = 0;
            std::size_t used = 0;
        };

        static boost::json::memory_resource* heap() { return boost::json::storage_ptr().get(); }

        static void* bump(
            unsigned char* base, std::size_t size, std::size_t& used, std::size_t n, std::size_t align)
        {
            // Rounds the offset up to align, a power of two: with 5 used and align 8, at is 8, and
            // taking 16 bytes leaves used at 24.
            std::size_t at = (used + align - 1) & ~(align - 1);
            // Testing at first keeps size - at from wrapping around.
            if (at > size || n > size - at)
                return nullptr;
            used = at + n;
            return base + at;
        }

        bool owns(void const* p) const
        {
            auto in = [p](unsigned char const* base, std::size_t size) {
                auto const* b = static_cast<unsigned char const*>(p);
                return std::less_equal<>()(base, b) && std::less<>()(b, base + size);
            };
            return in(m_inline, sizeof m_inline)
                || std::any_of(
                    m_more.begin(), m_more.end(), [&](Extra const& e) { return in(e.data.get(), e.size); });
        }

        // Room for a streamed event of the usual size.
        alignas(std::max_align_t) unsigned char m_inline[640];
        std::size_t m_used = 0;
        std::vector<Extra> m_more;
        bool m_sealed = false;
    };

}

Value in_one_block(Value const& v)
{
    Block* block = nullptr;
    auto storage = boost::json::make_shared_resource<Block>(block);
    Value out(v, std::move(storage));
    // Sealed any earlier, the copy itself would land on the heap. The bare pointer is still valid
    // because out holds the storage.
    block->seal();
    return out;
}

}
