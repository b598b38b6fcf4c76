// The rules the panes draw by: token counts and the ring, the rail's numbers and texts, the
// lightbox's zoom, the sidebar's items and rows.

#include <app/lightbox/lightbox.hpp>
#include <app/panes/context_ring.hpp>
#include <app/panes/rail_numbers.hpp>
#include <app/panes/sidebar_items.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks plain functions against fixed numbers and texts, with no window or engine involved. The
// context, rail and lightbox tests pass literals straight in and compare the results. The sidebar
// tests first fill a ViewModel with projects, sessions and groups, then read the item list, menus
// and status texts derived from it. The session helper builds their input: its title is "t " plus
// the id, and the update time is a parameter so that a test can set the order of the rows.
qvx_api::Session session(std::string id, std::string directory, double updated = 1)
{
    qvx_api::Session s;
    s.id = std::move(id);
    s.title = "t " + s.id;
    s.directory = std::move(directory);
    s.time.created = 1;
    s.time.updated = updated;
    return s;
}

}

TEST(ContextRing, TokenCounts)
{
    struct Case {
        std::uint64_t n;
        std::string_view text;
    };
    // The cases sit on the rounding edges. 1049 is 1.049K, which rounds to 1.0 and loses its zero
    // decimal. 999949 still rounds to 999.9K, but 999950 would round to 1000.0K and so moves up to
    // 1M. M is the largest unit, so ten billion stays 10000M.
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
    // A full circle has 64 steps, so a half takes 32. The fraction 0.005 would give 0.32 of a step
    // and is raised to one, so that slight use still shows; only zero draws nothing here.
    EXPECT_EQ(context_ring::arc_steps(0), 0u);
    EXPECT_EQ(context_ring::arc_steps(0.005f), 1u);
    EXPECT_EQ(context_ring::arc_steps(0.5f), 32u);
    EXPECT_EQ(context_ring::arc_steps(1), 64u);
    // The centre is (8, 8) and the radius 6, so the arc starts at (8, 2) and half a turn ends at
    // (8, 14), y growing downwards. 32 steps need 33 points because both ends are included.
    auto half = context_ring::arc_points(0.5f, 32, { 8, 8 }, 6);
    ASSERT_EQ(half.size(), 33u);
    EXPECT_NEAR(half.front().x, 8, 1e-4);
    EXPECT_NEAR(half.front().y, 2, 1e-4);
    EXPECT_NEAR(half.back().x, 8, 1e-4);
    EXPECT_NEAR(half.back().y, 14, 1e-4) << "half a turn ends straight below";
    EXPECT_GT(half[1].x, 8) << "clockwise on the screen";
    theme::Colors c = theme::Colors::of(true);
    // The danger colour starts at exactly 80 percent; 79.9 still has the accent.
    EXPECT_EQ(context_ring::usage_color(c, 79.9f), c.accent);
    EXPECT_EQ(context_ring::usage_color(c, 80), c.danger);
}

TEST(RailNumbers, ContextSplit)
{
    rail::AutoCompact pct = rail::AtPercent { 90 };
    // 150000 of 200000 tokens are used. 90 percent puts the threshold at 180000, which leaves a
    // buffer of 20000 above it and 30000 until it is reached. Free is what remains after use and
    // buffer: 200000 - 150000 - 20000 = 30000. The message estimate of 100000 leaves 50000 of the
    // used tokens for the system share.
    auto c = rail::context_of(150000, 200000, &pct, 100000);
    EXPECT_EQ(c.window, 200000u);
    EXPECT_EQ(c.threshold, 180000u);
    EXPECT_EQ(c.buffer, 20000u);
    EXPECT_EQ(c.until, 30000u);
    EXPECT_EQ(c.free, 30000u);
    EXPECT_EQ(c.messages, 100000u);
    EXPECT_EQ(c.system, 50000u);
    EXPECT_FLOAT_EQ(c.percent, 75);
    EXPECT_EQ(rail::auto_line(&pct, c.threshold), "Auto-compact at 180K");

    // A token threshold above the window is cut to the window, so no buffer is left.
    rail::AutoCompact tokens = rail::AtTokens { 300000 };
    auto capped = rail::context_of(150000, 200000, &tokens, 0);
    EXPECT_EQ(capped.threshold, 200000u);
    EXPECT_EQ(capped.buffer, 0u);

    // Use above the stated window widens the window to 210000, which keeps the percentage at 100
    // and free at zero instead of wrapping below it. The capped estimate likewise keeps the system
    // share from going negative.
    auto over = rail::context_of(210000, 200000, nullptr, 500000);
    EXPECT_EQ(over.window, 210000u);
    EXPECT_FLOAT_EQ(over.percent, 100);
    EXPECT_EQ(over.free, 0u);
    EXPECT_EQ(over.messages, 210000u) << "an estimate above U is capped";
    EXPECT_EQ(over.system, 0u);

    // Without a setting there is no buffer to subtract, so an unused window is free in full.
    auto none = rail::context_of(0, 200000, nullptr, 0);
    EXPECT_FLOAT_EQ(none.percent, 0);
    EXPECT_EQ(none.free, 200000u);
    // A missing setting gives the bare label, which keeps "not known" apart from off and on.
    EXPECT_EQ(rail::auto_line(nullptr, std::nullopt), "Auto-compact");
    rail::AutoCompact off = rail::Off {}, on = rail::ServerDefault {};
    EXPECT_EQ(rail::auto_line(&off, std::nullopt), "Auto-compact off");
    EXPECT_EQ(rail::auto_line(&on, std::nullopt), "Auto-compact on");
}

TEST(RailNumbers, MessageEstimateCountsFromTheLastCompaction)
{
    model::Message early;
    early.parts.push_back(model::TextPart { std::string(4000, 'x') });
    model::Message compacted;
    // The compaction part restarts the count at its own message, so the 4000 characters before it
    // drop out while the 400 beside it count.
    compacted.parts.push_back(model::OtherPart { "compaction" });
    compacted.parts.push_back(model::TextPart { std::string(400, 'y') });
    model::Message later;
    model::ToolPart tool;
    tool.input = base::json::Object {};
    tool.output = "12345678";
    tool.pictures.resize(2);
    later.parts.push_back(tool);
    model::FilePart png;
    png.mime = "image/png";
    later.parts.push_back(png);
    // A mime type of "image" without a subtype is not counted as a picture, and the reasoning text
    // below adds nothing either. The three pictures are the tool's two and the PNG.
    model::FilePart bare;
    bare.mime = "image";
    later.parts.push_back(bare);
    later.parts.push_back(model::ReasoningPart { {}, {}, std::string(1000, 'r') });
    // 400 + 2 ("{}") + 8 characters; three pictures.
    EXPECT_EQ(rail::message_estimate({ early, compacted, later }), 3 * 1500 + 410 / 4);
    // Without a compaction everything counts: 4000 characters / 4 = 1000. In the sum above, 410 /
    // 4 is integer division and gives 102.
    EXPECT_EQ(rail::message_estimate({ early }), 1000u);
}

TEST(RailNumbers, RowTexts)
{
    // The flag says whether the servers have been loaded; until then an ellipsis stands in for
    // "None".
    EXPECT_EQ(rail::connectors({}, false).text, "…");
    std::vector<mcp::McpServer> three { { "a", "connected", {} }, { "b", "disabled", {} },
        { "c", "failed", {} } };
    // One failed server outranks the connected one in the text, and the disabled one is not
    // counted as needing a reconnect.
    auto broken = rail::connectors(three, true);
    EXPECT_EQ(broken.text, "1 to reconnect");
    EXPECT_TRUE(broken.strong);
    EXPECT_EQ(rail::connectors({ { "b", "disabled", {} } }, true).text, "None");
    EXPECT_EQ(rail::connectors({ { "a", "connected", {} } }, true).text, "1 connected");

    rail::RailInfo info;
    // A null info means nothing is loaded yet, which reads differently from a loaded memory with a
    // count of zero.
    EXPECT_EQ(rail::memory_value(nullptr), "…");
    info.memory = rail::Builtin { {}, 0, 0 };
    EXPECT_EQ(rail::memory_value(&info), "0 memories");
    info.memory = rail::Builtin { {}, 1, 0 };
    EXPECT_EQ(rail::memory_value(&info), "1 memory");
    info.memory = rail::Status { "disabled", "" };
    EXPECT_EQ(rail::memory_value(&info), "Unavailable");
    info.memory = rail::Status { "external", "" };
    EXPECT_EQ(rail::memory_value(&info), "External");
    EXPECT_EQ(rail::memory_status_line(std::nullopt), "Reading memory…");
    info.memory = rail::Builtin { {}, 3, 7 };
    EXPECT_EQ(rail::memory_status_line(info), "Built-in memory is on · 3 current memories, 7 records");

    EXPECT_EQ(rail::file_name("/srv/app"), "app");
    // The root has no last component, so its name stays "/", and its parent text further down is
    // empty.
    EXPECT_EQ(rail::file_name("/"), "/");
    EXPECT_EQ(rail::parent_text("/home/ana/app", "/home/ana"), "~");
    // A trailing slash on the home folder makes no difference to the shortening.
    EXPECT_EQ(rail::parent_text("/home/ana/src/app", "/home/ana/"), "~/src");
    EXPECT_EQ(rail::parent_text("/srv/app", "/home/ana"), "/srv");
    EXPECT_EQ(rail::parent_text("/", "/home/ana"), "");
    // A folder whose name only begins with HOME's text keeps its own path.
    EXPECT_EQ(rail::parent_text("/home/anagram/app", "/home/ana"), "/home/anagram");
    // The folder may stand at any depth, but its leading dot is required.
    EXPECT_TRUE(rail::engine_path(".velquin/notes.md"));
    EXPECT_TRUE(rail::engine_path("sub/.velquin/x"));
    EXPECT_FALSE(rail::engine_path("velquin/x"));
}

TEST(Lightbox, ZoomStepsAndFit)
{
    // Zoom 0 means fit, and 1 and 2 are true scales. Stepping stops at both ends, while cycling
    // wraps from 2 back to 0.
    EXPECT_EQ(lightbox::zoom_in(0), 1);
    EXPECT_EQ(lightbox::zoom_in(1), 2);
    EXPECT_EQ(lightbox::zoom_in(2), 2);
    EXPECT_EQ(lightbox::zoom_out(2), 1);
    EXPECT_EQ(lightbox::zoom_out(1), 0);
    EXPECT_EQ(lightbox::zoom_out(0), 0);
    EXPECT_EQ(lightbox::cycle(0), 1);
    EXPECT_EQ(lightbox::cycle(1), 2);
    EXPECT_EQ(lightbox::cycle(2), 0);
    // The margins take 96 from the width and 128 from the height, leaving 1184 x 692. The height
    // is the tighter limit: 692 / 3000 is about 0.2307, so the picture is drawn about 923 wide.
    float s = lightbox::scale_of(0, 4000, 3000, 1280, 820);
    EXPECT_NEAR(s, std::min(1184.0f / 4000, 692.0f / 3000), 1e-6);
    EXPECT_NEAR(4000 * s, 923, 1);
    // Fitting only shrinks: a picture smaller than the box stays at scale 1.
    EXPECT_EQ(lightbox::scale_of(0, 100, 50, 1280, 820), 1);
    // The margins would leave 54 x 22 here, so each side of the box is held at 80 and the scale is
    // 80 / 800.
    EXPECT_EQ(lightbox::scale_of(0, 800, 800, 150, 150), 0.1f) << "an 80 x 80 box";
    EXPECT_EQ(lightbox::scale_of(2, 100, 50, 1280, 820), 2);
    EXPECT_EQ(lightbox::zoom_label(0), "Fit");
    EXPECT_EQ(lightbox::zoom_label(2), "200%");
}

TEST(Sidebar, ItemsFollowSectionsAndCollapsedOnesShowTheirHeaderOnly)
{
    model::ViewModel vm;
    vm.projects = { { "/a" }, { "/b" } };
    vm.active_project = "/a";
    vm.set_sessions({ session("s1", "/a", 3), session("s2", "/a", 2), session("s3", "/b", 1) });
    auto items = sidebar::items_of(vm, {});
    std::vector<std::string> expected { "h:folder:/a", "s:s1", "s:s2", "h:folder:/b", "s:s3" };
    EXPECT_EQ(items.keys, expected);
    auto const& header = std::get<SidebarItem::Header>(items.items[0].value);
    EXPECT_EQ(header.folder, "/a");
    EXPECT_EQ(header.title, "a");

    // The collapsed set holds section keys without the "h:" that marks a header among the item
    // keys.
    auto shut = sidebar::items_of(vm, { "folder:/a" });
    EXPECT_EQ(shut.keys, (std::vector<std::string> { "h:folder:/a", "h:folder:/b", "s:s3" }));
    EXPECT_TRUE(std::get<SidebarItem::Header>(shut.items[0].value).collapsed);

    // The list is scrolled to 4, which no longer exists once three rows remain, and then it is
    // emptied altogether; the count must follow both changes.
    ui::ListState list(items.keys.size());
    list.scroll_to({ 4, 0 });
    sidebar::follow(list, items.keys, shut.keys);
    EXPECT_EQ(list.item_count(), 3u);
    sidebar::follow(list, shut.keys, {});
    EXPECT_EQ(list.item_count(), 0u);
}

TEST(Sidebar, RowStatusMenuAndFooter)
{
    model::ViewModel vm;
    vm.projects = { { "/a" } };
    vm.set_sessions({ session("s1", "/a"), session("s2", "/a") });
    vm.groups = { { "Backend", { "s1" } }, { "Docs", {} } };
    auto const& row = *vm.row("s1");
    auto keys = [](std::vector<sidebar::MenuEntry> const& entries) {
        std::vector<std::string> out;
        for (auto const& e : entries)
            out.push_back(e.separator ? "|" : e.key + "=" + e.label);
        return out;
    };
    // The session is in Backend, so the menu offers a move to Docs alone, plus the way out of its
    // own group. No session is active yet, and there is no split entry.
    EXPECT_EQ(keys(sidebar::menu_of(vm, row)),
        (std::vector<std::string> { "rename=Rename", "pin=Pin", "|", "move-Docs=Move to Docs",
            "ungroup=Remove from Backend", "new-group=New group…", "|", "delete=Delete" }));
    vm.active_session_id = "s2";
    vm.groups.clear();
    EXPECT_EQ(keys(sidebar::menu_of(vm, row)),
        (std::vector<std::string> { "rename=Rename", "pin=Pin", "split=Open in split view", "|",
            "new-group=New group…", "|", "delete=Delete" }));
    EXPECT_EQ(keys(sidebar::menu_of(vm, *vm.row("s2")))[2], "|") << "the active session has no split entry";

    // A copy is changed, because row refers to the model's own data.
    auto running = row;
    running.running = true;
    EXPECT_EQ(sidebar::status_of(vm, running, 5), "working");
    running.running = false;
    running.updated = 0;
    // Times are in milliseconds: 600000 after an update at 0 is ten minutes. While the session
    // runs, the age is not shown.
    EXPECT_EQ(sidebar::status_of(vm, running, 10 * 60000.0), "10m ago");

    // Only the first two words count, and an empty name falls back to "U". Upper-casing may
    // lengthen a letter, as ß becomes SS.
    EXPECT_EQ(sidebar::initials("Ana maria Lopez"), "AM");
    EXPECT_EQ(sidebar::initials(""), "U");
    EXPECT_EQ(sidebar::initials("ßen"), "SS");
    EXPECT_EQ(sidebar::branch_label("velquin/fix-1"), "fix-1");
    // The prefix stays when nothing would be left after it.
    EXPECT_EQ(sidebar::branch_label("velquin/"), "velquin/");

    // The width is held between 320 and 640. Centring 320 in 300 would give a left edge of -10,
    // which is raised to 0; in 2000 it is (2000 - 640) / 2 = 680.
    auto narrow = sidebar::card_place(300, 820);
    EXPECT_EQ(narrow.width, 320);
    EXPECT_EQ(narrow.left, 0);
    auto wide = sidebar::card_place(2000, 100);
    EXPECT_EQ(wide.width, 640);
    EXPECT_EQ(wide.left, 680);
    EXPECT_EQ(wide.top, 40);
}
