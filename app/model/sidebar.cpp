// The sidebar's arrangement of the session rows: order, pins, groups, renames, the
// search filter, the sections, and the project folders.

#include <app/model/folders.hpp>
#include <app/model/session_list.hpp>
#include <app/model/text.hpp>

#include <algorithm>

namespace model {

namespace {

    bool contains(std::vector<std::string> const& list, std::string_view id)
    {
        return std::find(list.begin(), list.end(), id) != list.end();
    }

    // Stable: pinned rows first, then the most recently updated.
    void sort_rows(std::vector<SessionRow>& rows)
    {
        std::stable_sort(rows.begin(), rows.end(), [](SessionRow const& a, SessionRow const& b) {
            // When just one of the two is pinned, that one goes first, whatever the times.
            if (a.pinned != b.pinned)
                return a.pinned;
            // The arguments are swapped to put the later time first. Rows equal in both respects
            // keep their present order.
            return total_less(b.updated, a.updated);
        });
    }

}

// The pointer goes into m_sessions, which relayout sorts, so finish with it before calling
// relayout.
SessionRow* SessionList::edit_row(std::string_view id)
{
    for (auto& r : m_sessions)
        if (r.id == id)
            return &r;
    return nullptr;
}

SessionRow const* SessionList::row(std::string_view id) const
{
    // The cast only shares the lookup, which changes nothing; the result goes out as const again.
    return const_cast<SessionList*>(this)->edit_row(id);
}

bool SessionList::lists_session(std::string_view id) const
{
    return row(id) != nullptr;
}

// The steps depend on each other: sorting reads the pinned flags, and sections() walks the rows in
// sorted order. Call this after a change to rows, pins, groups or the search, or visible_ids goes
// stale.
void SessionList::relayout()
{
    ++m_rows_version;
    // The row's flag is derived from m_pinned and overwritten here, so a pin must be changed in
    // the list.
    for (auto& r : m_sessions)
        r.pinned = contains(m_pinned, r.id);
    sort_rows(m_sessions);
    m_sidebar.visible_ids.clear();
    for (auto const& section : sections())
        m_sidebar.visible_ids.insert(
            m_sidebar.visible_ids.end(), section.session_ids.begin(), section.session_ids.end());
}

// Puts each matching top-level row into exactly one section: the first group that holds it, else
// Pinned, else its folder. A pinned row in a group therefore shows under the group.
std::vector<Section> SessionList::sections() const
{
    // "  Fix " becomes "fix", and a search of blanks alone counts as no search.
    auto query = lower(trim(m_sidebar.search));
    Section pinned_section { "pinned", "Pinned", {}, SectionKind::pinned };
    std::vector<Section> group_sections;
    for (auto const& g : m_groups)
        group_sections.push_back({ "group:" + g.name, g.name, {}, SectionKind::group });
    std::vector<Section> folders;
    // Finds or appends the folder's section. The reference holds only until the next append, so it
    // is used at once.
    auto folder_section = [&](std::string const& path) -> Section& {
        auto id = "folder:" + path;
        for (auto& f : folders)
            if (f.id == id)
                return f;
        return folders.emplace_back(Section { std::move(id), folder_name(path), {}, SectionKind::folder });
    };
    for (auto const& r : m_sessions) {
        if (r.parent_id)
            continue;
        if (!query.empty() && lower(r.title).find(query) == std::string::npos)
            continue;
        auto g = std::find_if(m_groups.begin(), m_groups.end(),
            [&](settings::Group const& g) { return contains(g.session_ids, r.id); });
        // group_sections was filled in the order of m_groups, so a group's position there is also
        // its section's index.
        if (g != m_groups.end())
            group_sections[static_cast<std::size_t>(g - m_groups.begin())].session_ids.push_back(r.id);
        else if (r.pinned)
            pinned_section.session_ids.push_back(r.id);
        else
            folder_section(r.directory).session_ids.push_back(r.id);
    }
    // Adds projects that have no rows as empty folders, after the folders that do; one already
    // listed is found and not doubled. A search skips this, as it shows only folders with matches.
    if (query.empty())
        for (auto const& p : m_projects)
            folder_section(p.path);
    std::vector<Section> out;
    if (!pinned_section.session_ids.empty())
        out.push_back(std::move(pinned_section));
    // An empty group stays visible without a search, so a newly created one can be seen.
    for (auto& g : group_sections)
        if (query.empty() || !g.session_ids.empty())
            out.push_back(std::move(g));
    for (auto& f : folders)
        out.push_back(std::move(f));
    return out;
}

bool SessionList::pin_session(std::string_view id, bool pin)
{
    if (!lists_session(id))
        return false;
    // Erasing first keeps an id from being listed twice when it is pinned again.
    std::erase(m_pinned, id);
    if (pin)
        m_pinned.emplace_back(id);
    relayout();
    return true;
}

bool SessionList::create_group(std::string_view name)
{
    // Names must be unique because the section id and move_to_group both go by name.
    if (std::any_of(
            m_groups.begin(), m_groups.end(), [&](settings::Group const& g) { return g.name == name; }))
        return false;
    m_groups.push_back({ std::string(name), {} });
    relayout();
    return true;
}

bool SessionList::move_to_group(std::string_view id, std::string_view group)
{
    if (!lists_session(id))
        return false;
    // Leaves every group first, so a session is in one at most. An empty group name stops there
    // and just ungroups it.
    for (auto& g : m_groups)
        std::erase(g.session_ids, id);
    if (!group.empty()) {
        auto g = std::find_if(
            m_groups.begin(), m_groups.end(), [&](settings::Group const& g) { return g.name == group; });
        // An unknown name creates the group. The iterator is taken from insert because the old one
        // is no longer valid.
        if (g == m_groups.end())
            g = m_groups.insert(m_groups.end(), settings::Group { std::string(group), {} });
        g->session_ids.emplace_back(id);
    }
    relayout();
    return true;
}

bool SessionList::rename_session(std::string_view id, std::string_view title)
{
    auto* r = edit_row(id);
    if (!r)
        return false;
    r->title = title;
    // A second rename of the same session replaces the title kept from the first.
    m_pending_titles.insert_or_assign(std::string(id), std::string(title));
    // The new title may start or stop matching the search.
    relayout();
    return true;
}

void SessionList::rename_failed(std::string_view id)
{
    m_pending_titles.erase(std::string(id));
}

void SessionList::set_sidebar_search(std::string_view text)
{
    m_sidebar.search = text;
    relayout();
}

bool SessionList::add_project(std::string_view path)
{
    if (path.empty() || std::any_of(m_projects.begin(), m_projects.end(), [&](Project const& p) {
            return p.path == path;
        }))
        return false;
    m_projects.push_back({ std::string(path) });
    return true;
}

bool SessionList::open_project(std::string_view path)
{
    // False means the project was already listed or the path is empty, not that opening failed;
    // the path becomes the active one either way.
    bool added = add_project(path);
    m_active_project = path;
    relayout();
    return added;
}

}
