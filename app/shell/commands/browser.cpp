// The browser's commands: tabs opened, selected and closed, a page opened, a tab's page size.

#include <app/shell/commands/exec.hpp>
#include <app/shell/root.hpp>

namespace commands {

namespace {

    Value done(browser::Done const& d)
    {
        return d ? ok() : err(d.error());
    }

}

Value Exec::operator()(C::NewBrowserTab& c)
{
    return done(r.tabs.new_browser_tab(r, std::move(c.url)));
}

Value Exec::operator()(C::SelectBrowserTab& c)
{
    return done(r.tabs.select_browser_tab(r, c.id));
}

Value Exec::operator()(C::CloseBrowserTab& c)
{
    return done(r.tabs.close_browser_tab(r, c.id));
}

Value Exec::operator()(C::OpenBrowser& c)
{
    return done(r.tabs.open_browser(r, std::move(c.url)));
}

// A preset by name ("fit" lets the page fit the pane again), else a width and a height of at
// least 100 each; a name that is no preset and a size too small are refused.
Value Exec::operator()(C::SetBrowserViewport& c)
{
    std::optional<webview::Viewport> viewport;
    if (c.preset) {
        if (*c.preset != "fit") {
            viewport = webview::Viewport::preset(*c.preset);
            if (!viewport)
                return err("no size " + *c.preset);
        }
    } else {
        if (!c.width || !c.height || !(*c.width >= 100.0) || !(*c.height >= 100.0))
            return err("set_browser_viewport needs a preset, or width and height");
        viewport = webview::Viewport { *c.width, *c.height, false };
    }
    r.tabs.set_tab_viewport(r.tabs.active(), viewport);
    return ok();
}

}
