#pragma once

// The built-in browser's tabs as the window keeps them: their ids in order, the front one, the
// session each tab belongs to, and the session the front tab follows. What the view model shows of
// them is `model::ViewModel::browser_tabs`.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace browser {

class Tabs {
public:
    // The window starts with one tab, id 0, of no session.
    Tabs() = default;

    std::uint64_t active() const { return m_active; }
    // The tabs' ids, in their order.
    std::vector<std::uint64_t> const& ids() const { return m_ids; }
    // The id the next tab opened takes.
    std::uint64_t next_id() const { return m_next_id; }
    // The session a tab belongs to; empty for none, or for a tab that is not open.
    std::string const& session_of(std::uint64_t tab) const;
    // The session the front tab follows.
    std::string const& session() const { return m_session; }

    // Keeps the front tab in step with the active session, around every command and message and
    // at the start of every frame. Until the built-in browser lands there is nothing to keep.
    void follow_session() { }

private:
    std::uint64_t m_active = 0;
    std::uint64_t m_next_id = 1;
    std::vector<std::uint64_t> m_ids { 0 };
    std::map<std::uint64_t, std::string> m_sessions { { 0, std::string() } };
    std::string m_session;
};

}
