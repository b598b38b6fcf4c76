// The methods that act on one page: their guards, navigation, history, screenshots, layout
// metrics, script evaluation and input.

#include <app/devtools/cdp.hpp>
#include <app/devtools/params.hpp>

#include <base/base64.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace cdp {

using base::json::Array;
using base::json::Object;
using base::json::Value;
using params::member;

namespace {

    // A JSON integer in the signed 64-bit range.
    std::optional<std::int64_t> int64_of(Value const& v)
    {
        // A value the parser already holds as signed passes through unchanged, negatives included.
        if (v.is_int64())
            return v.get_int64();
        // An unsigned value is taken only up to 9223372036854775807. A larger one would turn
        // negative in the cast and could then match a wrong context id.
        if (v.is_uint64() && v.get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(v.get_uint64());
        return std::nullopt;
    }

    Value floating(double d)
    {
        // JSON has no way to write NaN or infinity, so a measurement that is not finite goes out
        // as null.
        if (!std::isfinite(d))
            return nullptr;
        return Value(d);
    }

    std::uint32_t output_dimension(double v)
    {
        // The cast below is undefined for these values. NaN compares false with 0, so NaN and
        // negative infinity both give 1, while positive infinity gives the largest size, which the
        // caller's limit then refuses.
        if (!std::isfinite(v))
            return v > 0 ? 4294967295u : 1u;
        // Rounds to the nearest pixel and never gives an empty side: 799.5 becomes 800, and 0.3
        // rounds to 0 and is raised to 1.
        double r = std::round(v);
        if (r < 1)
            return 1;
        // Clamped before the cast, since converting a double outside the target's range is
        // undefined behaviour.
        if (r > 4294967295.0)
            return 4294967295u;
        return std::uint32_t(r);
    }

    // Only the text is lowered, so `what` must already be in lower case or it can never match.
    bool lower_contains(std::string const& text, char const* what)
    {
        std::string lower = text;
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the unsigned cast.
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower.find(what) != std::string::npos;
    }

    // The answer of a plain evaluation, which knows the value only by its JSON form.
    Object plain_answer(webview::Outcome const& outcome)
    {
        // A bare string in the outcome is the error. A script that returns a string arrives inside
        // a Value and is handled further down.
        if (auto const* error = std::get_if<std::string>(&outcome))
            return exception(*error);
        Object r;
        auto const* v = std::get_if<Value>(&outcome);
        // Neither an error nor a value is left, so the script gave undefined. This is kept apart
        // from JSON null, which is a Value and ends in the last branch.
        if (!v) {
            r["type"] = "undefined";
        } else if (v->is_bool()) {
            r["type"] = "boolean";
            r["value"] = *v;
        } else if (v->is_number()) {
            r["type"] = "number";
            r["value"] = *v;
            r["description"] = base::json::write(*v);
        } else if (v->is_string()) {
            r["type"] = "string";
            r["value"] = *v;
        } else if (v->is_array()) {
            r["type"] = "object";
            r["subtype"] = "array";
            r["value"] = *v;
        } else if (v->is_object()) {
            r["type"] = "object";
            r["value"] = *v;
        } else {
            // Null is reported as an object with a subtype, matching JavaScript, where typeof null
            // is "object".
            r["type"] = "object";
            r["subtype"] = "null";
            r["value"] = nullptr;
        }
        Object o;
        o["result"] = std::move(r);
        return o;
    }

    // GCC 12 warns of the expected's vector inside the lambda that calls this; out here it is whole.
    void answer_capture(Call const& call, webview::Captured const& bytes)
    {
        if (!bytes.has_value())
            return call.answer(std::unexpected(bytes.error()));
        Object o;
        o["data"] = base::base64::encode(bytes.value());
        call.answer(Value(std::move(o)));
    }

    // How long `Page.navigate` waits for its load to commit before it answers all the same.
    constexpr std::chrono::milliseconds navigation_limit { 10000 };
    // The refusal text in Cdp::evaluate names this limit as 10 s, so change the two together.
    constexpr std::chrono::milliseconds script_limit { 10000 };

    // The longest side of a screenshot in output pixels. It works together with max_pixels: 16384
    // by 4096 is exactly 67108864 pixels and still passes, while 16384 by 16384 is within the side
    // limit but fails on area.
    constexpr double max_side = 16384;

    // A message waiting for its page asks for a frame on its first try and now and then after,
    // not on every try: the window does not redraw forty times a second while it waits.
    bool redraw_now(std::uint64_t retry)
    {
        // True for tries 0, 20, 40 and so on, so the first try draws at once.
        return retry % 20 == 0;
    }
    constexpr double max_pixels = 64.0 * 1024 * 1024;

}

// Both metrics_of and Cdp::capture read this object by its short keys, so a key renamed here must
// change there too. Without a visualViewport the offsets are 0, the size is the window's inner
// size and the scale is 1. A clientWidth of 0 also falls back to innerWidth.
char const* const viewport_probe
    = "(() => { const d = document.documentElement; const v = window.visualViewport; return { sx: scrollX, "
      "sy: scrollY, w: (d && d.clientWidth) || innerWidth, h: (d && d.clientHeight) || innerHeight, cw: "
      "Math.max(d ? d.scrollWidth : 0, innerWidth), ch: Math.max(d ? d.scrollHeight : 0, innerHeight), vx: v "
      "? "
      "v.offsetLeft : 0, vy: v ? v.offsetTop : 0, vw: v ? v.width : innerWidth, vh: v ? v.height : "
      "innerHeight, "
      "z: v ? v.scale : 1 }; })()";

Object metrics_of(Value const& p)
{
    double sx = params::number(p, "sx"), sy = params::number(p, "sy"), vx = params::number(p, "vx"),
           vy = params::number(p, "vy");
    Object layout;
    layout["pageX"] = floating(sx);
    layout["pageY"] = floating(sy);
    layout["clientWidth"] = floating(params::number(p, "w"));
    layout["clientHeight"] = floating(params::number(p, "h"));
    Object visual;
    visual["offsetX"] = floating(vx);
    visual["offsetY"] = floating(vy);
    // The visual viewport's place in the page is the scroll position plus its own offset in the
    // layout viewport: scrolled to 100 and offset by 20, it starts at 120.
    visual["pageX"] = floating(sx + vx);
    visual["pageY"] = floating(sy + vy);
    visual["clientWidth"] = floating(params::number(p, "vw"));
    visual["clientHeight"] = floating(params::number(p, "vh"));
    double z = params::number(p, "z");
    // A scale that is zero, negative or NaN is reported as 1, so a client can divide by it.
    visual["scale"] = floating(z > 0 ? z : 1.0);
    visual["zoom"] = 1;
    Object content;
    content["x"] = 0;
    content["y"] = 0;
    content["width"] = floating(params::number(p, "cw"));
    content["height"] = floating(params::number(p, "ch"));
    Object o;
    // The same three objects go out under two sets of names. These first uses copy them and the
    // later ones move them, so the order must stay.
    o["layoutViewport"] = layout;
    o["visualViewport"] = visual;
    o["contentSize"] = content;
    o["cssLayoutViewport"] = std::move(layout);
    o["cssVisualViewport"] = std::move(visual);
    o["cssContentSize"] = std::move(content);
    return o;
}

// Gives the tab's page, a refusal, or NotYet when the caller should try again later. It does not
// ask that the page be visible; need_shown builds on it for that.
Guard Cdp::need_page(Browser& b, std::uint64_t tab, std::uint64_t retry)
{
    if (auto page = b.page_of(tab))
        return page;
    // The bound on waiting. At the forty tries a second mentioned at redraw_now, 400 tries are
    // about ten seconds.
    if (retry >= 400)
        return refusal("the built-in browser could not open a page in this tab");
    // The active tab gets its page through the visible pane, while a tab in the background gets a
    // parked page and leaves the pane as it is.
    if (tab == b.active()) {
        b.blank_state();
        b.show_pane();
        b.make_page();
        if (redraw_now(retry))
            b.redraw();
    } else
        b.make_parked_page(tab);
    // Looked up again because the steps above may have made the page at once, which saves the
    // caller a retry.
    if (auto page = b.page_of(tab))
        return page;
    return NotYet {};
}

// As need_page, but the page must also be showing, or be placed off screen when its tab belongs to
// a session that is not in front. Screenshots and input go through here.
Guard Cdp::need_shown(Browser& b, std::uint64_t tab, std::uint64_t retry)
{
    auto g = need_page(b, tab, retry);
    auto* page = std::get_if<std::shared_ptr<webview::Web>>(&g);
    // A refusal or NotYet from need_page goes back to the caller as it is.
    if (!page)
        return g;
    if ((*page)->shown())
        return g;
    // Only the front session's tab can be brought into view. For another session the page is
    // placed off screen below and handed back at once, without a test of shown().
    if (b.owner(tab) == b.front_session()) {
        // Nothing shows under an overlay until the user closes it: that is said at once.
        if (retry >= 400 || b.covered())
            return refusal("the built-in browser's page is not showing (is something open over it?)");
        // Remembers that the tab was switched on this try, so that a redraw follows at once
        // instead of waiting for the next twentieth try.
        bool selected = false;
        if (tab != b.active()) {
            if (auto done = b.select(tab); !done)
                return done.error();
            selected = true;
        }
        b.show_pane();
        b.make_page();
        if (selected || redraw_now(retry))
            b.redraw();
        // The page is fetched again instead of reusing `g`, so the test applies to whatever page
        // the tab has after the steps above.
        auto now = b.page_of(tab);
        if (now && now->shown())
            return now;
        return NotYet {};
    }
    (*page)->place_offscreen();
    return g;
}

// The methods of an attached page, one function each; `find` holds their table. Each acts on the
// session's tab.
struct Cdp::PageMethods {
    static void ok(Cdp&, Browser&, Incoming& in) { in.call.answer(Value(Object())); }

    static void refuse(Incoming& in, std::string text)
    {
        in.call.answer(std::unexpected(refusal(std::move(text))));
    }

    static void no_dialog(Cdp&, Browser&, Incoming& in) { refuse(in, "No dialog is showing"); }

    static void no_frames(Cdp&, Browser&, Incoming& in)
    {
        refuse(in, "frames inside a page are not reachable in the built-in browser");
    }

    static void no_files(Cdp&, Browser&, Incoming& in)
    {
        refuse(in, "Not allowed: the built-in browser takes files through the page");
    }

    // Searches the target list and gives an empty string when the tab is not in it.
    static std::string url_of(Cdp const& c, Browser const& b, std::uint64_t tab)
    {
        for (auto const& t : c.targets(b))
            if (t.tab == tab)
                return t.url;
        return {};
    }

    // Runs `fn` with the page the guard gives; waits for it, or refuses.
    template<class Fn> static void guarded(Cdp& c, Browser& b, Incoming& in, Guard g, Fn&& fn)
    {
        // Each path either answers, hands the message to `later`, or runs `fn`. As `fn` runs
        // before this returns, callers may capture by reference in it, but callbacks started
        // inside `fn` outlive the call and must copy `in.call`.
        if (auto const* error = std::get_if<base::Error>(&g))
            return in.call.answer(std::unexpected(*error));
        if (std::holds_alternative<NotYet>(g))
            return c.later(b, in);
        fn(std::get<std::shared_ptr<webview::Web>>(g));
    }

    static void started_loading(Cdp const& c, std::uint64_t tab)
    {
        // Every session attached to the tab gets the event, not just the one whose call caused it.
        for (auto const& [sid, conn] : c.sessions_of(tab)) {
            Object p;
            p["frameId"] = target_id(tab);
            emit(conn, "Page.frameStartedLoading", p, sid);
        }
    }

    static void navigate(Cdp& c, Browser& b, Incoming& in)
    {
        // The handlers here dereference `in.tab` without a test, so a message must have its tab
        // set before it reaches them.
        auto tab = *in.tab;
        auto url = params::text(in.params, "url").value_or("");
        if (!openable(url)) {
            Object o;
            o["frameId"] = target_id(tab);
            // A URL that cannot be opened is answered as a result with errorText and not as a
            // protocol error, the same form a failed load takes.
            o["errorText"] = "the built-in browser opens http and https pages, not " + url;
            return in.call.answer(Value(std::move(o)));
        }
        // The answer waits for the load to commit or fail, so a failure is its errorText; a
        // move within the page, or a tab whose page is made later, commits nothing to wait for.
        auto before = url_of(c, b, tab);
        bool same_document = url.find('#') != std::string::npos
            && url.substr(0, url.find('#')) == before.substr(0, before.find('#'));
        bool loads = (b.page_of(tab) || tab == b.active()) && !same_document;
        b.show_pane();
        c.navigate(b, tab, url);
        b.redraw();
        if (!loads)
            return in.call.answer(Value(navigate_answer(tab, std::nullopt)));
        // Shared by the waiting entry and the timer below. Whichever comes first sets it, and the
        // other then stays silent, so the call gets one answer.
        auto answered = std::make_shared<bool>(false);
        auto page = b.page_of(tab);
        // The page is looked up after c.navigate, which may have made it. The entry keeps the
        // page's asked() value, or 0 when there is still no page.
        c.m_navigating[tab].push_back(Navigating { in.call, answered, page ? page->asked() : 0 });
        // The timer outlives this function, so it holds copies of the call, the flag and the tab
        // id.
        b.after(navigation_limit, [call = in.call, answered, tab] {
            if (!std::exchange(*answered, true))
                call.answer(Value(navigate_answer(tab, std::nullopt)));
        });
    }

    static void reload(Cdp& c, Browser& b, Incoming& in)
    {
        auto tab = *in.tab;
        auto url = url_of(c, b, tab);
        // With a live page this is a true reload. Without one there is nothing to reload, so the
        // tab is navigated to its listed URL. Both ways answer at once, without waiting for the
        // load.
        if (auto page = b.page_of(tab)) {
            page->reload();
            started_loading(c, tab);
        } else
            c.navigate(b, tab, url);
        ok(c, b, in);
    }

    static void frame_tree(Cdp& c, Browser& b, Incoming& in)
    {
        Object tree;
        tree["frame"] = frame(*in.tab, url_of(c, b, *in.tab));
        // The tree is always a single frame, whose id is the tab's target id.
        tree["childFrames"] = Array();
        Object o;
        o["frameTree"] = std::move(tree);
        in.call.answer(Value(std::move(o)));
    }

    static void isolated_world(Cdp& c, Browser&, Incoming& in)
    {
        // The tab's own target id is the only frame id accepted. A missing frameId is compared as
        // an empty string.
        if (params::text(in.params, "frameId").value_or("") != target_id(*in.tab))
            return refuse(in, "No frame for given id found");
        auto world = params::text(in.params, "worldName").value_or("");
        // Calls that give no world name all ask for the same world, "isolated".
        if (world.empty())
            world = "isolated";
        Object o;
        o["executionContextId"] = c.context(*in.tab, world);
        in.call.answer(Value(std::move(o)));
    }

    static Object history_entry(std::size_t id, std::string const& url, std::string const& title)
    {
        Object e;
        // The id is simply the position in the list, and history_entry_go uses it as an index. An
        // id a client has kept may therefore mean another entry once the history has changed.
        e["id"] = id;
        e["url"] = url;
        e["userTypedURL"] = url;
        e["title"] = title;
        e["transitionType"] = "typed";
        return e;
    }

    static void history(Cdp&, Browser& b, Incoming& in)
    {
        auto page = b.page_of(*in.tab);
        if (!page) {
            // A tab without a page still reports one blank entry, so that currentIndex 0 points at
            // something.
            Object o;
            o["currentIndex"] = 0;
            o["entries"] = Array { Value(history_entry(0, "about:blank", "")) };
            return in.call.answer(Value(std::move(o)));
        }
        page->history(
            [call = in.call](std::size_t index, std::vector<std::pair<std::string, std::string>> list) {
                Array entries;
                for (std::size_t i = 0; i < list.size(); ++i)
                    entries.push_back(history_entry(i, list[i].first, list[i].second));
                Object o;
                o["currentIndex"] = index;
                o["entries"] = std::move(entries);
                call.answer(Value(std::move(o)));
            });
    }

    static void history_entry_go(Cdp& c, Browser& b, Incoming& in)
    {
        auto tab = *in.tab;
        auto page = b.page_of(tab);
        if (!page)
            return refuse(in, "No entry with passed id");
        // May come out empty for an unusable entryId. That is tested in the callback, together
        // with the range check that needs the list.
        auto entry = params::whole(member(in.params, "entryId"));
        // Held weakly, so a pending history request does not keep a closed page alive. The
        // callback locks it and refuses if the page has gone.
        std::weak_ptr<webview::Web> weak = page;
        page->history([call = in.call, entry, sessions = c.sessions_of(tab), weak, tab](
                          std::size_t index, std::vector<std::pair<std::string, std::string>> list) {
            auto page = weak.lock();
            if (!entry || *entry >= list.size() || !page)
                return call.answer(
                    std::unexpected(refusal("No entry with passed id", base::ErrorKind::not_found)));
            // Both sides are made signed before subtracting, since going back gives a negative
            // step: entry 1 from index 3 gives -2, where unsigned arithmetic would wrap round. A
            // step of 0 becomes history.go(0), which reloads the page.
            auto step = std::int64_t(*entry) - std::int64_t(index);
            page->eval("history.go(" + std::to_string(step) + ")", nullptr);
            // Uses the session list copied when the request was made, as the callback holds no
            // reference to the Cdp object. The events are sent before the answer.
            for (auto const& [sid, conn] : sessions) {
                Object p;
                p["frameId"] = target_id(tab);
                emit(conn, "Page.frameStartedLoading", p, sid);
            }
            call.answer(Value(Object()));
        });
    }

    static void layout_metrics(Cdp& c, Browser& b, Incoming& in)
    {
        // need_page is enough here: the probe is a script, and the page need not be showing to run
        // it.
        guarded(c, b, in, c.need_page(b, *in.tab, in.retry), [&](std::shared_ptr<webview::Web> const& page) {
            page->eval_value(devtools_world, viewport_probe, [call = in.call](webview::Outcome outcome) {
                if (auto const* error = std::get_if<std::string>(&outcome))
                    return call.answer(std::unexpected(refusal(*error)));
                auto const* v = std::get_if<Value>(&outcome);
                call.answer(Value(metrics_of(v ? *v : Value(nullptr))));
            });
        });
    }

    static void screenshot(Cdp& c, Browser& b, Incoming& in)
    {
        // Needs the page shown or placed off screen, unlike layout_metrics, because this one
        // captures its picture.
        guarded(c, b, in, c.need_shown(b, *in.tab, in.retry),
            [&](std::shared_ptr<webview::Web> const& page) { c.capture(b, page, in); });
    }

    static void evaluate(Cdp& c, Browser& b, Incoming& in) { c.evaluate(b, in); }

    static void input(Cdp& c, Browser& b, Incoming& in)
    {
        guarded(c, b, in, c.need_shown(b, *in.tab, in.retry), [&](std::shared_ptr<webview::Web> const& page) {
            auto done = dispatch(*page, in.method, in.params);
            // The input has already been dispatched; only the answer is held in `outcome`, so that
            // it can be sent now or later.
            base::Expected<Value> outcome = Value(Object());
            if (!done)
                outcome = std::unexpected(done.error());
            // The answer to a mouse move is held for 16 ms, about one frame at 60 Hz, so a client
            // that waits for each answer sends its moves at roughly that pace. A failed move waits
            // just the same.
            if (params::text(in.params, "type") == std::optional<std::string>("mouseMoved"))
                b.after(std::chrono::milliseconds(16), [call = in.call, outcome] { call.answer(outcome); });
            else
                in.call.answer(std::move(outcome));
        });
    }

    static void replay(Cdp& c, Browser& b, Incoming& in)
    {
        guarded(c, b, in, c.need_shown(b, *in.tab, in.retry),
            [&](std::shared_ptr<webview::Web> const& page) { play(b, page, in.call, in.params); });
    }

    static void device_metrics(Cdp& c, Browser& b, Incoming& in)
    {
        auto const* mobile = member(in.params, "mobile");
        double w = params::number(in.params, "width"), h = params::number(in.params, "height");
        std::optional<webview::Viewport> v;
        // Both sides must be positive. With either one zero, `v` stays empty and the call does the
        // same as clear_device_metrics.
        if (w > 0 && h > 0)
            v = webview::Viewport { w, h, mobile && mobile->is_bool() && mobile->get_bool() };
        b.set_viewport(*in.tab, v);
        b.redraw();
        ok(c, b, in);
    }

    static void clear_device_metrics(Cdp& c, Browser& b, Incoming& in)
    {
        b.set_viewport(*in.tab, std::nullopt);
        b.redraw();
        ok(c, b, in);
    }

    static Handler find(std::string_view method)
    {
        // Several names share one handler: `evaluate` and `input` tell them apart later by
        // `in.method`, so a new row pointing at either needs support there as well.
        static constexpr Method rows[] = {
            { "Runtime.releaseObject", &ok },
            { "Runtime.releaseObjectGroup", &ok },
            { "Page.setLifecycleEventsEnabled", &ok },
            { "Page.handleJavaScriptDialog", &no_dialog },
            { "DOM.getDocument", &no_frames },
            { "DOM.resolveNode", &no_frames },
            { "DOM.describeNode", &no_frames },
            { "DOM.getFrameOwner", &no_frames },
            { "DOM.setFileInputFiles", &no_files },
            { "Page.navigate", &navigate },
            { "Page.reload", &reload },
            { "Page.getFrameTree", &frame_tree },
            { "Page.createIsolatedWorld", &isolated_world },
            { "Page.getNavigationHistory", &history },
            { "Page.navigateToHistoryEntry", &history_entry_go },
            { "Page.getLayoutMetrics", &layout_metrics },
            { "Page.captureScreenshot", &screenshot },
            { "Runtime.evaluate", &evaluate },
            { "Runtime.callFunctionOn", &evaluate },
            { "Input.dispatchKeyEvent", &input },
            { "Input.dispatchMouseEvent", &input },
            { "Input.insertText", &input },
            { "velq.input", &replay },
            { "Emulation.setDeviceMetricsOverride", &device_metrics },
            { "Emulation.clearDeviceMetricsOverride", &clear_device_metrics },
        };
        return lookup(rows, method);
    }
};

Cdp::Handler Cdp::page_method(std::string_view method)
{
    return PageMethods::find(method);
}

void Cdp::evaluate(Browser& b, Incoming& in)
{
    auto const& p = in.params;
    std::optional<std::int64_t> ctx;
    // The context is taken from contextId, then executionContextId, then the objectId. A contextId
    // that is present but not an integer still keeps executionContextId from being read.
    if (auto const* c = member(p, "contextId"))
        ctx = int64_of(*c);
    else if (auto const* e = member(p, "executionContextId"))
        ctx = int64_of(*e);
    if (!ctx)
        if (auto id = params::text(p, "objectId")) {
            // An object id starts with its context's number up to the first dot: "7.12" belongs to
            // context 7. Without a dot the whole text is taken.
            auto head = id->substr(0, id->find('.'));
            std::string_view digits = head;
            // from_chars does not accept a leading plus sign, so it is removed first.
            if (digits.starts_with("+"))
                digits.remove_prefix(1);
            std::int64_t n = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // The whole head must be a number. "7x" stops before its end and leaves `ctx` empty,
            // and the call then runs in the tab's default context.
            if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size())
                ctx = n;
        }
    std::uint64_t tab = *in.tab;
    std::optional<std::string> world;
    if (ctx) {
        auto it = m_contexts.find(*ctx);
        // A context in a tab that this connection does not own gets the same answer as one that
        // does not exist.
        if (it == m_contexts.end() || !owns(b, it->second.tab, in.key))
            return in.call.answer(std::unexpected(
                refusal("Cannot find context with specified id", base::ErrorKind::not_found)));
        // The context decides the tab from here on, and it may differ from the tab the session is
        // attached to.
        tab = it->second.tab;
        world = it->second.world;
    } else
        ctx = context(tab, std::nullopt);
    // `ctx` is set on both paths by now, which the dereference at the end relies on.
    auto g = need_page(b, tab, in.retry);
    if (auto const* error = std::get_if<base::Error>(&g))
        return in.call.answer(std::unexpected(*error));
    if (std::holds_alternative<NotYet>(g))
        return later(b, in);
    // WebKit has been seen never to answer a script given just after a step through the page's
    // history: the call is answered by a time limit then, never left open.
    auto answered = std::make_shared<bool>(false);
    // Started only once the page is there, so tries spent waiting for it do not use up the
    // script's ten seconds.
    b.after(script_limit, [call = in.call, answered] {
        if (!std::exchange(*answered, true))
            call.answer(std::unexpected(
                refusal("the page did not answer within 10 s: a script in it may be running without end",
                    base::ErrorKind::timed_out)));
    });
    run_script(std::get<std::shared_ptr<webview::Web>>(g), in.method, p, world, *ctx, in.call, answered);
}

void run_script(std::shared_ptr<webview::Web> const& page, std::string const& method, Value const& params,
    std::optional<std::string> const& world, std::int64_t context, Call call, std::shared_ptr<bool> answered)
{
    // A caller that sets no time limit may pass a null flag; `reply` then gets one of its own.
    if (!answered)
        answered = std::make_shared<bool>(false);
    // Answered once: by the page, or by the caller's time limit.
    auto reply = [call, answered](base::Expected<Value> outcome) {
        // Whoever finds the flag unset answers. An outcome that comes after the time limit is
        // dropped.
        if (!std::exchange(*answered, true))
            call.answer(std::move(outcome));
    };
    // Any other method name is treated as a function call and goes to call_script.
    bool evaluate = method == "Runtime.evaluate";
    auto script = evaluate ? evaluate_script(params, context) : call_script(params, context);
    std::optional<std::string> expression;
    // Set only for Runtime.evaluate, which is also what allows the plain rerun after a syntax
    // error below.
    if (evaluate)
        expression = params::text(params, "expression").value_or("undefined");
    std::weak_ptr<webview::Web> weak = page;
    page->call_async(world, script, [reply, expression, world, weak](base::Expected<std::string> answer) {
        if (answer) {
            // The wrapper script hands back its result as JSON text, which becomes the protocol
            // answer once parsed.
            auto parsed = base::json::parse(*answer);
            if (!parsed)
                return reply(
                    std::unexpected(base::Error("the page's answer was not JSON", parsed.error().error())));
            return reply(std::move(*parsed));
        }
        // WebKit tells a script's own exception and a context gone only in its words.
        auto error = answer.error().cause();
        // The rerun goes through eval_value, which gives only a plain value, so plain_answer
        // builds the result from that. If the page has gone, the error falls through to the tests
        // below.
        if (expression && error.find("SyntaxError") != std::string::npos) {
            // Statements that cannot sit in the wrapper run as they are.
            if (auto page = weak.lock()) {
                page->eval_value(world, *expression,
                    [reply](webview::Outcome outcome) { reply(Value(plain_answer(outcome))); });
                // Without this return the code below would answer with the syntax error first, and
                // the result of the rerun would be dropped.
                return;
            }
        }
        // The pieces are in lower case, as lower_contains needs, and "navigat" covers both
        // "navigation" and "navigated". A match is answered as a protocol error; everything else
        // goes out as an exception result of the script.
        for (char const* gone : { "unreachable", "context", "navigat", "invalidated", "terminated" })
            if (lower_contains(error, gone))
                return reply(std::unexpected(
                    base::Error(base::ErrorKind::lost, "Execution context was destroyed", error)));
        reply(Value(exception(error)));
    });
}

// Reads the options first, then probes the viewport in the page, and only then captures, since the
// output size and the clip's position both depend on the probe.
void Cdp::capture(Browser& b, std::shared_ptr<webview::Web> page, Incoming& in)
{
    auto const& p = in.params;
    webview::CaptureRequest request;
    std::optional<Value> clip;
    if (p.is_object()) {
        if (auto const* f = member(p, "format"); f && f->is_string()) {
            std::string format(f->get_string());
            if (format == "jpeg")
                request.jpeg = true;
            else if (format != "png")
                return in.call.answer(
                    std::unexpected(refusal("the built-in browser captures png and jpeg, not " + format)));
        }
        // Quality is read for jpeg only and scaled from percent to a fraction: 80 becomes 0.8.
        if (request.jpeg)
            if (auto const* q = member(p, "quality"); q && q->is_number())
                request.quality = params::number(p, "quality") / 100.0;
        if (auto const* c = member(p, "clip"))
            clip = *c;
    }
    // Holds copies of all it needs, because it may run after `in` is gone. It is mutable since the
    // clip and the output size are filled into its request later.
    auto run = [page, request, clip, call = in.call]() mutable {
        page->eval_value(
            devtools_world, viewport_probe, [page, request, clip, call](webview::Outcome outcome) mutable {
                if (auto const* error = std::get_if<std::string>(&outcome))
                    return call.answer(std::unexpected(refusal(*error)));
                Value probe = nullptr;
                if (auto const* v = std::get_if<Value>(&outcome))
                    probe = *v;
                double out_w = 0, out_h = 0;
                // Without a clip the picture is the visual viewport at one output pixel per CSS
                // pixel.
                if (!clip) {
                    out_w = params::number(probe, "vw");
                    out_h = params::number(probe, "vh");
                } else {
                    double s = params::number(*clip, "scale");
                    // Written as a negated test so that NaN, as well as zero and negative values,
                    // falls back to 1.
                    if (!(s > 0))
                        s = 1;
                    // The clip comes in page coordinates and the capture takes it relative to the
                    // scrolled view: a clip at y 1500 on a page scrolled to 1200 starts at 300.
                    request.clip = webview::CaptureRequest::Clip { params::number(*clip, "x")
                            - params::number(probe, "sx"),
                        params::number(*clip, "y") - params::number(probe, "sy"),
                        params::number(*clip, "width"), params::number(*clip, "height") };
                    // The scale changes only the output size and not the area captured: a clip 400
                    // wide at scale 2 gives a picture 800 wide.
                    out_w = params::number(*clip, "width") * s;
                    out_h = params::number(*clip, "height") * s;
                }
                auto w = output_dimension(out_w), h = output_dimension(out_h);
                // A picture this large would take memory without bound.
                if (double(w) > max_side || double(h) > max_side || double(w) * double(h) > max_pixels)
                    return call.answer(std::unexpected(refusal("the screenshot is too large")));
                request.output = std::pair { w, h };
                page->capture(
                    request, [call](webview::Captured const& bytes) { answer_capture(call, bytes); });
            });
    };
    // A retried message means that the page was not ready on an earlier try, so the capture waits
    // 150 ms to give it time to draw. A page that was ready at once is captured without delay.
    if (in.retry > 0)
        b.after(std::chrono::milliseconds(150), std::move(run));
    else
        run();
}

}
