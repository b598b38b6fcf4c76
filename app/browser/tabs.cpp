/*
 * Keeps the browser's tabs, their owning sessions and their pages, in web views or in reader mode.
 * The active tab lives in m_front and m_web, the others in m_parked, and park_active followed by
 * unpark swaps them. In web mode, navigation goes to the view and web_event brings back what
 * happened; in reader mode, browser_fetch sends a numbered load and browser_loaded takes the
 * answer. Changes to the front tab's address or state clear m_url_synced. follow_session moves the
 * front when the active session changes.
 */
#include <app/browser/fetch.hpp>
#include <app/browser/tabs.hpp>
#include <app/core/services.hpp>
#include <app/core/url.hpp>
#include <app/model/active_session.hpp>
#include <app/widgets/text_field.hpp>

#include <base/result.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace browser {

namespace {

    // Rounds to whole units, so 1439.6 by 900 reads as "1440 × 900".
    std::string viewport_text(webview::Viewport const& v)
    {
        return std::to_string(std::llround(v.width)) + " × " + std::to_string(std::llround(v.height));
    }

    // A tab without any state counts as blank too, so follow_session can drop it along with those
    // that have no address.
    bool blank(BrowserState const* s)
    {
        return !s || s->url.empty();
    }

    base::Error no_tab(std::uint64_t tab)
    {
        return base::Error(base::ErrorKind::not_found, {}, "no browser tab " + std::to_string(tab));
    }

}

// A title of white space counts as none. Without a title the host stands in, and an address
// without a host gives "New tab".
std::string page_label(BrowserState const& s)
{
    auto title = base::text::trim(s.title);
    if (!title.empty())
        return std::string(title);
    auto host = host_of(s.url);
    if (!host.empty())
        return std::string(host);
    return "New tab";
}

// The fetcher is a replaceable function, so a caller can swap the real fetch for one that stays
// off the network.
Tabs::Tabs()
    : m_fetcher([](std::string url, std::uint64_t tab, std::uint64_t seq, std::optional<MsgTx> tx) {
        start_fetch(std::move(url), tab, seq, std::move(tx));
    })
{
}

// Returns a reference, so an unknown tab needs a string that outlives the call. The empty result
// also stands for a tab opened while no session was active.
std::string const& Tabs::session_of(std::uint64_t tab) const
{
    static std::string const none;
    auto it = m_owner.find(tab);
    return it == m_owner.end() ? none : it->second;
}

// A view that could not be made for the front tab sets m_web_error, and that puts all tabs in
// reader mode, not just the one that failed.
bool Tabs::web_in_use() const
{
    return webview::linux_::ready() && !m_web_error;
}

std::optional<webview::Viewport> Tabs::viewport_of(std::uint64_t tab) const
{
    auto it = m_viewports.find(tab);
    if (it == m_viewports.end())
        return std::nullopt;
    return it->second;
}

// The pointer goes into m_front or m_parked, so it must not be held across a park, an unpark or a
// close. It is null for an active tab whose state has been taken out.
BrowserState const* Tabs::state_of(std::uint64_t tab) const
{
    if (tab == m_active)
        return m_front ? &*m_front : nullptr;
    auto it = m_parked.find(tab);
    return it == m_parked.end() ? nullptr : &it->second.state;
}

Parked const* Tabs::parked(std::uint64_t tab) const
{
    auto it = m_parked.find(tab);
    return it == m_parked.end() ? nullptr : &it->second;
}

std::optional<std::uint64_t> Tabs::opener_of(std::uint64_t tab) const
{
    auto it = m_openers.find(tab);
    if (it == m_openers.end())
        return std::nullopt;
    return it->second;
}

bool Tabs::owned_by(std::uint64_t tab, std::string const& session) const
{
    auto it = m_owner.find(tab);
    return it != m_owner.end() && it->second == session;
}

// Appends at the end and gives the tab an owner but no state; the caller must follow with a parked
// record or with unpark.
std::uint64_t Tabs::add_tab(std::string session)
{
    auto id = m_next++;
    m_tabs.push_back(id);
    m_owner[id] = std::move(session);
    return id;
}

std::uint64_t Tabs::add_parked(std::string session)
{
    auto id = add_tab(std::move(session));
    m_parked[id] = Parked {};
    return id;
}

void Tabs::remember_front(std::string const& session, std::uint64_t tab)
{
    m_front_tab[session] = tab;
}

// Works on a front or parked tab alike without bringing it forward. The address is used as given,
// so callers normalize it first.
void Tabs::navigate_tab(Services&, std::uint64_t tab, std::string const& url)
{
    // Holds a share of the page, so it outlives the call to load.
    std::shared_ptr<webview::Web> page;
    if (tab == m_active) {
        if (!m_front)
            m_front = BrowserState {};
        m_front->navigate(url);
        m_url_synced = false;
        page = m_web;
    } else if (auto it = m_parked.find(tab); it != m_parked.end()) {
        it->second.state.navigate(url);
        page = it->second.page;
    }
    if (page)
        page->load(url);
}

// First half of a swap. Afterwards m_active still names the parked tab although m_front is empty,
// so unpark must follow before the state is looked up again.
void Tabs::park_active(Services&)
{
    BrowserState state = m_front ? std::move(*m_front) : BrowserState {};
    m_front.reset();
    auto page = std::move(m_web);
    m_web.reset();
    // Takes the view off the pane but keeps it, so the page is still there when the tab returns.
    if (page)
        page->place(std::nullopt, false);
    m_parked[m_active] = Parked { std::move(state), std::move(page) };
}

// Second half of a swap: makes `tab` the active one and records it as its session's front tab. The
// former front must already be parked or closed, because m_front and m_web are overwritten here.
void Tabs::unpark(Services&, std::uint64_t tab)
{
    std::optional<Parked> record;
    if (auto it = m_parked.find(tab); it != m_parked.end()) {
        record = std::move(it->second);
        m_parked.erase(it);
    }
    m_active = tab;
    if (auto it = m_owner.find(tab); it != m_owner.end())
        m_front_tab[it->second] = tab;
    m_url_synced = false;
    if (record) {
        m_front = std::move(record->state);
        m_web = std::move(record->page);
    } else {
        // A tab fresh from add_tab has no parked record and starts with an empty state and no
        // view.
        m_front = BrowserState {};
        m_web.reset();
    }
}

std::shared_ptr<webview::Web> Tabs::page_of(std::uint64_t tab) const
{
    if (tab == m_active)
        return m_web;
    auto it = m_parked.find(tab);
    return it == m_parked.end() ? nullptr : it->second.page;
}

// The session in front answers with the active tab. Another answers with its remembered tab if it
// still owns it, else with its last one: with tabs 1, 2 and 3 and 2 remembered the answer is 2,
// and 3 once 2 is closed.
std::optional<std::uint64_t> Tabs::session_front_tab(std::string const& session) const
{
    if (session == m_front_session)
        return m_active;
    std::optional<std::uint64_t> last;
    auto remembered = m_front_tab.find(session);
    for (auto id : m_tabs) {
        if (!owned_by(id, session))
            continue;
        if (remembered != m_front_tab.end() && remembered->second == id)
            return id;
        last = id;
    }
    return last;
}

// Swaps the front to the active session's tab, making a blank one when that session has none. No
// active session is treated as the session with the empty name.
void Tabs::follow_session(Services& s)
{
    // After nearly every message: nothing is copied while the session stays.
    if (s.active_session().active_session_id() ? *s.active_session().active_session_id() == m_front_session
                                               : m_front_session.empty())
        return;
    std::string now = s.active_session().active_session_id().value_or(std::string());
    std::string old = std::exchange(m_front_session, now);
    // Recorded before unpark moves m_active on, so coming back to the old session finds this tab
    // again.
    m_front_tab[old] = m_active;

    // The same choice as session_front_tab makes, spelled out here because m_front_session already
    // names the new session and that method would answer with the old m_active.
    std::optional<std::uint64_t> pick;
    auto remembered = m_front_tab.find(now);
    for (auto id : m_tabs) {
        if (!owned_by(id, now))
            continue;
        if (remembered != m_front_tab.end() && remembered->second == id) {
            pick = id;
            break;
        }
        pick = id;
    }
    park_active(s);
    if (!pick)
        pick = add_tab(now);
    unpark(s, *pick);

    // Leaving a session whose tabs never got a page drops them.
    std::vector<std::uint64_t> left;
    // Done after the swap, when the old session's tabs are no longer active and can be removed
    // without choosing a new front.
    for (auto id : m_tabs)
        if (owned_by(id, old))
            left.push_back(id);
    if (left.empty())
        m_front_tab.erase(old);
    else if (std::all_of(left.begin(), left.end(), [&](auto id) { return blank(state_of(id)); })) {
        // Goes over the collected ids, since m_tabs itself shrinks inside the loop.
        for (auto id : left) {
            tab_gone(id);
            std::erase(m_tabs, id);
            m_parked.erase(id);
            m_owner.erase(id);
            m_viewports.erase(id);
        }
        m_front_tab.erase(old);
    }
    m_url_synced = false;
}

// Opens an address in the active tab, or just shows the pane when none is given.
Done Tabs::open_browser(Services& s, std::optional<std::string> url)
{
    // Checked before anything changes, so a refused address leaves the pane and the tab as they
    // were.
    if (url)
        url = TRY(normalize_url(*url));
    s.show_pane(model::Pane::browser);
    if (!m_front)
        m_front = BrowserState {};
    auto& state = *m_front;
    if (web_in_use()) {
        if (url) {
            state.navigate(*url);
            m_url_synced = false;
            // With no view yet nothing is loaded here: ensure_web later creates one from the
            // address just put in the state.
            if (m_web)
                m_web->load(*url);
        }
        return {};
    }
    // Showing the pane again without an address keeps the page in reader mode; only a blank tab
    // goes on to the local default address.
    if (!url && !state.url.empty())
        return {};
    auto seq = state.navigate(url ? *url : std::string(local_dev_address));
    browser_fetch(s, seq);
    return {};
}

// Opens a tab beside the active one and moves to it. The address is checked first, so a refused
// one makes no tab, which new_window relies on.
Done Tabs::new_browser_tab(Services& s, std::optional<std::string> url)
{
    if (url)
        url = TRY(normalize_url(*url));
    park_active(s);
    auto id = m_next++;
    // m_active still names the tab just parked, so the new one lands to its right: with 1, 2, 3
    // and 1 active, a new tab 4 gives 1, 4, 2, 3.
    auto at = std::find(m_tabs.begin(), m_tabs.end(), m_active);
    m_tabs.insert(at == m_tabs.end() ? at : at + 1, id);
    m_owner[id] = m_front_session;
    unpark(s, id);
    s.show_pane(model::Pane::browser);
    if (url)
        return open_browser(s, std::move(url));
    // A tab without an address is waiting for one, so focus goes to the element of that name.
    s.pending_focus() = "browser-url";
    return {};
}

// Refuses a tab of another session, because m_active must belong to m_front_session. Selecting the
// active tab just shows the pane.
Done Tabs::select_browser_tab(Services& s, std::uint64_t tab)
{
    if (std::find(m_tabs.begin(), m_tabs.end(), tab) == m_tabs.end())
        return std::unexpected(no_tab(tab));
    auto owner = m_owner.find(tab);
    if (owner == m_owner.end() || owner->second != m_front_session)
        return std::unexpected(base::Error(
            base::ErrorKind::other, {}, "browser tab " + std::to_string(tab) + " is another session's"));
    if (tab != m_active) {
        park_active(s);
        unpark(s, tab);
    }
    s.show_pane(model::Pane::browser);
    return {};
}

// Removes the tab from the shown lists and maps and, if it was active, brings another tab of the
// same owner to the front.
Done Tabs::close_browser_tab(Services& s, std::uint64_t tab)
{
    auto at = std::find(m_tabs.begin(), m_tabs.end(), tab);
    if (at == m_tabs.end())
        return std::unexpected(no_tab(tab));
    // After the erase this index points at the right-hand neighbour. Closing 2 of 1, 2, 3 leaves p
    // at 1, which is tab 3; closing 3 finds nothing to the right, and the second loop takes tab 2.
    auto p = std::size_t(at - m_tabs.begin());
    m_tabs.erase(at);
    tab_gone(tab);
    std::string owner;
    if (auto it = m_owner.find(tab); it != m_owner.end()) {
        owner = std::move(it->second);
        m_owner.erase(it);
    }
    std::erase_if(m_front_tab, [&](auto const& entry) { return entry.second == tab; });
    m_openers.erase(tab);
    m_viewports.erase(tab);
    m_stuck.erase(tab);
    m_dialogs.erase(tab);
    m_ended.erase(tab);
    if (tab == m_active) {
        m_web.reset();
        m_front.reset();
        std::optional<std::uint64_t> next;
        for (auto i = p; i < m_tabs.size() && !next; ++i)
            if (owned_by(m_tabs[i], owner))
                next = m_tabs[i];
        for (auto i = std::min(p, m_tabs.size()); i > 0 && !next; --i)
            if (owned_by(m_tabs[i - 1], owner))
                next = m_tabs[i - 1];
        // There is always an active tab, so closing the owner's last one puts a blank tab in its
        // place.
        if (!next)
            next = add_tab(owner);
        // No park_active before this: it would put the closed tab back into m_parked.
        unpark(s, *next);
    } else
        m_parked.erase(tab);
    return {};
}

// A web view keeps its own history, so the steps go to it. In reader mode the lists in the state
// serve, and a load starts only if there was somewhere to go.
void Tabs::browser_history(Services& s, Step step)
{
    if (web_in_use()) {
        if (!m_web)
            return;
        if (step == Step::reload)
            reload_page(s, m_active);
        else if (step == Step::forward)
            m_web->forward();
        else
            m_web->back();
        return;
    }
    if (!m_front)
        return;
    auto& state = *m_front;
    std::optional<std::uint64_t> seq;
    if (step == Step::back)
        seq = state.go_back();
    else if (step == Step::forward)
        seq = state.go_forward();
    else
        seq = state.load(state.url);
    if (seq)
        browser_fetch(s, *seq);
}

void Tabs::reload_page(Services&, std::uint64_t tab)
{
    auto page = page_of(tab);
    if (!page)
        return;
    auto const* state = state_of(tab);
    std::string url = state ? state->url : std::string();
    // A page that is not answering cannot take a reload; a failed load is asked for again.
    if (m_stuck.contains(tab) && !url.empty()) {
        m_stuck.erase(tab);
        page->restart(url);
    } else if (state && state->status == PageStatus::error && !url.empty())
        page->load(url);
    else
        page->reload();
}

webview::Dialog const* Tabs::dialog_of(std::uint64_t tab) const
{
    auto it = m_dialogs.find(tab);
    return it == m_dialogs.end() ? nullptr : &it->second;
}

// Answers with the text in the dialog's field if that field is for this tab, else with the text
// the dialog came with.
void Tabs::answer_dialog(ui::App& app, std::uint64_t tab, bool accept)
{
    auto it = m_dialogs.find(tab);
    if (it == m_dialogs.end())
        return;
    // Copied out, since the entry is erased before the page is told.
    std::string text = it->second.text;
    if (m_dialog_field && m_dialog_field->target == std::to_string(tab)) {
        text = m_dialog_field->field.read(app).text();
        m_dialog_field.reset();
    }
    m_dialogs.erase(it);
    if (auto page = page_of(tab))
        page->answer_dialog(accept, text);
}

// Returns whether there was a dialog to dismiss, so the caller knows if the request was used up.
bool Tabs::dismiss_dialog(ui::App& app)
{
    if (!dialog_of(m_active))
        return false;
    answer_dialog(app, m_active, false);
    return true;
}

// The size is kept even when the tab has no view; ensure_web and ensure_parked_web apply it when
// they make one.
void Tabs::set_tab_viewport(std::uint64_t tab, std::optional<webview::Viewport> viewport)
{
    if (viewport)
        m_viewports[tab] = *viewport;
    else
        m_viewports.erase(tab);
    if (auto page = page_of(tab))
        page->set_viewport(viewport);
}

// Makes the front tab's view once it has an address. It can be called again and again: an existing
// view or an earlier failure ends it at once.
void Tabs::ensure_web(Services& s)
{
    if (m_web || m_web_error)
        return;
    if (!m_front || m_front->url.empty())
        return;
    auto url = m_front->url;
    auto made = webview::Web::create(url, m_active, s.tx());
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().text().c_str());
        m_web_error = made.error();
        // The page is asked for again in reader mode under a new number, with load() so that the
        // history does not gain an entry.
        auto seq = m_front->load(url);
        browser_fetch(s, seq);
        return;
    }
    if (auto v = viewport_of(m_active))
        (*made)->set_viewport(*v);
    m_web = std::move(*made);
}

// Gives a background tab a view placed offscreen, without bringing the tab forward. Unlike
// ensure_web, it does not set m_web_error on failure, so one background tab cannot switch the rest
// to reader mode.
void Tabs::ensure_parked_web(Services& s, std::uint64_t tab)
{
    if (m_web_error)
        return;
    auto it = m_parked.find(tab);
    if (it == m_parked.end() || it->second.page)
        return;
    auto& record = it->second;
    // A view is made from an address, so a blank tab gets an empty page to start with.
    if (record.state.url.empty())
        record.state.navigate("about:blank");
    auto made = webview::Web::create(record.state.url, tab, s.tx());
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().text().c_str());
        return;
    }
    if (auto v = viewport_of(tab))
        (*made)->set_viewport(*v);
    (*made)->place_offscreen();
    record.page = std::move(*made);
}

void Tabs::drop_session(Services& s, std::string const& session)
{
    // Moves the front to the session that is active now, so that closing the others' tabs does not
    // disturb it.
    follow_session(s);
    // Collected first, because close_browser_tab changes m_tabs.
    std::vector<std::uint64_t> theirs;
    for (auto id : m_tabs)
        if (owned_by(id, session))
            theirs.push_back(id);
    // Each page goes with its tab: a view dropped ends its process, at once when it is held.
    for (auto id : theirs)
        (void)close_browser_tab(s, id);
    // If the session is still in front, closing its last tab made a blank one and recorded it, so
    // that entry has to stay.
    if (session != m_front_session)
        m_front_tab.erase(session);
}

// Hands the tabs opened under no session to `session`, along with the remembered front tab. No tab
// moves, so a page already open stays in place.
void Tabs::adopt_browser(std::string const& session)
{
    for (auto& [id, owner] : m_owner)
        if (owner.empty())
            owner = session;
    if (auto it = m_front_tab.find(std::string()); it != m_front_tab.end()) {
        auto tab = it->second;
        m_front_tab.erase(it);
        m_front_tab[session] = tab;
    }
    // Renamed too, so the next follow_session sees no change and does not swap tabs.
    if (m_front_session.empty())
        m_front_session = session;
}

// `seq` must come from the front state's latest load. It travels with the tab's id, so that
// browser_loaded can find the tab and tell a late answer.
void Tabs::browser_fetch(Services& s, std::uint64_t seq)
{
    if (!m_front)
        return;
    m_url_synced = false;
    if (m_fetcher)
        m_fetcher(m_front->url, m_active, seq, s.tx());
}

void Tabs::browser_loaded(Services&, std::uint64_t tab, std::uint64_t seq, Outcome<Page> result)
{
    // The answer goes to the tab that asked, wherever it is now; every tab counts its loads from
    // 0, so the load number alone could land one tab's page in another.
    BrowserState* state = nullptr;
    if (tab == m_active)
        state = m_front ? &*m_front : nullptr;
    else if (auto it = m_parked.find(tab); it != m_parked.end())
        state = &it->second.state;
    if (!state)
        return;
    // False means a newer load has started; the late answer is dropped and nothing needs syncing.
    if (state->loaded(seq, std::move(result)) && tab == m_active)
        m_url_synced = false;
}

// A page asks for a new window: a tab of its session opens the address. The opener is recorded
// once the tab exists, under its own id: a refused address makes no tab, and must not leave an
// opener waiting for an unrelated later one.
void Tabs::new_window(Services& s, std::uint64_t tab, std::string const& address)
{
    auto owner = session_of(tab);
    if (owner == m_front_session) {
        // On success the new tab is the active one, so m_active is its id.
        if (new_browser_tab(s, address))
            m_openers[m_active] = tab;
        return;
    }
    // A session that is not in front gets its tab parked, so the page being looked at is not
    // replaced.
    auto id = add_tab(owner);
    BrowserState state;
    if (auto url = normalize_url(address))
        state.navigate(*url);
    m_parked[id] = Parked { std::move(state), nullptr };
    m_openers[id] = tab;
}

// Applies one event of a web view to its tab, in front or parked. An event for a tab that has been
// closed finds no state and is dropped.
void Tabs::web_event(Services& s, std::uint64_t tab, webview::Event event)
{
    // Handled before `state` is taken, because opening a tab parks the front and would leave such
    // a pointer stale.
    if (auto* nw = std::get_if<webview::NewWindow>(&event)) {
        new_window(s, tab, nw->url);
        return;
    }
    BrowserState* state = nullptr;
    if (tab == m_active) {
        if (!m_front)
            m_front = BrowserState {};
        state = &*m_front;
    } else if (auto it = m_parked.find(tab); it != m_parked.end())
        state = &it->second.state;
    else
        return;
    if (auto* dialog = std::get_if<webview::Dialog>(&event)) {
        meet_dialog(tab, std::move(*dialog));
    } else if (auto* ended = std::get_if<webview::Ended>(&event)) {
        // The pane says why in place of the page, as for a load that failed, and offers a reload.
        state->status = PageStatus::error;
        state->message = ended_text(ended->limit_mb);
        page_ended(tab, *state->message);
    } else if (auto* started = std::get_if<webview::Started>(&event)) {
        // A new page: the one that asked is gone, and its dialog with it.
        m_dialogs.erase(tab);
        m_ended.erase(tab);
        m_stuck.erase(tab);
        // Loading the same address again keeps the old title, so the tab's label does not flicker
        // to the host meanwhile.
        if (started->url != state->url)
            state->title.clear();
        state->url = std::move(started->url);
        state->status = PageStatus::loading;
        state->message.reset();
    } else if (auto* finished = std::get_if<webview::Finished>(&event)) {
        state->url = std::move(finished->url);
        state->status = PageStatus::loaded;
        answer_waiters(tab, finished->load);
    } else if (auto* title = std::get_if<webview::Title>(&event)) {
        state->title = std::move(title->title);
    } else if (auto* failed = std::get_if<webview::Failed>(&event)) {
        // The tab keeps the address asked for and says why it did not load.
        if (!failed->url.empty())
            state->url = std::move(failed->url);
        state->title.clear();
        state->status = PageStatus::error;
        state->message = failed->message;
        // Whatever held the page's process before, WebKit answered this load.
        m_stuck.erase(tab);
        fail_waiters(tab, failed->load, failed->message);
    } else if (auto* responsive = std::get_if<webview::Responsive>(&event)) {
        if (responsive->responsive)
            m_stuck.erase(tab);
        else
            m_stuck.insert(tab);
        // Only m_stuck changed and not the page's state, so the sync flag is left alone.
        return;
    }
    if (tab == m_active)
        m_url_synced = false;
}

// One row for each tab of the session, in strip order. `active` marks that session's own front
// tab, so a session in the background has one marked as well.
std::vector<TabRow> Tabs::tab_rows(std::string const& session) const
{
    std::vector<TabRow> rows;
    auto front = session_front_tab(session);
    // Stands in for a tab without state, which then reads as "New tab" with an empty address.
    static BrowserState const empty;
    for (auto id : m_tabs) {
        if (!owned_by(id, session))
            continue;
        auto const* state = state_of(id);
        auto const& shown = state ? *state : empty;
        TabRow row { id, page_label(shown), shown.url, front && *front == id, std::nullopt };
        if (auto v = viewport_of(id))
            row.viewport = viewport_text(*v);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Takes the view off the pane without dropping it, so the page is kept for when the pane is shown
// again.
void Tabs::hide_page()
{
    if (m_web)
        m_web->place(std::nullopt, false);
}

}
