/*
 * Carries out the DevTools protocol's questions and orders about browser tabs, most of them by one
 * call into the tabs that Rooms holds, so the tab state lives there and not here. The methods with
 * rules of their own are those that open a tab, blank an empty one, place the page in the window
 * and run a delayed call. Placing a page and answering covered() share page_covered, so both agree
 * on when something lies over it.
 */
#include <app/frame/state.hpp>
#include <app/model/window_state.hpp>
#include <app/views/devtools_tabs.hpp>
#include <app/views/overlays/overlays.hpp>

#include <ui/window.hpp>

namespace views {

namespace {

    // Both parameters are taken by value because the coroutine goes on after its caller has
    // returned; a reference to `fn` would dangle by the time the wait ends.
    ui::Task<void> wait_then(std::chrono::milliseconds wait, std::function<void()> fn)
    {
        co_await ui::timer(wait);
        fn();
    }

}

// One open thing is enough. Besides overlays this counts text input in the sidebar and a resize
// under way; the view may be null, so it is tested before its `resizing` is read.
bool page_covered(Rooms const& r)
{
    return any_overlay_open(r) || r.lightbox.is_open() || r.overlays().popover() != Popover::none
        || r.sidebar.popover_open() || r.sidebar.holds_input() || r.sidebar.rename_field().has_value()
        || (r.view() && r.view()->resizing.has_value());
}

bool DevtoolsTabs::available() const
{
    return webview::linux_::ready() && !m_r.tabs.web_error();
}

std::vector<std::uint64_t> DevtoolsTabs::tabs() const
{
    return m_r.tabs.ids();
}

std::string DevtoolsTabs::owner(std::uint64_t tab) const
{
    return m_r.tabs.session_of(tab);
}

// Hands out copies of the url and title, so the answer stays valid when the tab changes; a tab
// with no state gives nothing.
std::optional<std::pair<std::string, std::string>> DevtoolsTabs::page_state(std::uint64_t tab) const
{
    if (auto const* s = m_r.tabs.state_of(tab))
        return std::pair { s->url, s->title };
    return std::nullopt;
}

std::string DevtoolsTabs::front_session() const
{
    return m_r.tabs.session();
}

std::uint64_t DevtoolsTabs::active() const
{
    return m_r.tabs.active();
}

std::optional<std::uint64_t> DevtoolsTabs::session_front_tab(std::string const& session) const
{
    return m_r.tabs.session_front_tab(session);
}

void DevtoolsTabs::remember_front(std::string const& session, std::uint64_t tab)
{
    m_r.tabs.remember_front(session, tab);
}

std::shared_ptr<webview::Web> DevtoolsTabs::page_of(std::uint64_t tab) const
{
    return m_r.tabs.page_of(tab);
}

std::optional<std::uint64_t> DevtoolsTabs::opener_of(std::uint64_t tab) const
{
    return m_r.tabs.opener_of(tab);
}

cdp::Done DevtoolsTabs::select(std::uint64_t tab)
{
    return m_r.tabs.select_browser_tab(m_r, tab);
}

// The reset comes after the tab is made so that a focus asked for in the making is dropped too. It
// also drops one that was pending before the call.
cdp::Done DevtoolsTabs::new_tab()
{
    auto made = m_r.tabs.new_browser_tab(m_r, std::nullopt);
    // The agent's tab does not take the keyboard from the user.
    m_r.pending_focus().reset();
    return made;
}

cdp::Done DevtoolsTabs::close(std::uint64_t tab)
{
    return m_r.tabs.close_browser_tab(m_r, tab);
}

std::uint64_t DevtoolsTabs::add_parked(std::string const& session)
{
    return m_r.tabs.add_parked(session);
}

void DevtoolsTabs::navigate(std::uint64_t tab, std::string const& url)
{
    m_r.tabs.navigate_tab(m_r, tab, url);
}

// A front tab that already has a url is left alone; only a missing front or an empty url leads to
// about:blank.
void DevtoolsTabs::blank_state()
{
    if (!m_r.tabs.front() || m_r.tabs.front()->url.empty())
        m_r.tabs.navigate_tab(m_r, m_r.tabs.active(), "about:blank");
}

void DevtoolsTabs::set_viewport(std::uint64_t tab, std::optional<webview::Viewport> v)
{
    m_r.tabs.set_tab_viewport(tab, v);
}

void DevtoolsTabs::make_page()
{
    m_r.tabs.ensure_web(m_r);
    auto const& web = m_r.tabs.web();
    if (!web)
        return;
    auto rect = webview::last_area();
    if (!rect) {
        // With no area known yet, the page gets the right half of the window below the top 44
        // pixels: a 1280 x 820 window gives x 640, y 44, 640 wide and 776 high. The floor of 1
        // keeps the height positive in a window shorter than that strip.
        auto size = m_w.viewport_size();
        rect = webview::Rect { size.width * 0.5f, 44, size.width * 0.5f, std::max(size.height - 44, 1.0f) };
    }
    // A page that is covered or whose pane is not showing is still placed, but as not visible.
    bool visible = m_r.window_state().panes().right == model::Pane::browser && !page_covered(m_r);
    web->place(rect, visible);
}

void DevtoolsTabs::make_parked_page(std::uint64_t tab)
{
    m_r.tabs.ensure_parked_web(m_r, tab);
}

void DevtoolsTabs::show_pane()
{
    m_r.show_pane(model::Pane::browser);
}

void DevtoolsTabs::redraw()
{
    m_r.mark_snapshot_stale();
    m_w.refresh();
    m_cx.notify();
}

bool DevtoolsTabs::covered() const
{
    return page_covered(m_r);
}

// Captures the app's address and not `this`, since the wait can outlast this short-lived object.
// The task is detached and nothing is returned, so a caller has no handle to cancel it with.
cdp::Browser::Timer DevtoolsTabs::timer() const
{
    return [app = &m_cx.app()](std::chrono::milliseconds wait, std::function<void()> fn) {
        app->spawn(wait_then(wait, std::move(fn))).detach();
    };
}

std::optional<MsgTx> DevtoolsTabs::tx() const
{
    return m_r.tx();
}

}
