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
        if (v.is_int64())
            return v.get_int64();
        if (v.is_uint64() && v.get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(v.get_uint64());
        return std::nullopt;
    }

    Value floating(double d)
    {
        if (!std::isfinite(d))
            return nullptr;
        return Value(d);
    }

    std::uint32_t output_dimension(double v)
    {
        if (!std::isfinite(v))
            return v > 0 ? 4294967295u : 1u;
        double r = std::round(v);
        if (r < 1)
            return 1;
        if (r > 4294967295.0)
            return 4294967295u;
        return std::uint32_t(r);
    }

    bool lower_contains(std::string const& text, char const* what)
    {
        std::string lower = text;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower.find(what) != std::string::npos;
    }

    // The answer of a plain evaluation, which knows the value only by its JSON form.
    Object plain_answer(webview::Outcome const& outcome)
    {
        if (auto const* error = std::get_if<std::string>(&outcome))
            return exception(*error);
        Object r;
        auto const* v = std::get_if<Value>(&outcome);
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

    constexpr double max_side = 16384;

    // A message waiting for its page asks for a frame on its first try and now and then after,
    // not on every try: the window does not redraw forty times a second while it waits.
    bool redraw_now(std::uint64_t retry)
    {
        return retry % 20 == 0;
    }
    constexpr double max_pixels = 64.0 * 1024 * 1024;

}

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
    visual["pageX"] = floating(sx + vx);
    visual["pageY"] = floating(sy + vy);
    visual["clientWidth"] = floating(params::number(p, "vw"));
    visual["clientHeight"] = floating(params::number(p, "vh"));
    double z = params::number(p, "z");
    visual["scale"] = floating(z > 0 ? z : 1.0);
    visual["zoom"] = 1;
    Object content;
    content["x"] = 0;
    content["y"] = 0;
    content["width"] = floating(params::number(p, "cw"));
    content["height"] = floating(params::number(p, "ch"));
    Object o;
    o["layoutViewport"] = layout;
    o["visualViewport"] = visual;
    o["contentSize"] = content;
    o["cssLayoutViewport"] = std::move(layout);
    o["cssVisualViewport"] = std::move(visual);
    o["cssContentSize"] = std::move(content);
    return o;
}

Guard Cdp::need_page(Browser& b, std::uint64_t tab, std::uint64_t retry)
{
    if (auto page = b.page_of(tab))
        return page;
    if (retry >= 400)
        return std::string("the built-in browser could not open a page in this tab");
    if (tab == b.active()) {
        b.blank_state();
        b.show_pane();
        b.make_page();
        if (redraw_now(retry))
            b.redraw();
    } else
        b.make_parked_page(tab);
    if (auto page = b.page_of(tab))
        return page;
    return NotYet {};
}

Guard Cdp::need_shown(Browser& b, std::uint64_t tab, std::uint64_t retry)
{
    auto g = need_page(b, tab, retry);
    auto* page = std::get_if<std::shared_ptr<webview::Web>>(&g);
    if (!page)
        return g;
    if ((*page)->shown())
        return g;
    if (b.owner(tab) == b.front_session()) {
        // Nothing shows under an overlay until the user closes it: that is said at once.
        if (retry >= 400 || b.covered())
            return std::string("the built-in browser's page is not showing (is something open over it?)");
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
        auto now = b.page_of(tab);
        if (now && now->shown())
            return now;
        return NotYet {};
    }
    (*page)->place_offscreen();
    return g;
}

void Cdp::session_level(Browser& b, Incoming& in)
{
    auto const& m = in.method;
    auto call = in.call;
    auto tab = *in.tab;
    auto ok = [&] { call.answer(Value(Object())); };
    auto refuse = [&](std::string text) { call.answer(std::unexpected(std::move(text))); };
    auto url_of = [&]() -> std::string {
        for (auto const& t : targets(b))
            if (t.tab == tab)
                return t.url;
        return {};
    };
    // Runs `fn` with the page the guard gives; waits for it, or refuses.
    auto guarded = [&](Guard g, auto&& fn) {
        if (auto const* error = std::get_if<std::string>(&g))
            return refuse(*error);
        if (std::holds_alternative<NotYet>(g))
            return later(b, in);
        fn(std::get<std::shared_ptr<webview::Web>>(g));
    };

    if ((m.size() >= 7 && m.ends_with(".enable")) || (m.size() >= 8 && m.ends_with(".disable")))
        return ok();
    if (m == "Runtime.releaseObject" || m == "Runtime.releaseObjectGroup"
        || m == "Page.setLifecycleEventsEnabled")
        return ok();
    if (m == "Page.handleJavaScriptDialog")
        return refuse("No dialog is showing");
    if (m == "DOM.getDocument" || m == "DOM.resolveNode" || m == "DOM.describeNode"
        || m == "DOM.getFrameOwner")
        return refuse("frames inside a page are not reachable in the built-in browser");
    if (m == "DOM.setFileInputFiles")
        return refuse("Not allowed: the built-in browser takes files through the page");
    if (m == "Page.navigate") {
        auto url = params::text(in.params, "url").value_or("");
        Object o;
        o["frameId"] = target_id(tab);
        if (!openable(url)) {
            o["errorText"] = "the built-in browser opens http and https pages, not " + url;
            return call.answer(Value(std::move(o)));
        }
        // The answer waits for the load to commit or fail, so a failure is its errorText; a
        // move within the page, or a tab whose page is made later, commits nothing to wait for.
        auto before = url_of();
        bool same_document = url.find('#') != std::string::npos
            && url.substr(0, url.find('#')) == before.substr(0, before.find('#'));
        bool loads = (b.page_of(tab) || tab == b.active()) && !same_document;
        b.show_pane();
        navigate(b, tab, url);
        b.redraw();
        if (!loads)
            return call.answer(Value(navigate_answer(tab, std::nullopt)));
        auto answered = std::make_shared<bool>(false);
        m_navigating[tab].push_back(Navigating { call, answered });
        b.after(navigation_limit, [call, answered, tab] {
            if (!std::exchange(*answered, true))
                call.answer(Value(navigate_answer(tab, std::nullopt)));
        });
        return;
    }
    if (m == "Page.reload") {
        auto url = url_of();
        if (auto page = b.page_of(tab)) {
            page->reload();
            for (auto const& [sid, conn] : sessions_of(tab)) {
                Object p;
                p["frameId"] = target_id(tab);
                emit(conn, "Page.frameStartedLoading", p, sid);
            }
        } else
            navigate(b, tab, url);
        return ok();
    }
    if (m == "Page.getFrameTree") {
        Object tree;
        tree["frame"] = frame(tab, url_of());
        tree["childFrames"] = Array();
        Object o;
        o["frameTree"] = std::move(tree);
        return call.answer(Value(std::move(o)));
    }
    if (m == "Page.createIsolatedWorld") {
        if (params::text(in.params, "frameId").value_or("") != target_id(tab))
            return refuse("No frame for given id found");
        auto world = params::text(in.params, "worldName").value_or("");
        if (world.empty())
            world = "isolated";
        Object o;
        o["executionContextId"] = context(tab, world);
        return call.answer(Value(std::move(o)));
    }
    if (m == "Page.getNavigationHistory") {
        auto page = b.page_of(tab);
        if (!page) {
            Object entry;
            entry["id"] = 0;
            entry["url"] = "about:blank";
            entry["userTypedURL"] = "about:blank";
            entry["title"] = "";
            entry["transitionType"] = "typed";
            Object o;
            o["currentIndex"] = 0;
            o["entries"] = Array { Value(std::move(entry)) };
            return call.answer(Value(std::move(o)));
        }
        page->history([call](std::size_t index, std::vector<std::pair<std::string, std::string>> list) {
            Array entries;
            for (std::size_t i = 0; i < list.size(); ++i) {
                Object e;
                e["id"] = i;
                e["url"] = list[i].first;
                e["userTypedURL"] = list[i].first;
                e["title"] = list[i].second;
                e["transitionType"] = "typed";
                entries.push_back(std::move(e));
            }
            Object o;
            o["currentIndex"] = index;
            o["entries"] = std::move(entries);
            call.answer(Value(std::move(o)));
        });
        return;
    }
    if (m == "Page.navigateToHistoryEntry") {
        auto page = b.page_of(tab);
        if (!page)
            return refuse("No entry with passed id");
        auto entry = params::whole(member(in.params, "entryId"));
        auto sessions = sessions_of(tab);
        std::weak_ptr<webview::Web> weak = page;
        page->history([call, entry, sessions, weak, tab](
                          std::size_t index, std::vector<std::pair<std::string, std::string>> list) {
            auto page = weak.lock();
            if (!entry || *entry >= list.size() || !page)
                return call.answer(std::unexpected(std::string("No entry with passed id")));
            auto step = std::int64_t(*entry) - std::int64_t(index);
            page->eval("history.go(" + std::to_string(step) + ")", nullptr);
            for (auto const& [sid, conn] : sessions) {
                Object p;
                p["frameId"] = target_id(tab);
                emit(conn, "Page.frameStartedLoading", p, sid);
            }
            call.answer(Value(Object()));
        });
        return;
    }
    if (m == "Page.getLayoutMetrics") {
        return guarded(need_page(b, tab, in.retry), [&](std::shared_ptr<webview::Web> const& page) {
            page->eval_value(devtools_world, viewport_probe, [call](webview::Outcome outcome) {
                if (auto const* error = std::get_if<std::string>(&outcome))
                    return call.answer(std::unexpected(*error));
                auto const* v = std::get_if<Value>(&outcome);
                call.answer(Value(metrics_of(v ? *v : Value(nullptr))));
            });
        });
    }
    if (m == "Page.captureScreenshot") {
        return guarded(need_shown(b, tab, in.retry),
            [&](std::shared_ptr<webview::Web> const& page) { capture(b, page, in); });
    }
    if (m == "Runtime.evaluate" || m == "Runtime.callFunctionOn")
        return evaluate(b, in);
    if (m == "Input.dispatchKeyEvent" || m == "Input.dispatchMouseEvent" || m == "Input.insertText") {
        return guarded(need_shown(b, tab, in.retry), [&](std::shared_ptr<webview::Web> const& page) {
            auto done = dispatch(*page, m, in.params);
            std::expected<Value, std::string> outcome = Value(Object());
            if (!done)
                outcome = std::unexpected(done.error());
            if (params::text(in.params, "type") == std::optional<std::string>("mouseMoved"))
                b.after(std::chrono::milliseconds(16), [call, outcome] { call.answer(outcome); });
            else
                call.answer(std::move(outcome));
        });
    }
    if (m == "velq.input") {
        return guarded(need_shown(b, tab, in.retry),
            [&](std::shared_ptr<webview::Web> const& page) { play(b, page, call, in.params); });
    }
    if (m == "Emulation.setDeviceMetricsOverride") {
        auto const* mobile = member(in.params, "mobile");
        double w = params::number(in.params, "width"), h = params::number(in.params, "height");
        std::optional<webview::Viewport> v;
        if (w > 0 && h > 0)
            v = webview::Viewport { w, h, mobile && mobile->is_bool() && mobile->get_bool() };
        b.set_viewport(tab, v);
        b.redraw();
        return ok();
    }
    if (m == "Emulation.clearDeviceMetricsOverride") {
        b.set_viewport(tab, std::nullopt);
        b.redraw();
        return ok();
    }
    call.unknown(m);
}

void Cdp::evaluate(Browser& b, Incoming& in)
{
    auto const& p = in.params;
    std::optional<std::int64_t> ctx;
    if (auto const* c = member(p, "contextId"))
        ctx = int64_of(*c);
    else if (auto const* e = member(p, "executionContextId"))
        ctx = int64_of(*e);
    if (!ctx)
        if (auto id = params::text(p, "objectId")) {
            auto head = id->substr(0, id->find('.'));
            std::string_view digits = head;
            if (digits.starts_with("+"))
                digits.remove_prefix(1);
            std::int64_t n = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size())
                ctx = n;
        }
    std::uint64_t tab = *in.tab;
    std::optional<std::string> world;
    if (ctx) {
        auto it = m_contexts.find(*ctx);
        if (it == m_contexts.end() || !owns(b, it->second.tab, in.key))
            return in.call.answer(std::unexpected(std::string("Cannot find context with specified id")));
        tab = it->second.tab;
        world = it->second.world;
    } else
        ctx = context(tab, std::nullopt);
    auto g = need_page(b, tab, in.retry);
    if (auto const* error = std::get_if<std::string>(&g))
        return in.call.answer(std::unexpected(*error));
    if (std::holds_alternative<NotYet>(g))
        return later(b, in);
    run_script(std::get<std::shared_ptr<webview::Web>>(g), in.method, p, world, *ctx, in.call);
}

void run_script(std::shared_ptr<webview::Web> const& page, std::string const& method, Value const& params,
    std::optional<std::string> const& world, std::int64_t context, Call call)
{
    bool evaluate = method == "Runtime.evaluate";
    auto script = evaluate ? evaluate_script(params, context) : call_script(params, context);
    std::optional<std::string> expression;
    if (evaluate)
        expression = params::text(params, "expression").value_or("undefined");
    std::weak_ptr<webview::Web> weak = page;
    page->call_async(
        world, script, [call, expression, world, weak](std::expected<std::string, std::string> answer) {
            if (answer) {
                auto parsed = base::json::parse(*answer);
                if (!parsed)
                    return call.answer(
                        std::unexpected("the page's answer was not JSON: " + parsed.error().text()));
                return call.answer(std::move(*parsed));
            }
            auto const& error = answer.error();
            if (expression && error.find("SyntaxError") != std::string::npos) {
                // Statements that cannot sit in the wrapper run as they are.
                if (auto page = weak.lock()) {
                    page->eval_value(world, *expression,
                        [call](webview::Outcome outcome) { call.answer(Value(plain_answer(outcome))); });
                    return;
                }
            }
            for (char const* gone : { "unreachable", "context", "navigat", "invalidated", "terminated" })
                if (lower_contains(error, gone))
                    return call.answer(std::unexpected("Execution context was destroyed: " + error));
            call.answer(Value(exception(error)));
        });
}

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
                    std::unexpected("the built-in browser captures png and jpeg, not " + format));
        }
        if (request.jpeg)
            if (auto const* q = member(p, "quality"); q && q->is_number())
                request.quality = params::number(p, "quality") / 100.0;
        if (auto const* c = member(p, "clip"))
            clip = *c;
    }
    auto run = [page, request, clip, call = in.call]() mutable {
        page->eval_value(
            devtools_world, viewport_probe, [page, request, clip, call](webview::Outcome outcome) mutable {
                if (auto const* error = std::get_if<std::string>(&outcome))
                    return call.answer(std::unexpected(*error));
                Value probe = nullptr;
                if (auto const* v = std::get_if<Value>(&outcome))
                    probe = *v;
                double out_w = 0, out_h = 0;
                if (!clip) {
                    out_w = params::number(probe, "vw");
                    out_h = params::number(probe, "vh");
                } else {
                    double s = params::number(*clip, "scale");
                    if (!(s > 0))
                        s = 1;
                    request.clip = webview::CaptureRequest::Clip { params::number(*clip, "x")
                            - params::number(probe, "sx"),
                        params::number(*clip, "y") - params::number(probe, "sy"),
                        params::number(*clip, "width"), params::number(*clip, "height") };
                    out_w = params::number(*clip, "width") * s;
                    out_h = params::number(*clip, "height") * s;
                }
                auto w = output_dimension(out_w), h = output_dimension(out_h);
                // A picture this large would take memory without bound.
                if (double(w) > max_side || double(h) > max_side || double(w) * double(h) > max_pixels)
                    return call.answer(std::unexpected(std::string("the screenshot is too large")));
                request.output = std::pair { w, h };
                page->capture(
                    request, [call](webview::Captured const& bytes) { answer_capture(call, bytes); });
            });
    };
    if (in.retry > 0)
        b.after(std::chrono::milliseconds(150), std::move(run));
    else
        run();
}

}
