#pragma once

// The built-in browser's tabs: every tab belongs to one agent session (or to none yet, the empty
// id); the pane shows the active tab, the front session's, and every other tab is parked with its
// page state and its web view kept alive off screen; the room keeps every tab's page state, written
// by its own operations alone. Web views are made on demand; when one cannot be made the browser reads pages
// as text (reader mode) from then on. All of it runs on the UI thread.

#include <app/browser/state.hpp>
#include <app/core/editing.hpp>
#include <app/core/msg.hpp>
#include <app/core/services.hpp>
#include <app/webview/web.hpp>

#include <ui/div.hpp>
#include <ui/element.hpp>
#include <ui/scroll.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Services;
namespace views {
struct Frame;
}
namespace text_field {
struct TextFieldEvent;
}

namespace browser {

using Done = base::Expected<void>;

// A tab not on screen: its page state and, once made, its web view.
struct Parked {
    BrowserState state;
    std::shared_ptr<webview::Web> page;
};

enum class Step : std::uint8_t { back, forward, reload };

// The label a tab shows: its trimmed title, else its URL's host, else "New tab".
std::string page_label(BrowserState const&);

// What the agent and the pane are told of a page ended for its memory.
std::string ended_text(std::uint32_t limit_mb);

// Where reader mode goes when it has no page yet.
inline constexpr char const* local_dev_address = "http://localhost:3000";

class Tabs {
public:
    // Starts a reader-mode fetch: the URL, the tab, the load number, the sender of the answer.
    using Fetcher
        = std::function<void(std::string url, std::uint64_t tab, std::uint64_t seq, std::optional<MsgTx>)>;

    // The window starts with one tab, id 0, of no session.
    Tabs();

    std::uint64_t active() const { return m_active; }
    // The tabs of all sessions, in strip order.
    std::vector<std::uint64_t> const& ids() const { return m_tabs; }
    std::uint64_t next_id() const { return m_next; }
    // The session a tab belongs to; empty for none, or for a tab that is not open.
    std::string const& session_of(std::uint64_t tab) const;
    // The session whose tabs the pane shows.
    std::string const& session() const { return m_front_session; }
    std::shared_ptr<webview::Web> const& web() const { return m_web; }
    std::optional<base::Error> const& web_error() const { return m_web_error; }
    // Web views can be made: GTK is up and none has failed.
    bool web_in_use() const;
    std::optional<webview::Viewport> viewport_of(std::uint64_t tab) const;
    // The page state of a tab: the front one's for the active tab, the parked one's otherwise.
    BrowserState const* state_of(std::uint64_t tab) const;
    // The active tab's page state, none before a page was asked for.
    BrowserState const* front() const { return m_front ? &*m_front : nullptr; }
    Parked const* parked(std::uint64_t tab) const;
    // The tab whose page asked for this one in a new window.
    std::optional<std::uint64_t> opener_of(std::uint64_t tab) const;

    std::uint64_t add_tab(std::string session);
    // A tab of a session not on screen, parked with a page state of its own and no web view yet.
    std::uint64_t add_parked(std::string session);
    // The tab a session shows when the user next switches to it.
    void remember_front(std::string const& session, std::uint64_t tab);
    // Records an address in a tab's page state, front or parked, and loads it into its page.
    void navigate_tab(Services&, std::uint64_t tab, std::string const& url);
    void park_active(Services&);
    void unpark(Services&, std::uint64_t tab);
    std::shared_ptr<webview::Web> page_of(std::uint64_t tab) const;
    std::optional<std::uint64_t> session_front_tab(std::string const& session) const;
    // Brings the pane in step with the view model's active session; around every command and
    // message and at the start of every frame.
    void follow_session(Services&);
    Done open_browser(Services&, std::optional<std::string> url);
    Done new_browser_tab(Services&, std::optional<std::string> url);
    Done select_browser_tab(Services&, std::uint64_t tab);
    Done close_browser_tab(Services&, std::uint64_t tab);
    void browser_history(Services&, Step);
    // Reloads a tab's page; one that is not answering gets a new process, a failed load is
    // asked for again.
    void reload_page(Services&, std::uint64_t tab);
    // The tab's page is not answering: the pane offers to reload it.
    bool stuck(std::uint64_t tab) const { return m_stuck.contains(tab); }
    // The tab's page was ended for its memory: the pane offers to reload it.
    bool ended(std::uint64_t tab) const { return m_ended.contains(tab); }
    void mark_stuck(std::uint64_t tab) { m_stuck.insert(tab); }
    // A page marked as not answering is asked again; its answer, whenever it comes, clears the mark.
    void probe_stuck(std::uint64_t tab);
    // The dialog a tab's page waits on, answered by the user in the pane.
    webview::Dialog const* dialog_of(std::uint64_t tab) const;
    // Answers it (a prompt with the text in the pane's field) and lets the page go on.
    void answer_dialog(ui::App&, std::uint64_t tab, bool accept);
    // Dismisses the front tab's dialog, as Cancel (Escape); false when it has none.
    bool dismiss_dialog(ui::App&);
    void set_tab_viewport(std::uint64_t tab, std::optional<webview::Viewport>);
    void ensure_web(Services&);
    void ensure_parked_web(Services&, std::uint64_t tab);
    // A session deleted or archived: its tabs close and their pages' processes end; the pane
    // first follows the session shown now.
    void drop_session(Services&, std::string const& session);
    // Tabs opened before any session go to the first one made.
    void adopt_browser(std::string const& session);
    void browser_fetch(Services&, std::uint64_t seq);
    // A reader-mode result for a tab, front or parked, taken when its load number still matches.
    void browser_loaded(Services&, std::uint64_t tab, std::uint64_t seq, Outcome<Page> result);
    // One page event of a tab's web view.
    void web_event(Services&, std::uint64_t tab, webview::Event event);
    // The rows of a session's tabs, for the strip and the snapshot.
    std::vector<TabRow> tab_rows(std::string const& session) const;
    // Its part of the automation snapshot: "browser", the active tab's page, and "browserTabs",
    // the rows of the session in front.
    void write_snapshot(base::json::Object&) const;

    // Its commands: tabs opened, selected and closed, a page opened, a tab's page size (commands.cpp).
    base::json::Value run(Services&, model::Command::NewBrowserTab&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::SelectBrowserTab&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::CloseBrowserTab&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::OpenBrowser&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::SetBrowserViewport&, ui::Window&, RootCx&);

    // The address field shows the active tab's URL.
    bool url_synced() const { return m_url_synced; }
    void set_url_synced(bool synced) { m_url_synced = synced; }
    void set_fetcher(Fetcher f) { m_fetcher = std::move(f); }

    // The agent's browser tools (tools.cpp): one call, answered once; whether to publish after it.
    bool browser_tool(Services&, std::string const& name, base::json::Value args, ToolCall, RootCx&);
    // The page an agent call works on, made off screen for a parked tab with an address.
    std::shared_ptr<webview::Web> agent_page(Services&, std::uint64_t tab);
    // A page of a session the pane does not show kept alive and rendering off screen.
    void agent_live(std::uint64_t tab, webview::Web&);
    // A new blank tab of a session not in front, the one shown when the user turns to it.
    std::uint64_t tab_behind(std::string const& session);
    void navigate_behind(Services&, std::uint64_t tab, std::string url);
    // Calls waiting for a tab's next finished load.
    std::size_t waiters() const { return m_waiters.size(); }

    // The pane (pane.cpp): the tab strip, the navigation row, the page; the native page shows
    // only while `page_visible` (nothing covers it).
    ui::AnyElement render(views::Frame&, bool page_visible);
    // Hides the native page while something covers it or another pane is open.
    void hide_page();

private:
    friend struct Testing; // the tests' and the screens' way to set a page state directly
    bool owned_by(std::uint64_t tab, std::string const& session) const;
    // A call waiting for the load it asked for: the one its tab's page asked for last (none yet
    // when the page is still to be made), and what it says before the page (a dialog it dismissed).
    struct Waiter {
        std::uint64_t tab = 0;
        std::uint64_t load = 0;
        std::shared_ptr<ToolCall> call;
        std::string note;
    };
    void add_waiter(std::uint64_t tab, ToolCall, std::string note = {});
    // The tab's calls that a load answers (that load's or an older one's), or all of them.
    std::vector<Waiter> take_waiters(std::uint64_t tab, std::optional<std::uint64_t> load = std::nullopt);
    void answer_waiters(std::uint64_t tab, std::uint64_t load);
    // The load the tab's calls wait for failed: each is answered with why.
    void fail_waiters(std::uint64_t tab, std::uint64_t load, std::string const& why);
    // Ends a call with `why` when it is still unanswered after `limit`; a page that did not
    // answer in time is marked as not answering.
    void deadline(std::uint64_t tab, std::weak_ptr<ToolCall>, std::chrono::milliseconds limit,
        std::string why, bool page_answer);
    // A call whose page must answer within the time limit.
    std::shared_ptr<ToolCall> timed(std::uint64_t tab, ToolCall);
    // The tab's page opened a dialog: the calls waiting on it answer now, naming it.
    void meet_dialog(std::uint64_t tab, webview::Dialog);
    // The tab's page was ended for its memory: marked so, and its calls told `why`.
    void page_ended(std::uint64_t tab, std::string const& why);
    // Every call waiting on the tab's page, for its load or its answer, answers `why` now.
    void answer_calls(std::uint64_t tab, std::string const& why);
    ui::AnyElement dialog_bar(views::Frame&, webview::Dialog const&);
    ui::AnyElement prompt_field(views::Frame&, std::string const& text);
    // A tab left: its waiting calls are answered, never left waiting.
    void tab_gone(std::uint64_t tab);
    std::string tab_list(Services const&, std::string const& session) const;
    void new_window(Services&, std::uint64_t tab, std::string const& address);
    // A tool call on its tab, once the page it needs is there (tools.cpp).
    bool run_tool(Services&, std::string const& name, std::string const& session, bool front,
        std::uint64_t tab, base::json::Value args, ToolCall, RootCx&);
    void navigate_tool(Services&, std::string const& session, bool front, std::uint64_t tab,
        base::json::Value const& args, ToolCall);
    void tabs_tool(Services&, std::string const& session, bool front, std::uint64_t tab,
        base::json::Value const& args, ToolCall);
    void history_tool(Services&, bool front, std::uint64_t tab, base::json::Value const& args, ToolCall);
    void resize_tool(std::uint64_t tab, base::json::Value const& args, ToolCall);
    void click_tool(
        Services&, std::string const& session, std::uint64_t tab, base::json::Value const& args, ToolCall);
    bool pointer_tool(
        Services&, RootCx&, std::string const& name, std::uint64_t tab, base::json::Value args, ToolCall);
    void javascript_tool(Services&, std::string const& session, std::uint64_t tab,
        base::json::Value const& args, bool statements, ToolCall);
    Editing address_field(Services&, RootCx&);
    void address_event(Services&, text_field::TextFieldEvent const&, ui::Window&, RootCx&);
    ui::AnyElement live_page(views::Frame&, bool visible);
    // The pane's parts (pane.cpp): the web view made ahead and the address kept in step, then the
    // tab bar and the navigation row.
    void frame_start(views::Frame&);
    ui::Div tab_bar(views::Frame&, std::string const& url, ui::Hsla border);
    ui::Div nav_row(views::Frame&, BrowserState const& state, bool live, ui::Hsla border);

    // The active tab's page state; the parked tabs keep theirs in `m_parked`.
    std::optional<BrowserState> m_front;
    std::vector<std::uint64_t> m_tabs { 0 };
    std::uint64_t m_next = 1;
    std::unordered_map<std::uint64_t, std::string> m_owner { { 0, std::string() } };
    std::uint64_t m_active = 0;
    std::shared_ptr<webview::Web> m_web;
    std::unordered_map<std::uint64_t, Parked> m_parked;
    std::string m_front_session;
    std::unordered_map<std::string, std::uint64_t> m_front_tab;
    std::unordered_map<std::uint64_t, webview::Viewport> m_viewports;
    std::optional<base::Error> m_web_error;
    // The active tab's web view is to be made after the frame being drawn.
    bool m_web_coming = false;
    std::unordered_map<std::uint64_t, std::uint64_t> m_openers;
    bool m_url_synced = false;
    // The address field holds text typed since it last showed the URL: the page's news does not
    // replace it while it has the keyboard.
    bool m_address_typed = false;
    Fetcher m_fetcher;
    // Where the tab strip is scrolled to, and the front tab it last brought into view.
    ui::ScrollHandle m_strip_scroll;
    std::optional<std::uint64_t> m_strip_front;
    void reveal_front(views::Frame&, std::vector<TabRow> const& rows);
    // The address field, made with the pane's first frame.
    std::optional<Editing> m_address;
    // The agent's calls waiting for their tab's next finished load, in the order they came.
    std::vector<Waiter> m_waiters;
    // Tabs whose page is not answering.
    std::set<std::uint64_t> m_stuck;
    // The dialogs the tabs' pages wait on, and the field of a prompt's answer.
    std::unordered_map<std::uint64_t, webview::Dialog> m_dialogs;
    // Tabs whose page's process was ended for its memory, until their next load.
    std::set<std::uint64_t> m_ended;
    std::optional<Editing> m_dialog_field;
    // The calls waiting for a page's answer, by tab, answered when a dialog stops the page.
    std::vector<std::pair<std::uint64_t, std::weak_ptr<ToolCall>>> m_timed;
    // Where the calls' time limits run: the app and the root, known from the first call.
    ui::App* m_app = nullptr;
    std::optional<RootLink> m_link;
};

}
