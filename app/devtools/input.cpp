// The input methods: one mouse, key or text event, and a timed replay of mouse and key events.

#include <app/devtools/cdp.hpp>
#include <app/devtools/params.hpp>

#include <algorithm>
#include <cmath>

namespace cdp {

using base::json::Object;
using base::json::Value;
using params::member;
using params::number;
using params::whole;

namespace {

    // A missing key, a value that is not a string and params that are not an object all read as an
    // empty string, so callers need no separate check.
    std::string text_or_empty(Value const& params, char const* key)
    {
        if (auto const* v = member(params, key); v && v->is_string())
            return std::string(v->get_string());
        return {};
    }

    // The evaluation runs in the devtools world and its outcome is dropped, so the caller reports
    // success even when the script finds no field to type into.
    void insert(webview::Web& page, std::string const& t)
    {
        page.eval_value(devtools_world, insert_script(t), [](webview::Outcome) {});
    }

    Done mouse(webview::Web& page, webview::MouseAction action, std::int64_t clicks, std::uint32_t modifiers,
        double x, double y)
    {
        return page.mouse_with(action, clicks, modifiers, x, y);
    }

}

Done dispatch(webview::Web& page, std::string_view method, Value const& params)
{
    // Only the low eight bits are kept, so 257 becomes 1; a negative, fractional or missing value
    // becomes 0. The mask goes to the mouse calls alone, as `page.key` gets the whole params.
    auto modifiers = std::uint32_t(whole(member(params, "modifiers")).value_or(0) & 0xff);
    if (method == "Input.insertText") {
        insert(page, text_or_empty(params, "text"));
        return {};
    }
    // A missing type becomes an empty kind. That still reaches `page.key` for a key event, but is
    // refused at the end for a mouse event.
    auto type = member(params, "type");
    std::string kind = type && type->is_string() ? std::string(type->get_string()) : std::string();
    if (method == "Input.dispatchKeyEvent") {
        // A "char" event carries finished text, so it takes the same path as Input.insertText
        // instead of going through `page.key`.
        if (kind == "char") {
            insert(page, text_or_empty(params, "text"));
            return {};
        }
        return page.key(params);
    }
    double x = number(params, "x"), y = number(params, "y");
    std::int64_t clicks = 1;
    // A missing, zero or negative count stays 1. The unsigned branch cuts the value at 2^30 before
    // the cast, so the result cannot turn negative.
    if (auto const* c = member(params, "clickCount")) {
        if (c->is_int64() && c->get_int64() >= 1)
            clicks = c->get_int64();
        else if (c->is_uint64() && c->get_uint64() >= 1)
            clicks = std::int64_t(std::min<std::uint64_t>(c->get_uint64(), 1u << 30));
    }
    // Bit 0 of `buttons` is the left button: 1 and 3 make a move a drag, 2 does not.
    bool left_held = whole(member(params, "buttons")).value_or(0) & 1;
    std::string button = text_or_empty(params, "button");
    using A = webview::MouseAction;
    if (kind == "mousePressed") {
        if (button == "left")
            return mouse(page, A::LeftDown, clicks, modifiers, x, y);
        if (button == "right")
            return mouse(page, A::RightDown, clicks, modifiers, x, y);
        // Pressing any other button is accepted and does nothing, so a client that sends a middle
        // click gets no error; the release below matches it.
        return {};
    }
    if (kind == "mouseReleased") {
        if (button == "left")
            return mouse(page, A::LeftUp, clicks, modifiers, x, y);
        if (button == "right")
            return mouse(page, A::RightUp, clicks, modifiers, x, y);
        return {};
    }
    if (kind == "mouseMoved")
        return mouse(page, left_held ? A::LeftDrag : A::Move, 0, modifiers, x, y);
    if (kind == "mouseWheel") {
        // The script both fires the wheel event and scrolls. Its result is ignored, so success
        // here means only that the script was handed to the page.
        page.eval_value(devtools_world,
            wheel_script(x, y, number(params, "deltaX"), number(params, "deltaY")), [](webview::Outcome) {});
        return {};
    }
    return std::unexpected(refusal("unknown mouse event type " + base::json::write(Value(kind))));
}

namespace {

    struct Timed {
        std::int64_t t = 0;
        std::string method;
        Value params;
    };

    // The replay's events in order, or why the list is refused.
    base::Expected<std::vector<Timed>> timed_events(Value const& params)
    {
        auto const* list = member(params, "events");
        if (!params.is_object() || !list || !list->is_array())
            return std::unexpected(refusal("velq.input takes {events}: [{t, method, params}]"));
        std::vector<Timed> events;
        for (auto const& e : list->get_array()) {
            Timed ev;
            // An event without params plays with an empty object, which makes each field it is
            // asked for count as missing.
            ev.params = Object();
            if (e.is_object()) {
                double t = number(e, "t");
                // Times are whole milliseconds from the start: 16.7 becomes 16, and a negative or
                // missing time becomes 0. The list is not sorted, so an event with a smaller time
                // than the one before it is played right after it, as late.
                ev.t = std::isfinite(t) && t > 0 ? std::int64_t(t) : 0;
                ev.method = text_or_empty(e, "method");
                if (auto const* p = member(e, "params"))
                    ev.params = *p;
            }
            events.push_back(std::move(ev));
        }
        // The whole list is checked before anything plays, so a bad entry at the end cannot leave
        // half a replay behind. An entry that is not an object has an empty method and is refused
        // here too.
        for (auto const& ev : events)
            if (ev.method != "Input.dispatchKeyEvent" && ev.method != "Input.dispatchMouseEvent")
                return std::unexpected(refusal("velq.input plays mouse and key events, not " + ev.method));
        return events;
    }

    // The state one replay carries from one timer to the next. The step function owns it through a
    // shared pointer, so it lives as long as a pending timer holds that function.
    struct Replay {
        std::shared_ptr<webview::Web> page;
        std::vector<Timed> events;
        Call call;
        std::chrono::steady_clock::time_point start;
        // The largest delay seen so far in milliseconds, not a sum.
        std::int64_t late = 0;
        std::size_t next = 0;
        bool waited = false;
        Browser::Timer timer;
    };

    // Sends every event that is due, then sleeps on the UI thread's timers until the next one; a
    // late one is sent at once. Answers once the last has played or one fails.
    void advance(Replay& r, std::weak_ptr<std::function<void()>> const& step)
    {
        using namespace std::chrono;
        while (r.next < r.events.size()) {
            auto& ev = r.events[r.next];
            auto due = r.start + milliseconds(ev.t);
            auto now = steady_clock::now();
            if (now < due) {
                r.waited = true;
                // The timer's callback takes a strong reference, which keeps the replay alive
                // while it sleeps. The extra millisecond makes up for the cast, which cuts 4.7 ms
                // to 4 and would otherwise wake too early.
                if (auto s = step.lock())
                    r.timer(duration_cast<milliseconds>(due - now) + milliseconds(1), [s] { (*s)(); });
                return;
            }
            // Only an event that was already due when its turn came counts as late.
            if (!std::exchange(r.waited, false))
                r.late = std::max<std::int64_t>(r.late, duration_cast<milliseconds>(now - due).count());
            auto done = dispatch(*r.page, ev.method, ev.params);
            if (!done) {
                // The message is built before `next` jumps to the end, since it names the failing
                // index counted from 0: "event 2 of 5" is the third.
                base::Error failed(
                    "event " + std::to_string(r.next) + " of " + std::to_string(r.events.size()),
                    done.error());
                r.next = r.events.size();
                return r.call.answer(std::unexpected(std::move(failed)));
            }
            ++r.next;
        }
        Object o;
        o["events"] = r.events.size();
        o["ms"] = duration_cast<milliseconds>(steady_clock::now() - r.start).count();
        o["lateMs"] = r.late;
        r.call.answer(Value(std::move(o)));
    }

}

void play(Browser& b, std::shared_ptr<webview::Web> page, Call call, Value const& params)
{
    auto events = timed_events(params);
    if (!events)
        return call.answer(std::unexpected(events.error()));
    auto r = std::make_shared<Replay>();
    r->page = std::move(page);
    r->events = std::move(*events);
    r->call = std::move(call);
    // Every event time counts from here, after the list has been checked, so the time spent on
    // parsing does not make the first events late.
    r->start = std::chrono::steady_clock::now();
    r->timer = b.timer();
    // The function object is created empty first so that the lambda can hold a weak pointer to it.
    // A strong one would make it own itself, and the replay would never be freed.
    auto step = std::make_shared<std::function<void()>>();
    *step = [r, weak = std::weak_ptr(step)]() { advance(*r, weak); };
    // The step function is kept alive by the timers that hold it, and by this first call.
    auto keep = step;
    (*keep)();
}
}
