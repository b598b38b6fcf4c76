// The agent's browser tools: each call, a `Msg::BrowserTool`, runs against the tabs of the agent's
// session on the UI thread and is answered once, at once or later from a load, a page's answer, the
// mouse task or the screenshot probe. A call that cannot run yet is posted again after a wait.

#include <app/browser/page_scripts.hpp>
#include <app/browser/tabs.hpp>
#include <app/core/services.hpp>
#include <app/core/url.hpp>
#include <app/model/session_list.hpp>
#include <app/model/viewmodel.hpp>

#include <base/text.hpp>

#include <ui/executor.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace browser {

namespace {

    using base::json::Object;
    using base::json::Value;
    using browser_tools::Point;
    using namespace std::chrono_literals;

    constexpr char const* unavailable = "the built-in browser is not available on this system";
    constexpr char const* no_page = "no page is open in the built-in browser: navigate to one first";
    constexpr char const* tab_closed = "the tab was closed";
    constexpr char const* devtools_world = "velquin-devtools";
    // How long a page may take to answer a tool's script, and a load to finish.
    constexpr auto answer_limit = 10s;
    constexpr auto load_limit = 30s;
    constexpr char const* not_answering
        = "the page did not answer within 10 s: a script in it may be running without end; reload it "
          "(history with the action reload)";
    constexpr char const* not_loaded = "the page did not finish loading within 30 s";
    constexpr char const* loaded_not_answering
        = "the page loaded but did not answer within 10 s: a script in it may be running without end; "
          "reload it (history with the action reload)";

    // A page's message as the agent is told it: its start, when it is long.
    std::string said_message(std::string const& message)
    {
        // The sizes are compared to tell whether anything was cut, so the ellipsis appears only on
        // a shortened message; one that fits comes back unchanged.
        constexpr std::size_t said_chars = 300;
        auto start = base::text::first_chars(message, said_chars);
        return start.size() == message.size() ? message : std::string(start) + "\u2026";
    }

    // Any kind other than the three tested is worded as an alert.
    std::string dialog_kind(webview::Dialog const& d)
    {
        return d.kind == "confirm"     ? "a confirm dialog"
            : d.kind == "prompt"       ? "a prompt"
            : d.kind == "beforeunload" ? "a dialog asking whether to leave the page"
                                       : "an alert";
    }

    // What a call meets on a page that waits on its dialog.
    std::string dialog_said(webview::Dialog const& d)
    {
        return "the page shows " + dialog_kind(d) + ": \"" + said_message(d.message)
            + "\"; its scripts wait until the user answers it in the browser pane (navigate, or "
              "history with the action reload, leaves it)";
    }

    // What a call that left a page's dialog unanswered says before its own answer.
    std::string dismissed_said(webview::Dialog const& d)
    {
        return "Dismissed " + dialog_kind(d) + " of the page: \"" + said_message(d.message) + "\"\n";
    }

    ToolResult text(std::string t)
    {
        return browser_mcp::Output { std::nullopt, std::move(t) };
    }
    ToolResult error(std::string t)
    {
        return std::unexpected(std::move(t));
    }

    // Arguments that are null or not an object give a null pointer, as a missing key does, so
    // callers need one check only. The pointer leads into `args` and is good only while that value
    // lives unchanged.
    Value const* member(Value const& args, std::string_view key)
    {
        return args.is_object() ? args.as_object().if_contains(key) : nullptr;
    }

    // A missing key and a value that is not a boolean both count as false, so the string "true"
    // does not set a flag.
    bool flag(Value const& args, std::string_view key)
    {
        auto const* v = member(args, key);
        return v && v->is_bool() && v->as_bool();
    }

    // Takes an integer held as either signed or unsigned, as long as it is not negative. -1, a
    // number held as a double and the string "3" all give nothing.
    std::optional<std::uint64_t> whole(Value const& args, std::string_view key)
    {
        auto const* v = member(args, key);
        if (!v)
            return std::nullopt;
        if (v->is_uint64())
            return v->as_uint64();
        if (v->is_int64() && v->as_int64() >= 0)
            return std::uint64_t(v->as_int64());
        return std::nullopt;
    }

    // A callback may be copied; the reply end it holds answers on its first use.
    using Shared = std::shared_ptr<ToolCall>;
    // Puts the call behind one shared owner, so that a page callback, its copies and the timers
    // that watch it weakly all see the same open or answered state.
    Shared share(ToolCall call)
    {
        return std::make_shared<ToolCall>(std::move(call));
    }

    // A post that cannot be sent drops the message, whose reply end then answers that it was dropped.
    void post(std::optional<MsgTx> tx, std::string name, Value args, ToolCall call)
    {
        if (tx)
            (void)tx->send(Msg { Msg::BrowserTool { std::move(name), std::move(args), std::move(call) } });
    }

    // The arguments are taken by value because the coroutine's frame has to keep them through the
    // wait, after the caller has returned.
    ui::Task<void> post_later(
        MsgTx tx, std::string name, Value args, ToolCall call, std::chrono::milliseconds wait)
    {
        co_await ui::timer(wait);
        post(tx, std::move(name), std::move(args), std::move(call));
    }

    // Puts a call off: the same tool name comes back through the message queue after `wait`, and
    // passes all of `browser_tool`'s checks again. Whatever must be remembered between the tries
    // therefore has to travel in `args`.
    void defer(
        Services& s, RootCx& cx, std::string name, Value args, ToolCall call, std::chrono::milliseconds wait)
    {
        if (!s.tx())
            return;
        cx.spawn(post_later(*s.tx(), std::move(name), std::move(args), std::move(call), wait)).detach();
    }

    // A whole number, an exact half going to the even neighbour.
    std::string coordinate(double v)
    {
        // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
        auto r = std::nearbyint(v);
        return std::to_string(std::int64_t(r == 0 ? 0.0 : r));
    }

    // Halves go away from zero here, unlike in `coordinate`: 2.5 becomes 3.
    std::string rounded(double v)
    {
        return std::to_string(std::llround(v));
    }

    // The page-script tools' answer: the decoded text, or its error.
    std::function<void(std::string)> text_answer(Shared call)
    {
        return [call = std::move(call)](std::string const& answer) {
            auto d = browser_tools::decode(answer);
            call->finish(d ? text(std::move(*d)) : error(d.error().text()));
        };
    }

    // A page ended for its memory gives no answer: its calls say why, as a page error would.
    std::function<void(std::string)> or_ended(
        std::shared_ptr<webview::Web> const& page, std::function<void(std::string)> fn)
    {
        // The page is held weakly, so a callback waiting inside the page does not keep that page
        // alive.
        return [weak = std::weak_ptr(page), fn = std::move(fn)](std::string const& answer) {
            auto page = weak.lock();
            auto limit = page ? page->memory_ended() : std::nullopt;
            // Only an empty answer is replaced. The text is written as a JSON string beginning
            // with "Error: ", so that `fn` decodes it by the same path as an answer from the page.
            if (answer.empty() && limit)
                return fn(base::json::write(Value("Error: " + ended_text(*limit))));
            fn(answer);
        };
    }

    // Plays a path as native input: move and press at the first point, one drag step every 16 ms,
    // release at the last. The first step that fails stops the rest, and the whole path is then
    // replayed by script. Only that replay waits for the page to answer, so `timed` is applied
    // there and not at the start.
    ui::Task<void> mouse_task(std::vector<Point> path, std::string summary,
        std::shared_ptr<webview::Web> page, ToolCall call, std::function<Shared(ToolCall)> timed)
    {
        using A = webview::MouseAction;
        auto at = [&](A action, Point p) { return page->mouse_with(action, 1, 0, p.x, p.y).has_value(); };
        // `path` must hold at least one point. With exactly one, the loop below does nothing and
        // the press is followed directly by the release: a click.
        bool ok = at(A::Move, path.front()) && at(A::LeftDown, path.front());
        for (std::size_t i = 1; ok && i < path.size(); ++i) {
            co_await ui::timer(16ms);
            ok = at(A::LeftDrag, path[i]);
        }
        // A drag gets one more pause between its last move and the release; a click does not.
        if (ok && path.size() > 1)
            co_await ui::timer(16ms);
        ok = ok && at(A::LeftUp, path.back());
        if (ok) {
            // Native input is answered as soon as it was delivered, with no word from the page on
            // what it did with it.
            call.finish(text(std::move(summary)));
            co_return;
        }
        // The native input did not go: the same path by script.
        page->eval(browser_tools::drag_script(path),
            [call = timed(std::move(call)), summary = std::move(summary)](std::string const& answer) {
                auto d = browser_tools::decode(answer);
                call->finish(d ? text(summary + " (scripted events)") : error(d.error().text()));
            });
    }

    // Takes the picture at the page's own size in CSS pixels, so that a position in the image can
    // be used as a click position. `probe` should be an array of width and height; with any other
    // outcome no output size is requested.
    void screenshot_of(
        std::shared_ptr<webview::Web> page, std::string caption, Shared call, webview::Outcome probe)
    {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        if (auto const* v = std::get_if<Value>(&probe); v && v->is_array() && v->as_array().size() >= 2) {
            auto const& a = v->as_array();
            if (a[0].is_number() && a[1].is_number()) {
                double w = a[0].to_number<double>(), h = a[1].to_number<double>();
                // The clamp comes before the cast because converting a double outside the target's
                // range is undefined. 1279.6 becomes 1280.
                auto cut
                    = [](double d) { return std::uint32_t(std::clamp(std::round(d), 0.0, 4294967295.0)); };
                // This refuses an empty page area, and also NaN, which fails both comparisons and
                // so never reaches the cast.
                if (w >= 1 && h >= 1)
                    size = std::pair { cut(w), cut(h) };
            }
        }
        webview::CaptureRequest request;
        request.output = size;
        page->capture(std::move(request),
            [call = std::move(call), caption = std::move(caption)](webview::Captured shot) {
                if (!shot)
                    return call->finish(error(shot.error().text()));
                browser_mcp::Output out;
                out.text = caption;
                out.image.emplace();
                // The swap moves the picture into the newly made, empty image without copying its
                // data.
                out.image->swap(*shot);
                call->finish(std::move(out));
            });
    }

    // Runs in steps: wait, read the tab's title and address under the root, ask the page for its
    // inner size, then hand over to `screenshot_of`. The page pointer is held throughout, so
    // closing the tab meanwhile does not free the page under the task.
    ui::Task<void> screenshot_probe(RootLink link, ui::App& app, Tabs* tabs, std::uint64_t tab,
        std::shared_ptr<webview::Web> page, Shared call)
    {
        co_await ui::timer(250ms);
        std::optional<std::string> caption;
        // The tabs are the root's: reached only while the root is there.
        (void)link.update(app, [&](Services&, RootCx&) {
            std::string shown;
            // The tab may have gone during the wait; the caption then simply lacks its title and
            // address.
            if (auto const* state = tabs->state_of(tab))
                shown = state->title + " — " + state->url;
            caption = "The built-in browser: " + shown
                + ". Its pixels are CSS pixels: click at the x, y you see.";
        });
        // No caption means the update did not run because the root is gone. Returning drops this
        // task's share of the call.
        if (!caption)
            co_return;
        page->eval_value(devtools_world, "[innerWidth, innerHeight]",
            [page, caption = std::move(*caption), call = std::move(call)](
                webview::Outcome probe) { screenshot_of(page, caption, call, std::move(probe)); });
    }

    // Ends a call that is still open when `limit` has passed. `page_answer` tells a page that
    // failed to answer a script from a load that is merely slow: only the first marks the tab as
    // stuck.
    ui::Task<void> expire(RootLink link, ui::App& app, Tabs* tabs, std::uint64_t tab,
        std::weak_ptr<ToolCall> weak, std::chrono::milliseconds limit, std::string why, bool page_answer)
    {
        co_await ui::timer(limit);
        // The weak pointer lets an answered call be freed before its timer ends; the timer then
        // finds nothing to do.
        auto call = weak.lock();
        if (!call || !call->open())
            co_return;
        // The call is answered before the root is asked for, so it gets its error even when the
        // window is already gone.
        call->finish(error(std::move(why)));
        if (page_answer)
            (void)link.update(app, [&](Services&, RootCx& cx) {
                // The tab may have been closed during the wait, and a closed tab must not be
                // marked.
                if (std::ranges::find(tabs->ids(), tab) == tabs->ids().end())
                    return;
                // Marked first and probed second: the probe's answer is what takes the mark away
                // again.
                tabs->mark_stuck(tab);
                tabs->probe_stuck(tab);
                cx.notify();
            });
    }

}

// Starts a timer for a call without owning it. `this` goes along as a plain pointer, which
// `expire` may use only inside the root's update.
void Tabs::deadline(std::uint64_t tab, std::weak_ptr<ToolCall> call, std::chrono::milliseconds limit,
    std::string why, bool page_answer)
{
    // Both are set by `browser_tool`; until then there is nothing to run a timer on, and the call
    // gets no limit.
    if (!m_app || !m_link)
        return;
    m_app->spawn(expire(*m_link, *m_app, this, tab, std::move(call), limit, std::move(why), page_answer))
        .detach();
}

// Wraps a call that now depends on a page's script. It gets the answer limit and is also listed by
// tab, so that a dialog or the end of the page can answer it early through `answer_calls`.
std::shared_ptr<ToolCall> Tabs::timed(std::uint64_t tab, ToolCall call)
{
    auto shared = share(std::move(call));
    deadline(tab, shared, answer_limit, not_answering, true);
    // Answered calls are cleared out on each new entry, which keeps the list from growing with
    // every call made.
    std::erase_if(m_timed, [](auto const& t) {
        auto call = t.second.lock();
        return !call || !call->open();
    });
    m_timed.emplace_back(tab, shared);
    return shared;
}

std::string ended_text(std::uint32_t limit_mb)
{
    return "the page used more memory than a page may (" + std::to_string(limit_mb)
        + " MB) and was ended; reload it (history with the action reload)";
}

void Tabs::meet_dialog(std::uint64_t tab, webview::Dialog dialog)
{
    // The page asks whether to leave it as a load the agent asked for leaves it: it is left.
    auto page = page_of(tab);
    // The waiter must still be open: one whose time limit has passed no longer stands for a load
    // the agent is waiting for, and the user is then asked as usual.
    if (dialog.kind == "beforeunload" && page
        && std::ranges::any_of(m_waiters, [&](Waiter const& w) { return w.tab == tab && w.call->open(); })) {
        for (auto& w : m_waiters)
            if (w.tab == tab)
                w.note += "Left the page, which asked whether to leave it.\n";
        page->answer_dialog(true);
        return;
    }
    // The sentence is built before the dialog is moved into the map on the next line.
    auto said = dialog_said(dialog);
    m_dialogs[tab] = std::move(dialog);
    // A page held by its dialog is not stuck in a script, so the earlier mark no longer applies.
    m_stuck.erase(tab);
    // A text field made for this tab's previous dialog must not serve the new one.
    if (m_dialog_field && m_dialog_field->target == std::to_string(tab))
        m_dialog_field.reset();
    // Scripts wait behind the dialog, so the calls already sent to this page are answered now and
    // do not run into their time limits.
    answer_calls(tab, said);
}

// The tab's stuck mark and dialog belonged to the page that ended. In their place the tab is
// listed as ended, which makes `browser_tool` refuse the tools that need a running page.
void Tabs::page_ended(std::uint64_t tab, std::string const& why)
{
    m_stuck.erase(tab);
    m_dialogs.erase(tab);
    m_ended.insert(tab);
    answer_calls(tab, why);
}

// Answers both kinds of pending call on a tab: those waiting for a load, each with its own note in
// front, and those waiting for a script.
void Tabs::answer_calls(std::uint64_t tab, std::string const& said)
{
    for (auto& w : take_waiters(tab))
        w.call->finish(error(w.note + said));
    for (auto it = m_timed.begin(); it != m_timed.end();) {
        auto call = it->second.lock();
        // The pass also drops calls of other tabs that were answered or freed meanwhile; only this
        // tab's open calls are finished with `said`.
        if (it->first == tab || !call || !call->open()) {
            if (it->first == tab && call && call->open())
                call->finish(error(said));
            it = m_timed.erase(it);
        } else
            ++it;
    }
}

void Tabs::probe_stuck(std::uint64_t tab)
{
    auto page = page_of(tab);
    if (!page || !m_app || !m_link)
        return;
    // Held by WebKit until the page's script lets it run: the page answers again then.
    page->eval("0", [this, tab, link = *m_link, app = m_app](std::string const& answer) {
        // Another answer, such as the empty one of a page that was ended, proves nothing about the
        // script, so the mark stays.
        if (answer != "0")
            return;
        (void)link.update(*app, [&](Services&, RootCx& cx) {
            // `erase` returns how many marks it removed, so a tab that was not marked causes no
            // redraw.
            if (m_stuck.erase(tab))
                cx.notify();
        });
    });
}

// Keeps a call until its tab's load ends. Call it after the load was asked for: the number from
// `asked()` is what later ties the call to that load.
void Tabs::add_waiter(std::uint64_t tab, ToolCall call, std::string note)
{
    // Calls answered by their time limit leave the list with the next one that comes.
    std::erase_if(m_waiters, [](auto const& w) { return !w.call->open(); });
    auto shared = share(std::move(call));
    // The last argument is false: a load that takes too long does not mark the tab as stuck.
    deadline(tab, shared, load_limit, not_loaded, false);
    auto page = page_of(tab);
    // Without a page yet the number is 0, which the first finished load that was asked for will
    // match, whatever its own number.
    m_waiters.push_back(Waiter { tab, page ? page->asked() : 0, std::move(shared), std::move(note) });
}

// Removes a tab's matching waiters and returns those still open, in the order they came. Being off
// the list, they cannot be answered a second time by a later event. Without `load` every waiter of
// the tab matches.
std::vector<Tabs::Waiter> Tabs::take_waiters(std::uint64_t tab, std::optional<std::uint64_t> load)
{
    // A load the page started itself answers nobody; one asked for answers the calls that asked
    // for it and those whose load it replaced.
    auto answers = [&](Waiter const& w) { return !load || (*load != 0 && (w.load == 0 || w.load <= *load)); };
    // With waiters for loads 0, 3 and 4, the end of load 3 takes 0 and 3, the end of load 4 takes
    // all three, and a load numbered 0 takes none.
    std::vector<Waiter> taken;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->tab == tab && answers(*it)) {
            // A call that its time limit already answered is dropped from the list and not
            // returned.
            if (it->call->open())
                taken.push_back(std::move(*it));
            it = m_waiters.erase(it);
        } else
            ++it;
    }
    return taken;
}

void Tabs::tab_gone(std::uint64_t tab)
{
    for (auto& w : take_waiters(tab))
        w.call->finish(error(w.note + tab_closed));
}

void Tabs::fail_waiters(std::uint64_t tab, std::uint64_t load, std::string const& why)
{
    for (auto& w : take_waiters(tab, load))
        w.call->finish(error(w.note + why));
}

// Called for a load that ended well: takes the calls it answers, asks the page for its title and
// address, and gives them all the same message, each after its own note.
void Tabs::answer_waiters(std::uint64_t tab, std::uint64_t load)
{
    auto taken = take_waiters(tab, load);
    if (taken.empty())
        return;
    auto page = page_of(tab);
    if (!page) {
        for (auto& w : taken)
            w.call->finish(text(w.note + "Opened the page"));
        return;
    }
    // A page that loaded and then holds its process in a script answers no probe.
    for (auto const& w : taken)
        deadline(tab, w.call, answer_limit, loaded_not_answering, true);
    // The callback owns the waiters from here on. The timers just started, and the load timers
    // from before, see the calls only weakly, and whichever comes first gives the answer.
    auto held = std::make_shared<std::vector<Waiter>>(std::move(taken));
    page->eval("document.title + '\\n' + location.href", [held](std::string const& answer) {
        std::string probe;
        // The answer is normally a JSON string; text that does not parse is used as it stands.
        if (auto parsed = base::json::parse(answer))
            probe = parsed->is_string() ? std::string(parsed->as_string()) : base::json::write(*parsed);
        else
            probe = answer;
        // An empty or failed probe is no failure of the load: the calls are still told that the
        // page opened, only without title and address.
        if (base::text::trim(probe).empty() || probe.starts_with("Error: "))
            probe.clear();
        // `document.title` collapses line breaks to spaces, so the first newline is the one the
        // script put between title and address.
        auto nl = probe.find('\n');
        std::string title(base::text::trim(std::string_view(probe).substr(0, nl)));
        std::string url = nl == std::string::npos ? std::string() : probe.substr(nl + 1);
        // The title "Docs" at about:blank gives: Opened "Docs" — about:blank. An untitled page is
        // told by its address alone.
        std::string message = title.empty() ? "Opened " + url : "Opened \"" + title + "\" — " + url;
        for (auto& w : *held)
            w.call->finish(text(w.note + message + "\nRead it with get_page_text or read_page."));
    });
}

// Gives the tab's page, making one for a parked tab that has an address but no page yet. Null
// means there is nothing to act on: a blank tab, or the active tab, whose page is not made here.
std::shared_ptr<webview::Web> Tabs::agent_page(Services& s, std::uint64_t tab)
{
    if (auto page = page_of(tab))
        return page;
    auto it = m_parked.find(tab);
    if (it == m_parked.end() || it->second.state.url.empty() || tab == m_active)
        return nullptr;
    ensure_parked_web(s, tab);
    // Looked up again because making the page may have failed; the caller then gets null.
    return page_of(tab);
}

// Input and pictures need a page that is shown. One belonging to a session behind the front one is
// placed offscreen for that; pages of the front session are left where they are.
void Tabs::agent_live(std::uint64_t tab, webview::Web& page)
{
    if (session_of(tab) == m_front_session)
        return;
    if (!page.shown())
        page.place_offscreen();
}

// Adds a blank tab to a session without touching the active tab. It becomes that session's front
// tab, so the session's next call acts on it. The empty parked record is what `navigate_behind`
// later writes the address to.
std::uint64_t Tabs::tab_behind(std::string const& session)
{
    auto id = add_tab(session);
    m_parked[id] = Parked {};
    m_front_tab[session] = id;
    return id;
}

void Tabs::navigate_behind(Services& s, std::uint64_t tab, std::string url)
{
    BrowserState* state = nullptr;
    if (tab == m_active)
        state = m_front ? &*m_front : nullptr;
    else if (auto it = m_parked.find(tab); it != m_parked.end())
        state = &it->second.state;
    // The state must have its address before the page is looked for: with no page there,
    // `agent_page` builds one from the state, and refuses when the address is empty.
    if (state)
        state->navigate(url);
    if (auto page = page_of(tab))
        page->load(url);
    else
        (void)agent_page(s, tab);
}

// One tab a line, with no newline at the end, for example: 3 (in front) Docs — about:blank. The
// number is the id that the close and select actions take.
std::string Tabs::tab_list(Services const&, std::string const& session) const
{
    std::string out;
    for (auto const& row : tab_rows(session)) {
        if (!out.empty())
            out += '\n';
        out += std::to_string(row.id) + (row.active ? " (in front)" : "") + " " + row.title + " — " + row.url;
    }
    return out;
}

namespace {

    // The session a call acts for: the one it names, else the only one running, else the one in
    // front.
    std::string tool_session(Services const& s, Value const& args, std::string const& front_session)
    {
        // `click_tool` and `javascript_tool` put this key on the calls they post, so the second
        // step stays in the session of the first even if the user has switched meanwhile.
        if (auto const* v = member(args, "_session"); v && v->is_string())
            return std::string(v->as_string());
        std::optional<std::string> running;
        int count = 0;
        for (auto const& row : s.session_list().sessions())
            if (s.model().is_running(row.id))
                ++count, running = row.id;
        // `running` holds the last one found, so it is meaningful only for a count of one. With
        // none or several running, the front session is taken.
        return count == 1 ? *running : front_session;
    }

}

// The single way in for tool calls, those posted again included. It settles the session and the
// tab, then deals with a dialog, an ended page and a page not made yet, before `run_tool` does the
// work. False means the call was refused here or put off; a tool that ran and answered with an
// error still gives true.
bool Tabs::browser_tool(Services& s, std::string const& name, Value args, ToolCall call, RootCx& cx)
{
    // Kept for the timers and the stuck probe, which start from places that have no context of
    // their own.
    m_app = &cx.app();
    webview::linux_::prepare_view();
    if (!m_link)
        m_link = s.link();
    if (!webview::linux_::ready() || m_web_error) {
        call.finish(error(unavailable));
        return false;
    }
    std::string session = tool_session(s, args, m_front_session);
    bool front = session == m_front_session;
    // The three tools that only read the page leave the user's pane as it is. Calls for a session
    // behind never open it.
    if (front && name != "find" && name != "read_page" && name != "get_page_text")
        s.show_pane(model::Pane::browser);
    // From here on the session has a tab: one without any gets a blank one, whatever the tool.
    auto found = session_front_tab(session);
    std::uint64_t tab = found ? *found : tab_behind(session);
    // A page waiting on its dialog runs nothing: the call says so now, not after its time limit.
    if (auto it = m_dialogs.find(tab); it != m_dialogs.end() && name != "tabs") {
        // Going elsewhere, or loading the page again, leaves the dialog: the call says it did.
        bool leaves = name == "navigate" || name == "history";
        if (!leaves) {
            call.finish(error(dialog_said(it->second)));
            return false;
        }
        // The note travels in the arguments, so absent ones become an object first.
        // `navigate_tool` and `history_tool` read it back and put it before their answer.
        if (args.is_null())
            args = Object {};
        if (args.is_object())
            args.as_object()["_dismissed"] = dismissed_said(it->second);
        // The dialog is dismissed while its record still exists; after the erase below, `it` must
        // not be used.
        if (auto page = page_of(tab))
            page->answer_dialog(false);
        m_dialogs.erase(it);
        if (m_dialog_field && m_dialog_field->target == std::to_string(tab))
            m_dialog_field.reset();
    }
    // A page ended for its memory answers nothing until it is loaded again.
    if (m_ended.contains(tab) && name != "tabs" && name != "navigate" && name != "history"
        && name != "resize") {
        // The tab's own message is preferred, as it was set for this page; the general text with
        // the current limit stands in when there is none.
        auto const* state = state_of(tab);
        call.finish(
            error(state && state->message ? *state->message : ended_text(webview::page_memory_limit_mb())));
        return false;
    }

    if (name != "navigate" && name != "resize" && name != "tabs" && !page_of(tab)) {
        (void)agent_page(s, tab);
        // Only the active tab is worth waiting for: it has an address, but its page is made
        // elsewhere and may still come. A blank tab would wait for nothing.
        bool busy = tab == m_active && m_front && !m_front->url.empty();
        // The count starts at 0 and rises by one with each post, so a call is put off at most 100
        // times at 100 ms, about 10 s in all. After that it goes on, and the tool itself says that
        // no page is open.
        auto waits = whole(args, "_made_wait").value_or(0);
        // Arguments that are neither an object nor null cannot carry the count, and would be put
        // off without end.
        if (busy && waits <= 99 && (args.is_object() || args.is_null())) {
            if (args.is_null())
                args = Object {};
            args.as_object()["_made_wait"] = waits + 1;
            defer(s, cx, name, std::move(args), std::move(call), 100ms);
            return false;
        }
    }
    return run_tool(s, name, session, front, tab, std::move(args), std::move(call), cx);
}

// Hands the call to its tool. `click_at` and `javascript_statements` are also the second steps
// that `click_tool` and `javascript_tool` post. False comes only from a pointer call that was put
// off.
bool Tabs::run_tool(Services& s, std::string const& name, std::string const& session, bool front,
    std::uint64_t tab, Value args, ToolCall call, RootCx& cx)
{
    if (name == "navigate")
        navigate_tool(s, session, front, tab, args, std::move(call));
    else if (name == "tabs")
        tabs_tool(s, session, front, tab, args, std::move(call));
    else if (name == "history")
        history_tool(s, front, tab, args, std::move(call));
    else if (name == "resize")
        resize_tool(tab, args, std::move(call));
    else if (name == "click")
        click_tool(s, session, tab, args, std::move(call));
    else if (name == "click_at" || name == "drag") {
        if (!pointer_tool(s, cx, name, tab, std::move(args), std::move(call)))
            return false;
    } else if (auto script = browser_tools::page_script(name, args)) {
        // These tools share one pattern: a script built from the name and arguments, whose decoded
        // answer is the tool's answer.
        auto page = agent_page(s, tab);
        if (!page)
            call.finish(error(no_page));
        else
            page->eval(*script, or_ended(page, text_answer(timed(tab, std::move(call)))));
    } else if (name == "javascript" || name == "javascript_statements")
        javascript_tool(s, session, tab, args, name == "javascript_statements", std::move(call));
    else if (name == "screenshot") {
        auto page = agent_page(s, tab);
        if (!page)
            call.finish(error(no_page));
        else {
            // The page is placed before the probe starts, so the probe's first wait gives it time
            // to be drawn. The answer limit starts here too and covers wait, probe and capture
            // together.
            agent_live(tab, *page);
            cx.spawn(screenshot_probe(s.link(), cx.app(), this, tab, page, timed(tab, std::move(call))))
                .detach();
        }
    } else {
        (void)agent_page(s, tab);
        call.finish(error("no browser tool " + name));
    }
    return true;
}

// For the front session the load goes through the same functions as the pane's own; for a session
// behind, only its records and page are touched. Either way the call waits for the load and keeps
// the dismissal note.
void Tabs::navigate_tool(
    Services& s, std::string const& session, bool front, std::uint64_t tab, Value const& args, ToolCall call)
{
    auto url = browser_tools::arg_str(args, "url");
    auto note = browser_tools::arg_str(args, "_dismissed").value_or("");
    if (!url)
        return call.finish(error(note + "navigate needs a url"));
    bool new_tab = flag(args, "new_tab");
    if (front) {
        auto done = new_tab ? new_browser_tab(s, *url) : open_browser(s, *url);
        if (!done)
            return call.finish(error(note + done.error().text()));
        // `m_active` is read after the load was asked for, because opening a new tab changes it.
        return add_waiter(m_active, std::move(call), std::move(note));
    }
    // The address is checked before any tab is made, so a refused one leaves no blank tab behind.
    auto normal = normalize_url(*url);
    if (!normal)
        return call.finish(error(note + normal.error().text()));
    auto target = new_tab ? tab_behind(session) : tab;
    navigate_behind(s, target, std::move(*normal));
    add_waiter(target, std::move(call), std::move(note));
}

// Without an action, or with an unknown one, the call simply lists the session's tabs. The other
// actions answer with the list as it is after the change, except a new tab with an address, which
// is answered by its load.
void Tabs::tabs_tool(
    Services& s, std::string const& session, bool front, std::uint64_t tab, Value const& args, ToolCall call)
{
    (void)tab;
    std::string action = "list";
    if (auto const* v = member(args, "action"); v && v->is_string())
        action = std::string(v->as_string());
    auto id = whole(args, "id");
    std::string note;
    if (action == "new") {
        auto url = browser_tools::arg_str(args, "url");
        if (front) {
            auto done = new_browser_tab(s, url);
            if (!done)
                return call.finish(error(done.error().text()));
            if (url)
                return add_waiter(m_active, std::move(call));
            return call.finish(text(tab_list(s, session)));
        }
        auto target = tab_behind(session);
        if (!url)
            return call.finish(text(tab_list(s, session)));
        auto normal = normalize_url(*url);
        if (!normal)
            return call.finish(error(normal.error().text()));
        navigate_behind(s, target, std::move(*normal));
        return add_waiter(target, std::move(call));
    }
    if (action == "close" || action == "select") {
        if (!id)
            return call.finish(error(action + " needs a tab id (list them first)"));
        // Ids count across sessions, so the owner is checked: a session can neither close nor
        // select another's tab.
        if (!owned_by(*id, session))
            return call.finish(error("no tab " + std::to_string(*id) + " in this session (list them first)"));
        if (action == "close") {
            // Its page's dialog goes with it.
            if (auto const* dialog = dialog_of(*id))
                note = dismissed_said(*dialog);
            // The note above is taken before the close, since the dialog's record may go with the
            // tab.
            auto done = close_browser_tab(s, *id);
            if (!done)
                return call.finish(error(done.error().text()));
        } else if (front) {
            auto done = select_browser_tab(s, *id);
            if (!done)
                return call.finish(error(done.error().text()));
        } else
            m_front_tab[session] = *id;
    }
    call.finish(text(note + tab_list(s, session)));
}

// Steps back or forward, or reloads; an action that is missing or unknown counts as a reload.
void Tabs::history_tool(Services& s, bool front, std::uint64_t tab, Value const& args, ToolCall call)
{
    auto page = agent_page(s, tab);
    auto const* v = member(args, "action");
    std::string action = v && v->is_string() ? std::string(v->as_string()) : "";
    Step step = action == "back" ? Step::back : action == "forward" ? Step::forward : Step::reload;
    auto note = browser_tools::arg_str(args, "_dismissed").value_or("");
    // No load comes of a step with nowhere to go: said now, not after the load's time limit.
    if (page && step != Step::reload) {
        // The callback writes to this local by reference and the result is read right after, so it
        // has to run before `history` returns. With three entries, index 0 cannot go back and
        // index 2 cannot go forward.
        bool can = false;
        page->history([&](std::size_t index, std::vector<std::pair<std::string, std::string>> entries) {
            can = step == Step::back ? index > 0 : index + 1 < entries.size();
        });
        if (!can)
            return call.finish(error(note
                + (step == Step::back ? "there is no page to go back to"
                                      : "there is no page to go forward to")));
    }
    if (front) {
        browser_history(s, step);
        return add_waiter(tab, std::move(call), std::move(note));
    }
    if (!page)
        return call.finish(error(note + no_page));
    if (step == Step::back)
        page->back();
    else if (step == Step::forward)
        page->forward();
    else
        reload_page(s, tab);
    // Added after the step, so the waiter carries the number of the load just asked for.
    add_waiter(tab, std::move(call), std::move(note));
}

// Sets the size the page is laid out at. A preset wins over width and height, and "fit" leaves
// `size` empty, which takes a set size away. The size is kept by tab, so this works before a page
// exists.
void Tabs::resize_tool(std::uint64_t tab, Value const& args, ToolCall call)
{
    std::optional<webview::Viewport> size;
    if (auto const* p = member(args, "preset"); p && p->is_string()) {
        std::string preset(p->as_string());
        if (base::text::ascii_lower(preset) != "fit") {
            size = webview::Viewport::preset(preset);
            if (!size)
                return call.finish(error("no size " + preset + ": phone, tablet, laptop, desktop or fit"));
        }
    } else {
        auto in_range = [&](char const* key) -> std::optional<double> {
            auto const* v = member(args, key);
            if (!v || !v->is_number())
                return std::nullopt;
            double d = v->to_number<double>();
            // Both limits are allowed: 100 and 10000 pass, 99 does not. NaN fails the comparisons
            // and counts as missing.
            return d >= 100 && d <= 10000 ? std::optional(d) : std::nullopt;
        };
        auto w = in_range("width"), h = in_range("height");
        if (!w || !h)
            return call.finish(
                error("resize takes a preset (phone, tablet, laptop, desktop, fit) or width and "
                      "height (100 to 10000 CSS pixels)"));
        size = webview::Viewport { *w, *h, flag(args, "mobile") };
    }
    set_tab_viewport(tab, size);
    if (!size)
        return call.finish(text("The page fits the pane again."));
    std::string shown = rounded(size->width) + " × " + rounded(size->height);
    std::string suffix = size->mobile ? " with a phone's user agent (the page reloaded)" : "";
    auto page = page_of(tab);
    // Below 0.995 the rounded percentage is under 100; from there on it would read 100%, so
    // nothing is said. A zoom of 0.62 is told as 62%.
    if (page && page->zoom() < 0.995)
        return call.finish(text("The page is now " + shown + " CSS pixels" + suffix + ", shown at "
            + rounded(page->zoom() * 100) + "% to fit the pane."));
    call.finish(text("The page is now " + shown + " CSS pixels" + suffix + "."));
}

// The first half of a click: a script finds the element or describes the point, and its answer is
// posted as a `click_at` call. That message passes `browser_tool` again, so a dialog that appeared
// in between is noticed before the mouse moves.
void Tabs::click_tool(
    Services& s, std::string const& session, std::uint64_t tab, Value const& args, ToolCall call)
{
    std::optional<std::string> ref;
    // The keys are tried in this order and the first usable one wins; a blank string, or a value
    // that is neither number nor string, passes on to the next.
    for (auto key : { "ref", "ref_id", "element", "target" }) {
        auto const* v = member(args, key);
        if (!v)
            continue;
        if (v->is_number()) {
            ref = "ref_" + base::json::write(*v);
            break;
        }
        if (v->is_string()) {
            auto t = std::string(base::text::trim(std::string_view(v->as_string())));
            if (t.empty())
                continue;
            // A bare number is completed: "12" and 12 both become ref_12, while ref_12 stays as it
            // is.
            bool digits = std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
            ref = digits ? "ref_" + t : t;
            break;
        }
    }
    std::optional<std::string> script;
    // A ref takes precedence over x and y when both are given.
    if (ref)
        script = browser_tools::locate_script(*ref);
    else if (auto p = browser_tools::point(args))
        script = browser_tools::describe_script(p->x, p->y);
    auto page = agent_page(s, tab);
    // Missing arguments are told before a missing page, since opening one would not help such a
    // call.
    if (!script)
        return call.finish(
            error("click needs a ref (from read_page or find), or x and y (CSS pixels from the page's "
                  "top-left; also accepted as coordinate: [x, y])"));
    if (!page)
        return call.finish(error(no_page));
    page->eval(*script,
        or_ended(page, [call = timed(tab, std::move(call)), session, tx = s.tx()](std::string const& answer) {
            auto d = browser_tools::decode(answer);
            if (!d)
                return call->finish(error(d.error().text()));
            auto parsed = base::json::parse(*d);
            Value v = parsed ? std::move(*parsed) : Value(nullptr);
            // The session goes along because the posted message is otherwise free to settle on
            // another one.
            if (v.is_object())
                v.as_object()["_session"] = session;
            // The reply end moves on with the message, so from here the posted call owes the
            // answer, not this callback.
            post(tx, "click_at", std::move(v), std::move(*call));
        }));
}

// Turns a click or a drag into a path of points and starts the mouse task on it. False means the
// call was put off; true includes the cases answered with an error.
bool Tabs::pointer_tool(
    Services& s, RootCx& cx, std::string const& name, std::uint64_t tab, Value args, ToolCall call)
{
    auto page = agent_page(s, tab);
    if (!page) {
        call.finish(error(no_page));
        return true;
    }
    std::vector<Point> points;
    if (name == "click_at") {
        if (auto p = browser_tools::point(args))
            points.push_back(*p);
    } else if (auto const* list = member(args, "points"); list && list->is_array()) {
        // Entries that are not points are skipped. A `points` array, even an empty one, means that
        // `from` and `to` are not looked at.
        for (auto const& v : list->as_array())
            if (auto p = browser_tools::point_of(v))
                points.push_back(*p);
    } else {
        for (auto key : { "from", "to" })
            if (auto const* v = member(args, key))
                if (auto p = browser_tools::point_of(*v))
                    points.push_back(*p);
    }
    // A click needs one point and a drag two, counted after the unusable ones were left out.
    if (points.size() < (name == "click_at" ? 1u : 2u)) {
        call.finish(error("drag needs points [[x, y], …], or from and to (each [x, y])"));
        return true;
    }
    agent_live(tab, *page);
    // A page just placed offscreen may not be shown yet, so the call comes back once, after 300
    // ms. `_waited` limits it to that one time: if the page is still not shown, the native input
    // is tried anyway, with the script path behind it.
    if (!page->shown() && !member(args, "_waited") && args.is_object()) {
        args.as_object()["_waited"] = true;
        defer(s, cx, name, std::move(args), std::move(call), 300ms);
        return false;
    }
    std::vector<Point> path { points.front() };
    std::string summary;
    if (name == "click_at") {
        auto const* line = member(args, "line");
        summary = "Clicked " + (line && line->is_string() ? std::string(line->as_string()) : "the page")
            + " (at " + coordinate(points[0].x) + ", " + coordinate(points[0].y) + ")";
    } else {
        for (std::size_t i = 1; i < points.size(); ++i) {
            auto a = points[i - 1], b = points[i];
            double distance = std::hypot(b.x - a.x, b.y - a.y);
            // About one step for each 6 pixels: 30 pixels take 5 steps, while 600 would need 100
            // and are held to 40 of 15 pixels each. Two equal points still give one step.
            int steps = std::clamp(int(std::ceil(distance / 6)), 1, 40);
            // Counting starts at 1 because the path already ends at `a`; the last step lands on
            // `b`, where the next stretch begins.
            for (int k = 1; k <= steps; ++k)
                path.push_back(Point { a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps });
        }
        // The number told is that of the points given, not of the steps put in between.
        summary = "Dragged from " + coordinate(points.front().x) + ", " + coordinate(points.front().y)
            + " through " + std::to_string(points.size()) + " points to " + coordinate(points.back().x) + ", "
            + coordinate(points.back().y);
    }
    cx.spawn(mouse_task(std::move(path), std::move(summary), page, std::move(call),
                 [this, tab, link = s.link(), app = &cx.app()](ToolCall c) {
                     // The task may end after the window: the tabs are reached through the root.
                     Shared out;
                     (void)link.update(*app, [&](Services&, RootCx&) { out = timed(tab, std::move(c)); });
                     // If the root was gone, the update did not run and `c` was not moved from, so
                     // it can still be shared here, only without a time limit.
                     return out ? out : share(std::move(c));
                 }))
        .detach();
    return true;
}

// Runs the code first as an expression. If it could not run that way, the same code is posted once
// more as statements, under the same reply end.
void Tabs::javascript_tool(Services& s, std::string const& session, std::uint64_t tab, Value const& args,
    bool statements, ToolCall call)
{
    auto page = agent_page(s, tab);
    if (!page)
        return call.finish(error(no_page));
    auto code = browser_tools::arg_str(args, "code").value_or("");
    // The arguments for that second try: the unchanged code, and the session, so that it runs in
    // the same place.
    Object follow;
    follow["code"] = code;
    follow["_session"] = session;
    page->eval(browser_tools::javascript_script(code, statements),
        or_ended(page,
            [call = timed(tab, std::move(call)), follow = Value(std::move(follow)), tx = s.tx(), statements](
                std::string const& answer) mutable {
                auto d = browser_tools::decode(answer);
                if (d)
                    return call->finish(text(std::move(*d)));
                // This error kind stands for code that did not run at all. Any other error came
                // from code that did, which must not be run twice.
                bool did_not_run = d.error().is(base::ErrorKind::not_found);
                // The second try always answers here and never posts again, so code with a syntax
                // error cannot go round in a loop.
                if (statements)
                    return call->finish(error(
                        did_not_run ? "the code did not run: check it for syntax errors" : d.error().text()));
                // Not an expression: the code did not run, so running it as statements repeats nothing.
                if (did_not_run)
                    return post(tx, "javascript_statements", follow, std::move(*call));
                call->finish(error(d.error().text()));
            }));
}

}
