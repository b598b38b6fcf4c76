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

// A preset by name, or a width and a height; neither (or a name that is no preset, such as
// "fit") lets the page fit the pane again.
Value Exec::operator()(C::SetBrowserViewport& c)
{
    std::optional<webview::Viewport> viewport;
    if (c.preset)
        viewport = webview::Viewport::preset(*c.preset);
    else if (c.width && c.height) {
        if (!(*c.width > 0) || !(*c.height > 0))
            return err("set_browser_viewport needs a width and a height above 0");
        viewport = webview::Viewport { *c.width, *c.height, false };
    }
    r.tabs.set_tab_viewport(r.tabs.active(), viewport);
    return ok();
}

}
