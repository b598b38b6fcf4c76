/*
 * Flattens the view model's sections into one list of headers and sessions, and works out the
 * texts, menu entries and positions that the sidebar draws. ItemInputs tells whether the last list
 * still holds; if not, items_of builds a new one, follow carries the difference in keys over to
 * the list state, and keep must then record the same inputs. Items and keys run in parallel, so an
 * index means the same entry in both. Session items hold positions in the model's rows and go
 * stale when the rows change.
 */
#include <app/model/viewmodel.hpp>
#include <app/sidebar/items.hpp>

#include <app/model/grouping.hpp>
#include <app/model/list_change.hpp>
#include <app/model/text.hpp>

#include <algorithm>
#include <unordered_map>

// g++ 12 thinks a moved variant holding strings may be read before it is set (it is not).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace sidebar {

std::optional<std::string> folder_of(model::Section const& s)
{
    if (s.kind != model::SectionKind::folder)
        return std::nullopt;
    std::string_view id = s.id;
    // Removes the seven characters of the prefix as often as they repeat: "folder:/a" and
    // "folder:folder:/a" both give "/a".
    while (id.starts_with("folder:"))
        id.remove_prefix(7);
    return std::string(id);
}

Items items_of(model::ViewModel const& vm, std::set<std::string, std::less<>> const& collapsed)
{
    // The keys are views into the sessions' own ids, so the map must not outlive this call or a
    // change of the rows.
    std::unordered_map<std::string_view, std::size_t> rows;
    rows.reserve(vm.sessions().size());
    for (std::size_t i = 0; i < vm.sessions().size(); ++i)
        rows.emplace(vm.sessions()[i].id, i);
    Items out;
    for (auto& section : vm.sections()) {
        bool shut = collapsed.contains(section.id);
        // The prefix keeps a section and a session with equal ids apart. The collapsed state is
        // left out of the key, so shutting a section changes only the keys of its rows.
        out.keys.push_back("h:" + section.id);
        out.items.emplace_back(SidebarItem { std::variant<SidebarItem::Header, SidebarItem::Session>(
            std::in_place_index<0>, section.id, section.title, folder_of(section), shut, section.kind) });
        if (shut)
            continue;
        for (auto const& id : section.session_ids) {
            auto at = rows.find(id);
            // A session without a row is left out of both vectors, which keeps them aligned.
            if (at == rows.end())
                continue;
            out.keys.push_back("s:" + id);
            out.items.emplace_back(SidebarItem { std::variant<SidebarItem::Header, SidebarItem::Session>(
                std::in_place_index<1>, at->second) });
        }
    }
    return out;
}

bool ItemInputs::same(model::ViewModel const& vm, std::set<std::string, std::less<>> const& collapsed) const
{
    // The flag and the version come first, so a changed row is noticed before the groups and
    // folders are compared one by one.
    return m_kept && vm.rows_version() == m_rows_version && vm.sidebar().search == m_search
        && vm.groups() == m_groups && vm.projects() == m_projects && collapsed == m_collapsed;
}

void ItemInputs::keep(model::ViewModel const& vm, std::set<std::string, std::less<>> const& collapsed)
{
    m_kept = true;
    m_rows_version = vm.rows_version();
    m_groups = vm.groups();
    m_projects = vm.projects();
    m_search = vm.sidebar().search;
    m_collapsed = collapsed;
}

void follow(
    ui::ListState& list, std::vector<std::string> const& old_keys, std::vector<std::string> const& new_keys)
{
    auto change = model::list_change(old_keys, new_keys);
    // The remaining result, equal keys, leaves the list untouched.
    if (std::holds_alternative<model::Rebuild>(change))
        list.reset(new_keys.size());
    else if (auto const* s = std::get_if<model::Splice>(&change))
        list.splice(s->start, s->end, s->count);
}

std::string status_of(model::ViewModel const& vm, model::SessionRow const& row, double now)
{
    // Comes before the running check, so a running session that waits for the user reads "needs
    // you".
    if (vm.needs_you(row.id))
        return "needs you";
    if (row.running)
        return "working";
    return model::format_relative(row.updated, now);
}

namespace {

    MenuEntry entry(std::string key, std::string label, bool danger = false, std::string group = {})
    {
        return MenuEntry { std::move(key), std::move(label), danger, false, std::move(group) };
    }

    MenuEntry separator()
    {
        return MenuEntry { {}, {}, false, true, {} };
    }

}

std::vector<MenuEntry> menu_of(model::ViewModel const& vm, model::SessionRow const& row)
{
    std::vector<MenuEntry> out;
    out.push_back(entry("rename", "Rename"));
    out.push_back(entry("pin", row.pinned ? "Unpin" : "Pin"));
    bool active = vm.active_session_id() == row.id;
    // Split view needs another session that is active, and makes no sense for one already shown at
    // the side.
    if (vm.active_session_id() && !active && vm.split().side_id != row.id)
        out.push_back(entry("split", "Open in split view"));
    out.push_back(separator());
    std::optional<std::string> member;
    // The first group that holds the session counts as its own. Without one, member stays empty,
    // equals no name, and every group is offered as a target.
    for (auto const& g : vm.groups())
        if (std::find(g.session_ids.begin(), g.session_ids.end(), row.id) != g.session_ids.end()) {
            member = g.name;
            break;
        }
    for (auto const& g : vm.groups())
        if (g.name != member)
            out.push_back(entry("move-" + g.name, "Move to " + g.name, false, g.name));
    if (member)
        out.push_back(entry("ungroup", "Remove from " + *member));
    out.push_back(entry("new-group", "New group…"));
    out.push_back(separator());
    out.push_back(entry("delete", "Delete", true));
    return out;
}

std::string branch_label(std::string_view branch)
{
    constexpr std::string_view prefix = "velquin/";
    // The strict comparison keeps a branch named just "velquin/" whole instead of giving an empty
    // label.
    if (branch.size() > prefix.size() && branch.starts_with(prefix))
        branch.remove_prefix(prefix.size());
    return std::string(branch);
}

std::string initials(std::string_view name)
{
    std::string out;
    int words = 0;
    bool in_word = false;
    auto chars = model::characters(name);
    for (char32_t c : chars) {
        if (base::text::is_white_space(c)) {
            in_word = false;
            continue;
        }
        if (!in_word) {
            in_word = true;
            // Counts each word but takes a letter from the first two only.
            if (words++ < 2) {
                std::string one;
                base::text::append_utf8(one, c);
                out += model::upper_first(one);
            }
        }
    }
    return out.empty() ? std::string("U") : out;
}

CardPlace card_place(float vw, float vh)
{
    // Leaves 40 px on either side between the limits: 600 gives a width of 520 and a left of 40,
    // while 300 gives 320 and a left of 0.
    float w = std::clamp(vw - 80, 320.0f, 640.0f);
    return { w, std::max((vw - w) / 2, 0.0f), std::max(0.18f * vh, 40.0f) };
}

}
