// The history's local search: snippets cut around the query, and the sessions in memory that
// match, most recent first.

#include <app/history/state.hpp>
#include <app/model/text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

model::SessionRow row(std::string id, std::string title, std::string directory, double updated)
{
    model::SessionRow r;
    r.id = std::move(id);
    r.title = std::move(title);
    r.directory = std::move(directory);
    r.updated = updated;
    return r;
}

TEST(HistorySearch, FindsSnippetsAndLocalMatches)
{
    // The needle starts at character 105 of 217, far enough from both ends for the snippet to be
    // cut on each side.
    std::string long_text = std::string(100, 'x') + " the needle here " + std::string(100, 'y');
    auto snippet = history::snippet_in(long_text, "needle");
    ASSERT_TRUE(snippet);
    EXPECT_TRUE(snippet->starts_with("…"));
    EXPECT_TRUE(snippet->ends_with("…"));
    // The window's 80 characters and two ellipses.
    EXPECT_EQ(model::character_count(*snippet), 82u);
    // find counts bytes, so the ellipsis counts with its full size, while the 24 characters before
    // the needle are one byte each.
    EXPECT_EQ(snippet->find("needle"), std::string("…").size() + (80 - 6) / 3);
    EXPECT_EQ(history::snippet_in("needle  at\tstart", "NEEDLE"), "needle at start");
    EXPECT_FALSE(history::snippet_in("text", "   "));
    // Whole-string case mapping may lengthen such words or depend on a letter's place, yet each
    // must find itself.
    for (auto const* query : { "İstanbul", "ΣΑΣ", "straße" })
        EXPECT_TRUE(history::snippet_in(query, query)) << query;

    auto child = row("k", "child", "/p", 9);
    child.parent_id = "a";
    std::vector<model::SessionRow> const rows { row("a", "A", "/p/sub/x", 3), row("b", "  ", "/home/x", 2),
        child };
    history::Texts texts { { "b", { "nothing", "a loaded reply about parsers" } } };
    auto all = history::local_matches(rows, texts, "  ");
    ASSERT_EQ(all.size(), 3u);
    // The child was updated last, at 9, and so leads.
    EXPECT_EQ(all[0].session_id, "k");
    auto found = history::local_matches(rows, texts, "PARSER");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].snippet, "a loaded reply about parsers");
    // Both "A" and the loaded reply match; row a is newer, 3 against 2.
    EXPECT_EQ(history::local_matches(rows, texts, "a")[0].snippet, "A");
}

}
