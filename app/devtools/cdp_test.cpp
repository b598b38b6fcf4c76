// The protocol's state and browser-level methods over a table of tabs: ids, target lists and
// their diff, sessions, the checks before any method, and the answers' exact text, read from
// the endpoint's hub as a client would.

#include <app/devtools/cdp.hpp>
#include <app/devtools/server.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using base::json::Value;

// Tabs without pages: an owner, an address and a title each.
struct FakeTabs : cdp::Browser {
    struct Tab {
        std::uint64_t id;
        std::string owner, url, title;
    };
    // The order here is the strip order that `tabs` reports, and new tabs go to the end.
    // `session_front_tab` relies on that order when nothing better is known.
    std::vector<Tab> list;
    std::string front;
    // The active tab, taken to belong to `front`. `close` leaves it as it is, so the tests close
    // only tab-1 while tab 0 is on screen.
    std::uint64_t shown = 0;
    std::map<std::string, std::uint64_t> remembered;
    // The next id to hand out. It starts far above the ids 0 to 2 that SetUp uses, so the first
    // tab a test makes is tab-100 and cannot collide.
    std::uint64_t next = 100;
    // Set to false, it makes `available` fail, which turns calls into refusals even when they need
    // no tab.
    bool up = true;

    bool available() const override { return up; }
    std::vector<std::uint64_t> tabs() const override
    {
        std::vector<std::uint64_t> out;
        for (auto const& t : list)
            out.push_back(t.id);
        return out;
    }
    // The pointer goes into `list`, so it holds only until a tab is added or erased. An unknown id
    // gives null, which `owner` turns into an empty string and `page_state` into nullopt.
    Tab const* find(std::uint64_t id) const
    {
        for (auto const& t : list)
            if (t.id == id)
                return &t;
        return nullptr;
    }
    std::string owner(std::uint64_t tab) const override { return find(tab) ? find(tab)->owner : ""; }
    // A tab in the table has page state even when both strings are empty. The fallback to
    // "about:blank" therefore has to come from the protocol's code.
    std::optional<std::pair<std::string, std::string>> page_state(std::uint64_t tab) const override
    {
        if (auto const* t = find(tab))
            return std::pair { t->url, t->title };
        return std::nullopt;
    }
    std::string front_session() const override { return front; }
    std::uint64_t active() const override { return shown; }
    // Three sources in order: the tab on screen for the front session, then the remembered tab,
    // then the session's last tab in the strip. After SetUp, "A" gives 0 through the first and "B"
    // gives 2 through the last. A session without tabs gives nullopt.
    std::optional<std::uint64_t> session_front_tab(std::string const& s) const override
    {
        if (s == front)
            return shown;
        if (auto it = remembered.find(s); it != remembered.end())
            return it->second;
        // Overwritten by each match, so the last one wins. Once tab 101 is added to B, it replaces
        // 2 here unless a tab was remembered.
        std::optional<std::uint64_t> last;
        for (auto const& t : list)
            if (t.owner == s)
                last = t.id;
        return last;
    }
    void remember_front(std::string const& s, std::uint64_t tab) override { remembered[s] = tab; }
    // No tab has a page, so these tests reach only what can be answered without a web view.
    std::shared_ptr<webview::Web> page_of(std::uint64_t) const override { return nullptr; }
    std::optional<std::uint64_t> opener_of(std::uint64_t) const override { return std::nullopt; }
    cdp::Done select(std::uint64_t tab) override
    {
        shown = tab;
        return {};
    }
    cdp::Done new_tab() override
    {
        // The tab belongs to the session on screen and starts without an address or title, so a
        // later address must come through `navigate`.
        list.push_back({ next, front, "", "" });
        // `shown` takes the id just pushed, and only then does `next` move on.
        shown = next++;
        return {};
    }
    cdp::Done close(std::uint64_t tab) override
    {
        std::erase_if(list, [&](Tab const& t) { return t.id == tab; });
        return {};
    }
    std::uint64_t add_parked(std::string const& s) override
    {
        // Unlike `new_tab`, this leaves `shown` alone. A test can tell the two ways of making a
        // tab apart by looking at `shown`.
        list.push_back({ next, s, "", "" });
        return next++;
    }
    void navigate(std::uint64_t tab, std::string const& url) override
    {
        for (auto& t : list)
            if (t.id == tab)
                t.url = url;
    }
    void blank_state() override { }
    void set_viewport(std::uint64_t, std::optional<webview::Viewport>) override { }
    void make_page() override { }
    void make_parked_page(std::uint64_t) override { }
    void show_pane() override { }
    void redraw() override { }
    bool covered() const override { return false; }
    Timer timer() const override
    {
        // The wait is ignored and the function runs at once, inside the call. Whatever is delayed
        // has finished before `message` returns, so the tests need no event loop.
        return [](std::chrono::milliseconds, std::function<void()> fn) { fn(); };
    }
    std::optional<MsgTx> tx() const override { return std::nullopt; }
};

// Drives `Cdp::message` directly and reads what it leaves in the hub. The hub is shared by the
// whole suite, while the tabs and the protocol state are built anew for each test, so session
// numbers begin again at 1.
struct Protocol : ::testing::Test {
    static inline std::shared_ptr<cdp_server::Hub> hub;
    // Holds the receiving end of the application's channel for the whole suite, so the sender
    // given to the server keeps a live receiver.
    static inline std::optional<MsgRx> msgs;
    std::map<std::uint64_t, base::Receiver<cdp_server::Out>> wires;
    FakeTabs tabs;
    cdp::Cdp state;

    static void SetUpTestSuite()
    {
        auto [tx, rx] = base::channel<Msg>();
        msgs.emplace(std::move(rx));
        auto s = cdp_server::start(tx);
        // A fatal failure leaves the function here, before `hub` is set. `started_hub` is asked
        // only once the start has succeeded.
        ASSERT_TRUE(s);
        hub = cdp_server::started_hub();
    }

    void SetUp() override
    {
        tabs.front = "A";
        // Two tabs for A and one for B, to show what each session may see. Tab 0 checks that zero
        // is a valid id, tab 1 has an address but no title, and tab 2 has neither.
        tabs.list = { { 0, "A", "http://a.test/one", "One" }, { 1, "A", "http://a.test/two", "" },
            { 2, "B", "", "" } };
        // The first tab of A is on screen, so moving the front tab to the end of a target list
        // visibly changes the order.
        tabs.shown = 0;
    }

    void TearDown() override
    {
        // The hub outlives the test, so connections left in it would still be there for the next
        // one.
        for (auto& [id, _] : wires)
            hub->remove(id);
    }

    // A connection as the hub sees it, with its own wire.
    std::uint64_t connect()
    {
        // Advancing the hub's own counter keeps ids distinct across tests, as the hub is shared.
        auto id = 1000 + ++hub->next;
        auto [tx, rx] = base::channel<cdp_server::Out>();
        // The hub gets the sending end and `wires` keeps the receiving one, so each connection's
        // messages can be read apart from the others.
        hub->insert(id, tx);
        wires.emplace(id, std::move(rx));
        return id;
    }

    void send(std::uint64_t c, std::string const& text, std::optional<std::string> route = std::nullopt)
    {
        // The text must be valid JSON, since the parse result is dereferenced unchecked. A route
        // is needed only on a connection's first message: the state remembers it until `closed`.
        state.message(tabs, c, std::move(route), *base::json::parse(text));
    }

    // What the connection has received so far.
    std::vector<std::string> read(std::uint64_t c)
    {
        std::vector<std::string> out;
        // Takes what is queued without waiting, which is enough because answers are sent within
        // `message`. Reading also consumes, so a second read gives only newer messages.
        while (auto o = wires.at(c).try_recv())
            out.push_back(o->bytes);
        return out;
    }
    std::string one(std::uint64_t c)
    {
        auto all = read(c);
        // This check does not stop the test. With no message the caller gets an empty string, and
        // with several the last one.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? "" : all.back();
    }
};

TEST_F(Protocol, IdsAndObjects)
{
    struct Case {
        std::string text;
        std::optional<std::uint64_t> tab;
    };
    // The number must fill the whole rest of the text and fit 64 bits: 18446744073709551615 is the
    // largest accepted and one more is refused, not wrapped. A plus sign passes, a minus does not,
    // and the prefix is case-sensitive.
    for (auto const& c : std::vector<Case> { { "tab-12", 12 }, { "tab-+12", 12 }, { "tab-", std::nullopt },
             { "tab--1", std::nullopt }, { "tab-1x", std::nullopt },
             { "tab-18446744073709551616", std::nullopt },
             { "tab-18446744073709551615", 18446744073709551615ull }, { "Tab-1", std::nullopt } })
        EXPECT_EQ(cdp::tab_of(c.text), c.tab) << c.text;
    EXPECT_EQ(cdp::origin_of("http://h:8080/a/b?c"), "http://h:8080");
    EXPECT_EQ(cdp::origin_of("file:///tmp/x"), "file://");
    EXPECT_EQ(cdp::origin_of(""), "about:blank");
    // With both strings empty, the address becomes "about:blank" and the title follows it. The
    // opener is written as a target id, so 3 becomes "tab-3".
    EXPECT_EQ(base::json::write(cdp::info(7, "", "", false, 3)),
        R"({"targetId":"tab-7","type":"page","title":"about:blank","url":"about:blank","attached":false,)"
        R"("canAccessOpener":false,"browserContextId":"default","openerId":"tab-3"})");
    EXPECT_EQ(
        base::json::write(cdp::info(7, "http://x/", "", true, std::nullopt).at("title")), R"("http://x/")");
    for (auto const* ok : { "HTTPS://x", "http://y", "About:Blank" })
        EXPECT_TRUE(cdp::openable(ok)) << ok;
    // "about:blank" must match as a whole, so a fragment after it is refused, while http and https
    // need only the right start.
    for (auto const* no : { "about:blank#x", "file:///etc/passwd", "javascript:1", "" })
        EXPECT_FALSE(cdp::openable(no)) << no;
    // A null probe still gives a complete answer: zeros for position and size, and 1 for the
    // scale. The exact text also pins which numbers are written as 0.0 and which as whole numbers.
    EXPECT_EQ(base::json::write(cdp::metrics_of(Value(nullptr)).at("visualViewport")),
        R"({"offsetX":0.0,"offsetY":0.0,"pageX":0.0,"pageY":0.0,"clientWidth":0.0,"clientHeight":0.0,"scale":1.0,"zoom":1})");
    // The probe's `sy` is the vertical scroll position, so 800 comes back as `pageY`.
    auto m = cdp::metrics_of(*base::json::parse(R"({"sx":0,"sy":800,"w":1280,"h":700,"z":1})"));
    EXPECT_EQ(m.at("layoutViewport").at("pageY").as_double(), 800.0);
    EXPECT_TRUE(m.at("contentSize").at("x").is_int64());
    EXPECT_EQ(cdp::plain_number(120), "120");
    EXPECT_EQ(cdp::plain_number(0.1), "0.1");
    // The exponent is written out as leading zeros: -2.5e-7 has six zeros after the point, then
    // 25.
    EXPECT_EQ(cdp::plain_number(-2.5e-7), "-0.00000025");
}

TEST_F(Protocol, ChecksBeforeAnyMethod)
{
    auto c = connect();
    // Valid JSON that is not an object is still answered: the id is taken as null and the method
    // as empty, which then fails as an unknown name.
    send(c, R"([1])");
    EXPECT_EQ(one(c), R"({"id":null,"error":{"code":-32601,"message":"'' wasn't found"}})");
    send(c, R"({"id":"x","method":"Page.enable"})");
    EXPECT_EQ(one(c), R"({"id":"x","error":{"code":-32601,"message":"'Page.enable' wasn't found"}})");
    // A page method without a session is reported as unknown, just like a name that does not
    // exist.
    send(c, R"({"id":2,"method":"Page.bringToFront"})");
    EXPECT_EQ(one(c), R"({"id":2,"error":{"code":-32601,"message":"'Page.bringToFront' wasn't found"}})");
    // The session is checked before the method, so a bad session id fails even a call that needs
    // no session. The answer repeats the id so that the client can match it.
    send(c, R"({"id":3,"method":"Browser.getVersion","sessionId":"S9-0"})");
    EXPECT_EQ(one(c),
        R"({"id":3,"error":{"code":-32000,"message":"Session with given id not found: S9-0"},"sessionId":"S9-0"})");
    send(c, R"({"id":4,"method":"Target.getBrowserContexts"})");
    EXPECT_EQ(one(c), R"({"id":4,"result":{"browserContextIds":[]}})");
    send(c, R"({"id":5,"method":"Target.createBrowserContext"})");
    EXPECT_EQ(one(c),
        R"({"id":5,"error":{"code":-32000,"message":"the built-in browser has one profile: the app's"}})");
    tabs.up = false;
    send(c, R"({"id":6,"method":"Browser.getVersion"})");
    EXPECT_EQ(one(c),
        R"({"id":6,"error":{"code":-32000,"message":"the built-in browser is not available on this system"}})");
}

TEST_F(Protocol, TargetsSessionsAndTheirEvents)
{
    auto a = connect(), b = connect(), routed = connect();
    // The front tab of each session comes last among its tabs; only the key session's are listed.
    send(a, R"({"id":1,"method":"Target.getTargets"})");
    auto list = *base::json::parse(one(a));
    // A reference into `list`, which therefore has to stay alive while the entries are read.
    auto const& infos = list.at("result").at("targetInfos").as_array();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].at("targetId"), "tab-1");
    EXPECT_EQ(infos[1].at("targetId"), "tab-0");
    EXPECT_EQ(infos[1].at("title"), "One");

    // Two attachments in a row take consecutive numbers; each event comes before its answer.
    send(a, R"({"id":2,"method":"Target.attachToTarget","params":{"targetId":"tab-1","flatten":true}})");
    send(b, R"({"id":3,"method":"Target.attachToTarget","params":{"targetId":"tab-1"}})");
    auto got_a = read(a), got_b = read(b);
    ASSERT_EQ(got_a.size(), 2u);
    EXPECT_TRUE(got_a[0].starts_with(R"({"method":"Target.attachedToTarget","params":{"sessionId":"S1-1",)"));
    // Only the first number of the session id grows: the next attachment, from another connection,
    // gets S2-1.
    EXPECT_EQ(got_a[1], R"({"id":2,"result":{"sessionId":"S1-1"}})");
    EXPECT_EQ(got_b.back(), R"({"id":3,"result":{"sessionId":"S2-1"}})");
    // Another connection's session is refused, even for a browser-level method.
    send(b, R"({"id":4,"method":"Target.getTargets","sessionId":"S1-1"})");
    EXPECT_EQ(one(b),
        R"({"id":4,"error":{"code":-32000,"message":"Session with given id not found: S1-1"},"sessionId":"S1-1"})");
    // The session id is a parameter here, not the call's own session. The refusal therefore has
    // other words and carries no `sessionId`.
    send(b, R"({"id":5,"method":"Target.detachFromTarget","params":{"sessionId":"S1-1"}})");
    EXPECT_EQ(one(b), R"({"id":5,"error":{"code":-32000,"message":"No session with given id"}})");
    // A session-level name with a session: .enable answers {}; an unknown one -32601.
    send(a, R"({"id":6,"method":"Runtime.enable","sessionId":"S1-1"})");
    EXPECT_EQ(one(a), R"({"id":6,"result":{},"sessionId":"S1-1"})");
    send(a, R"({"id":7,"method":"Nope.nothing","sessionId":"S1-1"})");
    EXPECT_EQ(one(a),
        R"({"id":7,"error":{"code":-32601,"message":"'Nope.nothing' wasn't found"},"sessionId":"S1-1"})");
    // A refused address is a successful answer with `errorText`, not a protocol error. It is found
    // before a page is needed, as the tab has none.
    send(a, R"({"id":8,"method":"Page.navigate","sessionId":"S1-1","params":{"url":"javascript:void 0"}})");
    EXPECT_EQ(one(a),
        R"({"id":8,"result":{"frameId":"tab-1","errorText":"the built-in browser opens http and https pages, not javascript:void 0"},"sessionId":"S1-1"})");
    send(
        a, R"({"id":9,"method":"Page.createIsolatedWorld","sessionId":"S1-1","params":{"frameId":"tab-1"}})");
    send(a,
        R"({"id":10,"method":"Page.createIsolatedWorld","sessionId":"S1-1","params":{"frameId":"tab-1","worldName":"isolated"}})");
    auto worlds = read(a);
    ASSERT_EQ(worlds.size(), 2u);
    // Contexts and sessions draw on one counter: the two attachments took 1 and 2, so the first
    // context is 3. The second call gets 3 again, so a missing world name and "isolated" share one
    // context.
    EXPECT_EQ(worlds[0], R"({"id":9,"result":{"executionContextId":3},"sessionId":"S1-1"})");
    EXPECT_EQ(worlds[1], R"({"id":10,"result":{"executionContextId":3},"sessionId":"S1-1"})");

    // A routed connection sees session B's tabs only, and a discovering one hears of its own.
    send(routed, R"({"id":1,"method":"Target.setDiscoverTargets","params":{"discover":true}})", "B");
    auto discovered = read(routed);
    // One event for tab-2, the only tab of B, and then the answer. Turning discovery on announces
    // the tabs that already exist.
    ASSERT_EQ(discovered.size(), 2u);
    EXPECT_TRUE(discovered[0].starts_with(
        R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"tab-2")"));
    EXPECT_EQ(discovered[1], R"({"id":1,"result":{}})");
    send(a, R"({"id":11,"method":"Target.setDiscoverTargets","params":{"discover":true}})");
    (void)read(a);
    // A tab made for B while A is on screen is parked in B; A's watcher hears nothing of it.
    send(routed, R"({"id":2,"method":"Target.createTarget","params":{"url":"http://b.test/"}})");
    auto made = read(routed);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0].starts_with(
        R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"tab-100","type":"page","title":"http://b.test/")"));
    EXPECT_EQ(made[1], R"({"id":2,"result":{"targetId":"tab-100"}})");
    EXPECT_EQ(tabs.shown, 0u);
    EXPECT_TRUE(read(a).empty());
    // Tab-1 exists but belongs to A, so B's connection is told the same as for a missing tab.
    send(routed, R"({"id":3,"method":"Target.closeTarget","params":{"targetId":"tab-1"}})");
    EXPECT_EQ(one(routed), R"({"id":3,"error":{"code":-32000,"message":"No target with given id found"}})");

    // A renamed title is a change; closing the tab detaches both sessions, then destroys it.
    tabs.list[1].title = "Two";
    // The title was changed behind the protocol's back, so the diff has to be run by hand. Calls
    // such as createTarget send their target events before they answer.
    state.sync(tabs);
    auto changed = read(a);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed[0].starts_with(
        R"({"method":"Target.targetInfoChanged","params":{"targetInfo":{"targetId":"tab-1","type":"page","title":"Two")"));
    send(a, R"({"id":12,"method":"Target.closeTarget","params":{"targetId":"tab-1"}})");
    auto closed = read(a);
    // The order matters to a client: the session ends first, then the target goes, and the answer
    // comes last.
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[0],
        R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S1-1","targetId":"tab-1"}})");
    EXPECT_EQ(closed[1], R"({"method":"Target.targetDestroyed","params":{"targetId":"tab-1"}})");
    EXPECT_EQ(closed[2], R"({"id":12,"result":{"success":true}})");
    // This connection never asked to discover targets, so it hears that its session ended but not
    // that the target was destroyed.
    EXPECT_EQ(
        one(b), R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S2-1","targetId":"tab-1"}})");
    // The closed tab's session id is refused from now on.
    send(a, R"({"id":13,"method":"Runtime.evaluate","sessionId":"S1-1","params":{"expression":"1"}})");
    EXPECT_EQ(one(a),
        R"({"id":13,"error":{"code":-32000,"message":"Session with given id not found: S1-1"},"sessionId":"S1-1"})");
    // A connection that ends loses its sessions and its route.
    state.closed(routed);
    send(routed, R"({"id":4,"method":"Target.getTargets"})");
    auto after = *base::json::parse(one(routed));
    // Without its route the connection falls back to the session on screen. A has only tab 0 left,
    // while B would have given two, tabs 2 and 100.
    EXPECT_EQ(after.at("result").at("targetInfos").as_array().size(), 1u);
}

TEST_F(Protocol, TargetsMadeShownAndRemembered)
{
    auto shown = connect(), routed = connect();
    // A refused address opens nothing.
    send(shown, R"({"id":1,"method":"Target.createTarget","params":{"url":"file:///etc/passwd"}})");
    EXPECT_EQ(one(shown),
        R"({"id":1,"error":{"code":-32000,"message":"the built-in browser opens http and https pages, not file:///etc/passwd"}})");
    EXPECT_EQ(tabs.list.size(), 3u);
    // Made in the session on screen without a URL: about:blank, shown, unless in the background.
    send(shown, R"({"id":2,"method":"Target.createTarget","params":{"background":true}})");
    EXPECT_EQ(one(shown), R"({"id":2,"result":{"targetId":"tab-100"}})");
    // `blank_state` does nothing in this table, so the address can only have arrived through
    // `navigate`.
    EXPECT_EQ(tabs.list.back().url, "about:blank");
    EXPECT_EQ(tabs.shown, 0u);
    send(shown, R"({"id":3,"method":"Target.activateTarget","params":{"targetId":"tab-100"}})");
    EXPECT_EQ(one(shown), R"({"id":3,"result":{}})");
    EXPECT_EQ(tabs.shown, 100u);
    // A routed connection's activation is remembered for its session; the screen stays.
    send(routed,
        R"({"id":1,"method":"Target.createTarget","params":{"url":"https://b.test/","background":true}})",
        "B");
    // A single message: a connection that has not turned on discovery gets the answer without a
    // targetCreated event.
    EXPECT_EQ(one(routed), R"({"id":1,"result":{"targetId":"tab-101"}})");
    EXPECT_EQ(tabs.session_front_tab("B"), std::optional<std::uint64_t>(101));
    send(routed, R"({"id":2,"method":"Target.activateTarget","params":{"targetId":"tab-2"}})");
    EXPECT_EQ(one(routed), R"({"id":2,"result":{}})");
    // Remembering tab 2 now outranks tab 101, which is still B's last tab in the strip.
    EXPECT_EQ(tabs.remembered.at("B"), 2u);
    EXPECT_EQ(tabs.shown, 100u);
    send(routed, R"({"id":3,"method":"Target.getTargetInfo","params":{"targetId":"tab-0"}})");
    EXPECT_EQ(one(routed), R"({"id":3,"error":{"code":-32000,"message":"No target with given id found"}})");
    // Without a target id, the session's own tab.
    send(routed, R"({"id":4,"method":"Target.attachToTarget","params":{"targetId":"tab-2"}})");
    auto sid = base::json::parse(read(routed).back())->at("result").at("sessionId").as_string();
    // The call has no `params` at all, so the tab must come from the session. `attached` is true
    // because of that same session.
    send(routed, R"({"id":5,"method":"Target.getTargetInfo","sessionId":")" + std::string(sid) + R"("})");
    EXPECT_TRUE(one(routed).starts_with(
        R"({"id":5,"result":{"targetInfo":{"targetId":"tab-2","type":"page","title":"about:blank","url":"about:blank","attached":true,)"));
    // Detaching works the same way: without a `sessionId` parameter, the session the call came
    // through is the one that ends.
    send(routed, R"({"id":6,"method":"Target.detachFromTarget","sessionId":")" + std::string(sid) + R"("})");
    auto detached = read(routed);
    ASSERT_EQ(detached.size(), 2u);
    EXPECT_EQ(detached[0],
        R"({"method":"Target.detachedFromTarget","params":{"sessionId":")" + std::string(sid)
            + R"(","targetId":"tab-2"}})");
    EXPECT_EQ(state.session_count(), 0u);
}

}
