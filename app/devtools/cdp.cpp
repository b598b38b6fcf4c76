// The DevTools state: ids, wire formats, targets and their diff, the dispatch of a message, and
// the browser-level methods, one row each in their table.

#include <app/devtools/cdp.hpp>
#include <app/devtools/params.hpp>
#include <app/devtools/server.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace cdp {

using base::json::Array;
using base::json::Object;
using base::json::Value;
using params::member;

namespace {

    // When there is no started hub, the message is dropped silently.
    void deliver(std::uint64_t connection, Value const& v)
    {
        if (auto hub = cdp_server::started_hub())
            hub->send(connection, v);
    }

    constexpr char const* no_target = "No target with given id found";
    constexpr char const* one_profile = "the built-in browser has one profile: the app's";
    constexpr char const* data_elsewhere = "the built-in browser's data is cleared from the app, not here";

}

// Sends the one reply to a call, with the client's own id repeated so that it can match the two.
// An error travels as code -32000 with the error's text, and the session id is repeated when the
// call came through a session.
void Call::answer(base::Expected<Value> outcome) const
{
    Object o;
    o["id"] = id;
    if (outcome)
        o["result"] = std::move(*outcome);
    else {
        Object e;
        e["code"] = -32000;
        e["message"] = outcome.error().text();
        o["error"] = std::move(e);
    }
    if (session)
        o["sessionId"] = *session;
    deliver(connection, o);
}

void Call::unknown(std::string_view method) const
{
    Object o;
    o["id"] = id;
    Object e;
    // -32601 is the JSON-RPC code for a method that does not exist, which lets a client tell this
    // from a method that ran and failed.
    e["code"] = -32601;
    e["message"] = "'" + std::string(method) + "' wasn't found";
    o["error"] = std::move(e);
    if (session)
        o["sessionId"] = *session;
    deliver(connection, o);
}

// An event has a method name and no id, which sets it apart from an answer. Page events here pass
// the session they belong to; the Target events pass none and concern the connection as a whole.
void emit(std::uint64_t connection, std::string_view name, Value params, std::optional<std::string> session)
{
    Object o;
    o["method"] = name;
    o["params"] = std::move(params);
    if (session)
        o["sessionId"] = *session;
    deliver(connection, o);
}

// The same text serves as target id and as the id of the page's frame, so "tab-7" names both for
// tab 7.
std::string target_id(std::uint64_t tab)
{
    return "tab-" + std::to_string(tab);
}

// Reverses target_id and accepts nothing but a whole number after the prefix: "tab-7" gives 7,
// while "tab-", "tab-7x" and a number too large for 64 bits give nothing. One "+" before the
// digits is allowed and has to be removed by hand, since from_chars does not take it.
std::optional<std::uint64_t> tab_of(std::string_view text)
{
    if (!text.starts_with("tab-"))
        return std::nullopt;
    text.remove_prefix(4);
    if (text.starts_with("+"))
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

Object info(std::uint64_t tab, std::string const& url, std::string const& title, bool attached,
    std::optional<std::uint64_t> opener)
{
    Object o;
    o["targetId"] = target_id(tab);
    o["type"] = "page";
    // An empty title falls back to the url and then to "about:blank", so the title sent is not
    // empty.
    o["title"] = !title.empty() ? title : !url.empty() ? url : std::string("about:blank");
    o["url"] = url.empty() ? std::string("about:blank") : url;
    o["attached"] = attached;
    o["canAccessOpener"] = false;
    o["browserContextId"] = "default";
    if (opener)
        o["openerId"] = target_id(*opener);
    return o;
}

std::string origin_of(std::string const& url)
{
    std::string u = url.empty() ? std::string("about:blank") : url;
    std::string out;
    std::size_t at = 0;
    for (int piece = 0; piece < 3; ++piece) {
        auto slash = u.find('/', at);
        if (piece > 0)
            out += '/';
        if (slash == std::string::npos) {
            out += u.substr(at);
            return out;
        }
        out += u.substr(at, slash - at);
        at = slash + 1;
    }
    return out;
}

Object frame(std::uint64_t tab, std::string const& url)
{
    Object o;
    o["id"] = target_id(tab);
    // The loader id depends on the tab alone, so it matches the one in navigate_answer and does
    // not change from one load to the next.
    o["loaderId"] = "L" + std::to_string(tab);
    o["url"] = url.empty() ? std::string("about:blank") : url;
    o["domainAndRegistry"] = "";
    o["securityOrigin"] = origin_of(url);
    o["mimeType"] = "text/html";
    o["secureContextType"] = "Secure";
    o["crossOriginIsolatedContextType"] = "NotIsolated";
    o["gatedAPIFeatures"] = Array();
    return o;
}

bool openable(std::string_view url)
{
    if (url.empty())
        return false;
    std::string lower(url);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower == "about:blank" || lower.starts_with("http://") || lower.starts_with("https://");
}

// Builds the evaluation result for a thrown error. The error object appears twice, as the result
// and inside exceptionDetails.
Object exception(std::string const& message)
{
    Object e;
    e["type"] = "object";
    e["subtype"] = "error";
    e["className"] = "Error";
    e["description"] = message;
    Object details;
    details["exceptionId"] = 1;
    details["text"] = "Uncaught";
    details["lineNumber"] = 0;
    details["columnNumber"] = 0;
    // This has to be a copy, because the same object is moved into the result below.
    details["exception"] = e;
    Object o;
    o["result"] = std::move(e);
    o["exceptionDetails"] = std::move(details);
    return o;
}

std::vector<Target> Cdp::targets(Browser const& b) const
{
    std::vector<Target> list;
    for (auto tab : b.tabs()) {
        Target t;
        t.tab = tab;
        t.session = b.owner(tab);
        if (auto state = b.page_state(tab)) {
            t.url = state->first;
            t.title = state->second;
        }
        // A tab without page state and one with an empty url look the same from here on, so the
        // comparison in sync sees no change between them.
        if (t.url.empty())
            t.url = "about:blank";
        list.push_back(std::move(t));
    }
    std::set<std::uint64_t> fronts;
    for (auto const& t : list)
        if (auto f = b.session_front_tab(t.session))
            fronts.insert(*f);
    // Each session's front tab moves to the end and the others keep their order: tabs 1, 2, 3 with
    // 1 in front become 2, 3, 1.
    std::stable_partition(list.begin(), list.end(), [&](Target const& t) { return !fronts.contains(t.tab); });
    return list;
}

// Tells which session's tabs a connection sees. A connection that never sent a route follows the
// front session, so its answer can change between two calls.
std::string Cdp::key(Browser const& b, std::uint64_t connection) const
{
    if (auto it = m_routes.find(connection); it != m_routes.end())
        return it->second;
    return b.front_session();
}

std::vector<Target> Cdp::targets_for(Browser const& b, std::uint64_t connection) const
{
    auto k = key(b, connection);
    auto all = targets(b);
    std::erase_if(all, [&](Target const& t) { return t.session != k; });
    return all;
}

std::optional<Object> Cdp::info_of(Browser const& b, std::uint64_t tab) const
{
    for (auto const& t : targets(b)) {
        if (t.tab != tab)
            continue;
        // A session of any connection counts as attached, not just one held by the connection that
        // asks.
        bool attached = std::any_of(
            m_sessions.begin(), m_sessions.end(), [&](auto const& s) { return s.second.tab == tab; });
        return info(tab, t.url, t.title, attached, b.opener_of(tab));
    }
    return std::nullopt;
}

// Returns copies, so that sync can erase from m_sessions while it walks the result.
std::vector<std::pair<std::string, std::uint64_t>> Cdp::sessions_of(std::uint64_t tab) const
{
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (auto const& [id, s] : m_sessions)
        if (s.tab == tab)
            out.emplace_back(id, s.connection);
    return out;
}

// Gives the same id for the same tab and world until sync drops the contexts of a closed tab. New
// ids come from the counter that also numbers sessions in attach.
std::int64_t Cdp::context(std::uint64_t tab, std::optional<std::string> const& world)
{
    for (auto const& [id, c] : m_contexts)
        if (c.tab == tab && c.world == world)
            return id;
    auto id = ++m_ids;
    m_contexts[id] = Context { tab, world };
    return id;
}

// Compares the tabs with the list kept from last time and sends the difference as Target events.
// Call it after a change to the tabs or their pages; with equal lists it sends nothing.
void Cdp::sync(Browser& b)
{
    if (idle())
        return;
    auto now = targets(b);
    if (now == m_last)
        return;
    // The new list is stored before the events go out, so the next call compares against this
    // state.
    auto old = std::exchange(m_last, now);
    std::vector<std::pair<std::uint64_t, std::string>> watchers;
    // Keys are resolved once, before any event, and a watcher hears only of tabs in the session
    // its key names.
    for (auto c : m_discover)
        watchers.emplace_back(c, key(b, c));
    auto tell = [&](std::string const& session, char const* event, Value const& params) {
        for (auto const& [c, k] : watchers)
            if (k == session)
                emit(c, event, params);
    };
    for (auto const& t : now) {
        auto was = std::find_if(old.begin(), old.end(), [&](Target const& o) { return o.tab == t.tab; });
        // A tab that is new to the list is created, and one whose url or title differs is changed.
        // If only its place in the list or its session differs, no event is sent.
        char const* event = nullptr;
        if (was == old.end())
            event = "Target.targetCreated";
        else if (was->url != t.url || was->title != t.title)
            event = "Target.targetInfoChanged";
        if (!event)
            continue;
        Object params;
        if (auto i = info_of(b, t.tab))
            params["targetInfo"] = std::move(*i);
        tell(t.session, event, params);
    }
    for (auto const& o : old) {
        if (std::any_of(now.begin(), now.end(), [&](Target const& t) { return t.tab == o.tab; }))
            continue;
        // The detached event goes to the connection that holds the session, whether or not it
        // watches targets, and comes before the destroyed event for the same tab.
        for (auto const& [sid, conn] : sessions_of(o.tab)) {
            m_sessions.erase(sid);
            Object params;
            params["sessionId"] = sid;
            params["targetId"] = target_id(o.tab);
            emit(conn, "Target.detachedFromTarget", params);
        }
        std::erase_if(m_contexts, [&](auto const& c) { return c.second.tab == o.tab; });
        // No load number is passed, so every call still waiting on this tab is answered, with this
        // text as its error.
        navigated(o.tab, std::string("the tab was closed"));
        Object params;
        params["targetId"] = target_id(o.tab);
        // The old entry supplies the session, since the closed tab is no longer in the new list.
        tell(o.session, "Target.targetDestroyed", params);
    }
}

// Forgets what a connection held. Its waiting navigations are removed without an answer, as there
// is nobody left to read one; a list emptied here stays in the map until navigated next visits
// that tab.
void Cdp::closed(std::uint64_t connection)
{
    std::erase_if(m_sessions, [&](auto const& s) { return s.second.connection == connection; });
    m_discover.erase(connection);
    m_routes.erase(connection);
    for (auto& [tab, waiting] : m_navigating)
        std::erase_if(waiting, [&](Navigating const& n) { return n.call.connection == connection; });
}

Object navigate_answer(std::uint64_t tab, std::optional<std::string> const& error)
{
    Object o;
    o["frameId"] = target_id(tab);
    o["loaderId"] = "L" + std::to_string(tab);
    // A failed load is still a normal result that carries errorText, not a protocol error.
    if (error)
        o["errorText"] = *error;
    return o;
}

// Answers the calls waiting for a navigation of the tab. Without a load number all of them are
// settled. With one, later loads keep waiting: load 5 settles calls numbered 5 or less, including
// 0, and leaves 7 in the list.
void Cdp::navigated(
    std::uint64_t tab, std::optional<std::string> const& error, std::optional<std::uint64_t> load)
{
    auto it = m_navigating.find(tab);
    if (it == m_navigating.end())
        return;
    // A load the page started itself (0) answers no call: its failure is not the call's.
    std::erase_if(it->second, [&](Navigating const& n) {
        if (load && (*load == 0 || (n.load != 0 && n.load > *load)))
            return false;
        // The flag sits behind a pointer and is set in the same step as it is read, so a call
        // already marked as answered gets no second reply. Its entry is removed either way.
        if (!std::exchange(*n.answered, true))
            n.call.answer(Value(navigate_answer(tab, error)));
        return true;
    });
    if (it->second.empty())
        m_navigating.erase(it);
}

// The waiting calls get the failure first, then the tab's sessions hear that loading stopped, and
// sync reports any change of url or title last.
void Cdp::load_failed(Browser& b, std::uint64_t tab, std::string const& message, std::uint64_t load)
{
    navigated(tab, message, load);
    for (auto const& [sid, conn] : sessions_of(tab)) {
        Object p;
        p["frameId"] = target_id(tab);
        emit(conn, "Page.frameStoppedLoading", p, sid);
    }
    sync(b);
}

// Handles both ends of a load. With started set, it settles waiting calls and announces the new
// frame; otherwise it reports the content and load events and that loading stopped.
void Cdp::page_loaded(Browser& b, std::uint64_t tab, std::string const& url, bool started, std::uint64_t load)
{
    // The answer comes before the events of the load it waited for.
    if (started)
        navigated(tab, std::nullopt, load);
    if (idle())
        return;
    auto fid = target_id(tab);
    for (auto const& [sid, conn] : sessions_of(tab)) {
        if (started) {
            Object p;
            p["frameId"] = fid;
            emit(conn, "Page.frameStartedLoading", p, sid);
            Object n;
            n["frame"] = frame(tab, url);
            n["type"] = "Navigation";
            emit(conn, "Page.frameNavigated", n, sid);
        } else {
            auto now = std::chrono::system_clock::now().time_since_epoch();
            // The timestamp is in seconds with a fraction: 1500000000 nanoseconds become 1.5. Both
            // events below share it.
            double t = double(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
            Object ts;
            ts["timestamp"] = t;
            emit(conn, "Page.domContentEventFired", ts, sid);
            emit(conn, "Page.loadEventFired", ts, sid);
            Object p;
            p["frameId"] = fid;
            emit(conn, "Page.frameStoppedLoading", p, sid);
        }
    }
    sync(b);
}

// The tab has to be open as well as owned, so owner is not asked about a closed one. The Target
// methods use this to make another session's tab look like one that does not exist.
bool Cdp::owns(Browser const& b, std::uint64_t tab, std::string const& key) const
{
    auto tabs = b.tabs();
    return std::find(tabs.begin(), tabs.end(), tab) != tabs.end() && b.owner(tab) == key;
}

bool Cdp::shows(Browser const& b, std::string const& key) const
{
    return key == b.front_session();
}

// Unpacks one message and runs it. Browser methods are tried first, then page methods if a session
// was given, then the blanket answer for enable and disable; whatever is left is reported as
// unknown. Fields that are absent or of the wrong type keep their defaults, so a message without a
// method ends as unknown too.
void Cdp::message(Browser& b, std::uint64_t connection, std::optional<std::string> route, Value msg)
{
    // The route is remembered for the connection, so later messages may leave it out, as the ones
    // resent by later do.
    if (route)
        m_routes[connection] = *route;
    Incoming in;
    in.call.connection = connection;
    in.call.id = nullptr;
    in.params = Object();
    if (auto const* o = msg.if_object()) {
        if (auto const* v = o->if_contains("id"))
            in.call.id = *v;
        if (auto const* v = o->if_contains("sessionId"); v && v->is_string())
            in.call.session = std::string(v->get_string());
        if (auto const* v = o->if_contains("method"); v && v->is_string())
            in.method = std::string(v->get_string());
        if (auto const* v = o->if_contains("params"))
            in.params = *v;
        // This counter is written by later when it puts a message back. A number may arrive in any
        // of three JSON forms and counts only if it is whole and not negative: 2.0 is read as 2,
        // while 2.5 is ignored.
        if (auto const* v = o->if_contains("_qvxRetry")) {
            if (v->is_uint64())
                in.retry = v->get_uint64();
            else if (v->is_int64() && v->get_int64() >= 0)
                in.retry = std::uint64_t(v->get_int64());
            else if (v->is_double() && v->get_double() >= 0
                && v->get_double() == double(std::uint64_t(v->get_double())))
                in.retry = std::uint64_t(v->get_double());
        }
    }
    // The fields were copied out above, so the message can now be moved. It is kept whole because
    // later may have to send it again.
    in.msg = std::move(msg);
    if (!b.available())
        return in.call.answer(std::unexpected(
            refusal("the built-in browser is not available on this system", base::ErrorKind::not_found)));
    if (in.call.session) {
        auto it = m_sessions.find(*in.call.session);
        auto tabs = b.tabs();
        // An unknown session, one held by another connection and one whose tab has closed all get
        // the same answer.
        if (it == m_sessions.end() || it->second.connection != connection
            || std::find(tabs.begin(), tabs.end(), it->second.tab) == tabs.end())
            return in.call.answer(std::unexpected(
                refusal("Session with given id not found: " + *in.call.session, base::ErrorKind::not_found)));
        in.tab = it->second.tab;
    }
    // Read after the route was stored, so a route that came with this message already applies.
    in.key = key(b, connection);
    // A method that needs no page is looked up first, with or without a session.
    if (auto run = browser_method(in.method))
        return run(*this, b, in);
    if (!in.call.session)
        return in.call.unknown(in.method);
    if (auto run = page_method(in.method))
        return run(*this, b, in);
    auto const& m = in.method;
    // Every domain's enable and disable is taken as done.
    if ((m.size() >= 7 && m.ends_with(".enable")) || (m.size() >= 8 && m.ends_with(".disable")))
        return in.call.answer(Value(Object()));
    in.call.unknown(m);
}

// The methods that need no page, one function each; `find` holds their table.
struct Cdp::BrowserMethods {
    static void ok(Cdp&, Browser&, Incoming& in) { in.call.answer(Value(Object())); }

    static void refuse(Incoming& in, std::string text)
    {
        in.call.answer(std::unexpected(refusal(std::move(text))));
    }

    static void one_profile_only(Cdp&, Browser&, Incoming& in) { refuse(in, one_profile); }

    static void data_cleared_elsewhere(Cdp&, Browser&, Incoming& in) { refuse(in, data_elsewhere); }

    // Gives nothing both for a missing id and for one that does not parse. target_info and
    // activate then fall back to the session's tab, while attach and close refuse.
    static std::optional<std::uint64_t> target_param(Incoming const& in)
    {
        if (auto t = params::text(in.params, "targetId"))
            return tab_of(*t);
        return std::nullopt;
    }

    static void version(Cdp&, Browser&, Incoming& in)
    {
        Object o;
        o["protocolVersion"] = "1.3";
        o["product"] = "velquin built-in browser (WebKitGTK)";
        o["revision"] = "0.1.3";
        o["userAgent"]
            = "Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) velquin";
        o["jsVersion"] = "";
        in.call.answer(Value(std::move(o)));
    }

    static void browser_contexts(Cdp&, Browser&, Incoming& in)
    {
        Object o;
        // The list is empty because creating a context is refused, so a client has none of its own
        // to find.
        o["browserContextIds"] = Array();
        in.call.answer(Value(std::move(o)));
    }

    static void get_targets(Cdp& c, Browser& b, Incoming& in)
    {
        Array infos;
        // The listed targets lack the attached flag and the opener, so info_of is asked for each
        // tab.
        for (auto const& t : c.targets_for(b, in.call.connection))
            if (auto i = c.info_of(b, t.tab))
                infos.push_back(std::move(*i));
        Object o;
        o["targetInfos"] = std::move(infos);
        in.call.answer(Value(std::move(o)));
    }

    static void target_info(Cdp& c, Browser& b, Incoming& in)
    {
        auto tab = target_param(in);
        if (!tab)
            tab = in.tab;
        std::optional<Object> i;
        if (tab && c.owns(b, *tab, in.key))
            i = c.info_of(b, *tab);
        if (!i)
            return refuse(in, no_target);
        Object o;
        o["targetInfo"] = std::move(*i);
        in.call.answer(Value(std::move(o)));
    }

    static void activate(Cdp& c, Browser& b, Incoming& in)
    {
        // This handler serves two methods. Page.bringToFront names no target and depends on a
        // session, so without one it is answered as unknown.
        if (in.method == "Page.bringToFront" && !in.call.session)
            return in.call.unknown(in.method);
        auto tab = target_param(in);
        if (!tab)
            tab = in.tab;
        if (!tab || !c.owns(b, *tab, in.key))
            return refuse(in, no_target);
        // Only a session that is on screen changes what is shown. For another one the tab is just
        // recorded as its front, and the pane is left alone.
        if (c.shows(b, in.key)) {
            (void)b.select(*tab);
            b.show_pane();
            b.redraw();
        } else
            b.remember_front(in.key, *tab);
        ok(c, b, in);
    }

    static void attach(Cdp& c, Browser& b, Incoming& in)
    {
        auto tab = target_param(in);
        if (!tab || !c.owns(b, *tab, in.key))
            return refuse(in, no_target);
        // The counter goes up for each attach, so one tab can have several sessions with different
        // ids: counter 4 and tab 7 give "S4-7".
        auto sid = "S" + std::to_string(++c.m_ids) + "-" + std::to_string(*tab);
        // Stored before info_of runs, so that the target info in the event already says attached.
        // The event also goes out before the answer with the session id.
        c.m_sessions[sid] = Session { in.call.connection, *tab };
        if (auto i = c.info_of(b, *tab)) {
            Object p;
            p["sessionId"] = sid;
            p["targetInfo"] = std::move(*i);
            p["waitingForDebugger"] = false;
            emit(in.call.connection, "Target.attachedToTarget", p);
        }
        Object o;
        o["sessionId"] = sid;
        in.call.answer(Value(std::move(o)));
    }

    static void detach(Cdp& c, Browser& b, Incoming& in)
    {
        auto sid = params::text(in.params, "sessionId");
        // The parameter wins; without it the session the message came through is the one detached.
        if (!sid)
            sid = in.call.session;
        auto it = sid ? c.m_sessions.find(*sid) : c.m_sessions.end();
        if (it == c.m_sessions.end() || it->second.connection != in.call.connection)
            return refuse(in, "No session with given id");
        // Read before the erase, which invalidates the iterator.
        auto tab = it->second.tab;
        c.m_sessions.erase(it);
        Object p;
        p["sessionId"] = *sid;
        p["targetId"] = target_id(tab);
        emit(in.call.connection, "Target.detachedFromTarget", p);
        ok(c, b, in);
    }

    static void discover(Cdp& c, Browser& b, Incoming& in)
    {
        // Anything but a true boolean turns discovery off.
        auto const* d = member(in.params, "discover");
        if (d && d->is_bool() && d->get_bool()) {
            c.m_discover.insert(in.call.connection);
            // The list is refreshed here so that the next sync does not announce the tabs reported
            // just below a second time.
            c.m_last = c.targets(b);
            for (auto const& t : c.targets_for(b, in.call.connection))
                if (auto i = c.info_of(b, t.tab)) {
                    Object p;
                    p["targetInfo"] = std::move(*i);
                    emit(in.call.connection, "Target.targetCreated", p);
                }
        } else
            c.m_discover.erase(in.call.connection);
        ok(c, b, in);
    }

    static void create(Cdp& c, Browser& b, Incoming& in)
    {
        std::string url = params::text(in.params, "url").value_or("about:blank");
        if (!openable(url))
            return refuse(in, "the built-in browser opens http and https pages, not " + url);
        auto const* bg = member(in.params, "background");
        bool background = bg && bg->is_bool() && bg->get_bool();
        std::uint64_t made = 0;
        if (c.shows(b, in.key)) {
            // new_tab leaves the new tab active, which is how its id is learned. The earlier
            // active tab is kept so that a background request can go back to it.
            auto before = b.active();
            if (auto opened = b.new_tab(); !opened)
                return in.call.answer(std::unexpected(opened.error()));
            made = b.active();
            c.navigate(b, made, url);
            if (background)
                (void)b.select(before);
        } else {
            // The session is not on screen, so the tab is added to it without touching the active
            // one. It becomes that session's front unless background was asked for.
            made = b.add_parked(in.key);
            c.navigate(b, made, url);
            if (!background)
                b.remember_front(in.key, made);
        }
        // Syncing before the answer means a watcher hears of the new target before the call
        // returns its id.
        c.sync(b);
        b.redraw();
        Object o;
        o["targetId"] = target_id(made);
        in.call.answer(Value(std::move(o)));
    }

    static void close(Cdp& c, Browser& b, Incoming& in)
    {
        auto tab = target_param(in);
        if (!tab || !c.owns(b, *tab, in.key))
            return refuse(in, no_target);
        // A close that fails is answered with success false, not with an error. The sync that
        // follows sends the detached and destroyed events ahead of the answer.
        bool closed = b.close(*tab).has_value();
        c.sync(b);
        b.redraw();
        Object o;
        o["success"] = closed;
        in.call.answer(Value(std::move(o)));
    }

    // To add a method, write its function and give it a row here. These rows are tried before the
    // page methods, so a name in both tables would run this one.
    static Handler find(std::string_view method)
    {
        static constexpr Method rows[] = {
            { "Browser.getVersion", &version },
            { "Browser.close", &ok },
            { "Browser.grantPermissions", &ok },
            { "Browser.resetPermissions", &ok },
            { "Browser.setDownloadBehavior", &ok },
            { "Target.setAutoAttach", &ok },
            { "Runtime.runIfWaitingForDebugger", &ok },
            { "Target.getBrowserContexts", &browser_contexts },
            { "Target.createBrowserContext", &one_profile_only },
            { "Target.disposeBrowserContext", &one_profile_only },
            { "Storage.clearDataForOrigin", &data_cleared_elsewhere },
            { "Storage.clearDataForStorageKey", &data_cleared_elsewhere },
            { "Network.clearBrowserCache", &data_cleared_elsewhere },
            { "Target.getTargets", &get_targets },
            { "Target.getTargetInfo", &target_info },
            { "Target.activateTarget", &activate },
            { "Page.bringToFront", &activate },
            { "Target.attachToTarget", &attach },
            { "Target.detachFromTarget", &detach },
            { "Target.setDiscoverTargets", &discover },
            { "Target.createTarget", &create },
            { "Target.closeTarget", &close },
        };
        return lookup(rows, method);
    }
};

Cdp::Handler Cdp::browser_method(std::string_view method)
{
    return BrowserMethods::find(method);
}

// Names have to match exactly, including case, and the first matching row wins. A null result
// tells message to try its next step.
Cdp::Handler Cdp::lookup(std::span<Method const> rows, std::string_view method)
{
    for (auto const& row : rows)
        if (row.method == method)
            return row.run;
    return nullptr;
}

// Starts the load and tells the tab's sessions at once, without waiting for the page to report. A
// tab just made by create has no sessions yet, so nothing is sent for it.
void Cdp::navigate(Browser& b, std::uint64_t tab, std::string const& url)
{
    b.navigate(tab, url);
    for (auto const& [sid, conn] : sessions_of(tab)) {
        Object p;
        p["frameId"] = target_id(tab);
        emit(conn, "Page.frameStartedLoading", p, sid);
    }
}

// Puts a message back on the root's channel to be handled again from the start after 25
// milliseconds. The message is moved out of the call, so a handler should return after this and
// not use it again.
void Cdp::later(Browser& b, Incoming& in)
{
    auto tx = b.tx();
    if (!tx)
        return;
    if (auto* o = in.msg.if_object())
        (*o)["_qvxRetry"] = in.retry + 1;
    b.after(
        std::chrono::milliseconds(25), [tx = *tx, msg = std::move(in.msg), c = in.call.connection]() mutable {
            (void)tx.send(Msg { Msg::Cdp { std::nullopt, std::move(msg), c } });
        });
}

}
