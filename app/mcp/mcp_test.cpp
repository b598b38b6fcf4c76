// The MCP servers: their labels and the list of servers kept off, then the dialog's load and
// switches in a headless root against the engine double over loopback.

#include <app/mcp/testing.hpp>
#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core_testing::await;
using core_testing::RootFixture;
using core_testing::run;
using mcp::McpServer;
using qvx_api::testing::Double;

// The active project "/p" is the folder the room binds its client to, so requests to the double
// should carry it as their directory.
void connect(RootFixture& f, Double& d)
{
    f.set([&](Root& r) {
        r.set_client(*d.client);
        model::Testing::projects(r.model()) = { model::Project { "/p" } };
        model::Testing::active_project(r.model()) = "/p";
    });
}

// Gives the directory of each matching request, or "" where it had none. The size of the result is
// therefore the number of such requests, in the order the double lists them.
std::vector<std::string> requests_to(Double& d, std::string_view method, std::string_view path)
{
    std::vector<std::string> out;
    for (auto const& r : d.requests()) {
        auto const& o = r.as_object();
        if (o.at("method").as_string() == method && o.at("path").as_string() == path)
            out.push_back(std::string(o.at("query").as_object().contains("directory")
                    ? o.at("query").as_object().at("directory").as_string()
                    : ""));
    }
    return out;
}

std::string servers_json(RootFixture& f)
{
    base::json::Object o;
    f.r().mcp.write_snapshot(o);
    return base::json::write(o.at("mcp"));
}

// The newest settings snapshot sent to the saver, if any.
std::optional<settings::Stored> last_saved(RootFixture& f)
{
    // Empties the channel, so a second call sees just the saves made since the first. The tests
    // rely on this to show that a switch saved nothing.
    std::optional<settings::Stored> last;
    while (auto s = f.saved->try_recv())
        last = std::move(*s);
    return last;
}

}

TEST(McpLabels, EveryStatusHasItsWord)
{
    // The last two rows are a status missing from the table and an empty one: both fall back to
    // "Unknown" instead of showing the raw word.
    std::pair<char const*, char const*> const cases[] = {
        { "connected", "Connected" },
        { "disabled", "Disconnected" },
        { "failed", "Failed" },
        { "needs_auth", "Needs sign-in" },
        { "needs_approval", "Needs approval" },
        { "needs_client_registration", "Needs client registration" },
        { "pending", "Connecting\u2026" },
        { "unknown", "Unknown" },
        { "sleeping", "Unknown" },
        { "", "Unknown" },
    };
    for (auto const& [status, label] : cases)
        EXPECT_EQ(McpServer::label(status), label) << status;
}

// Byte order puts capitals first, so "C" precedes "a". The unlisted status "dozing" is stored as
// "unknown" in the row itself, not just in its label.
TEST(McpLabels, ServersComeInByteOrderWithTheErrorsOfTheFailedKinds)
{
    auto map = base::json::read<qvx_api::McpStatusMap>(std::string_view(R"({
        "b": {"status": "failed", "error": "exited"}, "a": {"status": "needs_client_registration", "error": "no id"},
        "C": {"status": "connected"}, "d": {"status": "dozing"}})"));
    ASSERT_TRUE(map);
    auto rows = mcp::servers_of(*map);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (McpServer { "C", "connected", std::nullopt }));
    EXPECT_EQ(rows[1], (McpServer { "a", "needs_client_registration", "no id" }));
    EXPECT_EQ(rows[2], (McpServer { "b", "failed", "exited" }));
    EXPECT_EQ(rows[3], (McpServer { "d", "unknown", std::nullopt }));
    // One row without an error and one with it: the "error" key is left out when there is none,
    // not written as null.
    mcp::McpState state { { rows[0], rows[2] } };
    base::json::Value v;
    mcp::json_write(state, v);
    EXPECT_EQ(base::json::write(v),
        R"({"servers":[{"name":"C","status":"connected"},{"name":"b","status":"failed","error":"exited"}]})");
}

TEST(McpLabels, TheListKeptOffHoldsEachNameOnce)
{
    struct Case {
        std::vector<std::string> before;
        char const* name;
        bool on;
        bool changed;
        std::vector<std::string> after;
    };
    // In turn: a first switch-off, a repeated one, a switch-on that removes both copies, a
    // switch-on of a name not listed, and a name that differs in case and so does not match.
    Case const cases[] = {
        { {}, "files", false, true, { "files" } },
        { { "files" }, "files", false, false, { "files" } },
        { { "files", "web", "files" }, "files", true, true, { "web" } },
        { { "web" }, "files", true, false, { "web" } },
        { { "Files" }, "files", true, false, { "Files" } },
    };
    for (auto const& c : cases) {
        auto off = c.before;
        EXPECT_EQ(mcp::record_switch(off, c.name, c.on), c.changed) << c.name;
        EXPECT_EQ(off, c.after) << c.name;
    }
}

TEST(McpLabels, TheNextToSwitchOffIsTheFirstRowStillRunning)
{
    // The kept-off list is given in another order than the rows, to show that the rows decide. "a"
    // is disabled, so "b" is chosen although it has failed; with "b" skipped, the pending "c"
    // follows.
    std::vector<McpServer> rows { { "a", "disabled", {} }, { "b", "failed", "x" }, { "c", "pending", {} },
        { "d", "connected", {} } };
    EXPECT_EQ(mcp::next_to_switch_off(rows, { "d", "a", "c", "b" }, {}), "b");
    EXPECT_EQ(mcp::next_to_switch_off(rows, { "d", "a", "c", "b" }, { "b" }), "c");
    EXPECT_EQ(mcp::next_to_switch_off(rows, { "a" }, {}), std::nullopt) << "disabled is off already";
    EXPECT_EQ(mcp::next_to_switch_off(rows, {}, {}), std::nullopt);
    EXPECT_EQ(mcp::next_to_switch_off({}, { "a" }, {}), std::nullopt);
}

TEST(McpDouble, OpeningLoadsAndASwitchOffIsKeptThenUndone)
{
    // The disconnect is slowed so that the checks right after the command can still see the switch
    // in flight.
    Double d(R"({"mcp": {"files": {"status": "connected"}, "web": {"status": "failed", "error": "exited"}},
        "slow": {"/mcp/files/disconnect": 0.3}})");
    RootFixture f;
    connect(f, d);
    EXPECT_EQ(run(f, "open_mcp"), R"({"ok":true})");
    EXPECT_TRUE(f.r().overlays().is_open(Overlay::mcp));
    ASSERT_TRUE(await(f, "Mcp"));
    EXPECT_EQ(servers_json(f),
        R"({"servers":[{"name":"files","status":"connected"},{"name":"web","status":"failed","error":"exited"}]})");

    // The answer means that the job started, not that the server is off. The list and the save are
    // already done by then, as both happen before the job.
    EXPECT_EQ(run(f, "mcp_disconnect", R"({"name":"files"})"), R"({"ok":true})");
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, "files") << "the answer is held back";
    EXPECT_EQ(f.r().mcp.kept_off(), std::vector<std::string> { "files" });
    auto saved = last_saved(f);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->mcp_off, std::vector<std::string> { "files" });
    ASSERT_TRUE(await(f, "McpChanged"));
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, std::nullopt);
    EXPECT_EQ(f.r().mcp.servers()[0].status, "disabled");
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).error, std::nullopt);

    // The server is disabled by now, yet a repeated switch-off is still sent to the engine. That
    // is why two disconnect requests are counted below.
    EXPECT_EQ(run(f, "mcp_disconnect", R"({"name":"files"})"), R"({"ok":true})");
    EXPECT_FALSE(last_saved(f)) << "listed already: nothing to save";
    ASSERT_TRUE(await(f, "McpChanged"));

    // A switch-on takes the name off the list, which is a change and so is saved. With the list
    // empty, the answer starts no further switch-off.
    EXPECT_EQ(run(f, "mcp_connect", R"({"name":"files"})"), R"({"ok":true})");
    EXPECT_TRUE(f.r().mcp.kept_off().empty());
    ASSERT_TRUE(last_saved(f));
    ASSERT_TRUE(await(f, "McpChanged"));
    EXPECT_EQ(f.r().mcp.servers()[0].status, "connected");
    EXPECT_EQ(requests_to(d, "POST", "/mcp/files/disconnect"), (std::vector<std::string> { "/p", "/p" }));
    EXPECT_EQ(requests_to(d, "POST", "/mcp/files/connect").size(), 1u);

    EXPECT_EQ(run(f, "close_mcp"), R"({"ok":true})");
    EXPECT_FALSE(f.r().overlays().is_open(Overlay::mcp));
}

TEST(McpDouble, ARefusalAndAFailureAreTheDialogsErrorAndTheCallersAnswer)
{
    // The fixed route answers false to the disconnect, which `flip` turns into "the server refused
    // it", while the status list still says connected.
    Double d(R"({"routes": [{"method": "POST", "path": "/mcp/files/disconnect", "body": false}],
        "mcp": {"files": {"status": "connected"}}})");
    RootFixture f;
    connect(f, d);
    auto [reply, answer] = reply_channel();
    // Sent as an automation message with a reply channel, because this caller is answered by the
    // finished job. The answers `run` gives elsewhere in these tests come once the switch has
    // started.
    f.handle(Msg::Automation { reply, model::Command { model::Command::McpDisconnect { "files" } } });
    EXPECT_FALSE(answer.try_recv()) << "the caller waits for the engine";
    ASSERT_TRUE(await(f, "McpChanged"));
    auto said = answer.try_recv();
    ASSERT_TRUE(said);
    EXPECT_EQ(base::json::write(*said),
        R"({"ok":false,"error":"Could not disconnect files: POST /mcp/files/disconnect: the server refused it"})");
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).error,
        "Could not disconnect files: POST /mcp/files/disconnect: the server refused it");
    EXPECT_EQ(f.r().mcp.kept_off(), std::vector<std::string> { "files" }) << "the wish is kept";
    // Kept off but still running: the rule switches it off once more, refused again.
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, "files");
    // The second refusal ends the matter: "files" is now among the servers already tried, so
    // nothing is in flight afterwards.
    ASSERT_TRUE(await(f, "McpChanged"));
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, std::nullopt);

    // An unknown name is not checked in the room. The command starts well, and the engine's
    // complaint arrives later as the dialog's error.
    EXPECT_EQ(run(f, "mcp_connect", R"({"name":"nowhere"})"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "McpChanged"));
    auto const& error = mcp::Testing::dialog(f.r().mcp).error;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Could not connect nowhere: ")) << *error;
    EXPECT_NE(error->find("no server nowhere"), std::string::npos) << *error;
}

// Follows a wish made before there is an engine: it is refused at once, but stays listed after the
// names set from outside, and takes effect with the first load.
TEST(McpDouble, WithoutAnEngineTheWishIsStoredAndTheFirstLoadSwitchesOffOneAtATime)
{
    Double d(
        R"({"mcp": {"a": {"status": "connected"}, "b": {"status": "connected"}, "c": {"status": "disabled"},
        "d": {"status": "connected"}}})");
    RootFixture f;
    // "c" is already disabled in the double and "b" is connected, so one name needs no request and
    // the other does.
    f.set([](Root& r) { r.mcp.keep_off({ "c", "b" }); });
    EXPECT_EQ(run(f, "mcp_disconnect", R"({"name":"a"})"),
        R"({"ok":false,"error":"The server is not ready yet."})");
    EXPECT_EQ(f.r().mcp.kept_off(), (std::vector<std::string> { "c", "b", "a" }));
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, std::nullopt);
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).error, "The server is not ready yet.");

    connect(f, d);
    // The load's answer is what sets off the switches: nothing else asks for them once the engine
    // is there.
    f.set([](Root& r) { r.mcp.load(r); });
    ASSERT_TRUE(await(f, "Mcp"));
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, "a")
        << "a comes first in row order; c is off already";
    ASSERT_TRUE(await(f, "McpChanged"));
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, "b") << "one at a time";
    // After "b" no row qualifies: "a" and "b" are now disabled, "c" was from the start, and "d"
    // was never listed.
    ASSERT_TRUE(await(f, "McpChanged"));
    EXPECT_EQ(mcp::Testing::dialog(f.r().mcp).in_flight, std::nullopt);
    EXPECT_EQ(servers_json(f),
        R"({"servers":[{"name":"a","status":"disabled"},{"name":"b","status":"disabled"},{"name":"c","status":"disabled"},{"name":"d","status":"connected"}]})");
    // One request for each server that was running, and none for "c", shows that later answers do
    // not repeat a switch.
    EXPECT_EQ(requests_to(d, "POST", "/mcp/a/disconnect").size(), 1u);
    EXPECT_EQ(requests_to(d, "POST", "/mcp/b/disconnect").size(), 1u);
    EXPECT_TRUE(requests_to(d, "POST", "/mcp/c/disconnect").empty());
}
