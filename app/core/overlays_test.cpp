/*
 * Checks the table of overlays and the store that tracks what is open. The first test walks ROWS
 * for rules that a new row could break, such as a repeated place or a missing context. Each store
 * test starts from a fresh Open and follows one sequence of calls, so the order of the lines
 * inside a test is part of what it checks.
 */
#include <app/core/overlays.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

namespace {

using overlays::Row;

TEST(OverlayTable, EachPlaceIsTakenOnceAndTheListedHaveNames)
{
    // The pointers to members pick one rank column at a time, and places starts empty for each, so
    // the same number may stand in both columns. A rank of 0 means no place and is skipped.
    for (auto rank : { &Row::listed, &Row::stacked }) {
        std::set<int> places;
        for (auto const& row : overlays::ROWS)
            if (row.*rank > 0) {
                EXPECT_TRUE(places.insert(row.*rank).second) << row.name;
            }
    }
    std::set<std::string_view> names;
    for (auto const& row : overlays::ROWS) {
        // Both sides are truth values, so the rule holds both ways: a listed row without a name
        // fails, and so does a named row that is not listed.
        EXPECT_EQ(row.listed > 0, !row.name.empty()) << static_cast<int>(row.which);
        if (!row.name.empty()) {
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
        }
        // Escape and Tab are bound in the overlay's context, so it needs one.
        if (row.escape || row.tab != OverlayTab::none) {
            EXPECT_FALSE(row.context.empty()) << row.name;
        }
    }
    auto listed = overlays::ordered<&Row::listed>();
    EXPECT_EQ(listed.front(), Overlay::palette);
    EXPECT_EQ(listed.back(), Overlay::memory);
}

TEST(OverlayStore, OpeningAndClosingAskForTheFocusOnce)
{
    overlays::Open open;
    EXPECT_EQ(open.take_request(Overlay::shortcuts), FocusRequest::none);

    open.open(Overlay::updates);
    open.open(Overlay::shortcuts);
    open.open(Overlay::updates); // already open: it keeps its place
    EXPECT_EQ(std::vector(open.stack().begin(), open.stack().end()),
        (std::vector { Overlay::updates, Overlay::shortcuts }));
    // Taking the request clears it, so the same call on the next line gets none.
    EXPECT_EQ(open.take_request(Overlay::shortcuts), FocusRequest::open);
    EXPECT_EQ(open.take_request(Overlay::shortcuts), FocusRequest::none);

    EXPECT_TRUE(open.close(Overlay::shortcuts));
    EXPECT_FALSE(open.is_open(Overlay::shortcuts));
    EXPECT_EQ(open.take_request(Overlay::shortcuts), FocusRequest::close);
    // A second close finds nothing open: it returns false and leaves no request behind.
    EXPECT_FALSE(open.close(Overlay::shortcuts));
    EXPECT_EQ(open.take_request(Overlay::shortcuts), FocusRequest::none);

    // Another dialog taking its place drops it without a focus step; a screen shows one without.
    EXPECT_TRUE(open.drop(Overlay::updates));
    EXPECT_EQ(open.take_request(Overlay::updates), FocusRequest::none);
    open.show(Overlay::mcp);
    EXPECT_TRUE(open.is_open(Overlay::mcp));
    EXPECT_EQ(open.take_request(Overlay::mcp), FocusRequest::none);
}

TEST(OverlayStore, EachOverlayIsNumberedInTheOrderItWasFirstSeenOpen)
{
    overlays::Open open;
    // Turn 0 stands for an overlay that is not open.
    EXPECT_EQ(open.opened_turn(Overlay::mcp), 0u);
    open.note_open(Overlay::mcp, true);
    open.note_open(Overlay::history, true);
    open.note_open(Overlay::mcp, true); // still open: it keeps its turn
    EXPECT_LT(open.opened_turn(Overlay::mcp), open.opened_turn(Overlay::history));
    open.note_open(Overlay::mcp, false);
    EXPECT_EQ(open.opened_turn(Overlay::mcp), 0u);
    open.note_open(Overlay::mcp, true); // opened again: after history now
    EXPECT_GT(open.opened_turn(Overlay::mcp), open.opened_turn(Overlay::history));
}

TEST(OverlayStore, OnePopoverAtATime)
{
    overlays::Open open;
    // With no popover open there is nothing to close, which reads as false.
    EXPECT_FALSE(open.close_popover());
    open.open_popover(Popover::usage);
    open.open_popover(Popover::chapters);
    EXPECT_EQ(open.popover(), Popover::chapters);
    // Closing another leaves the open one; its own button closes it.
    EXPECT_FALSE(open.close_popover(Popover::usage));
    EXPECT_TRUE(open.popover_is(Popover::chapters));
    // Toggling a different popover replaces the open one; toggling the same one again closes it.
    open.toggle_popover(Popover::mode_menu);
    EXPECT_EQ(open.popover(), Popover::mode_menu);
    open.toggle_popover(Popover::mode_menu);
    EXPECT_EQ(open.popover(), Popover::none);
    open.open_popover(Popover::usage);
    EXPECT_TRUE(open.close_popover());
    EXPECT_EQ(open.popover(), Popover::none);
}

}
