// The rail's rules: token counts and the ring, the context split, the row texts, and the readers
// of the engine's configuration and memory overview.

#include <app/rail/context_ring.hpp>
#include <app/rail/numbers.hpp>
#include <app/rail/rail.hpp>

#include <tests/support/json.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using test_support::json;

}

// The rounding edges matter most: 1049 rounds to 1.0K and loses its ".0", while 999950 would round
// to 1000.0K and so moves up to 1M. No unit follows M, hence 10000M for ten thousand million.
TEST(ContextRing, TokenCounts)
{
    struct Case {
        std::uint64_t n;
        std::string_view text;
    };
    constexpr Case cases[] = {
        { 0, "0" },
        { 999, "999" },
        { 1000, "1K" },
        { 1049, "1K" },
        { 1500, "1.5K" },
        { 200000, "200K" },
        { 999949, "999.9K" },
        { 999950, "1M" },
        { 1000000, "1M" },
        { 1200000, "1.2M" },
        { 10000000000, "10000M" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(context_ring::format_tokens(c.n), c.text) << c.n;
}

TEST(ContextRing, ArcRunsClockwiseFromTheTop)
{
    EXPECT_EQ(context_ring::arc_steps(0), 0u);
    // 0.005 of 64 segments is 0.32 of one, yet a segment is drawn, so slight usage does not look
    // like none.
    EXPECT_EQ(context_ring::arc_steps(0.005f), 1u);
    EXPECT_EQ(context_ring::arc_steps(0.5f), 32u);
    EXPECT_EQ(context_ring::arc_steps(1), 64u);
    // With centre (8, 8) and radius 6, the top of the circle is y = 2 and the bottom y = 14, as y
    // grows downwards. The points come from float arithmetic, so they are compared within a
    // tolerance.
    auto half = context_ring::arc_points(0.5f, 32, { 8, 8 }, 6);
    ASSERT_EQ(half.size(), 33u);
    EXPECT_NEAR(half.front().x, 8, 1e-4);
    EXPECT_NEAR(half.front().y, 2, 1e-4);
    EXPECT_NEAR(half.back().x, 8, 1e-4);
    EXPECT_NEAR(half.back().y, 14, 1e-4) << "half a turn ends straight below";
    EXPECT_GT(half[1].x, 8) << "clockwise on the screen";
    theme::Colors c = theme::Colors::of(true);
    // Pins the boundary: 80 itself already takes the danger colour.
    EXPECT_EQ(context_ring::usage_color(c, 79.9f), c.accent);
    EXPECT_EQ(context_ring::usage_color(c, 80), c.danger);
}

// Covers four situations in turn: a percentage threshold, a token threshold above the window,
// usage beyond the limit, and an unused window with no setting.
TEST(RailNumbers, ContextSplit)
{
    rail::AutoCompact pct = rail::AtPercent { 90 };
    auto c = rail::context_of(150000, 200000, &pct, 100000);
    EXPECT_EQ(c.window, 200000u);
    // 90 % of 200000 is 180000. Everything below follows from it: 20000 above the threshold, 30000
    // up to it, and 200000 - 20000 - 150000 = 30000 free.
    EXPECT_EQ(c.threshold, 180000u);
    EXPECT_EQ(c.buffer, 20000u);
    EXPECT_EQ(c.until, 30000u);
    EXPECT_EQ(c.free, 30000u);
    EXPECT_EQ(c.messages, 100000u);
    EXPECT_EQ(c.system, 50000u);
    EXPECT_FLOAT_EQ(c.percent, 75);
    EXPECT_EQ(rail::auto_line(&pct, c.threshold), "Auto-compact at 180K");

    rail::AutoCompact tokens = rail::AtTokens { 300000 };
    // A threshold of 300000 does not fit a 200000 window, so it is capped to the window and leaves
    // no buffer above it.
    auto capped = rail::context_of(150000, 200000, &tokens, 0);
    EXPECT_EQ(capped.threshold, 200000u);
    EXPECT_EQ(capped.buffer, 0u);

    // Usage beyond the limit becomes the window itself, which puts the percentage at 100 and free
    // at 0.
    auto over = rail::context_of(210000, 200000, nullptr, 500000);
    EXPECT_EQ(over.window, 210000u);
    EXPECT_FLOAT_EQ(over.percent, 100);
    EXPECT_EQ(over.free, 0u);
    EXPECT_EQ(over.messages, 210000u) << "an estimate above U is capped";
    EXPECT_EQ(over.system, 0u);

    auto none = rail::context_of(0, 200000, nullptr, 0);
    EXPECT_FLOAT_EQ(none.percent, 0);
    EXPECT_EQ(none.free, 200000u);
    EXPECT_EQ(rail::auto_line(nullptr, std::nullopt), "Auto-compact");
    rail::AutoCompact off = rail::Off {}, on = rail::ServerDefault {};
    EXPECT_EQ(rail::auto_line(&off, std::nullopt), "Auto-compact off");
    EXPECT_EQ(rail::auto_line(&on, std::nullopt), "Auto-compact on");
}

// The 4000 characters before the compaction must vanish from the first result, while the text in
// the message carrying the marker still counts.
TEST(RailNumbers, MessageEstimateCountsFromTheLastCompaction)
{
    model::Message early;
    early.parts.push_back(model::TextPart { std::string(4000, 'x') });
    model::Message compacted;
    compacted.parts.push_back(model::OtherPart { "compaction" });
    compacted.parts.push_back(model::TextPart { std::string(400, 'y') });
    model::Message later;
    model::ToolPart tool;
    // An empty object is written out as "{}", which adds two characters.
    tool.input = base::json::Object {};
    tool.output = "12345678";
    tool.pictures.resize(2);
    later.parts.push_back(tool);
    model::FilePart png;
    png.mime = "image/png";
    later.parts.push_back(png);
    model::FilePart bare;
    // Without the slash and a subtype this is not taken for an image, so it adds no picture.
    bare.mime = "image";
    later.parts.push_back(bare);
    // Reasoning is left out of the estimate; counted, it would add 1000 / 4 = 250.
    later.parts.push_back(model::ReasoningPart { {}, {}, std::string(1000, 'r') });
    // 400 + 2 ("{}") + 8 characters; three pictures.
    EXPECT_EQ(rail::message_estimate({ early, compacted, later }), 3 * 1500 + 410 / 4);
    // With no marker the whole transcript counts: 4000 / 4 = 1000.
    EXPECT_EQ(rail::message_estimate({ early }), 1000u);
}

TEST(RailNumbers, RowTexts)
{
    EXPECT_EQ(rail::connectors({}, false).text, "…");
    // One server of each kind: the connected one is hidden by the failed one, and the disabled one
    // is not counted as broken.
    std::vector<mcp::McpServer> three { { "a", "connected", {} }, { "b", "disabled", {} },
        { "c", "failed", {} } };
    auto broken = rail::connectors(three, true);
    EXPECT_EQ(broken.text, "1 to reconnect");
    EXPECT_TRUE(broken.strong);
    EXPECT_EQ(rail::connectors({ { "b", "disabled", {} } }, true).text, "None");
    EXPECT_EQ(rail::connectors({ { "a", "connected", {} } }, true).text, "1 connected");

    rail::RailInfo info;
    EXPECT_EQ(rail::memory_value(nullptr), "…");
    info.memory = rail::Builtin { {}, 0, 0 };
    EXPECT_EQ(rail::memory_value(&info), "0 memories");
    info.memory = rail::Builtin { {}, 1, 0 };
    EXPECT_EQ(rail::memory_value(&info), "1 memory");
    // Only "off" and "external" have wording of their own; any other status reads "Unavailable".
    info.memory = rail::Status { "disabled", "" };
    EXPECT_EQ(rail::memory_value(&info), "Unavailable");
    info.memory = rail::Status { "external", "" };
    EXPECT_EQ(rail::memory_value(&info), "External");
    EXPECT_EQ(rail::memory_status_line(std::nullopt), "Reading memory…");
    info.memory = rail::Builtin { {}, 3, 7 };
    EXPECT_EQ(rail::memory_status_line(info), "Built-in memory is on · 3 current memories, 7 records");

    EXPECT_EQ(rail::file_name("/srv/app"), "app");
    // The root has no last component, so the path itself is returned instead of an empty name.
    EXPECT_EQ(rail::file_name("/"), "/");
    EXPECT_EQ(rail::parent_text("/home/ana/app", "/home/ana"), "~");
    // HOME may be given with a trailing slash; it is trimmed before comparing.
    EXPECT_EQ(rail::parent_text("/home/ana/src/app", "/home/ana/"), "~/src");
    EXPECT_EQ(rail::parent_text("/srv/app", "/home/ana"), "/srv");
    EXPECT_EQ(rail::parent_text("/", "/home/ana"), "");
    // A folder whose name only begins with HOME's text keeps its own path.
    EXPECT_EQ(rail::parent_text("/home/anagram/app", "/home/ana"), "/home/anagram");
    EXPECT_TRUE(rail::engine_path(".velquin/notes.md"));
    EXPECT_TRUE(rail::engine_path("sub/.velquin/x"));
    // The leading dot is part of the match, so an ordinary folder of similar name is not hidden.
    EXPECT_FALSE(rail::engine_path("velquin/x"));
}

TEST(Rail, AutoCompactionSetting)
{
    struct Case {
        std::string_view config;
        rail::AutoCompact expected;
    };
    // The first case shows that enabled=false wins over a usable threshold, the second that a zero
    // token count falls through to the percentage. A percentage of 0 or 150 is out of range, and
    // the text "9" is not read as a number.
    Case const cases[] = {
        { R"({"compaction":{"auto":{"enabled":false,"compactionThreshold":50000}}})", rail::Off {} },
        { R"({"compaction":{"auto":{"compactionThreshold":0,"compactionThresholdPct":85}}})",
            rail::AtPercent { 85 } },
        { R"({"compaction":{"auto":{"compactionThresholdPct":0}}})", rail::ServerDefault {} },
        { R"({"compaction":{"auto":{"compactionThresholdPct":150}}})", rail::ServerDefault {} },
        { R"({"compaction":{"auto":{"compactionThreshold":1234.9}}})", rail::AtTokens { 1234 } },
        { R"({"compaction":{"auto":{"enabled":true,"compactionThreshold":"9"}}})", rail::ServerDefault {} },
        { R"({"compaction":{"auto":3}})", rail::ServerDefault {} },
        { R"({})", rail::ServerDefault {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rail::auto_compact_of(json(c.config)), c.expected) << c.config;
}

TEST(Rail, MemoryOverview)
{
    struct Case {
        std::string_view reply;
        rail::MemoryInfo expected;
    };
    // A negative count reads as 0 and the number among the rules is dropped. A missing status
    // becomes "unknown" but keeps its message, and a reply that is an array has neither.
    Case const cases[] = {
        { R"({"status":"builtin","memories":3})", rail::Builtin { {}, 3, 0 } },
        { R"({"status":"builtin","rules":["a",1,"b"],"records":-2})", rail::Builtin { { "a", "b" }, 0, 0 } },
        { R"({"message":"x"})", rail::Status { "unknown", "x" } },
        { R"({"status":"off","message":"m"})", rail::Status { "off", "m" } },
        { R"([1])", rail::Status { "unknown", "" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rail::memory_of(json(c.reply)), c.expected) << c.reply;
}

TEST(Rail, InstructionFileAndPaths)
{
    test_support::TempDir dir;
    auto folder = dir.path().native();
    EXPECT_EQ(rail::instructions_in(folder), std::nullopt);
    // A directory takes the first name in the priority list, so the search must go on to the next.
    // CONTEXT.md is written before AGENTS.md to show that list order decides, not creation order.
    std::filesystem::create_directory(dir.path() / "velquin.md");
    std::ofstream(dir.path() / "CONTEXT.md") << "c";
    std::ofstream(dir.path() / "AGENTS.md") << "a";
    EXPECT_EQ(rail::instructions_in(folder), "AGENTS.md") << "a folder named velquin.md is skipped";

    // A trailing or doubled slash makes no difference, but a path and its own subfolder must
    // differ, even though one is a prefix of the other.
    EXPECT_TRUE(rail::same_path("/a/b", "/a/b/"));
    EXPECT_TRUE(rail::same_path("/a//b", "/a/b"));
    EXPECT_FALSE(rail::same_path("/a/b", "/a/c"));
    EXPECT_FALSE(rail::same_path("/a/b", "/a/b/c"));
}
