#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <utility>

namespace ui {

// A cache held to a number of bytes: each entry says what it holds, and the entries used longest ago go
// first once the total is over. An entry over the whole bound alone is still kept until the next insert, so
// the caller that asked for it can draw it.
template<typename K, typename V> class LruCache {
public:
    explicit LruCache(std::size_t capacity)
        : m_capacity(capacity)
    {
    }

    // The entry, now the most recently used; none when absent.
    V* find(K const& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, it->second);
        return &it->second->value;
    }

    V& insert(K const& key, V value, std::size_t bytes)
    {
        erase(key);
        m_order.push_front({ key, std::move(value), bytes });
        m_index.emplace(key, m_order.begin());
        m_bytes += bytes;
        while (m_bytes > m_capacity && m_order.size() > 1)
            erase(m_order.back().key);
        return m_order.front().value;
    }

    void erase(K const& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        m_bytes -= it->second->bytes;
        m_order.erase(it->second);
        m_index.erase(it);
    }

    template<typename F> void erase_if(F pred)
    {
        for (auto it = m_order.begin(); it != m_order.end();)
            if (pred(it->key, it->value)) {
                m_bytes -= it->bytes;
                m_index.erase(it->key);
                it = m_order.erase(it);
            } else
                ++it;
    }

    template<typename F> void for_each(F fn) const
    {
        for (auto const& e : m_order)
            fn(e.key, e.value);
    }

    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_order.size(); }
    std::size_t capacity() const { return m_capacity; }
    void set_capacity(std::size_t capacity)
    {
        m_capacity = capacity;
        while (m_bytes > m_capacity && !m_order.empty())
            erase(m_order.back().key);
    }

private:
    struct Node {
        K key;
        V value;
        std::size_t bytes;
    };
    std::list<Node> m_order; // most recently used first
    std::map<K, typename std::list<Node>::iterator> m_index;
    std::size_t m_bytes = 0;
    std::size_t m_capacity;
};

} // namespace ui
