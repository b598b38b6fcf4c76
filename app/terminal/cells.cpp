/*
 * Interns pens and character clusters, so that a glyph can name either by a small index. A lookup
 * adds a value the first time and returns the same index afterwards. Once a table is swept,
 * indices held elsewhere are stale until mapped through the vector the sweep returns.
 */
#include <app/terminal/cells.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace terminal {

namespace {

    // Below these a table is never swept; a sweep keeps at most every cell's own entry, far fewer than
    // the 2^24 pens a glyph can name.
    constexpr std::size_t least_pens = 1 << 16;
    constexpr std::size_t least_clusters = 1 << 12;

    // Compacts `items` in order and rebuilds `ids` to match; `used` needs an entry per item. Marks
    // {1, 0, 1} give {0, 0, 1}: a dropped item also reads 0, so only marked indices may be mapped.
    template<class T, class Key, class Map>
    std::vector<std::uint32_t> keep(std::vector<T>& items, Map& ids, std::vector<bool> const& used, Key&& key)
    {
        std::vector<std::uint32_t> to(items.size(), 0);
        std::vector<T> kept;
        ids.clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!used[i])
                continue;
            to[i] = static_cast<std::uint32_t>(kept.size());
            ids.emplace(key(items[i]), to[i]);
            kept.push_back(items[i]);
        }
        items = std::move(kept);
        return to;
    }

}

Styles::Styles()
{
    // A default `Glyph` names pen 0, so it has to exist from the start.
    m_pens.push_back(Pen {});
    m_pen_ids.emplace(key(Pen {}), 0);
    m_pen_bound = least_pens;
    m_cluster_bound = least_clusters;
}

std::pair<std::uint64_t, std::uint16_t> Styles::key(Pen const& p)
{
    std::uint32_t fg = 0, bg = 0;
    std::memcpy(&fg, &p.fg, sizeof fg);
    std::memcpy(&bg, &p.bg, sizeof bg);
    // Each field has its own bits, so different attributes never share a key: bold with underline
    // 2 gives 1 | 4 = 5.
    auto attrs = static_cast<std::uint16_t>(p.bold | p.underline << 1 | p.italic << 3 | p.blink << 4
        | p.reverse << 5 | p.strike << 6 | p.font << 7 | p.dim << 11);
    return { std::uint64_t(fg) << 32 | bg, attrs };
}

std::size_t Styles::Hash::operator()(std::pair<std::uint64_t, std::uint16_t> const& k) const
{
    return std::hash<std::uint64_t> {}(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
}

std::size_t Styles::Hash::operator()(Chars const& c) const
{
    return std::hash<std::string_view> {}(
        std::string_view(reinterpret_cast<char const*>(c.data()), sizeof c));
}

std::uint32_t Styles::pen_id(Pen const& p)
{
    auto [it, added] = m_pen_ids.emplace(key(p), static_cast<std::uint32_t>(m_pens.size()));
    if (added)
        m_pens.push_back(p);
    return it->second;
}

std::uint32_t Styles::cluster_id(std::uint32_t const* chars, int n)
{
    // The zeroed tail makes equal clusters hash and compare equal; `n` must not exceed the array's
    // size.
    Chars c {};
    std::copy(chars, chars + n, c.begin());
    auto [it, added] = m_cluster_ids.emplace(c, static_cast<std::uint32_t>(m_clusters.size()));
    if (added)
        m_clusters.push_back(c);
    return it->second | Glyph::cluster_bit;
}

std::vector<std::uint32_t> Styles::keep_pens(std::vector<bool> const& used)
{
    auto to = keep(m_pens, m_pen_ids, used, [](Pen const& p) { return key(p); });
    // Keeping 50,000 pens sets the bound to 100,000; keeping 1,000 leaves it at 65,536.
    m_pen_bound = std::max(least_pens, 2 * m_pens.size());
    return to;
}

std::vector<std::uint32_t> Styles::keep_clusters(std::vector<bool> const& used)
{
    auto to = keep(m_clusters, m_cluster_ids, used, [](Chars const& c) { return c; });
    m_cluster_bound = std::max(least_clusters, 2 * m_clusters.size());
    return to;
}

}
