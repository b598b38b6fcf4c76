/*
 * Finds controls through the program's automation socket and acts on them through xdotool commands
 * run by a shell. Every key, text run and pointer move goes through xdo, which finds and focuses
 * the window first. Clicks on a named control look up its bounds, wait until they hold still, and
 * aim at the middle. Lookups report a missing element as an empty result, and actions report
 * failure as false, so callers can retry or assert.
 */
#include <tests/support/xdo.hpp>

#include <algorithm>
#include <map>

#include <cstdlib>

namespace test_support {

using base::json::Value;

std::string xdotool_keys(std::string_view keystroke)
{
    static std::map<std::string_view, std::string_view> const names = {
        { "cmd", "super" },
        { ",", "comma" },
        { "/", "slash" },
        { "`", "grave" },
        { "enter", "Return" },
        { "escape", "Escape" },
        { "tab", "Tab" },
        { "backspace", "BackSpace" },
        { "space", "space" },
        { "f2", "F2" },
    };
    std::string out;
    auto rest = keystroke;
    for (;;) {
        auto dash = rest.find('-');
        // A dash at the front or the end is part of the key itself: "ctrl--" gives "ctrl", then
        // "-" as the last token. "cmd-," becomes "super+comma".
        bool last = dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size();
        auto token = last ? rest : rest.substr(0, dash);
        if (!out.empty())
            out += '+';
        auto named = names.find(token);
        out += named != names.end() ? std::string(named->second) : std::string(token);
        if (last)
            return out;
        rest.remove_prefix(dash + 1);
    }
}

bool xdo(pid_t pid, std::string const& commands)
{
    // This xdotool's search dies, listing nothing, when a window it walks past closes under it (the
    // page's spare and closing windows come and go): it is asked again, for up to 30 s, and the
    // commands never run on no window, which would send the pointer and the keys wherever they fell.
    std::string find
        = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null | head -n1";
    // The chain of && runs the commands only once a window was found and focused. They are shell
    // text, so "$w" expands here and callers quote whatever the shell must leave alone.
    std::string line = "for t in $(seq 300); do w=$(" + find + "); [ -n \"$w\" ] && break; sleep 0.1; done; "
        + "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" && " + commands;
    return std::system(line.c_str()) == 0;
}

std::optional<Bounds> bounds_of(Desktop& app, std::string_view id)
{
    auto find = [&](Value const& list) -> std::optional<Bounds> {
        if (!list.is_array())
            return std::nullopt;
        for (auto const& e : list.as_array()) {
            auto const& o = e.as_object();
            auto const* own = o.if_contains("id");
            auto const* path = o.if_contains("path");
            // The slash keeps the match to a whole last path component: "src" fits "/home/src" but
            // not "/home/mysrc".
            bool named = (own && own->is_string() && own->get_string() == id)
                || (path && path->is_string()
                    && std::string_view(path->get_string()).ends_with("/" + std::string(id)));
            if (!named)
                continue;
            // An element without bounds still counts as found, with zeros; drawn() is what turns
            // those away.
            Bounds out {};
            if (auto const* b = o.if_contains("bounds"); b && b->is_array())
                for (std::size_t i = 0; i < 4 && i < b->as_array().size(); ++i)
                    if (auto const& n = b->as_array()[i]; n.is_number())
                        out[i] = n.to_number<double>();
            return out;
        }
        return std::nullopt;
    };
    if (auto b = find(app.elements()))
        return b;
    // Asked only when the labelled controls have no match, so a labelled control wins over another
    // element of the same id.
    auto all = app.ask(R"({"cmd":"elements","all":true})");
    auto const* list = all.is_object() ? all.as_object().if_contains("elements") : nullptr;
    return list ? find(*list) : std::nullopt;
}

bool listed(Desktop& app, std::string_view id)
{
    return bounds_of(app, id).has_value();
}

std::string label_of(Desktop& app, std::string_view id)
{
    auto list = app.elements();
    if (list.is_array())
        for (auto const& e : list.as_array())
            if (auto const& o = e.as_object(); o.at("id").get_string() == id)
                if (auto const* text = o.if_contains("text"); text && text->is_string())
                    return std::string(text->get_string());
    return {};
}

bool overlay_open(Desktop& app, std::string_view name)
{
    auto v = app.window_at("/overlays");
    if (v.is_array())
        for (auto const& o : v.as_array())
            if (o.is_string() && o.get_string() == name)
                return true;
    return false;
}

std::size_t open_overlays(Desktop& app)
{
    auto v = app.window_at("/overlays");
    // An answer that is not a list also gives 0, the same as no open overlay.
    return v.is_array() ? v.as_array().size() : 0;
}

bool press_keys(Desktop& app, std::string const& keys)
{
    return xdo(app.pid, "xdotool key --clearmodifiers " + keys);
}

bool type_text(Desktop& app, std::string const& text)
{
    // A character outside the keyboard map goes through a key xdotool binds for it and unbinds once
    // the key is up; a window that reads the binding late reads nothing, so such runs go slower.
    auto beyond_the_map = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    for (auto from = text.begin(); from != text.end();) {
        bool slow = beyond_the_map(*from);
        // Every byte of a multi-byte UTF-8 character is 0x80 or above, so a run never ends inside
        // one. "héllo" goes as "h", "é" and "llo", with only "é" at the slow pace.
        auto to = std::find_if(from, text.end(), [&](char c) { return beyond_the_map(c) != slow; });
        auto delay = slow ? "400" : "30";
        // The single quotes keep the shell from expanding text such as $((1+1)), and "--" lets a
        // run begin with a dash. If a run fails, the earlier ones have already been typed.
        if (!xdo(app.pid,
                std::string("xdotool type --delay ") + delay + " -- '" + std::string(from, to) + "'"))
            return false;
        from = to;
    }
    return true;
}

bool click_at(Desktop& app, int x, int y)
{
    // The coordinates are relative to the window. The pause before the click gives the program
    // time to take in the pointer's move.
    return xdo(app.pid,
        "xdotool mousemove --window \"$w\" " + std::to_string(x) + " " + std::to_string(y)
            + " sleep 0.15 click 1 sleep 0.2");
}

namespace {

    std::optional<Bounds> drawn(Desktop& app, std::string_view id)
    {
        auto b = bounds_of(app, id);
        // Zero width or height means unknown bounds or nothing on screen, so there is no middle to
        // aim at.
        return b && (*b)[2] > 0 && (*b)[3] > 0 ? b : std::nullopt;
    }

    int middle(double start, double size)
    {
        return static_cast<int>(start + size / 2);
    }

}

std::optional<Bounds> settled_bounds(Desktop& app, std::string_view id, std::chrono::milliseconds limit)
{
    using namespace std::chrono_literals;
    auto frames = [&] { return app.window_at("/frames"); };
    std::optional<Bounds> out;
    until(
        [&] {
            // Read before the bounds, so a frame that comes while they are fetched also ends the
            // wait below.
            auto before = frames();
            auto first = drawn(app, id);
            if (!first)
                return false;
            // The next frame, or a quiet moment when nothing is drawn.
            until([&] { return frames() != before; }, 300ms);
            auto second = drawn(app, id);
            // Any difference, however small, starts over with a fresh pair; out is set only on a
            // match, so running out of time returns nothing.
            if (!second || *second != *first)
                return false;
            out = second;
            return true;
        },
        limit);
    return out;
}

bool click(Desktop& app, std::string_view id, std::chrono::milliseconds limit)
{
    auto b = settled_bounds(app, id, limit);
    return b && click_at(app, middle((*b)[0], (*b)[2]), middle((*b)[1], (*b)[3]));
}

bool hover(Desktop& app, std::string_view id)
{
    // Looks once and does not wait, unlike click(): the control must already be drawn. The closing
    // pause leaves time for what shows under the pointer.
    auto b = drawn(app, id);
    return b
        && xdo(app.pid,
            "xdotool mousemove --window \"$w\" " + std::to_string(middle((*b)[0], (*b)[2])) + " "
                + std::to_string(middle((*b)[1], (*b)[3])) + " sleep 0.3");
}

}
