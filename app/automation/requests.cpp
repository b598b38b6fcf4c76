/*
 * Turns one parsed request into one JSON reply. handle picks a function by "cmd"; those that need
 * the UI thread open a channel, pass the sending end through UiLink and block the calling
 * connection thread on the receiving end up to a limit. State and wait first call fresh and then
 * read the shared snapshot, so they still answer from the last one when the UI thread does not
 * respond. Failures come back as an object with "ok" false and an "error" text.
 */
#include <app/automation/requests.hpp>

#include <base/base64.hpp>
#include <base/json/read_number.hpp>
#include <base/version.hpp>

#include <algorithm>
#include <thread>

namespace automation::unix_ {

namespace {

    using base::json::Object;
    using base::json::Value;

    Value failure(std::string_view error)
    {
        Object o;
        o.emplace("ok", false);
        o.emplace("error", error);
        return o;
    }

    Value success()
    {
        Object o;
        o.emplace("ok", true);
        return o;
    }

    // The view points into the request, which must outlive it. A null request, a missing key and a
    // value that is not a string all give empty text.
    std::string_view text_of(Object const* request, std::string_view key)
    {
        if (!request)
            return {};
        if (auto const* v = request->if_contains(key); v && v->is_string())
            return v->get_string();
        return {};
    }

    // An absent key reads as JSON null, so a "wait" without "equals" matches a path that exists
    // and holds null.
    Value value_of(Object const* request, std::string_view key)
    {
        if (!request)
            return nullptr;
        if (auto const* v = request->if_contains(key))
            return *v;
        return nullptr;
    }

    // A non-negative whole number of milliseconds, at most the limit's; anything else counts as
    // absent.
    std::chrono::milliseconds timeout_of(Object const* request, Limits const& limits)
    {
        constexpr std::chrono::milliseconds fallback { 5000 };
        auto const longest = static_cast<std::uint64_t>(limits.longest_wait.count());
        auto v = value_of(request, "timeoutMs");
        // The minimum is taken on unsigned 64-bit values before the conversion, since a huge count
        // would not fit the signed milliseconds. With the default limit, 3600000 becomes 600000.
        if (auto n = base::json::count_of(&v))
            return std::chrono::milliseconds(std::min(*n, longest));
        return fallback;
    }

    Value state(UiLink& ui, Limits const& limits)
    {
        fresh(ui, limits);
        Object o;
        o.emplace("ok", true);
        // The snapshot is copied into the reply inside the callback, because the reference is only
        // covered by the link's lock there.
        ui.with_snapshot([&](Value const& snapshot) { o.emplace("state", snapshot); });
        return o;
    }

    Value wait(Object const* request, UiLink& ui, Limits const& limits, PeerGone const& peer_gone)
    {
        auto start = std::chrono::steady_clock::now();
        std::string pointer(text_of(request, "path"));
        Value equals = value_of(request, "equals");
        auto timeout = timeout_of(request, limits);
        for (;;) {
            fresh(ui, limits);
            bool matched = false;
            ui.with_snapshot([&](Value const& snapshot) {
                boost::system::error_code ec;
                // The error code keeps a malformed or unmatched pointer from throwing; it yields
                // null, which counts as no match yet.
                auto const* at = snapshot.find_pointer(pointer, ec);
                matched = at && *at == equals;
            });
            if (matched)
                return success();
            // Checked after the look, so a "timeoutMs" of 0 still examines one snapshot.
            if (std::chrono::steady_clock::now() - start > timeout)
                return failure("timeout");
            if (peer_gone && peer_gone())
                return failure("the client went away");
            std::this_thread::sleep_for(limits.wait_poll);
        }
    }

    Value action(Object const* request, UiLink& ui, Limits const& limits)
    {
        auto [reply, answer] = base::channel<Value>();
        if (!ui.run_action(
                std::string(text_of(request, "name")), value_of(request, "args"), std::move(reply)))
            return failure("app is closing");
        // An answer channel that ends without a value is reported as a timeout too.
        if (auto result = answer.recv_for(limits.ui_answer))
            return std::move(*result);
        return failure("timeout");
    }

    // One reply the UI thread makes.
    Value asked(UiLink& ui, Limits const& limits, bool (UiLink::*ask)(base::Sender<Value>))
    {
        auto [reply, answer] = base::channel<Value>();
        if (!(ui.*ask)(std::move(reply)))
            return failure("app is closing");
        if (auto result = answer.recv_for(limits.ui_answer))
            return std::move(*result);
        return failure("timeout");
    }

    // One browser tool call: its answer, and how many answers came before its reply end closed
    // (every call is answered exactly once).
    Value browser_tool(Object const* request, UiLink& ui, Limits const& limits)
    {
        auto [reply, answers] = base::channel<browser::ToolResult>();
        if (!ui.browser_tool(
                std::string(text_of(request, "name")), value_of(request, "args"), std::move(reply)))
            return failure("app is closing");
        auto v = value_of(request, "timeoutMs");
        // Replaced only by a usable "timeoutMs"; the 5000 ms fallback of timeout_of does not apply
        // to browser tools.
        auto limit = std::chrono::milliseconds(60000);
        if (auto n = base::json::count_of(&v))
            limit = std::chrono::milliseconds(
                std::min<std::uint64_t>(*n, std::uint64_t(limits.longest_wait.count())));
        auto first = answers.recv_for(limit);
        if (!first)
            return failure(answers.is_ended() ? "the call's reply end closed without an answer" : "timeout");
        int count = 1;
        // A second answer would come at once, from the same step; the end closes with the call.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // Short receives let the loop notice the closed end early: one answer followed by the
        // close gives 1, a second answer within the 300 ms gives 2.
        while (std::chrono::steady_clock::now() < until && !answers.is_ended())
            if (answers.recv_for(std::chrono::milliseconds(20)))
                ++count;
        Object o;
        o.emplace("ok", first->has_value());
        if (*first) {
            o.emplace("text", (*first)->text);
            if ((*first)->image)
                o.emplace("image", base::base64::encode(*(*first)->image));
        } else
            o.emplace("error", first->error());
        o.emplace("answers", count);
        return o;
    }

    Value elements(Object const* request, UiLink& ui, Limits const& limits)
    {
        // Only a literal true asks the UI thread for the whole list; 1 or "true" falls through to
        // the shared one.
        if (auto const* all = request ? request->if_contains("all") : nullptr;
            all && all->is_bool() && all->get_bool())
            return asked(ui, limits, &UiLink::all_elements);
        base::json::Array list;
        for (auto const& e : ui.elements()) {
            Value v;
            json_write(e, v);
            list.push_back(std::move(v));
        }
        Object o;
        o.emplace("ok", true);
        o.emplace("elements", std::move(list));
        return o;
    }

}

void fresh(UiLink& ui, Limits const& limits)
{
    auto [done, answered] = base::channel<std::monostate>();
    // A refused ask skips the wait. The result of the receive is ignored, so callers cannot tell a
    // new snapshot from an old one.
    if (ui.ask_snapshot(std::move(done)))
        answered.recv_for(limits.ui_answer);
}

Value handle(Value const& request, UiLink& ui, Limits const& limits, PeerGone const& peer_gone)
{
    // Null for an array or a scalar; the helpers accept that, so [1] ends as an unknown empty cmd.
    auto const* object = request.if_object();
    auto cmd = text_of(object, "cmd");
    if (cmd == "ping") {
        Object o;
        o.emplace("ok", true);
        o.emplace("version", base::app_version);
        return o;
    }
    if (cmd == "state")
        return state(ui, limits);
    if (cmd == "wait")
        return wait(object, ui, limits, peer_gone);
    if (cmd == "action")
        return action(object, ui, limits);
    if (cmd == "elements")
        return elements(object, ui, limits);
    if (cmd == "window")
        return asked(ui, limits, &UiLink::window);
    if (cmd == "browser_tool")
        return browser_tool(object, ui, limits);
    return failure("unknown cmd: " + std::string(cmd));
}

}
