#pragma once

// The choices of model, agent and permission mode, per session and made with no session, the model
// and agent lists the pickers show, and the eight user settings. The view model's operations
// (choices.cpp) change them but for the user settings, which the settings room alone writes.

#include <app/model/by_session.hpp>
#include <app/model/settings.hpp>

#include <api/permission_mode.hpp>
#include <api/provider.hpp>

#include <base/badge.hpp>

#include <optional>
#include <string>
#include <vector>

namespace settings {
class Panel;
}

namespace model {

using PermissionMode = qvx_api::PermissionMode;

struct ModelInfo {
    std::string id; // "provider/model"
    std::string name;
    std::string provider;
    bool operator==(ModelInfo const&) const = default;
};

struct AgentInfo {
    std::string name;
    std::string description;
    bool operator==(AgentInfo const&) const = default;
};

// What the settings pane and the pickers show; the agent, model and mode are copies
// for the active session.
struct SettingsView {
    std::vector<ModelInfo> models;
    std::string agent = "build";
    std::vector<AgentInfo> agents;
    std::optional<std::string> model;
    settings::Settings user;
    qvx_api::PermissionMode permission_mode = qvx_api::PermissionMode::default_;
};

class Choices {
public:
    // Per session
    BySession<PermissionMode> const& session_modes() const { return m_session_modes; }
    BySession<PermissionMode> const& pending_modes() const { return m_pending_modes; }
    BySession<PermissionMode> const& modes_before_plan() const { return m_modes_before_plan; }
    BySession<std::string> const& chosen_models() const { return m_chosen_models; }
    BySession<std::string> const& chosen_agents() const { return m_chosen_agents; }
    // Made with no session, and the model lists
    PermissionMode const& mode() const { return m_mode; }
    std::optional<std::string> const& next_model() const { return m_next_model; }
    std::optional<std::string> const& default_model() const { return m_default_model; }
    std::optional<qvx_api::ProviderList> const& provider_list() const { return m_provider_list; }
    SettingsView const& settings() const { return m_settings; }
    settings::Settings& user_settings(base::Badge<settings::Panel>) { return m_settings.user; }

protected:
    // A removed session's choices.
    void forget_choices(std::string const& id);

private:
    friend struct Testing; // the tests' and the screens' way to set a field directly
    friend struct ViewModel; // whose operations (choices.cpp) make and copy the choices

    BySession<PermissionMode> m_session_modes;
    BySession<PermissionMode> m_pending_modes;
    BySession<PermissionMode> m_modes_before_plan;
    BySession<std::string> m_chosen_models;
    BySession<std::string> m_chosen_agents;
    PermissionMode m_mode = PermissionMode::default_;
    std::optional<std::string> m_next_model;
    std::optional<std::string> m_default_model;
    std::optional<qvx_api::ProviderList> m_provider_list;
    SettingsView m_settings;
};

}
