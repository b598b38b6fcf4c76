/*
 * Decides where a clicked address may go and takes it there. `open_link` asks `route_link` for a
 * verdict based on the text alone, then shows a toast, holds the address for confirmation, opens
 * it in the browser pane or hands it to the system. `open_outside` is also the fallback when the
 * pane reports an error, and its own failures come back later as a toast.
 */
#include <app/shell/links.hpp>
#include <app/shell/root.hpp>

#include <ui/window.hpp>

#include <base/json/value.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <utility>

LinkRoute route_link(std::string_view url)
{
    if (url.empty() || url.starts_with('-'))
        return LinkRoute::refuse;
    // The cast matters where `char` is signed: the UTF-8 byte 0xC3 would be -61 and pass for a
    // control character.
    if (std::any_of(
            url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return LinkRoute::refuse;
    if (url.starts_with("http://") || url.starts_with("https://"))
        return LinkRoute::browser;
    auto starts = [&](std::string_view prefix) {
        return base::text::ascii_lower(url.substr(0, prefix.size())) == prefix;
    };
    if (starts("http://") || starts("https://") || starts("mailto:"))
        return LinkRoute::outside;
    return LinkRoute::confirm;
}

void Root::open_link(std::string const& url, ui::Window& window, RootCx& cx)
{
    switch (route_link(url)) {
    case LinkRoute::refuse:
        show_toast("Could not open the link: it is not a usable address", window, cx);
        break;
    case LinkRoute::outside:
        open_outside(url, cx);
        break;
    case LinkRoute::confirm:
        // The confirmation shows the whole address; nothing opens until the user agrees.
        link_to_confirm = url;
        mark_snapshot_stale();
        window.refresh();
        break;
    case LinkRoute::browser: {
        // A front tab with a page is kept and a new one opened; an empty one needs none.
        bool page_shown = tabs.front() && !tabs.front()->url.empty();
        base::json::Object args;
        args["url"] = url;
        auto result = execute(
            model::Command::parse(page_shown ? "new_browser_tab" : "open_browser", args), window, cx);
        if (auto const* o = result.if_object(); o && o->contains("error"))
            open_outside(url, cx);
        publish(window, cx);
        break;
    }
    }
}

void Root::open_outside(std::string const& target, RootCx& cx)
{
    // `target` is copied and the root held weakly, as either may be gone when the failure arrives.
    cx.app().open_url(target, [weak = cx.weak_entity(), target](std::string const& why, ui::App& app) {
        auto* window = app.window();
        if (!window)
            return;
        (void)weak.update(app, [&](Root& r, RootCx& c) {
            r.show_toast(
                base::text::fill("Could not open {}: {}", base::text::lossy_utf8(target), why), *window, c);
        });
    });
}
