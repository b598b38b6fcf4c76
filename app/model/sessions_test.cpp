/*
 * Checks the view model's session rows and the sidebar made from them, the session ids read from
 * server events, and the path rules for folders. Most row tests start from listed(), which fills a
 * view model with five sessions, and compare the result as short texts made by order_of() and
 * layout_of(). The view models are built anew in each test, and in the sidebar table for each
 * case, so no change carries over. Events are written as JSON text, which lets a test leave out
 * fields and see what is still found.
 */
#include <app/model/folders.hpp>
#include <app/model/sessions.hpp>
#include <app/model/testing.hpp>
#include <app/model/viewmodel.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using model::ViewModel;
using model_test::event;
using model_test::json;
using model_test::session;

// The sidebar as one line: each section's id and its sessions.
std::string layout_of(ViewModel const& vm)
{
    // A section without sessions prints only its id and a colon, so an empty project shows as
    // "folder:/empty:".
    std::string out;
    for (auto const& s : vm.sections()) {
        if (!out.empty())
            out += " | ";
        out += s.id + ":";
        for (auto const& id : s.session_ids)
            out += " " + id;
    }
    return out;
}

std::string order_of(ViewModel const& vm)
{
    // The rows in their stored order, a star after each pinned one: "a* k b c w".
    std::string out;
    for (auto const& r : vm.sessions())
        out += (out.empty() ? "" : " ") + r.id + (r.pinned ? "*" : "");
    return out;
}

ViewModel listed()
{
    // The update times are k 9, b 5, c 3, w 2 and a 1, which gives the row order "k b c w a". "/q"
    // is never opened as a project, yet gets a folder because b is listed there.
    auto vm = ViewModel::from_stored({});
    vm.open_project("/p");
    vm.open_project("/empty");
    // Recorded before the listing, since set_sessions() looks up the worktree while it builds w's
    // row.
    vm.record_worktree("w", { "/p", "/p-trees/w", "velquin/w" });
    // k has a parent, so it has a row but appears in no section.
    auto child = session("k", "child of a", "/p", 9);
    child.parent_id = "a";
    vm.set_sessions({ session("a", "Fix the parser", "/p", 1), session("b", "Write docs", "/q", 5),
        session("c", "fix CI", "/p", 3), session("w", "In a worktree", "/p-trees/w", 2), child });
    return vm;
}

TEST(ViewModelSessions, ArrangesTheSidebar)
{
    struct Case {
        char const* what;
        std::function<void(ViewModel&)> act;
        char const* order;
        char const* sections;
    };
    // Folders go by their newest session shown: "/q" has b at 5 and "/p" has c at 3, so "/q" is
    // first. The child k, at 9, lies in "/p" but does not lift it.
    Case const cases[] = {
        { "sorted by update time, a worktree under its project, empty projects last", [](ViewModel&) {},
            "k b c w a", "folder:/q: b | folder:/p: c w a | folder:/empty:" },
        { "a pin goes first, in its own section",
            [](ViewModel& vm) { EXPECT_TRUE(vm.pin_session("a", true)); }, "a* k b c w",
            "pinned: a | folder:/q: b | folder:/p: c w | folder:/empty:" },
        { "unpinning puts it back by time",
            [](ViewModel& vm) { vm.pin_session("a", true), vm.pin_session("a", false); }, "k b c w a",
            "folder:/q: b | folder:/p: c w a | folder:/empty:" },
        { "a pinned session in a group shows only in the group",
            [](ViewModel& vm) {
                // The pin still moves the row to the front, as the star and place of a show; only
                // the pinned section gives way to the group.
                vm.pin_session("a", true);
                EXPECT_TRUE(vm.move_to_group("a", "work"));
            },
            "a* k b c w", "group:work: a | folder:/q: b | folder:/p: c w | folder:/empty:" },
        { "moving to no group takes it out of every group",
            [](ViewModel& vm) { vm.move_to_group("c", "work"), vm.move_to_group("c", ""); }, "k b c w a",
            "group:work: | folder:/q: b | folder:/p: c w a | folder:/empty:" },
        { "a search trims, ignores case, and hides empty groups and folders",
            [](ViewModel& vm) {
                // The new group is empty, so the search has to hide it. The rows keep their order,
                // because the search narrows only the sections.
                vm.create_group("idle");
                vm.set_sidebar_search("  FIX ");
            },
            "k b c w a", "folder:/p: c a" },
        { "a rename shows at once and is searched",
            [](ViewModel& vm) {
                // No listing follows the rename, so the match on "Fix the docs" has to come from
                // the title set here.
                EXPECT_TRUE(vm.rename_session("b", "Fix the docs"));
                vm.set_sidebar_search("fix");
            },
            "k b c w a", "folder:/q: b | folder:/p: c a" },
        { "a removed session is gone and stays gone",
            [](ViewModel& vm) {
                // The listing still carries c, which must be skipped. It also lacks k, b and w, so
                // "/q" goes with its last session, while "/empty" stays as an opened project.
                vm.remove_session("c");
                vm.set_sessions({ session("a", "Fix the parser", "/p", 1), session("c", "fix CI", "/p", 3) });
            },
            "a", "folder:/p: a | folder:/empty:" },
        { "an inserted session goes by the current time",
            [](ViewModel& vm) { vm.insert_session(session("n", "New", "/empty", 0)); }, "n k b c w a",
            "folder:/empty: n | folder:/q: b | folder:/p: c w a" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto vm = listed();
        c.act(vm);
        EXPECT_EQ(order_of(vm), c.order);
        EXPECT_EQ(layout_of(vm), c.sections);
        // The sidebar's visible ids have to be the sections' ids joined in order, whatever the
        // case did.
        std::vector<std::string> visible;
        for (auto const& s : vm.sections())
            visible.insert(visible.end(), s.session_ids.begin(), s.session_ids.end());
        EXPECT_EQ(vm.sidebar().visible_ids, visible);
    }
}

TEST(ViewModelSessions, KeepsAPendingTitleUntilTheEngineAgrees)
{
    auto vm = listed();
    vm.rename_session("a", "Parser work");
    // The engine still reports the old title, so the new one has to hold.
    vm.set_sessions({ session("a", "Fix the parser", "/p", 1) });
    EXPECT_EQ(vm.row("a")->title, "Parser work");
    // Now both agree, and the pending entry is dropped.
    vm.set_sessions({ session("a", "Parser work", "/p", 1) });
    EXPECT_FALSE(vm.pending_titles().contains("a"));
    vm.rename_session("a", "Again");
    // After a failed rename the next listing decides again, so "Again" must not come back.
    vm.rename_failed("a");
    vm.set_sessions({ session("a", "Parser work", "/p", 1) });
    EXPECT_EQ(vm.row("a")->title, "Parser work");
    // An id without a row is refused by each operation.
    EXPECT_FALSE(vm.pin_session("nope", true));
    EXPECT_FALSE(vm.rename_session("nope", "x"));
    EXPECT_FALSE(vm.move_to_group("nope", "g"));
    // When the first call makes the group, the second one with the same name has to return false.
    EXPECT_FALSE(vm.create_group("work") && vm.create_group("work"));
}

TEST(ViewModelSessions, RemovingTheActiveSessionSwitchesToTheFirstTopLevelRow)
{
    auto vm = listed();
    vm.switch_session("b");
    // Text typed in the session about to be removed: it must neither move to the next session's
    // composer nor stay behind as a draft of b.
    model::Testing::composer(vm).text = "half a prompt";
    auto outcome = vm.remove_session("b");
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(outcome));
    // The rows left are k, c, w and a. k is first but has a parent, so c is chosen.
    EXPECT_EQ(std::get<std::optional<std::string>>(outcome), "c");
    EXPECT_EQ(vm.active_session_id(), "c");
    EXPECT_EQ(vm.composer().text, "");
    EXPECT_FALSE(vm.drafts().contains("b"));
    // c is active by now, so removing a leaves the active session as it is.
    EXPECT_TRUE(std::holds_alternative<model::ActiveUnchanged>(vm.remove_session("a")));

    auto lone = ViewModel::from_stored({});
    lone.set_sessions({ session("x", "X", "/p", 1) });
    lone.switch_session("x");
    // The outcome holds an empty optional, not ActiveUnchanged: the active session was removed and
    // none is left to follow it.
    EXPECT_EQ(std::get<std::optional<std::string>>(lone.remove_session("x")), std::nullopt);
    EXPECT_FALSE(lone.active_session_id());
}

TEST(ViewModelSessions, MergesListsAndReadsSessionIdsOfEvents)
{
    auto merged = model::merge_sessions({ { session("a", "first", "/p", 1), session("b", "", "/p", 1) },
        { session("a", "second", "/q", 1), session("c", "", "/q", 1) } });
    // Four records with three ids; the second a is dropped along with its title.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].title, "first");

    // With both ids in the info, "sessionID" wins. The next check has only "id", which then serves
    // as the session's.
    EXPECT_EQ(
        model::event_session_id(event(R"({"type":"x","properties":{"info":{"id":"i","sessionID":"s"}}})")),
        "s");
    EXPECT_EQ(model::event_session_id(event(R"({"type":"x","properties":{"info":{"id":"i"}}})")), "i");
    EXPECT_EQ(model::event_session_id(event(R"({"type":"x","properties":{"part":{"sessionID":"p"}}})")), "p");
    EXPECT_EQ(model::event_session_id(event(json(R"([1])"))), std::nullopt);
    EXPECT_EQ(model::idle_session_id(event(
                  R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"idle"}}})")),
        "s");
    EXPECT_EQ(model::idle_session_id(event(
                  R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy"}}})")),
        std::nullopt);
    // An idle event with an empty session id counts as naming none.
    EXPECT_EQ(model::idle_session_id(event(R"({"type":"session.idle","properties":{"sessionID":""}})")),
        std::nullopt);
    // The record is written out in full because the SDK has to read it as a session; the bare one
    // further down is refused.
    EXPECT_EQ(model::deleted_session_id(
                  event(R"({"type":"session.deleted","properties":{"info":{"id":"d","projectID":"p",)"
                        R"("directory":"/p","title":"","version":"1","time":{"created":1,"updated":1}}}})")),
        "d");
    // A record the SDK cannot read names no session.
    EXPECT_EQ(
        model::deleted_session_id(event(R"({"type":"session.deleted","properties":{"info":{"id":"d"}}})")),
        std::nullopt);
    // An update that archives a session names it; any other update names none.
    EXPECT_EQ(
        model::archived_session_id(event(
            R"({"type":"session.updated","properties":{"info":{"id":"a","projectID":"p",)"
            R"("directory":"/p","title":"","version":"1","time":{"created":1,"updated":2,"archived":2}}}})")),
        "a");
    // The same update as above without the "archived" time.
    EXPECT_EQ(model::archived_session_id(
                  event(R"({"type":"session.updated","properties":{"info":{"id":"a","projectID":"p",)"
                        R"("directory":"/p","title":"","version":"1","time":{"created":1,"updated":2}}}})")),
        std::nullopt);
}

// A turn that starts while the session's row is away (a listing that missed it, a row made again)
// still shows as running once the row is back, until the engine says it is idle.
TEST(ViewModelSessions, ARowListedAgainKeepsItsRunningTurn)
{
    // Builds a status event for session n; only the status word varies.
    auto status = [](std::string_view type) {
        return event(
            std::string(R"({"type":"session.status","properties":{"sessionID":"n","status":{"type":")")
            + std::string(type) + R"("}}})");
    };
    // A missing row counts as not running, so the checks fail cleanly instead of reading through
    // null.
    auto running = [](ViewModel const& vm) { return vm.row("n") && vm.row("n")->running; };
    auto vm = ViewModel::from_stored({});
    vm.set_sessions({ session("a", "Fix the parser", "/p", 1) });
    // n has no row yet, so its start can be kept only apart from the rows, in m_busy_since.
    vm.apply_status_event(status("busy"));
    vm.set_sessions({ session("a", "Fix the parser", "/p", 1), session("n", "New session", "/p", 2) });
    EXPECT_TRUE(running(vm)) << "listed after its turn started";
    // insert_session() throws the old row away, and the running flag has to come from m_busy_since
    // again.
    vm.insert_session(session("n", "New session", "/p", 2));
    EXPECT_TRUE(running(vm)) << "made again";
    // Has to clear the row's flag as well as the busy time, since set_sessions() takes either as a
    // sign that the turn still runs.
    vm.apply_status_event(status("idle"));
    vm.set_sessions({ session("n", "New session", "/p", 2) });
    EXPECT_FALSE(running(vm));
}

TEST(ViewModelFolders, FollowThePathRules)
{
    struct Name {
        char const* path;
        char const* name;
    };
    // The name is the last part of the path, with slashes of both kinds as separators and those at
    // the end ignored. A path of nothing but separators, or an empty one, has no name to give.
    for (auto [path, name] : { Name { "/home/me/proj/", "proj" }, Name { "/", "No folder" },
             Name { "", "No folder" }, Name { "///", "No folder" }, Name { "C:\\work\\app\\", "app" } })
        EXPECT_EQ(model::folder_name(path), name) << path;

    struct Rel {
        char const* path;
        char const* base;
        char const* relative;
    };
    // Only whole parts match, so "/pa/b" is not inside "/p". A path outside the base, the base
    // itself and an empty base leave the path as it was, and "C:\p" matches "C:/p".
    for (auto [path, base, relative] : { Rel { "/p/docs/guide.md", "/p/", "docs/guide.md" },
             Rel { "/p/docs/guide.md", "/q", "/p/docs/guide.md" }, Rel { "/p", "/p", "/p" },
             Rel { "/p/", "/p", "/p/" }, Rel { "C:\\p\\a.txt", "C:/p", "a.txt" }, Rel { "/p/a", "", "/p/a" },
             Rel { "/pa/b", "/p", "/pa/b" } })
        EXPECT_EQ(model::relative_path(path, base), relative) << path << " in " << base;

    struct Within {
        char const* path;
        char const* folder;
        bool within;
    };
    // A folder contains itself, and an empty folder contains any path, unlike the empty base
    // above, which shortens nothing. "/a/bc" is not within "/a/b", as the match must end at a
    // separator.
    for (auto [path, folder, within] :
        { Within { "/a/b", "/a", true }, Within { "/a/b", "/a/", true }, Within { "/a/bc", "/a/b", false },
            Within { "/x", "", true }, Within { "/a", "/a", true }, Within { "/a\\b", "/a", true } })
        EXPECT_EQ(model::path_within(path, folder), within) << path << " in " << folder;

    using P = std::filesystem::path;
    // The root is not kept as the start folder, and neither is a place inside the app's own
    // folder: both give way to home. "/work/p" is neither, so it stays, and with nothing given
    // there is no folder.
    EXPECT_EQ(model::start_folder(P("/"), P("/home/me"), std::nullopt, std::nullopt), P("/home/me"));
    EXPECT_EQ(model::start_folder(P("/opt/V.app/bin"), P("/home/me"), P("/opt/V.app"), std::nullopt),
        P("/home/me"));
    EXPECT_EQ(model::start_folder(P("/work/p"), P("/home/me"), P("/opt/V.app"), P("/windows")), P("/work/p"));
    EXPECT_EQ(model::start_folder(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    // A program inside an ".app" bundle gives the bundle's folder; any other gives the folder that
    // holds it.
    EXPECT_EQ(model::app_folder(P("/opt/Velquin.app/Contents/bin/velquin")), P("/opt/Velquin.app"));
    EXPECT_EQ(model::app_folder(P("/usr/bin/velquin")), P("/usr/bin"));
    EXPECT_EQ(model::app_folder(std::nullopt), std::nullopt);

    // Relative to the working directory, so the test has to run where "app/model" exists. The
    // result is absolute, with the "." and ".." steps resolved; a folder that does not exist gives
    // nothing.
    auto here = model::canonical_folder("app/../app/model/.");
    ASSERT_TRUE(here.has_value());
    EXPECT_TRUE(here->ends_with("/app/model"));
    EXPECT_FALSE(model::canonical_folder("/no/such/folder/here").has_value());
}

}
