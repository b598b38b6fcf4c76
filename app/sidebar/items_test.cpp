// The session list's rules: the items and keys of the sections, how the list follows them, a
// row's status and menu, the footer's initials and the search card's place.

#include <app/model/testing.hpp>
#include <app/sidebar/items.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

qvx_api::Session session(std::string id, std::string directory, double updated = 1)
{
    qvx_api::Session s;
    s.id = std::move(id);
    // Reads s.id because the parameter has already been moved from.
    s.title = "t " + s.id;
    s.directory = std::move(directory);
    s.time.created = 1;
    s.time.updated = updated;
    return s;
}

}

TEST(Sidebar, ItemsFollowSectionsAndCollapsedOnesShowTheirHeaderOnly)
{
    model::ViewModel vm;
    model::Testing::projects(vm) = { { "/a" }, { "/b" } };
    model::Testing::active_project(vm) = "/a";
    vm.set_sessions({ session("s1", "/a", 3), session("s2", "/a", 2), session("s3", "/b", 1) });
    auto items = sidebar::items_of(vm, {});
    // Each header stands directly before its sessions, and the prefixes tell the two kinds apart.
    std::vector<std::string> expected { "h:folder:/a", "s:s1", "s:s2", "h:folder:/b", "s:s3" };
    EXPECT_EQ(items.keys, expected);
    auto const& header = std::get<SidebarItem::Header>(items.items[0].value);
    EXPECT_EQ(header.folder, "/a");
    EXPECT_EQ(header.title, "a");

    // The set holds section ids such as "folder:/a", not the list's keys, which have "h:" in
    // front.
    auto shut = sidebar::items_of(vm, { "folder:/a" });
    EXPECT_EQ(shut.keys, (std::vector<std::string> { "h:folder:/a", "h:folder:/b", "s:s3" }));
    EXPECT_TRUE(std::get<SidebarItem::Header>(shut.items[0].value).collapsed);

    ui::ListState list(items.keys.size());
    // Scrolls to the last of the five items, so the list has to cope with the loss of the position
    // it was showing when follow cuts it to three.
    list.scroll_to({ 4, 0 });
    sidebar::follow(list, items.keys, shut.keys);
    EXPECT_EQ(list.item_count(), 3u);
    sidebar::follow(list, shut.keys, {});
    EXPECT_EQ(list.item_count(), 0u);
}

// A frame keeps the last frame's items only while everything they are built from is the same:
// each change of those is seen.
TEST(Sidebar, ItemsAreKeptOnlyWhileWhatTheyComeFromIsTheSame)
{
    using Collapsed = std::set<std::string, std::less<>>;
    // Builds a fresh model for each case, so that one change can't hide behind another.
    auto base = [] {
        model::ViewModel vm;
        model::Testing::projects(vm) = { { "/a" }, { "/b" } };
        vm.set_sessions({ session("s1", "/a", 3), session("s2", "/a", 2), session("s3", "/b", 1) });
        return vm;
    };
    struct Case {
        char const* what;
        std::function<void(model::ViewModel&, Collapsed&)> change;
    };
    // Some changes go through the model's own methods, others edit its rows directly through
    // model::Testing; same has to notice both kinds.
    std::vector<Case> const cases {
        { "a session pinned", [](auto& vm, auto&) { vm.pin_session("s2", true); } },
        { "a session moved to a group", [](auto& vm, auto&) { vm.move_to_group("s3", "Later"); } },
        { "a session renamed (a search reads titles)",
            [](auto& vm, auto&) { model::Testing::sessions(vm)[0].title = "other"; } },
        { "a search", [](auto& vm, auto&) { vm.set_sidebar_search("s2"); } },
        { "a folder added", [](auto& vm, auto&) { model::Testing::projects(vm).push_back({ "/c" }); } },
        { "a section collapsed", [](auto&, auto& shut) { shut.insert("folder:/a"); } },
        { "the rows reordered",
            [](auto& vm, auto&) {
                // The same sessions in another order still call for new items, because an item
                // stores a row's position: kept as they were, the first two would show each
                // other's session.
                std::swap(model::Testing::sessions(vm)[0], model::Testing::sessions(vm)[1]);
            } },
        { "a session gone", [](auto& vm, auto&) { model::Testing::sessions(vm).pop_back(); } },
        { "a session moved to another folder",
            [](auto& vm, auto&) { model::Testing::sessions(vm)[2].directory = "/a"; } },
        { "a session made a child",
            [](auto& vm, auto&) { model::Testing::sessions(vm)[1].parent_id = "s1"; } },
    };
    for (auto const& c : cases) {
        auto vm = base();
        Collapsed shut;
        sidebar::ItemInputs inputs;
        EXPECT_FALSE(inputs.same(vm, shut)) << "nothing kept yet";
        inputs.keep(vm, shut);
        EXPECT_TRUE(inputs.same(vm, shut));
        c.change(vm, shut);
        EXPECT_FALSE(inputs.same(vm, shut)) << c.what;
        // Keeping the changed state must make it match again, which shows that keep replaces every
        // input and not just those of the first call.
        inputs.keep(vm, shut);
        EXPECT_TRUE(inputs.same(vm, shut)) << c.what;
    }
    // What the rows show besides their place is not an input: a session that stops running keeps
    // the items.
    auto vm = base();
    // Set before keep, since an edit of the rows made this way counts as a change. It also gives
    // mark_stopped something to stop.
    model::Testing::sessions(vm)[0].running = true;
    sidebar::ItemInputs inputs;
    inputs.keep(vm, {});
    vm.mark_stopped(vm.sessions()[0].id);
    EXPECT_FALSE(vm.sessions()[0].running);
    EXPECT_TRUE(inputs.same(vm, {}));
}

TEST(Sidebar, RowStatusMenuAndFooter)
{
    model::ViewModel vm;
    model::Testing::projects(vm) = { { "/a" } };
    vm.set_sessions({ session("s1", "/a"), session("s2", "/a") });
    model::Testing::groups(vm) = { { "Backend", { "s1" } }, { "Docs", {} } };
    auto const& row = *vm.row("s1");
    // Flattens a menu into short strings, with "|" for a separator, so that order, keys and labels
    // are compared in one go.
    auto keys = [](std::vector<sidebar::MenuEntry> const& entries) {
        std::vector<std::string> out;
        for (auto const& e : entries)
            out.push_back(e.separator ? "|" : e.key + "=" + e.label);
        return out;
    };
    // No session is active, so there is no split entry. The row belongs to Backend, so only Docs
    // is offered as a target, along with leaving Backend.
    EXPECT_EQ(keys(sidebar::menu_of(vm, row)),
        (std::vector<std::string> { "rename=Rename", "pin=Pin", "|", "move-Docs=Move to Docs",
            "ungroup=Remove from Backend", "new-group=New group…", "|", "delete=Delete" }));
    // With another session active the split entry appears, and with no groups both the move and
    // the ungroup entries go.
    model::Testing::active_session_id(vm) = "s2";
    model::Testing::groups(vm).clear();
    EXPECT_EQ(keys(sidebar::menu_of(vm, row)),
        (std::vector<std::string> { "rename=Rename", "pin=Pin", "split=Open in split view", "|",
            "new-group=New group…", "|", "delete=Delete" }));
    // Index 2, after rename and pin, is where the split entry would stand.
    EXPECT_EQ(keys(sidebar::menu_of(vm, *vm.row("s2")))[2], "|") << "the active session has no split entry";

    // Works on a copy, so the model's row stays as it was.
    auto running = row;
    running.running = true;
    EXPECT_EQ(sidebar::status_of(vm, running, 5), "working");
    // Has to be cleared first, as "working" would win over the time. The times are in
    // milliseconds: 600000 after 0 is ten minutes.
    running.running = false;
    running.updated = 0;
    EXPECT_EQ(sidebar::status_of(vm, running, 10 * 60000.0), "10m ago");

    // The third word is ignored and the small m is raised.
    EXPECT_EQ(sidebar::initials("Ana maria Lopez"), "AM");
    EXPECT_EQ(sidebar::initials(""), "U");
    // One character can become two when upper-cased, so the result may be longer than two letters.
    EXPECT_EQ(sidebar::initials("ßen"), "SS");
    EXPECT_EQ(sidebar::branch_label("velquin/fix-1"), "fix-1");
    EXPECT_EQ(sidebar::branch_label("velquin/"), "velquin/");

    // 300 less 80 is 220, raised to the minimum of 320; the left would be -10 and is held at 0.
    auto narrow = sidebar::card_place(300, 820);
    EXPECT_EQ(narrow.width, 320);
    EXPECT_EQ(narrow.left, 0);
    // 1920 is cut to 640, which leaves (2000 - 640) / 2 = 680 on the left. The top would be 18 and
    // is raised to 40.
    auto wide = sidebar::card_place(2000, 100);
    EXPECT_EQ(wide.width, 640);
    EXPECT_EQ(wide.left, 680);
    EXPECT_EQ(wide.top, 40);
}
