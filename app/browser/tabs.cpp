#include <app/browser/tabs.hpp>

namespace browser {

std::string const& Tabs::session_of(std::uint64_t tab) const
{
    static std::string const none;
    auto it = m_sessions.find(tab);
    return it == m_sessions.end() ? none : it->second;
}

}
