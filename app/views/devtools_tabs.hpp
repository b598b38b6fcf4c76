/*
 * Fits the application's rooms, window and context to the interface the DevTools protocol code
 * works through, so that code can list, open, move and close tabs by their numbers alone. Objects
 * of the class are cheap to make, as they only bind references, and the answers are read from the
 * rooms at each call.
 */
#pragma once

// The DevTools protocol's view of the browser's tabs and the window, for one message or frame.

#include <app/devtools/cdp.hpp>
#include <app/views/rooms.hpp>

namespace views {

// Owns nothing and caches nothing: the rooms, window and context must all outlive it. Work that
// runs later must not hold on to it, which is why timer() hands out a function tied to the app.
class DevtoolsTabs final : public cdp::Browser {
public:
    DevtoolsTabs(Rooms& r, ui::Window& w, RootCx& cx)
        : m_r(r)
        , m_w(w)
        , m_cx(cx)
    {
    }

    bool available() const override;
    std::vector<std::uint64_t> tabs() const override;
    std::string owner(std::uint64_t tab) const override;
    std::optional<std::pair<std::string, std::string>> page_state(std::uint64_t tab) const override;
    std::string front_session() const override;
    std::uint64_t active() const override;
    std::optional<std::uint64_t> session_front_tab(std::string const& session) const override;
    void remember_front(std::string const& session, std::uint64_t tab) override;
    std::shared_ptr<webview::Web> page_of(std::uint64_t tab) const override;
    std::optional<std::uint64_t> opener_of(std::uint64_t tab) const override;
    cdp::Done select(std::uint64_t tab) override;
    cdp::Done new_tab() override;
    cdp::Done close(std::uint64_t tab) override;
    std::uint64_t add_parked(std::string const& session) override;
    void navigate(std::uint64_t tab, std::string const& url) override;
    void blank_state() override;
    void set_viewport(std::uint64_t tab, std::optional<webview::Viewport>) override;
    void make_page() override;
    void make_parked_page(std::uint64_t tab) override;
    void show_pane() override;
    void redraw() override;
    bool covered() const override;
    Timer timer() const override;
    std::optional<MsgTx> tx() const override;

private:
    Rooms& m_r;
    ui::Window& m_w;
    RootCx& m_cx;
};

// Whether anything is open over the window's native page.
bool page_covered(Rooms const&);

}
