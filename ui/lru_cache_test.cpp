#include <ui/lru_cache.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using ui::LruCache;

TEST(LruCache, EntriesUsedLongestAgoGoOnceTheBytesAreOver)
{
    LruCache<std::string, int> cache(25);
    cache.insert("a", 1, 10);
    cache.insert("b", 2, 10);
    ASSERT_NE(cache.find("a"), nullptr); // a is now more recent than b
    cache.insert("c", 3, 10);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(*cache.find("a"), 1);
    EXPECT_EQ(*cache.find("c"), 3);
    EXPECT_EQ(cache.bytes(), 20u);

    // A new value under a key held already replaces it and its bytes.
    cache.insert("a", 4, 5);
    EXPECT_EQ(*cache.find("a"), 4);
    EXPECT_EQ(cache.bytes(), 15u);

    // An entry over the whole bound stays alone, so its caller can use it.
    cache.insert("big", 5, 100);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(*cache.find("big"), 5);

    // A lower bound lets go at once; erase_if takes what it is told.
    cache.set_capacity(1000);
    cache.insert("x", 6, 1);
    cache.insert("y", 7, 1);
    cache.erase_if([](std::string const& k, int) { return k == "x"; });
    EXPECT_EQ(cache.find("x"), nullptr);
    EXPECT_EQ(cache.bytes(), 101u);
    cache.set_capacity(50);
    EXPECT_EQ(cache.find("big"), nullptr);
    EXPECT_EQ(*cache.find("y"), 7);
    EXPECT_EQ(cache.bytes(), 1u);
}

} // namespace
