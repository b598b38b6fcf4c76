#pragma once

// The application's side of the DevTools protocol, on the UI thread: the tabs as targets, the
// sessions attached to them, the execution contexts handed out, the connections that watch for
// targets, and every method. Answers and events leave through the endpoint's hub. The tabs are
// reached through `cdp::Browser`, which the shell implements over the browser's tabs.

#include <app/core/msg.hpp>
#include <app/webview/web.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cdp {

using Done = base::Expected<void>;

// A call the protocol refuses: its words are the answer's message.
inline base::Error refusal(std::string message, base::ErrorKind kind = base::ErrorKind::other)
{
    return base::Error(kind, {}, std::move(message));
}

// What the protocol needs of the built-in browser's tabs and the window, on the UI thread.
class Browser {
public:
    virtual ~Browser() = default;
    // GTK is up and no web view has failed to be made.
    virtual bool available() const = 0;
    // Every tab, in strip order.
    virtual std::vector<std::uint64_t> tabs() const = 0;
    // The agent session a tab belongs to; empty for none.
    virtual std::string owner(std::uint64_t tab) const = 0;
    // A tab's address and title, when it has page state.
    virtual std::optional<std::pair<std::string, std::string>> page_state(std::uint64_t tab) const = 0;
    // The session whose tabs the pane shows, and the tab on screen.
    virtual std::string front_session() const = 0;
    virtual std::uint64_t active() const = 0;
    virtual std::optional<std::uint64_t> session_front_tab(std::string const& session) const = 0;
    virtual void remember_front(std::string const& session, std::uint64_t tab) = 0;
    virtual std::shared_ptr<webview::Web> page_of(std::uint64_t tab) const = 0;
    virtual std::optional<std::uint64_t> opener_of(std::uint64_t tab) const = 0;

    virtual Done select(std::uint64_t tab) = 0;
    // A new empty tab on screen, without taking the keyboard focus.
    virtual Done new_tab() = 0;
    virtual Done close(std::uint64_t tab) = 0;
    // A tab of a session not on screen, parked with an empty page state.
    virtual std::uint64_t add_parked(std::string const& session) = 0;
    // Records the address in the tab's page state and loads it into its page, if any.
    virtual void navigate(std::uint64_t tab, std::string const& url) = 0;
    // The active tab gets page state of "about:blank" when it has none or no address.
    virtual void blank_state() = 0;
    virtual void set_viewport(std::uint64_t tab, std::optional<webview::Viewport>) = 0;
    // The active tab's page made and placed over the pane (shown when nothing covers it).
    virtual void make_page() = 0;
    virtual void make_parked_page(std::uint64_t tab) = 0;
    virtual void show_pane() = 0;
    virtual void redraw() = 0;
    // Something is open over the window, so the page cannot show until it closes.
    virtual bool covered() const = 0;
    // Runs a function on the UI thread after a wait, without blocking it; callable after this
    // object is gone.
    using Timer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    virtual Timer timer() const = 0;
    void after(std::chrono::milliseconds wait, std::function<void()> fn) const
    {
        timer()(wait, std::move(fn));
    }
    virtual std::optional<MsgTx> tx() const = 0;
};

// One tab as a target.
struct Target {
    std::string url;
    std::string title;
    std::string session;
    std::uint64_t tab = 0;
    bool operator==(Target const&) const = default;
};

// One incoming call, answered at most once.
struct Call {
    std::optional<std::string> session;
    base::json::Value id;
    std::uint64_t connection = 0;

    // A failure is told by its text.
    void answer(base::Expected<base::json::Value> outcome) const;
    void unknown(std::string_view method) const;
};

void emit(std::uint64_t connection, std::string_view name, base::json::Value params,
    std::optional<std::string> session = std::nullopt);

std::string target_id(std::uint64_t tab);
std::optional<std::uint64_t> tab_of(std::string_view text);
base::json::Object info(std::uint64_t tab, std::string const& url, std::string const& title, bool attached,
    std::optional<std::uint64_t> opener);
base::json::Object frame(std::uint64_t tab, std::string const& url);
std::string origin_of(std::string const& url);
// "about:blank", or an http or https address (any case).
bool openable(std::string_view url);
// The answer of a failure that has only a message.
base::json::Object exception(std::string const& message);
// The layout metrics answer from one viewport probe value.
base::json::Object metrics_of(base::json::Value const& probe);
// The viewport probe's script.
extern char const* const viewport_probe;

// Page scripts of script evaluation and input.
std::string evaluate_script(base::json::Value const& params, std::int64_t context);
std::string call_script(base::json::Value const& params, std::int64_t context);
std::string wheel_script(double x, double y, double dx, double dy);
std::string insert_script(std::string const& text);
// Whole numbers without a fraction, others in their shortest form, never an exponent.
std::string plain_number(double);

// The answer of `Page.navigate`: the frame and loader, and why the load failed when it did.
base::json::Object navigate_answer(std::uint64_t tab, std::optional<std::string> const& error);

// A page guard's outcome: a page, not yet, or a refusal.
struct NotYet { };
using Guard = std::variant<std::shared_ptr<webview::Web>, NotYet, base::Error>;

// The isolated world of the page probes and the input scripts.
inline constexpr char const* devtools_world = "velquin-devtools";

class Cdp {
public:
    // A message from a connection (its route session when its path named one).
    void message(Browser&, std::uint64_t connection, std::optional<std::string> route, base::json::Value msg);
    // A connection ended.
    void closed(std::uint64_t connection);
    // The target diff; cheap when nobody listens and nothing changed.
    void sync(Browser&);
    // A page's load committed (`started`) or finished, after the tab's state took it; `load` is
    // the number of the load asked for, 0 for one the page started itself.
    void page_loaded(Browser&, std::uint64_t tab, std::string const& url, bool started, std::uint64_t load);
    // A page's load failed: "Cannot load {url}: {reason}".
    void load_failed(Browser&, std::uint64_t tab, std::string const& message, std::uint64_t load);

    std::vector<Target> targets(Browser const&) const;
    std::string key(Browser const&, std::uint64_t connection) const;
    std::vector<Target> targets_for(Browser const&, std::uint64_t connection) const;
    std::optional<base::json::Object> info_of(Browser const&, std::uint64_t tab) const;
    std::vector<std::pair<std::string, std::uint64_t>> sessions_of(std::uint64_t tab) const;
    std::int64_t context(std::uint64_t tab, std::optional<std::string> const& world);

    bool idle() const { return m_discover.empty() && m_sessions.empty(); }
    std::size_t session_count() const { return m_sessions.size(); }

private:
    struct Session {
        std::uint64_t connection = 0;
        std::uint64_t tab = 0;
    };
    struct Context {
        std::uint64_t tab = 0;
        std::optional<std::string> world;
    };
    struct Incoming {
        Call call;
        std::string method;
        base::json::Value params;
        std::uint64_t retry = 0;
        base::json::Value msg;
        std::optional<std::uint64_t> tab; // the session's
        std::string key;
    };

    // One method of the protocol and the function that answers it.
    using Handler = void (*)(Cdp&, Browser&, Incoming&);
    struct Method {
        std::string_view method;
        Handler run;
    };
    static Handler lookup(std::span<Method const> rows, std::string_view method);
    // The methods that need no page (cdp.cpp) and those of an attached page (session.cpp), each
    // one function and one row of its table.
    struct BrowserMethods;
    struct PageMethods;
    static Handler browser_method(std::string_view method);
    static Handler page_method(std::string_view method);

    bool owns(Browser const&, std::uint64_t tab, std::string const& key) const;
    bool shows(Browser const&, std::string const& key) const;
    void later(Browser&, Incoming&);
    Guard need_page(Browser&, std::uint64_t tab, std::uint64_t retry);
    Guard need_shown(Browser&, std::uint64_t tab, std::uint64_t retry);
    void navigate(Browser&, std::uint64_t tab, std::string const& url);
    // Answers the tab's `Page.navigate` calls that wait for this load (or an older one) to commit
    // or fail; without a load, all of them.
    void navigated(std::uint64_t tab, std::optional<std::string> const& error,
        std::optional<std::uint64_t> load = std::nullopt);
    void evaluate(Browser&, Incoming&);
    void capture(Browser&, std::shared_ptr<webview::Web>, Incoming&);

    std::vector<Target> m_last;
    std::map<std::string, Session> m_sessions;
    std::map<std::int64_t, Context> m_contexts;
    std::set<std::uint64_t> m_discover;
    std::map<std::uint64_t, std::string> m_routes;
    // `Page.navigate` calls waiting for their tab's load to commit or fail; each is answered once,
    // by the load or by its time limit, whichever comes first.
    struct Navigating {
        Call call;
        std::shared_ptr<bool> answered;
        // The load it asked for; 0 when the tab's page is still to be made.
        std::uint64_t load = 0;
    };
    std::map<std::uint64_t, std::vector<Navigating>> m_navigating;
    std::int64_t m_ids = 0;
};

// One input event performed on a page; script-based events do not wait for their script.
Done dispatch(webview::Web&, std::string_view method, base::json::Value const& params);
// A timed list of mouse and key events, answered when the last has played or one fails.
void play(Browser&, std::shared_ptr<webview::Web> page, Call call, base::json::Value const& params);
// `Runtime.evaluate` or `Runtime.callFunctionOn` in a page's world, answered when the page answers.
void run_script(std::shared_ptr<webview::Web> const& page, std::string const& method,
    base::json::Value const& params, std::optional<std::string> const& world, std::int64_t context, Call call,
    std::shared_ptr<bool> answered = {});

}
