// The browser's commands: tabs opened, selected and closed, a page opened, a tab's page size; and
// its part of the automation snapshot.

#include <app/browser/tabs.hpp>

#include <app/core/reply.hpp>

#include <base/json/codec.hpp>

namespace browser {

namespace {

    base::json::Value done(Done const& d)
    {
        return d ? ok() : err(d.error().text());
    }

}

base::json::Value Tabs::run(Services& s, model::Command::NewBrowserTab& c, ui::Window&, RootCx&)
{
    return done(new_browser_tab(s, std::move(c.url)));
}

base::json::Value Tabs::run(Services& s, model::Command::SelectBrowserTab& c, ui::Window&, RootCx&)
{
    return done(select_browser_tab(s, c.id));
}

base::json::Value Tabs::run(Services& s, model::Command::CloseBrowserTab& c, ui::Window&, RootCx&)
{
    return done(close_browser_tab(s, c.id));
}

base::json::Value Tabs::run(Services& s, model::Command::OpenBrowser& c, ui::Window&, RootCx&)
{
    return done(open_browser(s, std::move(c.url)));
}

// A preset by name ("fit" lets the page fit the pane again), else a width and a height of at
// least 100 each; a name that is no preset and a size too small are refused.
base::json::Value Tabs::run(Services&, model::Command::SetBrowserViewport& c, ui::Window&, RootCx&)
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
    set_tab_viewport(m_active, viewport);
    return ok();
}

void Tabs::write_snapshot(base::json::Object& o) const
{
    o["browser"] = m_front ? base::json::to_value(*m_front) : base::json::Value(nullptr);
    o["browserTabs"] = base::json::to_value(tab_rows(m_front_session));
}

}
