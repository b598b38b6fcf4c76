// The tabs per session on a headless root: no GTK here, so pages are read in reader mode, and the
// fetches are recorded instead of made.

#include <app/browser/testing.hpp>
#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>

#include <tests/support/event.hpp>

#include <gtest/gtest.h>

namespace {

using core_testing::RootFixture;
using core_testing::run;

struct Fetch {
    std::string url;
    std::uint64_t tab, seq;
};

struct Browser : RootFixture {
    std::vector<Fetch> fetches;
    Browser()
    {
        set([this](Root& r) {
            r.tabs.set_fetcher(
                [this](std::string url, std::uint64_t tab, std::uint64_t seq, std::optional<MsgTx>) {
                    fetches.push_back({ std::move(url), tab, seq });
                });
        });
    }
    browser::Tabs const& tabs() { return r().tabs; }
    std::vector<browser::TabRow> rows() { return tabs().tab_rows(tabs().session()); }
    void switch_to(std::optional<std::string> session)
    {
        set([&](Root& r) { model::Testing::active_session_id(r.model()) = session; });
        with([](Root& r, ui::Window& w, RootCx& cx) {
            r.tabs.follow_session(r);
            r.publish(w, cx);
        });
    }
    std::string url_of(std::uint64_t tab)
    {
        auto const* s = tabs().state_of(tab);
        return s ? s->url : "(none)";
    }
    // The page a reader fetch of the active tab answers with.
    void answer(Fetch const& f, std::string title)
    {
        handle(Msg { Msg::BrowserLoaded { browser::Page { f.url, std::move(title), {} }, f.tab, f.seq } });
    }
};

TEST(BrowserState, HistoryAndLoadNumbers)
{
    browser::BrowserState s;
    EXPECT_EQ(s.navigate("https://a.test/"), 1u);
    EXPECT_TRUE(s.back.empty()); // nothing was shown before
    s.title = "A";
    EXPECT_EQ(s.navigate("https://a.test/"), 2u); // the same URL: a reload, no history
    EXPECT_TRUE(s.back.empty());
    EXPECT_TRUE(s.title.empty());
    s.navigate("https://b.test/");
    EXPECT_EQ(s.back, std::vector<std::string> { "https://a.test/" });
    auto seq = s.go_back();
    ASSERT_TRUE(seq);
    EXPECT_EQ(s.url, "https://a.test/");
    EXPECT_EQ(s.forward, std::vector<std::string> { "https://b.test/" });
    EXPECT_FALSE(s.go_back()); // an empty back list changes nothing
    EXPECT_EQ(s.url, "https://a.test/");
    // An older load's answer is dropped; the newest's is taken.
    EXPECT_FALSE(s.loaded(*seq - 1, browser::Page { "https://x.test/", "X", {} }));
    EXPECT_TRUE(
        s.loaded(*seq, std::unexpected(base::Error(base::ErrorKind::unreachable, "", "Cannot load"))));
    EXPECT_EQ(s.status, browser::PageStatus::error);
    EXPECT_EQ(s.url, "https://a.test/");
    EXPECT_TRUE(s.loaded(*seq, browser::Page { "https://a.test/final", "A", {} }));
    EXPECT_EQ(s.url, "https://a.test/final");
    EXPECT_EQ(s.status, browser::PageStatus::loaded);
}

TEST(BrowserTabs, TabLabels)
{
    struct Case {
        std::string url, title, label;
    };
    Case const cases[] = {
        { "", "", "New tab" },
        { "https://u@docs.test:8080/a?b", "   ", "u@docs.test:8080" },
        { "https://docs.test/", "  Docs  ", "Docs" },
    };
    for (auto const& c : cases) {
        browser::BrowserState s;
        s.url = c.url, s.title = c.title;
        EXPECT_EQ(browser::page_label(s), c.label) << c.url;
    }
}

TEST(BrowserTabs, EachSessionKeepsItsOwnTabs)
{
    Browser b;
    // At start one tab, of no session; the first session made while none is active takes it.
    EXPECT_EQ(run(b, "open_browser", R"({"url":"localhost:8000/a"})"), R"({"ok":true})");
    EXPECT_EQ(b.url_of(0), "http://localhost:8000/a");
    b.with([](Root& r, ui::Window&, RootCx&) { r.tabs.adopt_browser("s1"); });
    b.switch_to("s1");
    EXPECT_EQ(b.tabs().active(), 0u);
    EXPECT_EQ(b.tabs().session_of(0), "s1");

    // Another session has no tabs: it gets a fresh one; s1's tab is parked with its page.
    b.switch_to("s2");
    auto s2_tab = b.tabs().active();
    EXPECT_NE(s2_tab, 0u);
    EXPECT_EQ(b.url_of(s2_tab), "");
    EXPECT_EQ(b.url_of(0), "http://localhost:8000/a");
    ASSERT_EQ(b.rows().size(), 1u);
    EXPECT_EQ(b.rows()[0].title, "New tab");

    // Back to s1: its front tab again, and s2's blank tab is dropped; the next visit makes a new one.
    b.switch_to("s1");
    EXPECT_EQ(b.tabs().active(), 0u);
    EXPECT_EQ(std::count(b.tabs().ids().begin(), b.tabs().ids().end(), s2_tab), 0);
    b.switch_to("s2");
    EXPECT_GT(b.tabs().active(), s2_tab);

    // A tab of another session cannot be selected from here.
    EXPECT_EQ(run(b, "select_browser_tab", R"({"id":0})"),
        R"({"ok":false,"error":"browser tab 0 is another session's"})");
    EXPECT_EQ(run(b, "close_browser_tab", R"({"id":99})"), R"({"ok":false,"error":"no browser tab 99"})");
}

// A session archived, then one deleted while in front: each one's tabs close with it, the
// other's stay.
TEST(BrowserTabs, ADeletedOrArchivedSessionTakesItsTabs)
{
    Browser b;
    b.switch_to("s1");
    EXPECT_EQ(run(b, "open_browser", R"({"url":"localhost:8000/a"})"), R"({"ok":true})");
    EXPECT_EQ(run(b, "new_browser_tab", R"({"url":"localhost:8000/b"})"), R"({"ok":true})");
    b.switch_to("s2");
    EXPECT_EQ(run(b, "open_browser", R"({"url":"localhost:8000/c"})"), R"({"ok":true})");
    auto owned = [&](std::string const& session) {
        return std::count_if(b.tabs().ids().begin(), b.tabs().ids().end(),
            [&](auto id) { return b.tabs().session_of(id) == session; });
    };
    ASSERT_EQ(owned("s1"), 2);
    ASSERT_EQ(owned("s2"), 1);

    b.handle(Msg::Event { test_support::event(
        R"({"type":"session.updated","properties":{"info":{"id":"s1","projectID":"p","directory":"/p",)"
        R"("title":"","version":"1","time":{"created":1,"updated":2,"archived":2}}}})") });
    EXPECT_EQ(owned("s1"), 0);
    EXPECT_EQ(owned("s2"), 1);

    b.with([](Root& r, ui::Window& w, RootCx& cx) { r.forget_session("s2", w, cx); });
    EXPECT_EQ(owned("s2"), 0);
    EXPECT_NE(b.tabs().session(), "s2");
}

TEST(BrowserTabs, NewSelectAndCloseInStripOrder)
{
    Browser b;
    b.switch_to("s1");
    auto first = b.tabs().active();
    EXPECT_EQ(run(b, "open_browser", R"({"url":"https://one.test/"})"), R"({"ok":true})");
    EXPECT_EQ(run(b, "new_browser_tab", R"({"url":"https://two.test/"})"), R"({"ok":true})");
    auto second = b.tabs().active();
    EXPECT_EQ(run(b, "select_browser_tab", std::string(R"({"id":)") + std::to_string(first) + "}"),
        R"({"ok":true})");
    // A new tab goes right after the active one, and takes the keyboard to the address field.
    EXPECT_EQ(run(b, "new_browser_tab"), R"({"ok":true})");
    auto third = b.tabs().active();
    EXPECT_EQ(b.r().pending_focus(), "browser-url");
    std::vector<std::uint64_t> order { first, third, second };
    EXPECT_EQ(b.tabs().ids(), order);
    ASSERT_EQ(b.rows().size(), 3u);
    EXPECT_TRUE(b.rows()[1].active);
    EXPECT_EQ(b.rows()[2].title, "two.test");

    // A refused address makes no tab.
    EXPECT_EQ(run(b, "new_browser_tab", R"({"url":"about:blank"})"),
        R"({"ok":false,"error":"only http and https pages can be shown, not about:"})");
    EXPECT_EQ(b.tabs().ids().size(), 3u);

    // Closing the active tab shows the next one to its right; closing a parked one leaves the pane.
    EXPECT_EQ(run(b, "close_browser_tab", std::string(R"({"id":)") + std::to_string(third) + "}"),
        R"({"ok":true})");
    EXPECT_EQ(b.tabs().active(), second);
    EXPECT_EQ(run(b, "close_browser_tab", std::string(R"({"id":)") + std::to_string(first) + "}"),
        R"({"ok":true})");
    EXPECT_EQ(b.tabs().active(), second);
    // Closing the last tab leaves one fresh, empty tab.
    EXPECT_EQ(run(b, "close_browser_tab", std::string(R"({"id":)") + std::to_string(second) + "}"),
        R"({"ok":true})");
    ASSERT_EQ(b.tabs().ids().size(), 1u);
    EXPECT_EQ(b.url_of(b.tabs().active()), "");
    EXPECT_EQ(b.r().model().panes().right, model::Pane::browser);
}

TEST(BrowserTabs, ReaderModeFetchesAndAnswersTheTabThatAsked)
{
    Browser b;
    b.switch_to("s1");
    // Without a page yet, opening the pane goes to the local development address.
    EXPECT_EQ(run(b, "open_pane", R"({"pane":"browser"})"), R"({"ok":true})");
    ASSERT_EQ(b.fetches.size(), 1u);
    EXPECT_EQ(b.fetches[0].url, browser::local_dev_address);
    // The pane's first frame finds no web view can be made here: pages are read as text from now on.
    b.h.draw();
    EXPECT_TRUE(b.tabs().web_error().has_value());
    run(b, "open_browser", R"({"url":"https://a.test/"})");
    auto a = b.fetches.back();
    // A second tab starts its own first load; both count from their own numbers.
    run(b, "new_browser_tab", R"({"url":"https://b.test/"})");
    auto bee = b.fetches.back();
    // The first tab's answer arrives while the second is in front: it lands in the first tab only.
    b.answer(a, "Page A");
    EXPECT_EQ(b.tabs().front()->title, "");
    EXPECT_EQ(b.tabs().state_of(a.tab)->title, "Page A");
    b.answer(bee, "Page B");
    EXPECT_EQ(b.tabs().front()->title, "Page B");
    // An answer for a tab that is gone is dropped.
    run(b, "close_browser_tab", std::string(R"({"id":)") + std::to_string(a.tab) + "}");
    b.answer(a, "late");

    // Back and forward move in the tab's own history; reload fetches again.
    run(b, "open_browser", R"({"url":"https://c.test/"})");
    auto before = b.fetches.size();
    b.with([](Root& r, ui::Window&, RootCx&) { r.tabs.browser_history(r, browser::Step::back); });
    EXPECT_EQ(b.fetches.back().url, "https://b.test/");
    b.with([](Root& r, ui::Window&, RootCx&) { r.tabs.browser_history(r, browser::Step::back); });
    EXPECT_EQ(b.fetches.size(), before + 1); // nothing further back
    b.with([](Root& r, ui::Window&, RootCx&) { r.tabs.browser_history(r, browser::Step::reload); });
    EXPECT_EQ(b.fetches.back().url, "https://b.test/");
}

TEST(BrowserTabs, PageEventsKeepTheTabsState)
{
    Browser b;
    b.switch_to("s1");
    auto tab = b.tabs().active();
    auto web = [&](std::uint64_t t, webview::Event e) { b.handle(Msg { Msg::Web { std::move(e), t } }); };
    // The active tab without a state gets one with the event's URL.
    b.set([](Root& r) { browser::Testing::front(r.tabs).reset(); });
    web(tab, webview::Started { "https://a.test/" });
    ASSERT_TRUE(b.tabs().front());
    EXPECT_EQ(b.tabs().front()->status, browser::PageStatus::loading);
    web(tab, webview::Title { "A" });
    web(tab, webview::Started { "https://a.test/" });
    EXPECT_EQ(b.tabs().front()->title, "A"); // the same URL keeps its title
    web(tab, webview::Started { "https://b.test/" });
    EXPECT_EQ(b.tabs().front()->title, ""); // a new one waits for its own
    web(tab, webview::Finished { "https://b.test/" });
    EXPECT_EQ(b.tabs().front()->status, browser::PageStatus::loaded);

    // A new window from the front session opens right after the active tab; the opener is kept.
    web(tab, webview::NewWindow { "https://new.test/" });
    auto opened = b.tabs().active();
    EXPECT_NE(opened, tab);
    EXPECT_EQ(b.tabs().opener_of(opened), tab);
    // One refused makes no tab and leaves no opener for a later one.
    auto next = b.tabs().next_id();
    web(tab, webview::NewWindow { "about:blank" });
    EXPECT_EQ(b.tabs().next_id(), next);
    run(b, "new_browser_tab");
    EXPECT_FALSE(b.tabs().opener_of(b.tabs().active()));

    // From a session not on screen: a background tab at the end of the strip, the pane unchanged.
    b.switch_to("s2");
    auto front = b.tabs().active();
    web(tab, webview::NewWindow { "https://bg.test/" });
    EXPECT_EQ(b.tabs().active(), front);
    auto last = b.tabs().ids().back();
    EXPECT_EQ(b.tabs().session_of(last), "s1");
    EXPECT_EQ(b.url_of(last), "https://bg.test/");
    // A parked tab's title changes its row; an event for a gone tab is dropped.
    web(tab, webview::Title { "Parked" });
    EXPECT_EQ(b.tabs().state_of(tab)->title, "Parked");
    web(12345, webview::Title { "nobody" });
}

TEST(BrowserTabs, ViewportsShowInTheRows)
{
    Browser b;
    b.switch_to("s1");
    EXPECT_EQ(run(b, "set_browser_viewport", R"({"preset":" Phone "})"), R"({"ok":true})");
    ASSERT_EQ(b.rows().size(), 1u);
    EXPECT_EQ(b.rows()[0].viewport, "375 × 812");
    EXPECT_EQ(run(b, "set_browser_viewport", R"({"preset":"fit"})"), R"({"ok":true})");
    EXPECT_EQ(b.rows()[0].viewport, std::nullopt);
}

// The room's part of the snapshot: the active tab's page, and the rows of the session in front.
TEST(BrowserSnapshot, WritesTheFrontPageAndTheTabRows)
{
    Browser b;
    base::json::Object o;
    b.set([&](Root& r) { r.tabs.write_snapshot(o); });
    EXPECT_EQ(base::json::write(o.at("browser")), "null");
    EXPECT_EQ(run(b, "set_browser_viewport", R"({"preset":"Phone"})"), R"({"ok":true})");
    b.set([&](Root& r) {
        auto& front = browser::Testing::front(r.tabs);
        front = browser::BrowserState {};
        front->url = "https://example.com/";
        front->title = "Example";
        front->status = browser::PageStatus::loaded;
        r.tabs.write_snapshot(o);
    });
    EXPECT_EQ(base::json::write(o.at("browser")),
        R"({"url":"https://example.com/","title":"Example","status":"loaded"})");
    EXPECT_EQ(base::json::write(o.at("browserTabs")),
        R"([{"id":0,"title":"Example","url":"https://example.com/","active":true,"viewport":"375 × 812"}])");
}

// What the size command takes and refuses; a refusal leaves the tab's size as it was.
TEST(BrowserTabs, AViewportIsAPresetOrASizeOfAtLeastAHundred)
{
    struct Case {
        std::string args;
        std::string answer;
        std::optional<std::string> shown;
    };
    std::string const needs
        = R"({"ok":false,"error":"set_browser_viewport needs a preset, or width and height"})";
    std::vector<Case> const cases {
        { R"({"preset":"bogus"})", R"({"ok":false,"error":"no size bogus"})", "768 × 1024" },
        { R"({"preset":"Bogus ","width":400,"height":400})", R"({"ok":false,"error":"no size Bogus "})",
            "768 × 1024" },
        { R"({})", needs, "768 × 1024" },
        { R"({"width":99.5,"height":800})", needs, "768 × 1024" },
        { R"({"width":50,"height":50})", needs, "768 × 1024" },
        { R"({"width":400})", needs, "768 × 1024" },
        { R"({"width":"400","height":400})", needs, "768 × 1024" },
        { R"({"width":100,"height":100})", R"({"ok":true})", "100 × 100" },
        { R"({"preset":"fit","width":400,"height":400})", R"({"ok":true})", std::nullopt },
        { R"({"preset":"desktop"})", R"({"ok":true})", "1440 × 900" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args);
        Browser b;
        b.switch_to("s1");
        ASSERT_EQ(run(b, "set_browser_viewport", R"({"preset":"tablet"})"), R"({"ok":true})");
        EXPECT_EQ(run(b, "set_browser_viewport", c.args), c.answer);
        ASSERT_EQ(b.rows().size(), 1u);
        EXPECT_EQ(b.rows()[0].viewport, c.shown);
    }
}

}
