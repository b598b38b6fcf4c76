// Matching palette entries against a query, the session cap, and keeping the highlight.

#include <app/palette/state.hpp>

#include <gtest/gtest.h>

namespace {

using palette::Entry;
using palette::Score;

Entry entry(std::string id, std::string title)
{
    return Entry { std::move(id), std::move(title), std::nullopt, {} };
}

std::vector<std::string> ids(std::vector<Entry> const& entries)
{
    std::vector<std::string> out;
    for (auto const& e : entries)
        out.push_back(e.id);
    return out;
}

TEST(PaletteScore, SubstringFirstThenSubsequenceByItsSpan)
{
    struct Case {
        std::string_view title, query;
        std::optional<Score> score;
    };
    Case const cases[] = {
        { "New session", "new", Score { 0, 0 } }, { "New session", "ses", Score { 0, 4 } },
        { "New session", "sion", Score { 0, 7 } }, { "New session", "nss", Score { 1, 6 } },
        { "New session", "NEW", Score { 0, 0 } }, { "New session", "  ", Score { 0, 0 } },
        { "New session", "", Score { 0, 0 } }, { "New session", "new session", Score { 0, 0 } },
        { "New session", "xyz", std::nullopt },
        { "Open settings", " S E T ", Score { 1, 2 } }, // blanks inside count only for the substring
        { "Open settings", " SET ", Score { 0, 5 } }, { "Git: Push", "gtp", Score { 1, 5 } },
        { "Open folder\u2026", "o f", Score { 1, 5 } },
        { "s\u00e9s s\u00e9s", "\u00c9S", Score { 0, 1 } }, // characters, not bytes; the first occurrence
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + std::string(c.query));
        EXPECT_EQ(palette::score(c.title, c.query), c.score);
    }
}

TEST(PaletteFilter, OrdersByScoreKeepingCatalogueOrderAndCapsSessions)
{
    std::vector<Entry> entries { entry("open_settings", "Open settings"), entry("a", "Sxex tx"),
        entry("b", "Sxet"), entry("c", "Reset") };
    // "set": substring in "Reset" (2) and "Open settings" (5); subsequences "Sxet" (span 3), "Sxex tx" (span
    // 5).
    EXPECT_EQ(
        ids(palette::filter(entries, "set")), (std::vector<std::string> { "c", "open_settings", "b", "a" }));

    std::vector<Entry> many { entry("new_session", "New session") };
    for (int i = 0; i < 12; ++i)
        many.push_back(entry("session:s" + std::to_string(i), "Go to session: " + std::to_string(i)));
    many.push_back(entry("open_settings", "Open settings"));
    auto kept = ids(palette::filter(many, "go to"));
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_EQ(kept.front(), "session:s0");
    EXPECT_EQ(kept.back(), "session:s7");
    auto all = ids(palette::filter(many, ""));
    EXPECT_EQ(all.size(), 10u); // every action, eight sessions
    EXPECT_EQ(all.back(), "open_settings");
}

TEST(PaletteState, TypingResetsTheHighlightAndAStateChangeKeepsIt)
{
    palette::PaletteState p;
    std::vector<Entry> entries { entry("x", "Alpha"), entry("y", "Beta"), entry("z", "Gamma") };
    p.open_with(entries);
    EXPECT_TRUE(p.open);
    EXPECT_EQ(p.items.size(), 3u);
    p.selected = 2;
    // The same query: the highlight follows its entry to its new place.
    std::vector<Entry> moved { entry("z", "Gamma"), entry("x", "Alpha"), entry("y", "Beta") };
    p.refresh(moved, "");
    EXPECT_EQ(p.selected, 0u);
    p.selected = 1;
    p.refresh(moved, "");
    EXPECT_EQ(p.items[p.selected].id, "x");
    // Gone: back to the first.
    p.refresh({ entry("z", "Gamma"), entry("y", "Beta") }, "");
    EXPECT_EQ(p.selected, 0u);
    // An edited query: the first entry, even though the highlighted one is still listed.
    p.selected = 1;
    p.refresh(entries, "a");
    EXPECT_EQ(p.query, "a");
    EXPECT_EQ(p.selected, 0u);
    // Nothing listed: 0.
    p.refresh(entries, "qqq");
    EXPECT_TRUE(p.items.empty());
    EXPECT_EQ(p.selected, 0u);
}

}
