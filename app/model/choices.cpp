// The model, agent and permission mode in effect, the lists they are chosen from,
// and the MCP server rows.

#include <app/model/answers.hpp>
#include <app/model/refusal.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

namespace {

    // Model ids take this form throughout, in the lists made by set_providers and in what
    // active_model reads from messages, so they can be compared as strings.
    std::string joined_id(std::string_view provider, std::string_view model)
    {
        return std::string(provider) + "/" + std::string(model);
    }

}

std::string ViewModel::active_agent() const
{
    return chosen_agent_for_active().value_or("build");
}

// Empty both when no session is active and when the active one has no choice of its own. The
// caller active_agent then takes "build".
std::optional<std::string> ViewModel::chosen_agent_for_active() const
{
    if (!m_active_session_id)
        return std::nullopt;
    auto found = m_chosen_agents.find(*m_active_session_id);
    return found == m_chosen_agents.end() ? std::nullopt : std::optional(found->second);
}

// Looks first at the session's own choice. An empty result for a session with messages sends
// active_model on to the model those messages name, and keeps a model picked elsewhere from taking
// over.
std::optional<std::string> ViewModel::chosen_model_for_active() const
{
    if (m_active_session_id) {
        if (auto found = m_chosen_models.find(*m_active_session_id); found != m_chosen_models.end())
            return found->second;
        // A session that has answered keeps its own model.
        if (auto infos = m_message_infos.find(*m_active_session_id);
            infos != m_message_infos.end() && !infos->second.empty())
            return std::nullopt;
    }
    return m_next_model;
}

// Tries the chosen model, then the newest user message that names one, then the newest message of
// whatever role with both ids filled in, and last the default.
std::optional<std::string> ViewModel::active_model() const
{
    if (auto chosen = chosen_model_for_active())
        return chosen;
    if (m_active_session_id) {
        if (auto infos = m_message_infos.find(*m_active_session_id); infos != m_message_infos.end()) {
            auto const& list = infos->second;
            // Searched from the end, so the most recent request wins over older ones.
            for (auto i = list.rbegin(); i != list.rend(); ++i)
                if (i->role == "user" && i->model)
                    return joined_id(i->model->provider_id, i->model->model_id);
            for (auto i = list.rbegin(); i != list.rend(); ++i)
                if (!i->provider_id.empty() && !i->model_id.empty())
                    return joined_id(i->provider_id, i->model_id);
            return m_default_model;
        }
    }
    return m_default_model;
}

// An id that is not in the list serves as its own name.
std::string ViewModel::model_name(std::string_view id) const
{
    for (auto const& m : m_settings.models)
        if (m.id == id)
            return m.name;
    return std::string(id);
}

// The choice is kept for the active session and also as the next model, which sessions without
// messages or a choice of their own use. An unknown id changes nothing.
base::Expected<void> ViewModel::set_model(std::string_view id)
{
    if (std::none_of(m_settings.models.begin(), m_settings.models.end(),
            [&](ModelInfo const& m) { return m.id == id; }))
        return refuse("unknown model: " + std::string(id), base::ErrorKind::not_found);
    if (m_active_session_id)
        m_chosen_models.insert_or_assign(*m_active_session_id, std::string(id));
    m_next_model = std::string(id);
    sync_active();
    return {};
}

// Chooses the active session's agent and returns the permission mode that goes with the change, or
// nothing when the mode should stay. The mode is not stored here, so it takes effect only if the
// caller sets it.
base::Expected<std::optional<PermissionMode>> ViewModel::set_agent(std::string_view name)
{
    // While the list of agents is empty, the two built-in names are still accepted.
    bool known = m_settings.agents.empty() ? (name == "plan" || name == "build")
                                           : std::any_of(m_settings.agents.begin(), m_settings.agents.end(),
                                               [&](AgentInfo const& a) { return a.name == name; });
    if (!known)
        return refuse("unknown agent: " + std::string(name), base::ErrorKind::not_found);
    if (!m_active_session_id)
        return refuse("no active session");
    auto const& id = *m_active_session_id;
    // Read before the new choice is stored, as active_agent would otherwise return the new name.
    auto previous = active_agent();
    m_chosen_agents.insert_or_assign(id, std::string(name));
    auto found = m_session_modes.find(id);
    auto current = found == m_session_modes.end() ? PermissionMode::default_ : found->second;
    std::optional<PermissionMode> result;
    if (name == "plan" && previous != "plan") {
        // A session already in plan mode has no other mode to save. Leaving the plan agent then
        // falls back to default_ instead of returning to plan.
        if (current != PermissionMode::plan)
            m_modes_before_plan.insert_or_assign(id, current);
        result = PermissionMode::plan;
    } else if (previous == "plan" && name != "plan") {
        // The saved mode is taken out even if it goes unused, so it cannot come back after a later
        // plan. It is returned only while the mode is still plan: one picked in the meantime
        // stays.
        auto saved = m_modes_before_plan.extract(id);
        if (current == PermissionMode::plan)
            result = saved ? saved.mapped() : PermissionMode::default_;
    }
    sync_active();
    return result;
}

bool ViewModel::set_agents(std::vector<qvx_api::Agent> const& list)
{
    // The list is replaced, not merged. Hidden agents and subagents are left out, and set_agent
    // refuses their names as long as others are listed.
    m_settings.agents.clear();
    for (auto const& a : list)
        if (!a.hidden && a.mode != "subagent")
            m_settings.agents.push_back({ a.name, std::string(trim(a.description.value_or(""))) });
    return sync_active();
}

// Rebuilds the list of models from the providers and settles the default: the configured one, else
// the first provider default that exists, else the first model listed. The configured one is taken
// without a check against the list.
bool ViewModel::set_providers(qvx_api::ProviderList list, std::optional<std::string> configured)
{
    std::vector<ModelInfo> models;
    std::optional<std::string> found_default;
    for (auto const& provider : list.providers) {
        std::vector<ModelInfo> entries;
        for (auto const& [key, m] : provider.models) {
            // The key in the provider's map stands in for a model without an id, and the id for
            // one without a name.
            auto const& model_id = m.id.empty() ? key : m.id;
            entries.push_back({ joined_id(provider.id, model_id), m.name.empty() ? model_id : m.name,
                provider.name.empty() ? provider.id : provider.name });
        }
        // Sorts within one provider, without regard to case, while the providers keep the order
        // they came in.
        std::stable_sort(entries.begin(), entries.end(),
            [](ModelInfo const& a, ModelInfo const& b) { return lower(a.name) < lower(b.name); });
        // A default that names a model its provider does not list is passed over, and the next
        // provider is tried.
        if (!found_default)
            if (auto const* wanted = list.default_.find(provider.id)) {
                auto id = joined_id(provider.id, *wanted);
                if (std::any_of(
                        entries.begin(), entries.end(), [&](ModelInfo const& e) { return e.id == id; }))
                    found_default = id;
            }
        models.insert(models.end(), entries.begin(), entries.end());
    }
    m_settings.models = std::move(models);
    if (configured)
        m_default_model = std::move(configured);
    else if (found_default)
        m_default_model = std::move(found_default);
    else if (!m_settings.models.empty())
        m_default_model = m_settings.models.front().id;
    else
        m_default_model.reset();
    // Moved last, since the loop above still reads the list.
    m_provider_list = std::move(list);
    return sync_active();
}

void ViewModel::set_commands(std::vector<qvx_api::CommandInfo> list)
{
    m_suggest.commands = std::move(list);
    // Suggestions are worked out again only while a slash command is being typed, so that they
    // take in the new commands.
    if (m_suggest.token && std::holds_alternative<suggest::SlashCommand>(*m_suggest.token))
        on_composer_changed();
}

// A session without a recorded mode is in default_, not in m_mode, which counts when no session is
// active.
PermissionMode ViewModel::active_mode() const
{
    if (!m_active_session_id)
        return m_mode;
    auto found = m_session_modes.find(*m_active_session_id);
    return found == m_session_modes.end() ? PermissionMode::default_ : found->second;
}

// Applies the mode at once and notes it as pending until it is reported back. The mode it replaced
// is returned because session_mode_failed needs it to undo the change.
PermissionMode ViewModel::set_session_mode(std::string const& id, PermissionMode m)
{
    auto found = m_session_modes.find(id);
    auto previous = found == m_session_modes.end() ? PermissionMode::default_ : found->second;
    m_session_modes.insert_or_assign(id, m);
    m_pending_modes.insert_or_assign(id, m);
    m_mode = m;
    sync_active();
    return previous;
}

void ViewModel::set_next_mode(PermissionMode m)
{
    m_mode = m;
    sync_active();
}

// Undoes a mode that could not be set, unless a newer one has taken its place. If plan is followed
// by default_, a late failure of plan finds default_ pending and changes nothing.
void ViewModel::session_mode_failed(std::string const& id, PermissionMode attempted, PermissionMode previous)
{
    auto pending = m_pending_modes.find(id);
    if (pending == m_pending_modes.end() || pending->second != attempted)
        return;
    m_pending_modes.erase(pending);
    m_session_modes.insert_or_assign(id, previous);
    // The next mode may have been changed on its own through set_next_mode, and is then kept.
    if (m_mode == attempted)
        m_mode = previous;
    sync_active();
}

// Puts the pending modes back over the reported ones, and forgets those the report agrees with.
// The session modes must have been read anew before this: set_session_mode writes the same value
// to both maps, so its own entry would otherwise pass for a confirmation.
void ViewModel::reapply_pending_modes()
{
    for (auto it = m_pending_modes.begin(); it != m_pending_modes.end();) {
        auto reported = m_session_modes.find(it->first);
        if (reported != m_session_modes.end() && reported->second == it->second) {
            it = m_pending_modes.erase(it);
            continue;
        }
        m_session_modes.insert_or_assign(it->first, it->second);
        ++it;
    }
}

// A single choice replaces what was chosen, and picking the same label again keeps it. With
// several allowed, a chosen label is removed and a new one goes to the end.
std::vector<std::string> toggle_choice(std::vector<std::string> chosen, std::string_view label, bool multiple)
{
    if (!multiple)
        return { std::string(label) };
    if (auto found = std::find(chosen.begin(), chosen.end(), label); found != chosen.end())
        chosen.erase(found);
    else
        chosen.emplace_back(label);
    return chosen;
}

// Reads one list of labels per question, where a bare string stands for a list of one: ["a", ["b",
// "c"]] gives {a} and {b, c}. An element of another type rejects the whole value, while an empty
// array gives an empty list, not nullopt.
std::optional<std::vector<std::vector<std::string>>> parse_answers(base::json::Value const* value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::vector<std::string>> out;
    for (auto const& element : value->get_array()) {
        if (element.is_string()) {
            out.push_back({ std::string(element.get_string()) });
            continue;
        }
        if (!element.is_array())
            return std::nullopt;
        auto& labels = out.emplace_back();
        for (auto const& label : element.get_array()) {
            if (!label.is_string())
                return std::nullopt;
            labels.emplace_back(label.get_string());
        }
    }
    return out;
}

void Choices::forget_choices(std::string const& id)
{
    m_session_modes.erase(id);
    // Without this, reapply_pending_modes would write a mode for the forgotten session again.
    m_pending_modes.erase(id);
    m_chosen_models.erase(id);
    m_chosen_agents.erase(id);
    m_modes_before_plan.erase(id);
}

}
