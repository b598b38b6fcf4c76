// The splice of an id list that changed: the common head and tail kept, the middle replaced.

#include <app/model/list_change.hpp>

#include <algorithm>

namespace model {

ListChange list_change(std::vector<std::string> const& old, std::vector<std::string> const& fresh)
{
    if (old == fresh)
        return Unchanged {};
    if (old.empty() || fresh.empty() || old.front() != fresh.front())
        return Rebuild {};
    std::size_t p = 0;
    while (p < old.size() && p < fresh.size() && old[p] == fresh[p])
        ++p;
    std::size_t limit = std::min(old.size(), fresh.size()) - p;
    std::size_t s = 0;
    while (s < limit && old[old.size() - 1 - s] == fresh[fresh.size() - 1 - s])
        ++s;
    return Splice { p, old.size() - s, fresh.size() - p - s };
}

}
